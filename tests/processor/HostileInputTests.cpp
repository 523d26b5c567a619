/*
 * Tests that subject the processor to hostile conditions: non-finite parameter values, very low
 * sample rates, input bursts near the float limit, and an engine whose output goes bad. runSignal
 * feeds a processor in 512-sample blocks and records input, output, the number of non-finite
 * samples and the finite peak. sameBits compares outputs bitwise, so "the same as" means
 * identical. Every test builds fresh processors, sets parameters with setPlain, calls
 * prepareToPlay and then checks that the output stays finite and bounded, and in some cases that
 * it matches a reference processor.
 */
#include "ProcessorTestSupport.h"
#include "FloatBits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace processor_test;
using float_bits::bitsOf;

namespace
{
    struct RunResult
    {
        // Interleaved per sample, so element 2 * i is the left channel and 2 * i + 1 the right.
        std::vector<float> input, output;   // left and right in turn
        int numNonFinite = 0;
        // Largest magnitude among finite samples only; non-finite samples are counted instead.
        float peak = 0.0f;
    };

    using Signal = std::function<float (int channel, int index)>;

    /** Runs numSamples of a signal (the test signal unless given) in blocks of 512 and
        keeps what went in and what came out.
    */
    RunResult runSignal (CorvaneAudioProcessor& processor, int numSamples, int firstSample = 0,
                         const Signal& signal = testSignal)
    {
        constexpr int blockSize = 512;
        RunResult result;

        // The final block is shorter when numSamples is not a multiple of 512; 1000 samples run as
        // 512 and then 488.
        for (int done = 0; done < numSamples; done += blockSize)
        {
            const auto n = juce::jmin (blockSize, numSamples - done);
            auto buffer = makeBuffer (2, n, signal, firstSample + done);
            process (processor, buffer);

            for (int i = 0; i < n; ++i)
            {
                for (int channel = 0; channel < 2; ++channel)
                {
                    const auto sample = buffer.getSample (channel, i);
                    // The input is regenerated from the signal because process has overwritten the
                    // buffer with output.
                    result.input.push_back (signal (channel, firstSample + done + i));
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
        // The size check comes first, so memcmp never reads past the shorter vector; a bitwise
        // match also distinguishes -0 from +0.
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

    // One value arrives through the host's normalised setter and the other is stored directly into
    // the raw atomic.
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

                    // Two processors run side by side: one receives the non-finite value and the
                    // other the range start, and their outputs must match bit for bit.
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

                    // The mode is set on both processors before either is prepared, so both start
                    // from the same configuration.
                    for (auto* p : { withNonFinite.get(), atStart.get() })
                        setPlain (*p, "mode", mode);

                    if (beforePrepare)
                        putValuesInPlace();

                    for (auto* p : { withNonFinite.get(), atStart.get() })
                        p->prepareToPlay (sampleRate, 512);

                    if (! beforePrepare)
                        putValuesInPlace();

                    // Confirms the non-finite value actually reached the raw value; otherwise the
                    // comparison would only test two ordinary processors.
                    ASSERT_FALSE (std::isfinite (rawValue (*withNonFinite, id)));

                    const auto bad = runSignal (*withNonFinite, oneSecond);
                    EXPECT_EQ (bad.numNonFinite, 0);
                    EXPECT_TRUE (sameBits (bad.output, runSignal (*atStart, oneSecond).output));
                    EXPECT_TRUE (std::isfinite (withNonFinite->getTailLengthSeconds()));

                    // Both processors move to the middle of the range, so recovery is checked
                    // against a finite value that the reference shares.
                    for (auto* p : { withNonFinite.get(), atStart.get() })
                        setPlain (*p, id, 0.5f * (parameter (*p, id).getNormalisableRange().start
                                                    + parameter (*p, id).getNormalisableRange().end));

                    // Starting at sample 48000 continues the test signal where the first second
                    // ended.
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
            // The longest decay at full wet gives the feedback the most chance to grow at these
            // rates.
            setPlain (*processor, "decay", 30.0f);
            setPlain (*processor, "wet", 100.0f);
            processor->prepareToPlay (sampleRate, 512);

            // Ten seconds of audio at each rate.
            const auto result = runSignal (*processor, (int) (sampleRate * 10.0));

            EXPECT_EQ (result.numNonFinite, 0);
            EXPECT_LT (result.peak, 4.0f);

            // The wet filter states must stay finite, not just the output.
            for (auto state : processor->audioPath.reverb.wetFilterStates)
                EXPECT_TRUE (std::isfinite (state));
        }
    }
}

//==============================================================================
TEST (HugeInput, OverflowingSamplesNeverWedgeTheOutput)
{
    // A runaway plug-in earlier in the chain sends finite samples near the float
    // limit. At the defaults and at the longest decay and largest size, in every
    // mode, nothing that follows may turn non-finite: not the burst itself, its
    // tail, noise after it, the dry path with the power off, nor a mode switch and
    // back, and all without a new prepare. Power off then gives the input exactly.
    constexpr double sampleRate = 48000.0;

    struct Burst
    {
        const char* name;
        float level;
        int numSamples;
    };

    const Burst bursts[] {
        { "one sample of 3.4e38", 3.4e38f, 1 },
        { "+-1e38 square, 0.1 s", 1.0e38f, 4800 },
        { "+-2e38 square, 0.1 s", 2.0e38f, 4800 },
        { "+-3.4e38 square, 10 s", 3.4e38f, 480000 }
    };

    // Each of modes 0 to 3 runs once at the defaults and once with the longest decay and largest
    // size.
    for (auto [mode, longest] : { std::pair (0, false), std::pair (0, true), std::pair (1, false), std::pair (1, true),
                                  std::pair (2, false), std::pair (2, true), std::pair (3, false), std::pair (3, true) })
    {
        for (const auto& burst : bursts)
        {
            SCOPED_TRACE (::testing::Message() << "mode " << mode << (longest ? ", longest decay, largest size, " : ", ")
                                               << burst.name);

            auto processor = makeProcessor();
            setPlain (*processor, "mode", (float) mode);

            if (longest)
            {
                setPlain (*processor, "decay", 30.0f);
                setPlain (*processor, "size", 2.0f);
            }

            processor->prepareToPlay (sampleRate, 512);

            int numNonFinite = 0, sampleIndex = 0;

            auto runFor = [&] (int numSamples, const Signal& signal)
            {
                auto result = runSignal (*processor, numSamples, sampleIndex, signal);
                numNonFinite += result.numNonFinite;
                sampleIndex += numSamples;
                return result;
            };

            // A square wave with a 100-sample period; the channels are in opposite phase, so for
            // indices 0 to 49 the left is +level and the right is -level.
            const auto square = [&burst] (int channel, int index)
            {
                return ((index / 50 + channel) % 2 == 0 ? 1.0f : -1.0f) * burst.level;
            };

            runFor (burst.numSamples, square);
            // Three seconds of silence let any tail of the burst play out.
            runFor (3 * 48000, [] (int, int) { return 0.0f; });
            EXPECT_EQ (numNonFinite, 0) << "in the burst or its tail";

            runFor (48000, testSignal);
            EXPECT_EQ (numNonFinite, 0) << "in noise after it";

            // After the 30 ms fade, the power-off output is the input.
            setPlain (*processor, "power", 0.0f);
            const auto powerOff = runFor (24000, testSignal);
            // 30 ms at 48 kHz is 1440 samples, doubled to 2880 interleaved values for two
            // channels.
            const auto afterFade = 2 * 1440;
            EXPECT_EQ (numNonFinite, 0) << "with the power off";
            // Compares bits so that any change to the samples after the fade fails, including the
            // sign of zero.
            EXPECT_TRUE (std::equal (powerOff.output.begin() + afterFade, powerOff.output.end(), powerOff.input.begin() + afterFade,
                                     [] (float a, float b) { return bitsOf (a) == bitsOf (b); }));

            setPlain (*processor, "power", 1.0f);
            // (mode + 1) % 4 moves to the next mode, with mode 3 wrapping to 0.
            setPlain (*processor, "mode", (float) ((mode + 1) % 4));
            runFor (24000, testSignal);
            setPlain (*processor, "mode", (float) mode);
            runFor (48000, testSignal);
            EXPECT_EQ (numNonFinite, 0) << "across a mode switch and back";
        }
    }
}

TEST (HugeInput, AWetChunkThatTurnsNonFiniteAnywayIsSilencedAndItsStatesCleared)
{
    // The last line behind the input limit: an engine whose state has gone bad
    // answers a fixed pair until it is reset. Non-finite in both channels, or a huge
    // right channel alone that the widest stereo spread takes past the largest float.
    struct WedgedEngine  : public corvane::EngineBase
    {
        WedgedEngine (float left, float right) : wedgedLeft (left), wedgedRight (right) {}

        void prepare (double) override {}
        void reset() override                       { ++resets; wedged = false; }
        void setParameters (float, float) override  {}

        void process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int numSamples) override
        {
            // The engine goes bad on its tenth process call and stays that way until reset; reset
            // does not clear calls, so it goes bad only once.
            wedged = wedged || ++calls == 10;

            for (int i = 0; i < numSamples; ++i)
            {
                outLeft[i] = wedged ? wedgedLeft : inLeft[i];
                outRight[i] = wedged ? wedgedRight : inRight[i];
            }
        }

        const float wedgedLeft, wedgedRight;
        int calls = 0, resets = 0;
        bool wedged = false;
    };

    struct WedgeCase { const char* name; float left, right, width; };

    // The second case is finite at the engine but relies on width 200 to spread the right channel
    // past the largest float.
    const WedgeCase cases[] =
    {
        { "NaN left, infinite right",      std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 100.0f },
        { "right alone past the largest", 0.0f, 3.0e38f, 200.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto processor = makeProcessor();
        setPlain (*processor, "mode", 2.0f);
        setPlain (*processor, "wet", 100.0f);
        // Zero predelay passes the engine's output straight through to the wet path.
        setPlain (*processor, "predelay", 0.0f);
        setPlain (*processor, "width", c.width);
        processor->prepareToPlay (48000.0, 512);
        auto engine = std::make_unique<WedgedEngine> (c.left, c.right);
        auto& wedged = *engine;
        // The engine is swapped in after prepareToPlay, so mode 2 runs it from the first block on.
        processor->audioPath.reverb.engines[2] = std::move (engine);

        const auto resetsBefore = wedged.resets;
        int numNonFinite = 0, numSilentBlocks = 0;

        for (int block = 0; block < 20; ++block)
        {
            auto buffer = makeBuffer (2, 512, testSignal, block * 512);
            process (*processor, buffer);

            // Checked after every block, so the processor must reset the engine within the same
            // block in which it went bad.
            EXPECT_FALSE (wedged.wedged) << "block " << block;

            auto peak = 0.0f;

            for (int ch = 0; ch < 2; ++ch)
            {
                for (int i = 0; i < 512; ++i)
                {
                    numNonFinite += std::isfinite (buffer.getSample (ch, i)) ? 0 : 1;
                    peak = juce::jmax (peak, std::abs (buffer.getSample (ch, i)));
                }
            }

            // All wet: only cos (pi / 2), a few parts in 1e8, of the dry is left.
            numSilentBlocks += peak < 1.0e-6f ? 1 : 0;
        }

        EXPECT_EQ (numNonFinite, 0);
        // Exactly one reset follows the single bad chunk.
        EXPECT_EQ (wedged.resets, resetsBefore + 1);
        // With the wet at 100 percent, only the block containing the bad chunk falls silent; every
        // other block carries the engine's pass-through.
        EXPECT_EQ (numSilentBlocks, 1) << "only the wet of the bad chunk is lost";

        for (auto state : processor->audioPath.reverb.wetFilterStates)
            EXPECT_TRUE (std::isfinite (state));
    }
}
