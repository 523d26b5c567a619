/*
 * Runs one set of contract checks over four reverb engines as a gtest typed suite, with one traits
 * struct per engine. Each traits struct says how to build the engine, the factor its setParameters
 * applies to the decay argument, and which public fields hold its write position and audio state.
 * It also supplies the engine-specific checks. The tests drive each engine through prepare,
 * setParameters, process, reset and the render helper, then compare those fields with exact
 * equality.
 */
#include <FdnEngine.h>
#include <PlateEngine.h>
#include <SpringEngine.h>

#include <gtest/gtest.h>

#include "EngineTestSignals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

/*  What every engine promises its caller, whatever its algorithm: ROOM, HALL,
    PLATE and SPRING each run the same checks.
*/
namespace
{
    using namespace engine_test;
    using Stereo = StereoSignal;

    // A negative zero counts as zero here; a NaN compares unequal to 0.0f, so any NaN makes the
    // result false.
    bool allExactlyZero (const Stereo& signal)
    {
        for (const auto* channel : { &signal.left, &signal.right })
            for (auto x : *channel)
                if (x != 0.0f)
                    return false;

        return true;
    }

    //==============================================================================
    // Per engine: how to make it, the factor its setParameters applies to the
    // decay, and where to look for the state the checks compare.
    template <int variant>
    struct FdnTraits
    {
        using Engine = corvane::FdnEngine;

        // The template argument picks the FDN variant: Room passes 0 and Hall passes 1.
        static std::unique_ptr<Engine> make()    { return std::make_unique<Engine> (variant); }

        // The tests expect decayTarget to be the decay argument times this factor. For example,
        // setParameters (10, 2) gives an FDN decayTarget of 12.
        static constexpr float decayFactor = 1.2f;

        // Only the first line's write position is sampled; after prepare and after reset the tests
        // expect it to be 0.
        static int writePosition (const Engine& e)    { return e.lines[0].writePos; }

        // LFO phases come first, then one state per damping filter. Snapshots are compared with
        // exact vector equality, so the order must stay the same across calls.
        static std::vector<float> audioState (const Engine& e)
        {
            std::vector<float> state (std::begin (e.lfoPhase), std::end (e.lfoPhase));

            for (const auto& filter : e.damping)
                state.push_back (filter.state);

            return state;
        }

        // The values that reset must leave untouched: the LFO phases, then the feedback gains.
        static std::vector<float> keptByReset (const Engine& e)
        {
            std::vector<float> kept (std::begin (e.lfoPhase), std::end (e.lfoPhase));
            kept.insert (kept.end(), std::begin (e.feedbackGains), std::end (e.feedbackGains));
            return kept;
        }

        // The gains follow the glide's last step.
        static void expectGainsFollowGlide (const Engine& e)
        {
            // A fresh engine at the same rate is given the same glide values, and its gains are
            // recomputed. Because the comparison is exact, the tested engine's gains must equal
            // that recomputation bit for bit.
            Engine reference (variant);
            reference.prepare (e.sampleRate);
            reference.sizeCurrent = e.sizeCurrent;
            reference.decayCurrent = e.decayCurrent;
            reference.updateFeedbackGains();

            for (int i = 0; i < Engine::numLines; ++i)
                EXPECT_EQ (e.feedbackGains[i], reference.feedbackGains[i]) << "line " << i;
        }

        // The network is bounded by the saturation of its inputs (one ulp of slack:
        // the curve rounds to 1.0000001 just below 3).
        static void expectBoundedAfterHugeInput (const Engine& e, const Stereo&)
        {
            // The limit is 0.5 plus one ulp, and it is checked on every slot of every line's
            // buffer, not on the output.
            for (const auto& line : e.lines)
                for (float x : line.buffer)
                    ASSERT_LE (std::abs (x), 0.50000006f);
        }
    };

    // Room and Hall differ only in the variant passed to the constructor.
    struct Room  : FdnTraits<0>    { static constexpr const char* name = "Room"; };
    struct Hall  : FdnTraits<1>    { static constexpr const char* name = "Hall"; };

    struct Plate
    {
        using Engine = corvane::PlateEngine;
        static constexpr const char* name = "Plate";

        static std::unique_ptr<Engine> make()    { return std::make_unique<Engine>(); }

        static constexpr float decayFactor = 1.0f;

        static int writePosition (const Engine& e)    { return e.delayA[0].writePos; }

        static std::vector<float> audioState (const Engine& e)
        {
            // The decay gain is part of the state that must not move when process is called with a
            // non-positive count.
            return { e.decayGain, e.lfoPhase, e.tankOutLeft, e.tankOutRight, e.bandwidth.state,
                     e.damping[0].state, e.damping[1].state };
        }

        static std::vector<float> keptByReset (const Engine& e)    { return { e.lfoPhase, e.decayGain, e.rateScale }; }

        static void expectGainsFollowGlide (const Engine&) {}

        /*  The tank's input is saturated to +-0.5, so the all-pass gains bound everything
            downstream whatever the input: the modulated all-pass's buffer holds at most
            0.5 / (1 - 0.7), its output 1.7 times that, the decay all-pass's buffer at most
            2.84 / (1 - 0.5) and its output 1.5 times that. Each output sums three delay-A,
            two decay-all-pass and two delay-B taps, times 1.13.
        */
        static void expectBoundedAfterHugeInput (const Engine&, const Stereo& output)
        {
            // Only the output peak is checked; the tank's internal buffers are not read.
            EXPECT_LE (peakOf (output), 42.0f);
        }
    };

    struct Spring
    {
        using Engine = corvane::SpringEngine;
        static constexpr const char* name = "Spring";

        static std::unique_ptr<Engine> make()    { return std::make_unique<Engine>(); }

        static constexpr float decayFactor = 1.8f;

        static int writePosition (const Engine& e)    { return e.lines[0].writePos; }

        // For each of the two channels j, this takes the three filter states and then that
        // channel's dispersion states.
        static std::vector<float> audioState (const Engine& e)
        {
            std::vector<float> state;

            for (int j = 0; j < 2; ++j)
            {
                state.insert (state.end(), { e.lowpassA[j].state, e.lowpassB[j].state, e.highpass[j].state });
                state.insert (state.end(), std::begin (e.dispersionStates[j]), std::end (e.dispersionStates[j]));
            }

            return state;
        }

        static std::vector<float> keptByReset (const Engine& e)    { return { e.dispersionCoef, e.dispersionDelay }; }

        static void expectGainsFollowGlide (const Engine&) {}
        // Spring gets no bound check of its own; the huge-input test still requires all of its
        // output to be finite.
        static void expectBoundedAfterHugeInput (const Engine&, const Stereo&) {}
    };

    // Ignores the type index and hands gtest each traits struct's name, so test names read Room,
    // Hall, Plate and Spring.
    struct EngineName
    {
        template <typename Traits>
        static std::string GetName (int)    { return Traits::name; }
    };
}

//==============================================================================
template <typename Traits>
class EngineContract  : public ::testing::Test {};

using AllEngines = ::testing::Types<Room, Hall, Plate, Spring>;
TYPED_TEST_SUITE (EngineContract, AllEngines, EngineName);

// Each output slot is first filled with 7.0, so any write from a count of 0 or below shows up. The
// glide values, state snapshot and write position must also stay put.
TYPED_TEST (EngineContract, NonPositiveCountsChangeNothing)
{
    const auto engine = TypeParam::make();
    engine->prepare (48000.0);

    const auto noise = makeNoise (1000, 0.5f, 7u);
    float outLeft[4], outRight[4];

    // Straight after prepare, and with audio and glides under way.
    for (const bool afterAudio : { false, true })
    {
        SCOPED_TRACE (afterAudio ? "after audio" : "after prepare");

        if (afterAudio)
            render (*engine, noise, 5.0f, 1.5f);

        // The targets are set before the snapshot, so they differ from the current values; a glide
        // step taken on a zero or negative count would move sizeCurrent or decayCurrent.
        engine->setParameters (30.0f, 0.5f);

        const float sizeBefore = engine->sizeCurrent, decayBefore = engine->decayCurrent;
        const auto stateBefore = TypeParam::audioState (*engine);
        const int writePosBefore = TypeParam::writePosition (*engine);

        if (! afterAudio)
        {
            // These are the defaults that prepare leaves: size 1, decay 2, write position 0.
            EXPECT_EQ (sizeBefore, 1.0f);
            EXPECT_EQ (decayBefore, 2.0f);
            EXPECT_EQ (writePosBefore, 0);
        }

        for (int count : { 0, -1, -256 })
        {
            std::fill (std::begin (outLeft), std::end (outLeft), 7.0f);
            std::fill (std::begin (outRight), std::end (outRight), 7.0f);
            engine->process (noise.left.data(), noise.right.data(), outLeft, outRight, count);

            EXPECT_EQ (engine->sizeCurrent, sizeBefore) << count;
            EXPECT_EQ (engine->decayCurrent, decayBefore) << count;
            EXPECT_EQ (TypeParam::audioState (*engine), stateBefore) << count;
            EXPECT_EQ (TypeParam::writePosition (*engine), writePosBefore) << count;

            for (int i = 0; i < 4; ++i)
            {
                EXPECT_EQ (outLeft[i], 7.0f) << count;
                EXPECT_EQ (outRight[i], 7.0f) << count;
            }
        }
    }
}

TYPED_TEST (EngineContract, OneGlideStepPerSubBlockOfUpTo32Samples)
{
    // The steps are numSamples divided by 32, rounded up. For example, 100 samples give sub-blocks
    // of 32, 32, 32 and 4, which is 4 steps, and 33 samples give 2.
    const struct { int numSamples; int steps; } cases[] = { { 1, 1 }, { 32, 1 }, { 33, 2 }, { 64, 2 }, { 100, 4 }, { 256, 8 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.numSamples << " samples");

        const auto engine = TypeParam::make();
        engine->prepare (48000.0);
        engine->setParameters (10.0f, 2.0f);

        // The first argument is the decay and the second is the size, so setParameters (10, 2)
        // gives a size target of 2.
        const float decayTarget = 10.0f * TypeParam::decayFactor;
        EXPECT_EQ (engine->sizeTarget, 2.0f);
        EXPECT_EQ (engine->decayTarget, decayTarget);

        // setParameters only stores the targets.
        EXPECT_EQ (engine->sizeCurrent, 1.0f);
        EXPECT_EQ (engine->decayCurrent, 2.0f);

        const Stereo input (c.numSamples);
        Stereo output (c.numSamples);
        engine->process (input.left.data(), input.right.data(), output.left.data(), output.right.data(), c.numSamples);

        // This replays the one-pole step current += (target - current) * smoothCoef with the same
        // order of operations. That order keeps the rounding the same, so the comparisons below
        // can be exact.
        float size = 1.0f, decay = 2.0f;

        for (int step = 0; step < c.steps; ++step)
        {
            size = (2.0f - size) * engine->smoothCoef + size;
            decay = (decayTarget - decay) * engine->smoothCoef + decay;
        }

        EXPECT_EQ (engine->sizeCurrent, size);
        EXPECT_EQ (engine->decayCurrent, decay);
        TypeParam::expectGainsFollowGlide (*engine);
    }
}

TYPED_TEST (EngineContract, SilenceGivesExactZerosAfterPrepareAndReset)
{
    const auto engine = TypeParam::make();
    engine->prepare (44100.0);
    const Stereo silence (48000);

    // Silence straight after prepare must produce exact zeros, not merely tiny values.
    EXPECT_TRUE (allExactlyZero (render (*engine, silence, 2.0f, 1.0f)));

    const auto wet = render (*engine, makeNoise (20000, 0.5f, 11u), 30.0f, 1.7f);
    // This makes sure the tail is still ringing when reset is called, so the silent render after
    // it checks that the state was really cleared.
    ASSERT_NE (wet.left.back(), 0.0f);

    engine->reset();
    EXPECT_EQ (TypeParam::writePosition (*engine), 0);
    EXPECT_TRUE (allExactlyZero (render (*engine, silence, 30.0f, 1.7f)));

    render (*engine, makeNoise (20000, 0.5f, 12u), 30.0f, 2.0f);
    // A prepare at a new rate must also clear the tail left by the previous render.
    engine->prepare (48000.0);
    EXPECT_TRUE (allExactlyZero (render (*engine, silence, 30.0f, 2.0f)));
}

TYPED_TEST (EngineContract, ResetRecoversFromNaNInput)
{
    const auto engine = TypeParam::make();
    engine->prepare (48000.0);
    render (*engine, makeNoise (4800, 0.5f, 3u), 5.0f, 0.5f);

    auto poisoned = makeNoise (4800, 0.5f, 21u);
    poisoned.left[100] = std::numeric_limits<float>::quiet_NaN();
    // One NaN in the left input is enough to reach the output.
    EXPECT_FALSE (allFinite (render (*engine, poisoned, 5.0f, 0.5f)));

    // Left alone, the NaN stays in the loop.
    EXPECT_FALSE (allFinite (render (*engine, makeNoise (48000, 0.5f, 4u), 5.0f, 0.5f)));

    const float sizeBefore = engine->sizeCurrent, decayBefore = engine->decayCurrent;
    const auto keptBefore = TypeParam::keptByReset (*engine);
    // Reset must leave the glide values and the traits' kept values as they were, and rewind the
    // write position to 0.
    engine->reset();

    EXPECT_EQ (engine->sizeCurrent, sizeBefore);
    EXPECT_EQ (engine->decayCurrent, decayBefore);
    EXPECT_EQ (TypeParam::keptByReset (*engine), keptBefore);
    EXPECT_EQ (TypeParam::writePosition (*engine), 0);

    const auto recovered = render (*engine, makeNoise (24000, 0.5f, 22u), 5.0f, 0.5f);
    EXPECT_TRUE (allFinite (recovered));
    // After recovery the tail must still be sounding at the end, not silent.
    EXPECT_NE (recovered.left.back(), 0.0f);
    EXPECT_GT (peakOf (recovered), 0.0f);

    engine->reset();
    EXPECT_TRUE (allExactlyZero (render (*engine, Stereo (48000), 5.0f, 0.5f)));
}

TYPED_TEST (EngineContract, HugeInputStaysFiniteAndBounded)
{
    constexpr int numSamples = 48000;
    Stereo constant (numSamples), alternating (numSamples), mixed (numSamples);

    for (size_t n = 0; n < (size_t) numSamples; ++n)
    {
        constant.left[n] = constant.right[n] = 1.0e6f;
        alternating.left[n] = alternating.right[n] = (n & 1) != 0 ? 1.0e6f : -1.0e6f;
        // The left channel flips sign every 7 samples, and the right flips every sample starting
        // negative, so the two channels do not move together.
        mixed.left[n] = (n / 7) % 2 == 0 ? 1.0e6f : -1.0e6f;
        mixed.right[n] = (n % 2 == 0) ? -1.0e6f : 1.0e6f;
    }

    const auto noise = makeNoise (numSamples, 1.0e6f, 99u);

    const struct { const char* name; const Stereo* signal; } inputs[] = { { "constant", &constant }, { "alternating", &alternating },
                                                                          { "mixed", &mixed }, { "noise", &noise } };

    for (const auto& input : inputs)
    {
        for (const float size : { 0.25f, 2.0f })
        {
            SCOPED_TRACE (::testing::Message() << input.name << " input, size " << size);

            // Start on the corner, the longest tail at the size, instead of gliding there.
            const auto engine = TypeParam::make();
            engine->prepare (48000.0);
            // Both current values are set directly, and render is passed the same targets, so no
            // glide happens and the whole run stays at the longest decay for this size.
            engine->sizeCurrent = size;
            engine->decayCurrent = 30.0f * TypeParam::decayFactor;

            const auto output = render (*engine, *input.signal, 30.0f, size);

            EXPECT_TRUE (allFinite (output));
            TypeParam::expectBoundedAfterHugeInput (*engine, output);
        }
    }
}
