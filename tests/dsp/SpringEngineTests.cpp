#include "SpringReference.h"

#include <SpringEngine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <vector>

namespace
{
    using corvane::SpringEngine;

    constexpr int callSize = 256;

    /** Deterministic white noise in [-amplitude, amplitude). */
    struct Noise
    {
        explicit Noise (uint32_t seedToUse) : seed (seedToUse) {}

        float next (float amplitude) noexcept
        {
            seed = seed * 1664525u + 1013904223u;
            return ((float) (seed >> 8) / 8388608.0f - 1.0f) * amplitude;
        }

        uint32_t seed;
    };

    struct StereoBuffer
    {
        explicit StereoBuffer (int numSamples)
            : left ((size_t) numSamples), right ((size_t) numSamples) {}

        std::vector<float> left, right;
    };

    /** Drives an engine the way the processor does: setParameters before every call. */
    StereoBuffer render (corvane::EngineBase& engine, const StereoBuffer& input,
                         float decaySeconds, float size, int blockSize = callSize)
    {
        const int total = (int) input.left.size();
        StereoBuffer output (total);

        for (int start = 0; start < total; start += blockSize)
        {
            const int count = std::min (blockSize, total - start);
            engine.setParameters (decaySeconds, size);
            engine.process (input.left.data() + start, input.right.data() + start,
                            output.left.data() + start, output.right.data() + start, count);
        }

        return output;
    }

    StereoBuffer makeNoise (int numSamples, float amplitude, uint32_t seed)
    {
        StereoBuffer buffer (numSamples);
        Noise noise (seed);

        for (int i = 0; i < numSamples; ++i)
        {
            buffer.left[(size_t) i] = noise.next (amplitude);
            buffer.right[(size_t) i] = noise.next (amplitude);
        }

        return buffer;
    }

    /** Index of the first sample whose bits differ, or -1. */
    int firstDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        for (size_t i = 0; i < a.size(); ++i)
            if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
                return (int) i;

        return -1;
    }

    int firstNonZero (const std::vector<float>& samples)
    {
        for (size_t i = 0; i < samples.size(); ++i)
            if (samples[i] != 0.0f)
                return (int) i;

        return -1;
    }

    float largestMagnitude (const std::vector<float>& samples)
    {
        float largest = 0.0f;

        for (auto x : samples)
            largest = std::max (largest, std::abs (x));

        return largest;
    }

    bool allFinite (const std::vector<float>& samples)
    {
        for (auto x : samples)
            if (! std::isfinite (x))
                return false;

        return true;
    }

    /** The engine's own loop gain once its glides have reached the given settings. */
    float settledLoopGain (SpringEngine& engine, int spring, float decaySeconds, float size)
    {
        engine.setParameters (decaySeconds, size);
        engine.sizeCurrent = engine.sizeTarget;
        engine.decayCurrent = engine.decayTarget;
        return engine.getLoopGain (spring);
    }
}

//==============================================================================
TEST (SpringEngine, ConstructionValues)
{
    SpringEngine engine;

    EXPECT_EQ (engine.sampleRate, 48000.0f);
    EXPECT_EQ (engine.dispersionCoef, -0.6f);
    EXPECT_EQ (engine.dispersionDelay, 0.005f);
    EXPECT_EQ (engine.outputGain, 1.05f);
    EXPECT_EQ (engine.lineSeconds[0], 0.0f);
    EXPECT_EQ (engine.lineSeconds[1], 0.0f);
    EXPECT_EQ (engine.sizeCurrent, 1.0f);
    EXPECT_EQ (engine.decayCurrent, 2.0f);
    EXPECT_EQ (engine.smoothCoef, 0.01f);
    EXPECT_EQ (engine.lines[0].getLength(), 0);
    EXPECT_EQ (engine.lines[1].getLength(), 0);
}

struct RateFigures
{
    double sampleRate;
    float coef, dispersionDelay;
    int bufferLength;
};

class SpringEngineRates : public ::testing::TestWithParam<RateFigures> {};

TEST_P (SpringEngineRates, CoefficientsDelaysAndBuffers)
{
    const auto figures = GetParam();
    SpringEngine engine;
    engine.setParameters (10.0f, 0.5f);
    engine.prepare (figures.sampleRate);

    const float rate = (float) figures.sampleRate;
    EXPECT_EQ (engine.sampleRate, rate);
    EXPECT_NEAR (engine.dispersionCoef, figures.coef, 1.0e-6f);
    EXPECT_NEAR (engine.dispersionDelay, figures.dispersionDelay, 1.0e-6f);
    EXPECT_EQ (engine.lines[0].getLength(), figures.bufferLength);
    EXPECT_EQ (engine.lines[1].getLength(), figures.bufferLength);
    EXPECT_EQ (engine.lineSeconds[0], 0.031000001f);
    EXPECT_EQ (engine.lineSeconds[1], 0.037f);
    EXPECT_EQ (engine.lowpassA[0].coef, std::exp (-22619.467f / rate));
    EXPECT_EQ (engine.lowpassB[1].coef, std::exp (-22619.467f / rate));
    EXPECT_EQ (engine.highpass[1].coef, std::exp (-691.15039f / rate));
    EXPECT_EQ (engine.smoothCoef, 1.0f - std::exp (-32.0f / (0.25f * rate)));

    // prepare restarts the glides from size 1 and decay 2 s, whatever was asked before.
    EXPECT_EQ (engine.sizeTarget, 1.0f);
    EXPECT_EQ (engine.decayTarget, 2.0f);
    EXPECT_EQ (engine.sizeCurrent, 1.0f);
    EXPECT_EQ (engine.decayCurrent, 2.0f);
}

INSTANTIATE_TEST_SUITE_P (Rates, SpringEngineRates,
                          ::testing::Values (RateFigures { 44100.0, -0.603773f, 0.005874f, 4096 },
                                             RateFigures { 48000.0, -0.630953f, 0.005892f, 4096 },
                                             RateFigures { 96000.0, -0.799004f, 0.005967f, 8192 }));

TEST (SpringEngine, DelaysAndLoopGainsAt48k)
{
    SpringEngine engine;
    engine.prepare (48000.0);

    EXPECT_EQ (engine.lineSeconds[0] * engine.sampleRate, 1488.0001f);
    EXPECT_EQ (engine.lineSeconds[1] * engine.sampleRate, 1776.0f);
    EXPECT_NEAR (engine.smoothCoef, 0.0026631f, 1.0e-7f);

    // About 4.419 samples of low-frequency delay per stage.
    EXPECT_NEAR (engine.dispersionDelay * 48000.0f / 64.0f, 4.419f, 0.001f);

    EXPECT_NEAR (settledLoopGain (engine, 0, 2.0f, 1.0f), 0.9317f, 0.0001f);
    EXPECT_NEAR (settledLoopGain (engine, 1, 2.0f, 1.0f), 0.9210f, 0.0001f);

    // Long decays at the smallest size ask for more (0.9983 and above) than the cap allows.
    EXPECT_EQ (settledLoopGain (engine, 0, 30.0f, 0.25f), 0.992f);
    EXPECT_EQ (settledLoopGain (engine, 1, 30.0f, 0.25f), 0.992f);
    EXPECT_LT (settledLoopGain (engine, 0, 5.0f, 0.25f), 0.992f);

    // Below 4 ms of line the loop time holds at 4 ms.
    settledLoopGain (engine, 0, 2.0f, 0.05f);
    EXPECT_EQ (engine.getLineTime (0), 0.004f);
    EXPECT_EQ (engine.getLineTime (1), 0.004f);
}

//==============================================================================
TEST (SpringEngine, ImpulseComesBackAsAChirpAfterTheLoopDelay)
{
    SpringEngine engine;
    engine.prepare (48000.0);

    StereoBuffer input (4096);
    input.left[0] = 1.0f;

    const auto output = render (engine, input, 2.0f, 1.0f);

    EXPECT_EQ (firstNonZero (output.left), 1488);
    EXPECT_LT (std::abs (output.left[1488]), 1.0e-12f);
    EXPECT_EQ (firstNonZero (output.right), 1776);

    const auto peak = std::max_element (output.left.begin(), output.left.end(),
                                        [] (float a, float b) { return std::abs (a) < std::abs (b); });
    EXPECT_EQ (peak - output.left.begin(), 1762);
    EXPECT_NEAR (std::abs (*peak), 0.0419f, 0.00005f);

    // The left input reaches the right spring at a quarter of its weight on the left one.
    EXPECT_LT (largestMagnitude (output.right), 0.5f * std::abs (*peak));
}

//==============================================================================
struct ScheduleCase
{
    double sampleRate;
    float size, decaySeconds;
    int blockSize;
};

void PrintTo (const ScheduleCase& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz, size " << c.size << ", decay " << c.decaySeconds << " s, blocks of " << c.blockSize;
}

class SpringEngineSchedule : public ::testing::TestWithParam<ScheduleCase> {};

// The engine reorders the work of a block for speed; the result must be the plain
// per-sample order's, bit for bit, at every size, through glides, at rates where
// the loop is shorter than a block, and for call lengths that split sub-blocks.
TEST_P (SpringEngineSchedule, MatchesThePlainOrderBitForBit)
{
    const auto c = GetParam();
    const int numSamples = (int) (c.sampleRate * 0.75);

    auto input = makeNoise (numSamples, 0.5f, 12345u);

    // A loud burst drives the saturation into its clamp.
    for (int i = numSamples / 3; i < numSamples / 3 + 200; ++i)
        input.left[(size_t) i] *= 8.0f;

    SpringEngine engine;
    corvane::testing::SpringReference reference;
    engine.prepare (c.sampleRate);
    reference.prepare (c.sampleRate);

    // Glide in from size 1, then jump to the far end of the range and back, so the
    // line delays move while the engine runs.
    const int third = numSamples / 3;
    StereoBuffer first (third), second (numSamples - third);
    std::copy (input.left.begin(), input.left.begin() + third, first.left.begin());
    std::copy (input.right.begin(), input.right.begin() + third, first.right.begin());
    std::copy (input.left.begin() + third, input.left.end(), second.left.begin());
    std::copy (input.right.begin() + third, input.right.end(), second.right.begin());

    const float otherSize = c.size < 1.0f ? 2.0f : 0.25f;

    const auto engineFirst = render (engine, first, c.decaySeconds, c.size, c.blockSize);
    const auto referenceFirst = render (reference, first, c.decaySeconds, c.size, c.blockSize);
    const auto engineSecond = render (engine, second, c.decaySeconds, otherSize, c.blockSize);
    const auto referenceSecond = render (reference, second, c.decaySeconds, otherSize, c.blockSize);

    EXPECT_EQ (firstDifference (engineFirst.left, referenceFirst.left), -1);
    EXPECT_EQ (firstDifference (engineFirst.right, referenceFirst.right), -1);
    EXPECT_EQ (firstDifference (engineSecond.left, referenceSecond.left), -1);
    EXPECT_EQ (firstDifference (engineSecond.right, referenceSecond.right), -1);
    EXPECT_GT (largestMagnitude (engineSecond.left), 0.01f);
}

INSTANTIATE_TEST_SUITE_P (Cases, SpringEngineSchedule,
                          ::testing::Values (ScheduleCase { 48000.0, 0.25f, 2.7f, 256 },
                                             ScheduleCase { 48000.0, 0.25f, 30.0f, 256 },
                                             ScheduleCase { 48000.0, 0.5f, 0.1f, 256 },
                                             ScheduleCase { 48000.0, 1.0f, 2.0f, 37 },
                                             ScheduleCase { 48000.0, 2.0f, 30.0f, 256 },
                                             ScheduleCase { 48000.0, 1.0f, 5.0f, 1 },
                                             ScheduleCase { 44100.0, 0.25f, 10.0f, 300 },
                                             ScheduleCase { 96000.0, 2.0f, 5.0f, 1000 },
                                             ScheduleCase { 48000.0, 3.0f, 2.0f, 256 },
                                             ScheduleCase { 8000.0, 0.25f, 2.0f, 256 },
                                             ScheduleCase { 1000.0, 0.25f, 2.0f, 64 }));

//==============================================================================
TEST (SpringEngine, PreparingAgainStartsAfreshAtTheNewRate)
{
    SpringEngine used, fresh;
    used.prepare (44100.0);
    render (used, makeNoise (44100, 0.5f, 5u), 20.0f, 0.25f);

    used.prepare (96000.0);
    fresh.prepare (96000.0);
    EXPECT_EQ (used.lines[0].getLength(), 8192);

    const auto input = makeNoise (19200, 0.5f, 6u);
    const auto fromUsed = render (used, input, 2.0f, 1.5f);
    const auto fromFresh = render (fresh, input, 2.0f, 1.5f);

    EXPECT_EQ (firstDifference (fromUsed.left, fromFresh.left), -1);
    EXPECT_EQ (firstDifference (fromUsed.right, fromFresh.right), -1);
}

//==============================================================================
// The line carries saturated values (at most 1 in magnitude) through an all-pass
// cascade, so its samples are bounded by the cascade's absolute impulse-response
// sum; the two low-passes pass that on unchanged and the high-pass at most doubles
// it. That bounds every output sample, whatever the input and however long it runs.
TEST (SpringEngine, LongRunsStayBounded)
{
    const double rate = 48000.0;
    SpringEngine probe;
    probe.prepare (rate);

    float cascadeSum = 0.0f;
    {
        float states[64] {};
        const float a = probe.dispersionCoef;

        for (int n = 0; n < 48000; ++n)
        {
            float x = n == 0 ? 1.0f : 0.0f;

            for (auto& s : states)
            {
                const float y = a * x + s;
                s = x - a * y;
                x = y;
            }

            cascadeSum += std::abs (x);
        }
    }

    const float bound = 1.05f * 2.0f * cascadeSum * 1.0001f;

    struct Corner { float decaySeconds, size; int seconds; };

    for (auto corner : { Corner { 2.7f, 1.0f, 60 },
                         Corner { 0.1f, 0.25f, 10 }, Corner { 0.1f, 2.0f, 10 },
                         Corner { 30.0f, 0.25f, 10 }, Corner { 30.0f, 2.0f, 10 } })
    {
        SCOPED_TRACE (::testing::Message() << "decay " << corner.decaySeconds << " s, size " << corner.size);

        SpringEngine engine;
        engine.prepare (rate);
        Noise noise (2024u);

        std::vector<float> inLeft (callSize), inRight (callSize), outLeft (callSize), outRight (callSize);
        float largest = 0.0f;
        bool finite = true;

        for (int block = 0; block < corner.seconds * (int) rate / callSize; ++block)
        {
            for (int i = 0; i < callSize; ++i)
            {
                inLeft[(size_t) i] = noise.next (1.0f);
                inRight[(size_t) i] = noise.next (1.0f);
            }

            engine.setParameters (corner.decaySeconds, corner.size);
            engine.process (inLeft.data(), inRight.data(), outLeft.data(), outRight.data(), callSize);

            finite = finite && allFinite (outLeft) && allFinite (outRight);
            largest = std::max ({ largest, largestMagnitude (outLeft), largestMagnitude (outRight) });
        }

        EXPECT_TRUE (finite);
        EXPECT_LE (largest, bound);
        EXPECT_GT (largest, 0.05f);
    }
}
