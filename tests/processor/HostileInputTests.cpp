#include "ProcessorTestSupport.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace processor_test;

namespace
{
    struct RunResult
    {
        std::vector<float> output;
        int numNonFinite = 0;
        float peak = 0.0f;
    };

    /** Runs numSamples of the test signal and keeps what came out. */
    RunResult runSignal (CorvaneAudioProcessor& processor, int numSamples, int firstSample = 0)
    {
        constexpr int blockSize = 512;
        RunResult result;

        for (int done = 0; done < numSamples; done += blockSize)
        {
            const auto n = juce::jmin (blockSize, numSamples - done);
            auto buffer = makeBuffer (2, n, testSignal, firstSample + done);
            process (processor, buffer);

            for (int i = 0; i < n; ++i)
            {
                for (int channel = 0; channel < 2; ++channel)
                {
                    const auto sample = buffer.getSample (channel, i);
                    result.output.push_back (sample);

                    if (! std::isfinite (sample))
                        ++result.numNonFinite;
                    else
                        result.peak = juce::jmax (result.peak, std::abs (sample));
                }
            }
        }

        return result;
    }

    bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
    {
        return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
    }
}

//==============================================================================
TEST (NonFiniteParameters, NonFiniteValuesReadAsTheRangeStartAndTheAudioRecovers)
{
    // A host's NaN reaches the parameter's raw value, and so may anything written straight
    // into it; the audio must come out exactly as with the range start, and follow the next
    // finite value. prepareToPlay reads the values too, so they may be in place before it.
    constexpr double sampleRate = 48000.0;
    constexpr int oneSecond = 48000;

    struct NonFinite
    {
        const char* name;
        float value;
        bool fromHost;
    };

    const NonFinite nonFiniteValues[] = {
        { "NaN from the host", std::numeric_limits<float>::quiet_NaN(), true },
        { "infinity in the raw value", std::numeric_limits<float>::infinity(), false },
    };

    for (auto mode : { 0.0f, 2.0f })
    {
        for (const auto* id : { "decay", "predelay", "size", "wet", "highcut", "width" })
        {
            for (const auto& nonFinite : nonFiniteValues)
            {
                for (auto beforePrepare : { false, true })
                {
                    SCOPED_TRACE (juce::String (id) + (mode < 1.0f ? " in ROOM, " : " in PLATE, ") + nonFinite.name
                                  + (beforePrepare ? " before prepareToPlay" : " after prepareToPlay"));

                    auto withNonFinite = makeProcessor();
                    auto atStart = makeProcessor();

                    const auto putValuesInPlace = [&]
                    {
                        if (nonFinite.fromHost)
                            parameter (*withNonFinite, id).setValueNotifyingHost (nonFinite.value);
                        else
                            withNonFinite->apvts.getRawParameterValue (id)->store (nonFinite.value);

                        setPlain (*atStart, id, parameter (*atStart, id).getNormalisableRange().start);
                    };

                    for (auto* p : { withNonFinite.get(), atStart.get() })
                        setPlain (*p, "mode", mode);

                    if (beforePrepare)
                        putValuesInPlace();

                    for (auto* p : { withNonFinite.get(), atStart.get() })
                        p->prepareToPlay (sampleRate, 512);

                    if (! beforePrepare)
                        putValuesInPlace();

                    ASSERT_FALSE (std::isfinite (rawValue (*withNonFinite, id)));

                    const auto bad = runSignal (*withNonFinite, oneSecond);
                    EXPECT_EQ (bad.numNonFinite, 0);
                    EXPECT_TRUE (sameBits (bad.output, runSignal (*atStart, oneSecond).output));
                    EXPECT_TRUE (std::isfinite (withNonFinite->getTailLengthSeconds()));

                    for (auto* p : { withNonFinite.get(), atStart.get() })
                        setPlain (*p, id, 0.5f * (parameter (*p, id).getNormalisableRange().start
                                                    + parameter (*p, id).getNormalisableRange().end));

                    const auto recovered = runSignal (*withNonFinite, oneSecond, oneSecond);
                    EXPECT_EQ (recovered.numNonFinite, 0);
                    EXPECT_TRUE (sameBits (recovered.output, runSignal (*atStart, oneSecond, oneSecond).output));
                }
            }
        }
    }
}

//==============================================================================
TEST (LowSampleRate, ProcessorStaysFiniteAndBoundedInEveryMode)
{
    // Rates at which 3400 Hz is at or above Nyquist, and one just above.
    const double sampleRates[] { 1000.0, 2000.0, 3000.0, 4000.0, 5000.0, 6000.0, 6800.0, 8000.0 };

    for (auto sampleRate : sampleRates)
    {
        for (auto mode : { 0.0f, 1.0f, 2.0f, 3.0f })
        {
            SCOPED_TRACE (::testing::Message() << "mode " << mode << " at " << sampleRate << " Hz");

            auto processor = makeProcessor();
            setPlain (*processor, "mode", mode);
            setPlain (*processor, "decay", 30.0f);
            setPlain (*processor, "wet", 100.0f);
            processor->prepareToPlay (sampleRate, 512);

            const auto result = runSignal (*processor, (int) (sampleRate * 10.0));

            EXPECT_EQ (result.numNonFinite, 0);
            EXPECT_LT (result.peak, 4.0f);

            for (auto state : processor->reverb.wetFilterStates)
                EXPECT_TRUE (std::isfinite (state));
        }
    }
}
