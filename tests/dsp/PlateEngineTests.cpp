/*
 * Checks PlateEngine through its public members: where an impulse first reaches each output, how
 * long each buffer is at a given rate, the values prepare sets, how decay and size set the
 * feedback gain, how the modulation phase moves and wraps, and that long or extreme runs stay
 * finite, bounded and die away. Each test builds its own engine and calls prepare before
 * processing, because prepare sizes the buffers and restarts the glide and the phase. The shared
 * helpers render, makeNoise, peakOf and allFinite drive the engine and measure it. render takes
 * decay seconds, then size.
 */
#include <PlateEngine.h>

#include <gtest/gtest.h>

#include "EngineTestSignals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

namespace
{

using corvane::PlateEngine;

// Samples in the stretch at the end of a tail that the decay check measures; the impulse signal is
// four of these long.
constexpr int blockSize = 256;

using namespace engine_test;

// Index of the first sample that is not exactly zero, or -1 when the channel is empty or entirely
// zero.
int firstNonZero (const std::vector<float>& channel)
{
    const auto found = std::find_if (channel.begin(), channel.end(), [] (float x) { return x != 0.0f; });
    return found == channel.end() ? -1 : (int) (found - channel.begin());
}

/*  The tank's input is saturated to +-0.5, so the all-pass gains bound everything
    downstream whatever the input: the modulated all-pass's buffer holds at most
    0.5 / (1 - 0.7), its output 1.7 times that, the decay all-pass's buffer at most
    2.84 / (1 - 0.5) and its output 1.5 times that. Each output sums three delay-A,
    two decay-all-pass and two delay-B taps, times 1.13.
*/
constexpr float outputBound = 42.0f;

//==============================================================================
struct ImpulseCase
{
    double sampleRate;
    // Index of the first non-zero left sample and the value expected there; the right pair below
    // works the same way.
    int firstLeft;
    float leftValue;
    int firstRight;
    float rightValue;
};

class PlateImpulse  : public ::testing::TestWithParam<ImpulseCase> {};

TEST_P (PlateImpulse, FirstOutputsLandOnTheShortestTaps)
{
    const auto& expected = GetParam();

    PlateEngine engine;
    engine.prepare (expected.sampleRate);

    StereoSignal impulse (4 * blockSize);
    impulse.left[0] = 1.0f;
    impulse.right[0] = 1.0f;

    // Decay 2 s and size 1 are the starting values, so nothing glides and tap distances stay
    // fixed. On PlateReference's taps, the shortest left tap is 266 x 1.61285 = 429.0 samples and
    // the shortest right tap is 353 x 1.61285 = 569.3. Each is first heard one sample earlier, at
    // 428 and 568, because a read at distance 1 returns the latest write.
    const auto output = render (engine, impulse, 2.0f, 1.0f);

    EXPECT_EQ (firstNonZero (output.left), expected.firstLeft);
    EXPECT_EQ (firstNonZero (output.right), expected.firstRight);
    EXPECT_NEAR (output.left[(size_t) expected.firstLeft], expected.leftValue, 5.0e-6f);
    EXPECT_NEAR (output.right[(size_t) expected.firstRight], expected.rightValue, 5.0e-6f);
}

// At 44.1 kHz rateScale is 1.48181, which puts the same taps at 394.2 and 523.1 samples, first
// heard at 393 and 522.
INSTANTIATE_TEST_SUITE_P (WorkedCases, PlateImpulse,
                          ::testing::Values (ImpulseCase { 48000.0, 428, 0.13786f, 568, 0.09324f },
                                             ImpulseCase { 44100.0, 393, 0.12097f, 522, 0.13292f }));

//==============================================================================
struct BufferCase
{
    double sampleRate;
    // One length per input all-pass, in processing order.
    int inputDiffusers[4];
    int halves[2][4];   // modulated all-pass, delay A, decay all-pass, delay B
};

class PlateBuffers  : public ::testing::TestWithParam<BufferCase> {};

TEST_P (PlateBuffers, LengthsFollowTheRate)
{
    const auto& expected = GetParam();

    PlateEngine engine;
    engine.prepare (expected.sampleRate);

    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (engine.inputDiffusers[k].getLength(), expected.inputDiffusers[k]) << "input all-pass " << k;

    for (int h = 0; h < 2; ++h)
    {
        EXPECT_EQ (engine.modAllpass[h].getLength(), expected.halves[h][0]) << "half " << h;
        EXPECT_EQ (engine.delayA[h].getLength(), expected.halves[h][1]) << "half " << h;
        EXPECT_EQ (engine.decayAllpass[h].getLength(), expected.halves[h][2]) << "half " << h;
        EXPECT_EQ (engine.delayB[h].getLength(), expected.halves[h][3]) << "half " << h;
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, PlateBuffers,
                          ::testing::Values (BufferCase { 48000.0, { 256, 256, 1024, 512 },
                                                          { { 4096, 16384, 8192, 16384 }, { 4096, 16384, 16384, 16384 } } },
                                             BufferCase { 44100.0, { 256, 256, 1024, 512 },
                                                          { { 4096, 16384, 8192, 16384 }, { 4096, 16384, 8192, 16384 } } }));

// Parameters set before prepare do not survive it: prepare restarts size at 1 and decay at 2 s.
TEST (PlateEngine, PrepareSetsRateScaleAndStartingValues)
{
    PlateEngine engine;
    engine.setParameters (10.0f, 2.0f);
    engine.prepare (48000.0);

    // 48000 / 29761.
    EXPECT_NEAR (engine.rateScale, 1.6128490f, 1.0e-7f);
    EXPECT_EQ (engine.sizeCurrent, 1.0f);
    EXPECT_EQ (engine.sizeTarget, 1.0f);
    EXPECT_EQ (engine.decayCurrent, 2.0f);
    EXPECT_EQ (engine.decayTarget, 2.0f);
    // 10^(-3 x (10645 / 29761) x 1 / 2) = 10^(-0.5365), the gain at size 1 and 2 s.
    EXPECT_NEAR (engine.decayGain, 0.2907f, 5.0e-5f);
    // 1 - exp(-32 / (48000 x 0.25)): one glide step per 32 samples with a quarter-second time
    // constant.
    EXPECT_NEAR (engine.smoothCoef, 0.0026631f, 1.0e-7f);
    EXPECT_EQ (engine.lfoPhase, 0.0f);
    EXPECT_EQ (engine.outputGain, 1.13f);
}

// At the largest size and the deepest modulation, every read, taps included,
// must stay within its buffer; otherwise it would wrap onto fresh samples.
TEST (PlateEngine, BuffersHoldTheLongestReadsAtEveryRate)
{
    const float tapLengths[2][3] = { { 3627.0f, 1228.0f, 2673.0f },    // on the left half's delay A, decay all-pass, delay B
                                     { 2974.0f, 1913.0f, 1996.0f } };  // on the right half's

    for (double rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        PlateEngine engine;
        engine.prepare (rate);
        const float rs = engine.rateScale;
        // Size 2 is the largest tested, so this is the largest factor a tank length is scaled by.
        const float scale = 2.0f * rs;

        for (int h = 0; h < 2; ++h)
        {
            const auto* lengths = engine.tankLengths[h];
            // The modulated read's longest distance: full depth 8 x rateScale with the modulation
            // at +1, the base length at the largest scale, and the fixed 10 x rateScale offset.
            EXPECT_LE (rs * 8.0f + scale * lengths[0] + rs * 10.0f, (float) engine.modAllpass[h].getLength()) << rate;
            // Delay A must hold both its own tank read and its longest output tap, whichever is
            // longer at size 2.
            EXPECT_LE (std::max (scale * lengths[1], scale * tapLengths[h][0]), (float) engine.delayA[h].getLength()) << rate;
            EXPECT_LE (std::max (scale * lengths[2], scale * tapLengths[h][1]), (float) engine.decayAllpass[h].getLength()) << rate;
            EXPECT_LE (std::max (scale * lengths[3], scale * tapLengths[h][2]), (float) engine.delayB[h].getLength()) << rate;
        }
    }
}

//==============================================================================
struct DecayGainCase
{
    float decaySeconds;
    float size;
    float expected;
    float relativeTolerance;
};

TEST (PlateEngine, DecayGainFollowsDecayAndSize)
{
    // The expectations follow 10^(-3 x (10645 / 29761) x size / max (decay, 0.05)), capped at
    // 0.9995. For 0.01 s the floor gives 10^(-1.07305 / 0.05) = 3.46e-22, the same as 0.05 s. Size
    // 0 makes the exponent 0 and the gain 1, which the cap brings down to 0.9995.
    const DecayGainCase cases[] = {
        { 2.0f,  1.0f,   0.2907f,    2.0e-4f },
        { 2.7f,  1.0f,   0.4005f,    2.0e-4f },
        { 30.0f, 1.0f,   0.9209f,    1.0e-4f },
        { 1.0f,  2.0f,   0.00714f,   1.0e-3f },
        { 30.0f, 0.25f,  0.97962f,   1.0e-5f },     // the longest tail the parameters allow stays below the cap
        { 0.01f, 1.0f,   3.4596e-22f, 1.0e-4f },    // decay floored at 0.05 s
        { 0.05f, 1.0f,   3.4596e-22f, 1.0e-4f },
        { 2.0f,  0.0f,   0.9995f,    0.0f },        // gain capped
    };

    for (const auto& c : cases)
    {
        PlateEngine engine;
        engine.prepare (48000.0);
        // Setting current as well as target leaves the glide nothing to move, so the gain reflects
        // these values from the first block.
        engine.sizeCurrent = c.size;
        engine.decayCurrent = c.decaySeconds;
        engine.setParameters (c.decaySeconds, c.size);

        float silence = 0.0f, outLeft = 0.0f, outRight = 0.0f;
        // One sample is enough, since the gain is worked out at the start of each sub-block.
        engine.process (&silence, &silence, &outLeft, &outRight, 1);

        EXPECT_NEAR (engine.decayGain, c.expected, c.expected * c.relativeTolerance)
            << "decay " << c.decaySeconds << " size " << c.size;
    }
}

//==============================================================================
TEST (PlateEngine, ResetKeepsTheModulationPhaseAndPrepareRestartsIt)
{
    PlateEngine engine;
    engine.prepare (48000.0);
    // 70000 samples is more than one 0.9 Hz cycle at 48 kHz, 53333 samples, so the phase has
    // wrapped once.
    render (engine, makeNoise (70000, 0.5f), 2.0f, 1.0f);   // past the first wrap of the phase

    const float phase = engine.lfoPhase;
    ASSERT_GT (phase, 0.0f);

    engine.reset();
    // reset clears the audio state only; the modulation phase carries on from where it was.
    EXPECT_EQ (engine.lfoPhase, phase);

    StereoSignal one (1);
    render (engine, one, 2.0f, 1.0f);
    // One sample advances the phase by exactly one increment, with the phase far from the wrap
    // point.
    EXPECT_EQ (engine.lfoPhase, engine.lfoIncrement + phase);

    engine.prepare (48000.0);
    EXPECT_EQ (engine.lfoPhase, 0.0f);
}

// The left modulation runs on smoothly through the phase's wrap; the right one,
// cos (1.21 x phase), steps from about 0.249 back to 1 there, once per cycle.
TEST (PlateEngine, ModulationAcrossPhaseWraps)
{
    PlateEngine engine;
    engine.prepare (48000.0);

    auto leftModulation  = [&engine] { return engine.getLeftModulation(); };
    auto rightModulation = [&engine] { return engine.getRightModulation(); };

    // The steepest a sine of the phase and a cosine of 1.21 times it can move in one sample.
    const float leftStep = engine.lfoIncrement * 1.001f + 1.0e-6f;
    const float rightStep = 1.21f * engine.lfoIncrement * 1.001f + 1.0e-6f;

    float silence = 0.0f, outLeft = 0.0f, outRight = 0.0f;
    float previousPhase = engine.lfoPhase, previousLeft = leftModulation(), previousRight = rightModulation();
    int wraps = 0;

    for (int n = 0; n < 48000 * 4; ++n)   // three and a half LFO cycles
    {
        engine.process (&silence, &silence, &outLeft, &outRight, 1);

        ASSERT_GE (engine.lfoPhase, 0.0f);
        // 6.2831855 is the wrap point; the phase is reduced by it only after exceeding it, so the
        // phase can equal it.
        ASSERT_LE (engine.lfoPhase, 6.2831855f);
        ASSERT_LE (std::abs (leftModulation() - previousLeft), leftStep) << "sample " << n;

        // A drop in phase marks a wrap, where the right modulation jumps from cos (1.21 x 2 pi),
        // about 0.249, to about cos (0) = 1. The per-sample step limit is therefore checked only
        // away from wraps.
        if (engine.lfoPhase < previousPhase)
        {
            ++wraps;
            EXPECT_NEAR (previousRight, 0.249f, 0.002f);
            EXPECT_NEAR (rightModulation(), 1.0f, 1.0e-5f);
        }
        else
        {
            ASSERT_LE (std::abs (rightModulation() - previousRight), rightStep) << "sample " << n;
        }

        previousPhase = engine.lfoPhase;
        previousLeft = leftModulation();
        previousRight = rightModulation();
    }

    // Starting from phase 0, a wrap happens after each full cycle, and three fit within the four
    // seconds.
    EXPECT_EQ (wraps, 3);
}

//==============================================================================
TEST (PlateEngine, LongNoiseRunStaysFiniteAndBounded)
{
    PlateEngine engine;
    engine.prepare (48000.0);

    // A minute of full-scale noise at 2.7 s decay. The output must stay under the bound worked out
    // above, and a peak above 0.01 rules out a near-silent output.
    const auto noise = makeNoise (48000 * 60, 1.0f);
    const auto output = render (engine, noise, 2.7f, 1.0f);

    EXPECT_TRUE (allFinite (output));
    EXPECT_LE (peakOf (output), outputBound);
    EXPECT_GT (peakOf (output), 0.01f);
}

TEST (PlateEngine, ExtremeDecayAndSizeStayFiniteAndDieAway)
{
    // Each pair is decay seconds, then size, at the extremes of the tested range.
    const float corners[][2] = { { 0.1f, 0.25f }, { 0.1f, 2.0f }, { 30.0f, 0.25f }, { 30.0f, 2.0f } };
    const auto noise = makeNoise (48000 * 10, 1.0f);

    for (const auto& corner : corners)
    {
        PlateEngine engine;
        engine.prepare (48000.0);
        engine.sizeCurrent = corner[1];     // start on the corner instead of gliding there
        engine.decayCurrent = corner[0];

        const auto output = render (engine, noise, corner[0], corner[1]);
        EXPECT_TRUE (allFinite (output)) << corner[0] << " s, size " << corner[1];
        EXPECT_LE (peakOf (output), outputBound) << corner[0] << " s, size " << corner[1];

        // Even the longest tail has lost more than 60 dB two decay times later.
        const auto tail = render (engine, StereoSignal ((int) (2.0f * corner[0] * 48000.0f) + 48000), corner[0], corner[1]);
        // The tail continues the same engine from silence for two decay times plus one second, so
        // the tank starts full of noise. It must stay finite while dying away.
        EXPECT_TRUE (allFinite (tail));
        // Only the last 256 samples of each channel are copied out and measured.
        const int lastBlock = tail.size() - blockSize;
        StereoSignal end (blockSize);
        std::copy (tail.left.begin() + lastBlock, tail.left.end(), end.left.begin());
        std::copy (tail.right.begin() + lastBlock, tail.right.end(), end.right.begin());
        // A factor of 1e-3 is a 60 dB drop, measured against the loudest driven output rather than
        // the tail's own start.
        EXPECT_LT (peakOf (end), 1.0e-3f * peakOf (output)) << corner[0] << " s, size " << corner[1];
    }
}

} // namespace
