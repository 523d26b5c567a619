#include <DelayLineRuns.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using corvane::Allpass;
using corvane::DelayLine;

namespace
{
    bool sameBits (float a, float b)
    {
        return std::memcmp (&a, &b, sizeof (float)) == 0;
    }

    /** A line whose every slot holds a different, irregular value. */
    DelayLine makeFilledLine (int length)
    {
        DelayLine line;
        line.allocate (length);

        for (int i = 0; i < length; ++i)
            line.buffer[(size_t) i] = std::sin ((float) i * 0.37f) + (float) (i % 7) * 0.01f;

        return line;
    }

    /** Write positions at the start, the wrap and around the binade edges of the line. */
    std::vector<int> interestingPositions (int length)
    {
        std::vector<int> positions;

        for (int edge = 1; edge <= length; edge *= 2)
            for (int p = edge - 36; p <= edge + 3; ++p)
                if (p >= 0 && p <= length)
                    positions.push_back (p);

        return positions;
    }

    const int runLengths[] { 1, 3, 4, 7, 13, 32 };
}

//==============================================================================
TEST (DelayLineRuns, FixedDelayRunsReadWhatReadFromReads)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float delays[] { 1.0f, 0.3f, -4.0f, nan, 2.5f, 3.1234567f, 17.000002f, 31.999998f, 33.25f,
                           110.4f, 127.99999f, 1000.3333f, 32767.7f, 65500.7f, 1.0e6f };

    for (int length : { 64, 256, 1 << 16 })
    {
        const auto line = makeFilledLine (length);

        for (int firstWritePos : interestingPositions (length))
        {
            for (float delay : delays)
            {
                for (int numSamples : runLengths)
                {
                    float out[corvane::smoothingBlockSize];
                    corvane::readRun (line, firstWritePos, delay, out, numSamples);

                    for (int n = 0; n < numSamples; ++n)
                        ASSERT_TRUE (sameBits (out[n], line.readFrom ((firstWritePos + n) & line.mask, delay)))
                            << "length " << length << ", from " << firstWritePos << ", delay " << delay
                            << ", run " << numSamples << ", sample " << n;
                }
            }
        }
    }
}

TEST (DelayLineRuns, RunsAtPerSampleDelaysReadWhatReadFromReads)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();

    // A slow sweep whose slots step on one by one, a fast one that skips and repeats
    // slots, and one with NaN and below-one delays in between.
    std::vector<std::vector<float>> sweeps (3, std::vector<float> (corvane::smoothingBlockSize));

    for (int n = 0; n < corvane::smoothingBlockSize; ++n)
    {
        sweeps[0][(size_t) n] = 20.3f + 0.0137f * (float) n;
        sweeps[1][(size_t) n] = 20.0f + 9.0f * std::sin ((float) n * 0.9f);
        sweeps[2][(size_t) n] = n % 5 == 0 ? nan : (n % 3 == 0 ? 0.25f : 7.5f + (float) n);
    }

    const auto line = makeFilledLine (64);

    for (int firstWritePos : interestingPositions (64))
    {
        for (const auto& delays : sweeps)
        {
            for (int numSamples : runLengths)
            {
                float out[corvane::smoothingBlockSize];
                corvane::readRunAtDelays (line, firstWritePos, delays.data(), out, numSamples);

                for (int n = 0; n < numSamples; ++n)
                    ASSERT_TRUE (sameBits (out[n], line.readFrom ((firstWritePos + n) & line.mask, delays[(size_t) n])))
                        << "from " << firstWritePos << ", run " << numSamples << ", sample " << n;
            }
        }
    }
}

TEST (DelayLineRuns, AllpassRunsMatchTheAllpassSampleBySample)
{
    struct Case { int lineLength; std::vector<float> delays; std::vector<int> callLengths; };

    // Delays that allow whole runs, runs of a few samples, and none at all; call lengths
    // that make the runs wrap round the line at every phase.
    std::vector<int> subBlockCalls;

    for (int block = 0; block < 40; ++block)
        subBlockCalls.push_back (1 + (block * 7) % corvane::smoothingBlockSize);

    // Calls far longer than one run, at delays that would allow runs of their whole
    // length, up to the longest a 2048-sample line allows: taken in several runs.
    const Case cases[] { { 64, { 0.5f, 2.9f, 5.0f, 11.75f, 34.0f, 40.7f, 55.5f, 60.0f }, subBlockCalls },
                         { 2048, { 258.0f, 300.5f, 600.0f, 2040.0f }, { 256, 300, 1000, 256, 1000, 300, 1000, 256 } } };

    for (const auto& c : cases)
    {
        for (float delay : c.delays)
        {
            Allpass run, reference;

            for (auto* allpass : { &run, &reference })
            {
                allpass->allocate (c.lineLength);
                allpass->gain = 0.62f;
            }

            float x = 0.3f;

            for (size_t call = 0; call < c.callLengths.size(); ++call)
            {
                const int numSamples = c.callLengths[call];
                std::vector<float> samples ((size_t) numSamples), expected ((size_t) numSamples);

                for (size_t n = 0; n < samples.size(); ++n)
                {
                    x = std::sin (x * 3.1f + 0.7f);
                    samples[n] = x;
                    expected[n] = reference.processSample (x, delay);
                }

                corvane::processAllpassRun (run, delay, samples.data(), numSamples);

                for (size_t n = 0; n < samples.size(); ++n)
                    ASSERT_TRUE (sameBits (samples[n], expected[n]))
                        << "line " << c.lineLength << ", delay " << delay << ", call " << call << ", sample " << n;

                ASSERT_EQ (run.writePos, reference.writePos);
                ASSERT_EQ (run.buffer, reference.buffer) << "line " << c.lineLength << ", delay " << delay << ", call " << call;
            }
        }
    }
}

TEST (DelayLineRuns, LongestPassLeavesRoomForTheRunsOwnWrites)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct Case { float lowest, highest; int limit, expected; };

    // A 64-sample line: reads must stay two samples beyond the run and eight short of the whole line.
    const Case cases[] { { 34.0f, 34.0f, 32, 32 }, { 33.9f, 33.9f, 32, 31 }, { 10.0f, 40.0f, 32, 8 },
                         { 3.0f, 3.0f, 32, 1 }, { 2.99f, 2.99f, 32, 0 }, { 20.0f, 56.0f, 32, 18 },
                         { 20.0f, 56.01f, 32, 0 }, { nan, 20.0f, 32, 0 }, { 20.0f, nan, 32, 0 } };

    DelayLine line;
    line.allocate (64);

    for (const auto& c : cases)
    {
        EXPECT_EQ (corvane::longestRun (line, c.lowest, c.highest, c.limit), c.expected)
            << "delays " << c.lowest << " to " << c.highest;

        if (c.lowest == c.highest && c.expected > 0)
            EXPECT_TRUE (corvane::readsPrecedeWrites (line, c.lowest, c.expected));
    }

    EXPECT_FALSE (corvane::readsPrecedeWrites (line, 33.9f, 32));
    EXPECT_FALSE (corvane::readsPrecedeWrites (line, nan, 1));
}
