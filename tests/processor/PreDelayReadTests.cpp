#include "ProcessorTestSupport.h"
#include "FloatBits.h"

#include <DelayLine.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace processor_test;
using float_bits::bitsOf;

namespace
{
    /** The input of one test: the usual signal, with the values a host may send
        now and then (signed zero, non-finite, very large).
    */
    float awkwardSignal (int channel, int index)
    {
        switch ((index * 7 + channel) % 997)
        {
            case 11:  return -0.0f;
            case 200: return std::numeric_limits<float>::quiet_NaN();
            case 301: return std::numeric_limits<float>::infinity();
            case 402: return -std::numeric_limits<float>::infinity();
            case 503: return 3.0e38f;
            case 604: return -3.0e38f;
            default:  return testSignal (channel, index);
        }
    }
}

//==============================================================================
// However the pre-delay is read for speed, a settled delay must give the engines
// exactly what a delay line read once per sample (before the sample is written)
// gives: every delay length, every block split, across the line's wrap.
TEST (PreDelayRead, SettledDelayMatchesOneReadPerSample)
{
    constexpr double sampleRate = 48000.0;
    constexpr int numSamples = 40000;
    const int blockSizes[] = { 1, 3, 256, 7, 1000, 255, 4096, 17, 512, 2 };

    // Short ones around the few samples a group of reads spans, a long one, and
    // lengths near the line's end (16384 samples at this rate).
    const float delays[] = { 0.0f, 1.0f, 1.25f, 2.0f, 3.5f, 4.0f, 4.0001f, 4.75f, 5.0f, 5.5f,
                             6.3f, 960.25f, 9600.0f, 16374.5f, 16376.0f, 16377.0f, 16383.5f };

    for (const auto delay : delays)
    {
        SCOPED_TRACE (delay);

        auto processor = makeProcessor();
        processor->predelayParam->store (delay / 48.0f);
        auto engines = installRecordingEngines (*processor, 0.0f);
        processor->prepareToPlay (sampleRate, 4096);
        engines[2]->keepInput = true;

        const auto settled = processor->audioPath.reverb.predelaySamples;

        corvane::DelayLine reference[2];

        for (auto& line : reference)
            line.allocate (8 + (int) (0.25f * (float) sampleRate));

        for (int done = 0, b = 0; done < numSamples; ++b)
        {
            const auto n = juce::jmin (blockSizes[b % (int) std::size (blockSizes)], numSamples - done);
            auto buffer = makeBuffer (2, n, awkwardSignal, done);
            process (*processor, buffer);
            done += n;
        }

        ASSERT_EQ (processor->audioPath.reverb.predelaySamples, settled);
        ASSERT_EQ (engines[2]->receivedLeft.size(), (size_t) numSamples);

        int mismatches = 0;

        for (int i = 0; i < numSamples; ++i)
        {
            const float received[2] = { engines[2]->receivedLeft[(size_t) i], engines[2]->receivedRight[(size_t) i] };

            for (int ch = 0; ch < 2; ++ch)
            {
                const auto expected = reference[ch].read (juce::jmax (settled, 1.0f));
                const auto x = awkwardSignal (ch, i);
                // The reverb hears NaN and infinities as silence and limits the rest to 1e12.
                reference[ch].write (std::isfinite (x) ? juce::jlimit (-1.0e12f, 1.0e12f, x) : 0.0f);

                if (bitsOf (received[ch]) != bitsOf (expected) && ++mismatches <= 5)
                    ADD_FAILURE() << "sample " << i << " channel " << ch << ": " << received[ch] << " != " << expected;
            }
        }

        EXPECT_EQ (mismatches, 0);
    }
}
