/*
 * Tests the spring engine's construction values and what prepare derives at each rate: dispersion
 * coefficient, cascade delay, buffer lengths, filter and glide coefficients. They then check
 * settled loop gains and line times at 48 kHz, where an impulse comes back, that preparing again
 * gives the same bits as a new engine, and a bound on the output over long noise runs. The tests
 * read and write engine fields directly and use engine_test's render, makeNoise, peakOf and
 * allFinite.
 */
#include "EngineTestSignals.h"
#include "FloatBits.h"

#include <SpringEngine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
    using corvane::SpringEngine;
    using namespace engine_test;

    // Returns the index of the first sample that compares unequal to zero. A -0.0f sample counts
    // as zero.
    int firstNonZero (const std::vector<float>& samples)
    {
        for (size_t i = 0; i < samples.size(); ++i)
            if (samples[i] != 0.0f)
                return (int) i;

        // -1 means every sample is zero, or the vector is empty.
        return -1;
    }

    /** The engine's own loop gain once its glides have reached the given settings. */
    float settledLoopGain (SpringEngine& engine, int spring, float decaySeconds, float size)
    {
        engine.setParameters (decaySeconds, size);
        // Copying each target into its current value skips the glide, so getLoopGain sees the new
        // settings at once. These settings stay on the engine, which later checks such as the 4 ms
        // line-time floor rely on.
        engine.sizeCurrent = engine.sizeTarget;
        engine.decayCurrent = engine.decayTarget;
        return engine.getLoopGain (spring);
    }
}

//==============================================================================
TEST (SpringEngine, ConstructionValues)
{
    SpringEngine engine;

    // Before prepare the lines have no storage, so both lengths are 0.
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
    // These settings go in before prepare only to show that prepare throws them away.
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
    // These are compared exactly, so the engine must form each coefficient with the same float
    // expression.
    EXPECT_EQ (engine.lowpassA[0].coef, std::exp (-22619.467f / rate));
    EXPECT_EQ (engine.lowpassB[1].coef, std::exp (-22619.467f / rate));
    EXPECT_EQ (engine.highpass[1].coef, std::exp (-691.15039f / rate));
    // At 48 kHz this is 1 - exp(-32 / 12000) = 1 - exp(-0.0026667), about 0.0026631. That is the
    // value checked on the 48 kHz test.
    EXPECT_EQ (engine.smoothCoef, 1.0f - std::exp (-32.0f / (0.25f * rate)));

    // prepare restarts the glides from size 1 and decay 2 s, whatever was asked before.
    EXPECT_EQ (engine.sizeTarget, 1.0f);
    EXPECT_EQ (engine.decayTarget, 2.0f);
    EXPECT_EQ (engine.sizeCurrent, 1.0f);
    EXPECT_EQ (engine.decayCurrent, 2.0f);
}

// At 48 kHz tan(10681.415 / 48000) is about 0.2263, so the coefficient is (0.2263 - 1) / (0.2263 +
// 1), about -0.631. The cascade delay is then 64 x 1.631 / 0.369 / 48000, about 0.005892 s. Only
// the 96 kHz case needs the 8192 buffer.
INSTANTIATE_TEST_SUITE_P (Rates, SpringEngineRates,
                          ::testing::Values (RateFigures { 44100.0, -0.603773f, 0.005874f, 4096 },
                                             RateFigures { 48000.0, -0.630953f, 0.005892f, 4096 },
                                             RateFigures { 96000.0, -0.799004f, 0.005967f, 8192 }));

TEST (SpringEngine, DelaysAndLoopGainsAt48k)
{
    SpringEngine engine;
    engine.prepare (48000.0);

    // 0.031 s and 0.037 s at 48 kHz are 1488 and 1776 samples, the arrival points checked in the
    // impulse test.
    EXPECT_EQ (engine.lineSeconds[0] * engine.sampleRate, 1488.0001f);
    EXPECT_EQ (engine.lineSeconds[1] * engine.sampleRate, 1776.0f);
    EXPECT_NEAR (engine.smoothCoef, 0.0026631f, 1.0e-7f);

    // About 4.419 samples of low-frequency delay per stage.
    EXPECT_NEAR (engine.dispersionDelay * 48000.0f / 64.0f, 4.419f, 0.001f);

    // SpringReference gives 10^(-3 (t + cascade delay) / (1.8 x decay)). For spring 0 this is -3 x
    // (0.031 + 0.005892) / 3.6 = -0.0307, and 10^-0.0307 is about 0.9317. Spring 1's 0.037 s gives
    // about 0.9210.
    EXPECT_NEAR (settledLoopGain (engine, 0, 2.0f, 1.0f), 0.9317f, 0.0001f);
    EXPECT_NEAR (settledLoopGain (engine, 1, 2.0f, 1.0f), 0.9210f, 0.0001f);

    // Long decays at the smallest size ask for more (0.9983 and above) than the cap allows.
    EXPECT_EQ (settledLoopGain (engine, 0, 30.0f, 0.25f), 0.992f);
    EXPECT_EQ (settledLoopGain (engine, 1, 30.0f, 0.25f), 0.992f);
    // At 5 s and size 0.25, the line time is 0.00775 s. The gain is 10^(-3 x 0.013642 / 9), about
    // 0.9896, which stays under the cap.
    EXPECT_LT (settledLoopGain (engine, 0, 5.0f, 0.25f), 0.992f);

    // Below 4 ms of line the loop time holds at 4 ms.
    settledLoopGain (engine, 0, 2.0f, 0.05f);
    // Size 0.05 would give 0.031 x 0.05 = 0.00155 s, so the 4 ms floor applies to both springs.
    EXPECT_EQ (engine.getLineTime (0), 0.004f);
    EXPECT_EQ (engine.getLineTime (1), 0.004f);
}

//==============================================================================
TEST (SpringEngine, ImpulseComesBackAsAChirpAfterTheLoopDelay)
{
    SpringEngine engine;
    engine.prepare (48000.0);

    StereoSignal input (4096);
    input.left[0] = 1.0f;

    const auto output = render (engine, input, 2.0f, 1.0f);

    EXPECT_EQ (firstNonZero (output.left), 1488);
    // The first sample back is only the cascade's instantaneous term, which scales with the
    // coefficient to the 64th power (about 1.6e-13 at 48 kHz). So it is non-zero but tiny, and the
    // energy arrives later as the chirp.
    EXPECT_LT (std::abs (output.left[1488]), 1.0e-12f);
    EXPECT_EQ (firstNonZero (output.right), 1776);

    const auto peak = std::max_element (output.left.begin(), output.left.end(),
                                        [] (float a, float b) { return std::abs (a) < std::abs (b); });
    // 1762 is close to 1488 plus the cascade's low-frequency delay of about 64 x 4.419 = 283
    // samples.
    EXPECT_EQ (peak - output.left.begin(), 1762);
    EXPECT_NEAR (std::abs (*peak), 0.0419f, 0.00005f);

    // The left input reaches the right spring at a quarter of its weight on the left one.
    EXPECT_LT (peakOf (output.right), 0.5f * std::abs (*peak));
}

//==============================================================================
TEST (SpringEngine, PreparingAgainStartsAfreshAtTheNewRate)
{
    SpringEngine used, fresh;
    used.prepare (44100.0);
    // The run uses a different rate and extreme settings, so lines, filters and glides are all
    // left far from their fresh state.
    render (used, makeNoise (44100, 0.5f, 5u), 20.0f, 0.25f);

    used.prepare (96000.0);
    fresh.prepare (96000.0);
    EXPECT_EQ (used.lines[0].getLength(), 8192);

    const auto input = makeNoise (19200, 0.5f, 6u);
    const auto fromUsed = render (used, input, 2.0f, 1.5f);
    const auto fromFresh = render (fresh, input, 2.0f, 1.5f);

    // -1 means no sample differs in its bits. The second prepare must clear every line, filter
    // state and glide, and resize the lines.
    EXPECT_EQ (float_bits::firstDifference (fromUsed.left, fromFresh.left), -1);
    EXPECT_EQ (float_bits::firstDifference (fromUsed.right, fromFresh.right), -1);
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

    // Runs the engine's own 64-stage all-pass recurrence on a unit impulse for one second and sums
    // the absolute response.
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

    // The factors are output gain 1.05, the high-pass's factor of at most 2 and the cascade sum.
    // The 1.0001 allows for float rounding.
    const float bound = 1.05f * 2.0f * cascadeSum * 1.0001f;

    struct Corner { float decaySeconds, size; int seconds; };

    // The first corner is a 60 s run at 2.7 s and size 1. The others pair the shortest and longest
    // decays with the smallest and largest sizes.
    for (auto corner : { Corner { 2.7f, 1.0f, 60 },
                         Corner { 0.1f, 0.25f, 10 }, Corner { 0.1f, 2.0f, 10 },
                         Corner { 30.0f, 0.25f, 10 }, Corner { 30.0f, 2.0f, 10 } })
    {
        SCOPED_TRACE (::testing::Message() << "decay " << corner.decaySeconds << " s, size " << corner.size);

        SpringEngine engine;
        engine.prepare (rate);

        const auto output = render (engine, makeNoise (corner.seconds * (int) rate, 1.0f, 2024u),
                                    corner.decaySeconds, corner.size);
        const float largest = peakOf (output);

        EXPECT_TRUE (allFinite (output));
        EXPECT_LE (largest, bound);
        // Requiring some output keeps an engine that stays silent from passing the bound check.
        EXPECT_GT (largest, 0.05f);
    }
}
