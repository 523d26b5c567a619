/*
 * Unit tests of the feedback-delay-network engine in its two variants, 0 and 1. They reach into
 * its public state: buffer lengths, tuning tables, filter poles, feedback gains, LFO phases and
 * glide targets. Most tests build the engine with makePrepared and then drive it with runEngine,
 * which calls setParameters before each block and then process. Other tests set the current glide
 * values by hand and call updateFeedbackGains directly. Bit-exact comparisons check that the fast
 * processing paths give the same output as 32-sample calls and as the sampleBySampleOnly path.
 */
#include <FdnEngine.h>

#include <gtest/gtest.h>

#include "EngineTestSignals.h"
#include "FloatBits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

using corvane::FdnEngine;
using engine_test::allFinite;

namespace
{
    // Variant numbers passed to the constructor; VariantSelectsTuning shows that any non-zero
    // value gives the hall tuning.
    constexpr int room = 0;
    constexpr int hall = 1;

    /** Deterministic white noise in [-1, 1). */
    std::vector<float> makeNoise (int numSamples, uint32_t seed)
    {
        std::vector<float> noise ((size_t) numSamples);

        for (auto& x : noise)
        {
            // A linear congruential step. The top 24 bits divided by 2^23 give [0, 2), and
            // subtracting 1 gives [-1, 1).
            seed = seed * 1664525u + 1013904223u;
            x = (float) (seed >> 8) / 8388608.0f - 1.0f;
        }

        return noise;
    }

    // Every test except ConstructionAllocatesNothing works on a prepared engine, because
    // construction leaves all buffers at length zero.
    std::unique_ptr<FdnEngine> makePrepared (int variant, double sampleRate = 48000.0)
    {
        auto engine = std::make_unique<FdnEngine> (variant);
        engine->prepare (sampleRate);
        return engine;
    }

    struct StereoOutput
    {
        std::vector<float> left, right;
    };

    /** Runs the engine over the inputs in blocks as the processor does: setParameters, then process. */
    StereoOutput runEngine (FdnEngine& engine, const std::vector<float>& inLeft, const std::vector<float>& inRight,
                            float decaySeconds = 2.0f / 1.2f, float size = 1.0f, int blockSize = 256)
    {
        StereoOutput out { std::vector<float> (inLeft.size()), std::vector<float> (inLeft.size()) };

        for (size_t start = 0; start < inLeft.size(); start += (size_t) blockSize)
        {
            // The last block takes whatever is left; 400 samples in blocks of 256 run as 256 and
            // then 144.
            const int count = (int) std::min ((size_t) blockSize, inLeft.size() - start);
            engine.setParameters (decaySeconds, size);
            engine.process (inLeft.data() + start, inRight.data() + start,
                            out.left.data() + start, out.right.data() + start, count);
        }

        return out;
    }

    // Works on any range whose elements have getLength, such as the line array, one diffuser chain
    // or the early-reflection lines.
    template <typename LineArray>
    std::vector<int> lengthsOf (const LineArray& lines)
    {
        std::vector<int> lengths;

        for (const auto& line : lines)
            lengths.push_back (line.getLength());

        return lengths;
    }
}

//==============================================================================
TEST (FdnEngine, BufferLengthsForRateAndVariant)
{
    struct Case
    {
        int variant;
        double sampleRate;
        std::vector<int> lines, diffusers;
    };

    // Every expected length is a power of two. At 44.1 kHz some lines and diffusers drop to the
    // next smaller power, while the two early-reflection lines stay at 16384 in every case.
    const Case cases[]
    {
        { room, 48000.0, { 1024, 1024, 1024, 2048, 2048, 2048, 2048, 4096 }, { 256, 256, 512, 512 } },
        { hall, 48000.0, { 4096, 4096, 4096, 8192, 8192, 8192, 8192, 16384 }, { 512, 256, 1024, 1024 } },
        { room, 44100.0, { 512, 1024, 1024, 2048, 2048, 2048, 2048, 4096 }, { 256, 256, 512, 512 } },
        { hall, 44100.0, { 4096, 4096, 4096, 4096, 8192, 8192, 8192, 8192 }, { 512, 256, 1024, 512 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "variant " << c.variant << " at " << c.sampleRate);

        const auto engine = makePrepared (c.variant, c.sampleRate);

        EXPECT_EQ (lengthsOf (engine->lines), c.lines);
        EXPECT_EQ (lengthsOf (engine->diffusers[0]), c.diffusers);
        EXPECT_EQ (lengthsOf (engine->diffusers[1]), c.diffusers);
        EXPECT_EQ (lengthsOf (engine->erLines), (std::vector<int> { 16384, 16384 }));

        for (const auto& chain : engine->diffusers)
            for (const auto& allpass : chain)
                EXPECT_EQ (allpass.gain, 0.62f);
    }
}

// Before prepare, no buffer has any length, and the fields hold their defaults: 48 kHz, size 1,
// decay 2 and a smoothing coefficient of 0.01, which prepare replaces.
TEST (FdnEngine, ConstructionAllocatesNothing)
{
    FdnEngine engine (room);

    EXPECT_EQ (engine.lines[0].getLength(), 0);
    EXPECT_EQ (engine.erLines[1].getLength(), 0);
    EXPECT_EQ (engine.diffusers[1][3].getLength(), 0);
    EXPECT_EQ (engine.sampleRate, 48000.0f);
    EXPECT_EQ (engine.sizeTarget, 1.0f);
    EXPECT_EQ (engine.decayTarget, 2.0f);
    EXPECT_EQ (engine.smoothCoef, 0.01f);
}

TEST (FdnEngine, VariantSelectsTuning)
{
    const auto roomEngine = makePrepared (room);
    const auto hallEngine = makePrepared (hall);

    EXPECT_EQ (roomEngine->delayMs[0], 5.3f);
    EXPECT_EQ (roomEngine->erTapsLeftMs[0], 4.1f);
    EXPECT_EQ (roomEngine->outputGain, 1.3f);
    EXPECT_EQ (hallEngine->delayMs[7], 83.3f);
    EXPECT_EQ (hallEngine->erTapsRightMs[5], 103.0f);
    EXPECT_EQ (hallEngine->dampingHz, 4200.0f);

    // Every non-zero variant is HALL.
    for (int variant : { 2, -1 })
    {
        const auto engine = makePrepared (variant);

        for (int i = 0; i < FdnEngine::numLines; ++i)
        {
            EXPECT_EQ (engine->delayMs[i], hallEngine->delayMs[i]);
            EXPECT_EQ (engine->lines[i].getLength(), hallEngine->lines[i].getLength());
        }

        for (int k = 0; k < FdnEngine::numTaps; ++k)
        {
            EXPECT_EQ (engine->erTapsLeftMs[k], hallEngine->erTapsLeftMs[k]);
            EXPECT_EQ (engine->erTapGains[k], hallEngine->erTapGains[k]);
        }

        EXPECT_EQ (engine->modDepthMs, hallEngine->modDepthMs);
        EXPECT_EQ (engine->erLevel, hallEngine->erLevel);
        EXPECT_EQ (engine->diffuserMs[2], hallEngine->diffuserMs[2]);
    }
}

TEST (FdnEngine, PrepareComputesCoefficients)
{
    struct Case { int variant; float pole; float firstGain; float lastGain; float modSwingSamples; };

    // The swing in samples is sampleRate * 0.001 * modDepthMs, so at 48 kHz the room's 1.44
    // samples means 0.03 ms of depth and the hall's 10.56 samples means 0.22 ms.
    const Case cases[] { { room, 0.427053f, 0.981861f, 0.920768f, 1.44f },
                         { hall, 0.577078f, 0.923315f, 0.749981f, 10.56f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "variant " << c.variant);

        const auto engine = makePrepared (c.variant);

        for (const auto& filter : engine->damping)
            EXPECT_NEAR (filter.coef, c.pole, 5.0e-7f);

        // prepare replaces the constructor's 0.01 with this rate-derived smoothing coefficient,
        // the same for both variants at 48 kHz.
        EXPECT_NEAR (engine->smoothCoef, 0.0026631f, 5.0e-8f);
        EXPECT_NEAR (engine->feedbackGains[0], c.firstGain, 5.0e-7f);
        EXPECT_NEAR (engine->feedbackGains[7], c.lastGain, 5.0e-7f);

        // Only the index order is checked: each gain must be strictly below the one before it.
        for (int i = 1; i < FdnEngine::numLines; ++i)
            EXPECT_LT (engine->feedbackGains[i], engine->feedbackGains[i - 1]) << "longer lines lose more per pass";

        EXPECT_NEAR (engine->sampleRate * 0.001f * engine->modDepthMs, c.modSwingSamples, 1.0e-4f);

        // The LFO rates step by 0.047 Hz from 0.13 Hz. lfoIncrement is in radians per sample, so
        // multiplying by 48000 / 2π gives Hz. Each phase starts at i * 0.7 rad.
        const float rates[] { 0.13f, 0.177f, 0.224f, 0.271f, 0.318f, 0.365f, 0.412f, 0.459f };

        for (int i = 0; i < FdnEngine::numLines; ++i)
        {
            EXPECT_EQ (engine->lfoPhase[i], (float) i * 0.7f);
            EXPECT_NEAR (engine->lfoIncrement[i] * 48000.0f / 6.2831855f, rates[i], 1.0e-6f);
        }
    }
}

TEST (FdnEngine, FeedbackGainsStopAtCeiling)
{
    const auto engine = makePrepared (room);

    // Size 0.25 and decay 30 s once the glide has arrived.
    engine->sizeCurrent = 0.25f;
    // 36 is the target that setParameters stores for a 30 s decay (30 * 1.2), set here directly as
    // the current value so the gains are computed without gliding.
    engine->decayCurrent = 36.0f;
    engine->updateFeedbackGains();

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (engine->feedbackGains[i], 0.9995f) << "line " << i;

    EXPECT_NEAR (engine->feedbackGains[3], 0.999439f, 5.0e-7f);

    // The decay divisor never drops below 0.05 s.
    engine->sizeCurrent = 1.0f;
    engine->decayCurrent = 0.0f;
    engine->updateFeedbackGains();
    const float atZero = engine->feedbackGains[0];

    // Decays of 0 and 0.05 give the same gain, which shows the floor of 0.05 s on the divisor; the
    // gain stays positive at that floor.
    engine->decayCurrent = 0.05f;
    engine->updateFeedbackGains();

    EXPECT_EQ (atZero, engine->feedbackGains[0]);
    EXPECT_GT (atZero, 0.0f);
}

//==============================================================================
TEST (FdnEngine, SetParametersStoresScaledTargetsOnly)
{
    const auto engine = makePrepared (hall);

    EXPECT_EQ (engine->sizeTarget, 1.0f);
    EXPECT_EQ (engine->decayTarget, 2.0f);

    // Decay is stored times 1.2 (2 gives 2.4, 30 gives 36), while size is stored unchanged.
    engine->setParameters (2.0f, 1.0f);
    EXPECT_EQ (engine->decayTarget, 2.4f);
    EXPECT_EQ (engine->sizeTarget, 1.0f);

    engine->setParameters (30.0f, 0.25f);
    EXPECT_EQ (engine->decayTarget, 36.0f);
    EXPECT_EQ (engine->sizeTarget, 0.25f);

    // The current values only move inside process.
    EXPECT_EQ (engine->sizeCurrent, 1.0f);
    EXPECT_EQ (engine->decayCurrent, 2.0f);
}

//==============================================================================
TEST (FdnEngine, LeftImpulseArrivalTimes)
{
    // ROOM at 48 kHz, size 1: first left tap 4.1 ms = 196.8 samples, line 0 5.3 ms = 254.4 samples.
    const auto engine = makePrepared (room);

    std::vector<float> left (400, 0.0f);
    const std::vector<float> right (400, 0.0f);
    left[0] = 1.0f;

    const auto out = runEngine (*engine, left, right, 2.0f / 1.2f, 1.0f);

    // With a delay of 196.8 samples, a linear read puts 0.2 of the tap on sample 196 and the
    // remaining 0.8 on sample 197, so nothing can appear earlier.
    for (int n = 0; n < 196; ++n)
        ASSERT_EQ (out.left[(size_t) n], 0.0f) << "sample " << n;

    // 0.2 of the first tap (gain 0.5), times the early level 0.7 and the output gain 1.3.
    EXPECT_NEAR (out.left[196], 0.091f, 1.0e-4f);

    for (int n = 0; n < 254; ++n)
        ASSERT_EQ (out.right[(size_t) n], 0.0f) << "sample " << n;

    EXPECT_NE (out.right[254], 0.0f);

    // Line 0 enters both sums with a plus sign.
    EXPECT_GT (out.right[254], 0.0f);
}

TEST (FdnEngine, FirstReadUsesAdvancedLfoPhase)
{
    const auto engine = makePrepared (hall);

    const std::vector<float> silence (1, 0.0f);
    float outL = 0.0f, outR = 0.0f;
    // A single-sample call advances each phase exactly once from its start value of i * 0.7.
    engine->process (silence.data(), silence.data(), &outL, &outR, 1);

    for (int i = 0; i < FdnEngine::numLines; ++i)
        EXPECT_EQ (engine->lfoPhase[i], engine->lfoIncrement[i] + (float) i * 0.7f);
}

TEST (FdnEngine, LfoPhaseWrapsBelowTwoPi)
{
    const auto engine = makePrepared (room);
    // The phase is set half an increment below 2π, so one step takes it past 2π. The expected
    // value repeats the sum in the same float order and subtracts 2π once, so the bits must match
    // exactly.
    engine->lfoPhase[6] = 6.2831855f - engine->lfoIncrement[6] * 0.5f;
    const float expected = (engine->lfoIncrement[6] + engine->lfoPhase[6]) - 6.2831855f;

    const std::vector<float> silence (1, 0.0f);
    float outL = 0.0f, outR = 0.0f;
    engine->process (silence.data(), silence.data(), &outL, &outR, 1);

    EXPECT_EQ (engine->lfoPhase[6], expected);
    EXPECT_GE (engine->lfoPhase[6], 0.0f);
}

TEST (FdnEngine, ResetKeepsPhasesGlidesAndGains)
{
    const auto engine = makePrepared (hall);
    const auto noise = makeNoise (1000, 3);
    // The run leaves the glides part way to decay 9.6 and size 0.4, so reset is checked against
    // values that differ from what prepare would set.
    runEngine (*engine, noise, noise, 8.0f, 0.4f);

    // before is a reference to the same engine, not a copy, so the phases and gains are copied
    // into arrays before reset changes anything.
    const FdnEngine& before = *engine;
    float phases[FdnEngine::numLines], gains[FdnEngine::numLines];
    std::copy (std::begin (before.lfoPhase), std::end (before.lfoPhase), phases);
    std::copy (std::begin (before.feedbackGains), std::end (before.feedbackGains), gains);
    const float size = engine->sizeCurrent, decay = engine->decayCurrent;
    const int length = engine->lines[7].getLength();

    engine->reset();

    for (int i = 0; i < FdnEngine::numLines; ++i)
    {
        EXPECT_EQ (engine->lfoPhase[i], phases[i]);
        EXPECT_EQ (engine->feedbackGains[i], gains[i]);
        // reset zeroes the damping states and the write positions of every delay, early-reflection
        // and diffuser line, but keeps the buffer lengths.
        EXPECT_EQ (engine->damping[i].state, 0.0f);
        EXPECT_EQ (engine->lines[i].writePos, 0);
    }

    EXPECT_EQ (engine->sizeCurrent, size);
    EXPECT_EQ (engine->decayCurrent, decay);
    EXPECT_EQ (engine->lines[7].getLength(), length);
    EXPECT_EQ (engine->erLines[0].writePos, 0);
    EXPECT_EQ (engine->diffusers[1][2].writePos, 0);

    // prepare, unlike reset, restarts the phases and the glides.
    engine->prepare (48000.0);

    // prepare sets each phase back to i * 0.7, sizeCurrent back to 1 and decayTarget back to 2.
    EXPECT_EQ (engine->lfoPhase[5], 5.0f * 0.7f);
    EXPECT_EQ (engine->sizeCurrent, 1.0f);
    EXPECT_EQ (engine->decayTarget, 2.0f);
}

TEST (FdnEngine, SameInputGivesSameOutputAfterPrepare)
{
    const auto engine = makePrepared (room);
    const auto left = makeNoise (3000, 5), right = makeNoise (3000, 6);

    const auto first = runEngine (*engine, left, right, 4.0f, 0.7f, 100);
    // prepare must clear every piece of state that affects the output, or the second run would
    // differ from the first.
    engine->prepare (48000.0);
    const auto second = runEngine (*engine, left, right, 4.0f, 0.7f, 100);

    EXPECT_EQ (first.left, second.left);
    EXPECT_EQ (first.right, second.right);
}

TEST (FdnEngine, SettledGlidesGiveTheBitsOfSubBlockCalls)
{
    // Calls of 32 samples take one glide step each and never run more than one sub-block
    // at once; calls of 256 join sub-blocks into longer runs once the glides settle (here
    // after about four seconds, the decay gliding from 2 s to 3.24 s). Every bit must agree.
    for (int variant : { room, hall })
    {
        for (double rate : { 8000.0, 48000.0, 192000.0 })
        {
            const int numSamples = (int) (5.0 * rate);
            const auto left = makeNoise (numSamples, 11), right = makeNoise (numSamples, 12);
            // Each engine is a temporary that lives until runEngine returns, so the two runs share
            // no state.
            const auto runs = runEngine (*makePrepared (variant, rate), left, right, 2.7f, 1.0f, 256);
            const auto subBlocks = runEngine (*makePrepared (variant, rate), left, right, 2.7f, 1.0f, 32);

            // firstDifference gives -1 when every sample matches; otherwise it gives the first
            // index where the bits differ.
            EXPECT_EQ (float_bits::firstDifference (runs.left, subBlocks.left), -1) << "variant " << variant << ", rate " << rate;
            EXPECT_EQ (float_bits::firstDifference (runs.right, subBlocks.right), -1) << "variant " << variant << ", rate " << rate;
        }
    }
}

TEST (FdnEngine, FastRunsGiveTheBitsOfTheSampleBySampleNetwork)
{
    // Odd call sizes, and a size that moves every half second: short delays make short
    // runs, the largest size the longest reads, and settled glides runs of several sub-blocks.
    const int callSizes[] { 256, 1, 37, 255, 32, 100, 7 };
    const float sizes[] { 1.0f, 0.25f, 2.0f, 0.6f };

    for (int variant : { room, hall })
    {
        for (double rate : { 8000.0, 44100.0, 192000.0 })
        {
            const int halfSecond = (int) (0.5 * rate);
            const int numSamples = 4 * halfSecond;
            const auto left = makeNoise (numSamples, 21), right = makeNoise (numSamples, 22);

            auto runWith = [&] (bool sampleBySample)
            {
                const auto engine = makePrepared (variant, rate);
                // With sampleBySampleOnly set, the engine skips its fast runs, and that output is
                // the reference here.
                engine->sampleBySampleOnly = sampleBySample;
                StereoOutput out { std::vector<float> ((size_t) numSamples), std::vector<float> ((size_t) numSamples) };

                for (int start = 0, call = 0; start < numSamples; ++call)
                {
                    const int count = std::min (callSizes[call % 7], numSamples - start);
                    // The size comes from the half second in which the call starts, so a call that
                    // crosses a boundary keeps the earlier size. At 44.1 kHz, halfSecond is 22050
                    // and start / halfSecond runs from 0 to 3, matching the four sizes.
                    engine->setParameters (3.0f, sizes[start / halfSecond]);
                    engine->process (left.data() + start, right.data() + start,
                                     out.left.data() + start, out.right.data() + start, count);
                    start += count;
                }

                return out;
            };

            const auto fast = runWith (false), plain = runWith (true);

            EXPECT_EQ (float_bits::firstDifference (fast.left, plain.left), -1) << "variant " << variant << ", rate " << rate;
            EXPECT_EQ (float_bits::firstDifference (fast.right, plain.right), -1) << "variant " << variant << ", rate " << rate;
        }
    }
}

TEST (FdnEngine, TailDecaysFasterWithShorterDecayTime)
{
    // Energy of the tail 0.5 s after an impulse, with the glide already at its target.
    auto tailEnergy = [] (int variant, float decayCurrent)
    {
        const auto engine = makePrepared (variant);
        // The current value and the target are set together, and runEngine is given decayCurrent /
        // 1.2, which scales back to the same target, so the decay never glides.
        engine->decayCurrent = engine->decayTarget = decayCurrent;

        std::vector<float> impulse (48000, 0.0f);
        impulse[0] = 1.0f;

        const auto out = runEngine (*engine, impulse, impulse, decayCurrent / 1.2f, 1.0f);
        double early = 0.0, late = 0.0;

        // At 48 kHz the windows cover 0.1 to 0.2 s and 0.6 to 0.7 s, each 4800 samples long and
        // 0.5 s apart.
        for (size_t n = 4800; n < 9600; ++n)
            early += (double) out.left[n] * out.left[n] + (double) out.right[n] * out.right[n];

        for (size_t n = 28800; n < 33600; ++n)
            late += (double) out.left[n] * out.left[n] + (double) out.right[n] * out.right[n];

        // Level drop in dB over the 0.5 s between the two windows.
        return 10.0 * std::log10 (late / early);
    };

    for (int variant : { room, hall })
    {
        SCOPED_TRACE (testing::Message() << "variant " << variant);

        // -60 dB per decay time in the network gains; damping only adds to the loss.
        const double dropAtOneSecond = tailEnergy (variant, 1.0f);
        const double dropAtFourSeconds = tailEnergy (variant, 4.0f);

        // At 60 dB per decay time, 0.5 s gives -30 dB for a current decay of 1 s and -7.5 dB for 4
        // s. The bounds leave room below for damping and above for window noise.
        EXPECT_LT (dropAtOneSecond, -28.0);
        EXPECT_GT (dropAtOneSecond, -42.0);
        EXPECT_LT (dropAtFourSeconds, -7.0);
        EXPECT_GT (dropAtFourSeconds, -16.0);
    }
}

//==============================================================================
TEST (FdnEngine, SizeBeyondRangeWrapsInsideBuffers)
{
    const auto engine = makePrepared (hall);
    // The glide already starts at 50, but the 2.0 passed to runEngine still moves decay from 2.0
    // toward 2.4. Only finiteness is checked.
    engine->sizeCurrent = engine->sizeTarget = 50.0f;

    const auto noise = makeNoise (2048, 9);
    const auto out = runEngine (*engine, noise, noise, 2.0f, 50.0f);

    EXPECT_TRUE (allFinite (out.left));
    EXPECT_TRUE (allFinite (out.right));
}


//==============================================================================
// The early reflections come from the raw input and never enter the network, so
// an engine whose early level is 0 gives the same bits apart from them: the
// difference holds each channel's six taps alone, at their own times and gains.
TEST (FdnEngine, EarlyReflectionsOfEachInputArriveAtTheirOwnTaps)
{
    struct TapCase
    {
        int variant;
        bool rightInput;
        float tapMs[6], tapGains[6];
        float earlyLevel, outputGain;
    };

    const TapCase cases[]
    {
        { room, false, { 4.1f, 7.7f, 11.3f, 16.9f, 22.7f, 29.3f }, { 0.5f, 0.42f, 0.35f, 0.28f, 0.22f, 0.17f }, 0.7f, 1.3f },
        { room, true,  { 5.3f, 9.1f, 13.7f, 18.3f, 25.1f, 31.7f }, { 0.5f, 0.42f, 0.35f, 0.28f, 0.22f, 0.17f }, 0.7f, 1.3f },
        { hall, false, { 13.0f, 27.0f, 41.0f, 58.0f, 79.0f, 97.0f }, { 0.4f, 0.34f, 0.29f, 0.24f, 0.2f, 0.16f }, 0.4f, 2.2f },
        { hall, true,  { 17.0f, 31.0f, 47.0f, 64.0f, 83.0f, 103.0f }, { 0.4f, 0.34f, 0.29f, 0.24f, 0.2f, 0.16f }, 0.4f, 2.2f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "variant " << c.variant << (c.rightInput ? ", right input" : ", left input"));

        const auto full = makePrepared (c.variant);
        const auto lateOnly = makePrepared (c.variant);
        // With the early level at zero, the difference between the two engines' outputs is exactly
        // the early reflections.
        lateOnly->erLevel = 0.0f;

        std::vector<float> impulse (6000, 0.0f);
        const std::vector<float> silence (6000, 0.0f);
        impulse[0] = 1.0f;

        const auto& inLeft = c.rightInput ? silence : impulse;
        const auto& inRight = c.rightInput ? impulse : silence;
        const auto withEarly = runEngine (*full, inLeft, inRight, 2.0f, 1.0f);
        const auto withoutEarly = runEngine (*lateOnly, inLeft, inRight, 2.0f, 1.0f);

        const auto& own = c.rightInput ? withEarly.right : withEarly.left;
        const auto& ownLate = c.rightInput ? withoutEarly.right : withoutEarly.left;
        const auto& other = c.rightInput ? withEarly.left : withEarly.right;
        const auto& otherLate = c.rightInput ? withoutEarly.left : withoutEarly.right;

        std::vector<float> early (own.size());
        std::vector<bool> expectedNonZero (own.size(), false);

        for (size_t n = 0; n < own.size(); ++n)
        {
            early[n] = own[n] - ownLate[n];
            // The other output must match bit for bit, which shows that an input's reflections
            // appear only on its own side.
            ASSERT_EQ (other[n], otherLate[n]) << "the other output has no reflection of this input, sample " << n;
        }

        for (int k = 0; k < 6; ++k)
        {
            // Read between the two samples around the tap time, in samples per millisecond
            // of the rate in single precision (48.000004).
            const float delay = (48000.0f * 0.001f) * c.tapMs[k];
            const auto first = (size_t) delay;
            expectedNonZero[first] = true;
            expectedNonZero[first + 1] = delay > (float) first;

            // A linear read splits the tap's full gain over the two samples, so their sum must
            // equal tap gain times early level times output gain.
            EXPECT_NEAR (early[first] + early[first + 1], c.tapGains[k] * c.earlyLevel * c.outputGain, 1.0e-6f)
                << "tap " << k << " at " << c.tapMs[k] << " ms";
        }

        // Non-zero samples must be exactly the marked ones, so no tap may spill elsewhere. The
        // 6000 samples reach past the hall's latest tap at 103 ms, about 4944 samples.
        for (size_t n = 0; n < early.size(); ++n)
            EXPECT_EQ (early[n] != 0.0f, expectedNonZero[n]) << "sample " << n;
    }
}
