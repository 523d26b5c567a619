#include <AudioPathKernels.h>

#include "FloatBits.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace AudioPathKernels;
using float_bits::bitsOf;

namespace
{
    constexpr float infinity = std::numeric_limits<float>::infinity();
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

    // Rows of awkward samples: ordinary ones, zeros of both signs, subnormals, the
    // largest values, infinities and NaN, at positions a group and the tail both meet.
    std::vector<float> awkwardRow (int seed, int length)
    {
        const float values[] { 0.25f, -0.0f, 0.0f, 1.0e-40f, -0.75f, 3.0e38f, -3.4e38f, 1.0e12f, -1.5e12f, 0.5f, infinity, -infinity, notANumber };
        std::vector<float> row;

        for (int i = 0; i < length; ++i)
            row.push_back (values[(i * 7 + seed) % (int) std::size (values)]);

        return row;
    }

    // The four-lane form of a kernel against its float form, sample by sample.
    template <typename Kernel>
    void expectGroupsMatchSamples (Kernel&& kernel, int length)
    {
        std::vector<float> grouped ((size_t) length), single ((size_t) length);

        for (int i = 0; i + FloatLanes::size <= length; i += FloatLanes::size)
            storeLanes (grouped.data() + i, kernel (FloatLanes {}, i));

        for (int i = 0; i < length; ++i)
            single[(size_t) i] = kernel (0.0f, i);

        for (int i = 0; i < length - length % FloatLanes::size; ++i)
            EXPECT_EQ (bitsOf (grouped[(size_t) i]), bitsOf (single[(size_t) i])) << "sample " << i;
    }
}

TEST (AudioPathKernels, EachKernelGivesTheSameBitsInBothForms)
{
    constexpr int length = 52;
    const auto a = awkwardRow (0, length), b = awkwardRow (3, length), c = awkwardRow (5, length);
    const auto d = awkwardRow (8, length), e = awkwardRow (11, length);
    const float* const rows[] { a.data(), b.data(), c.data(), d.data(), e.data() };

    expectGroupsMatchSamples ([&] (auto tag, int i) { return reverbInputOf (loadLanes<decltype (tag)> (a.data() + i)); }, length);

    for (int term = 0; term < 3; ++term)
        expectGroupsMatchSamples ([&] (auto tag, int i) { return levelTermsAt<decltype (tag)> (rows, i)[(size_t) term]; }, length);

    expectGroupsMatchSamples ([&] (auto tag, int i)
    {
        using Value = decltype (tag);
        auto state = loadLanes<Value> (b.data() + i);
        const auto y = trapezoidalLowpass (loadLanes<Value> (a.data() + i), state, loadLanes<Value> (c.data() + i));
        return y + state;
    }, length);

    // addWeighted runs both forms itself: groups, then the samples left over.
    for (int count : { 4, 7, length })
    {
        auto byGroups = a, bySamples = a;
        addWeighted (byGroups.data(), b.data(), c.data(), count);
        addWeighted (byGroups.data(), d.data(), 0.5f, count);

        for (int i = 0; i < count; ++i)
        {
            bySamples[(size_t) i] = c[(size_t) i] * b[(size_t) i] + bySamples[(size_t) i];
            bySamples[(size_t) i] = 0.5f * d[(size_t) i] + bySamples[(size_t) i];
        }

        for (int i = 0; i < length; ++i)
            EXPECT_EQ (bitsOf (byGroups[(size_t) i]), bitsOf (bySamples[(size_t) i])) << count << ", sample " << i;
    }
}

TEST (AudioPathKernels, InputIsLimitedAndNonFiniteValuesAreSilenced)
{
    const std::pair<float, float> cases[] { { 0.5f, 0.5f }, { -0.0f, -0.0f }, { 1.0e12f, 1.0e12f }, { 3.0e38f, 1.0e12f },
                                            { -3.4e38f, -1.0e12f }, { infinity, 0.0f }, { -infinity, 0.0f }, { notANumber, 0.0f } };

    for (auto [input, expected] : cases)
        EXPECT_EQ (bitsOf (reverbInputOf (input)), bitsOf (expected)) << input;
}

TEST (AudioPathKernels, AllFiniteFindsANonFiniteSampleWhereverItSits)
{
    std::vector<float> left (37, 0.5f), right (37, -3.0e38f);
    EXPECT_TRUE (allFinite (left.data(), right.data(), 37));

    for (auto bad : { infinity, -infinity, notANumber })
    {
        for (int position : { 0, 3, 33, 36 })
        {
            for (auto* row : { &left, &right })
            {
                const auto kept = (*row)[(size_t) position];
                (*row)[(size_t) position] = bad;
                EXPECT_FALSE (allFinite (left.data(), right.data(), 37)) << bad << " at " << position;
                (*row)[(size_t) position] = kept;
            }
        }
    }
}

namespace
{
    /** One step in both forms from the same states; both outputs and all eight states
        must come out with the same bits.
    */
    void expectPairStepMatchesPlain (float (&plain)[ReverbCore::numWetFilterStates], WetChainStates& pairs,
                                     float xL, float xR, float gain, float width, float dcCoef)
    {
        const auto [outL, outR] = wetChainStepPlain (plain, xL, xR, gain, width, dcCoef);
        const auto out = wetChainStep (pairs, FloatLanes::of (xL, xR, 0.0f, 0.0f), FloatLanes::broadcast (gain),
                                       FloatLanes::broadcast (width), FloatLanes::broadcast (dcCoef));

        EXPECT_EQ (bitsOf (out.get (0)), bitsOf (outL));
        EXPECT_EQ (bitsOf (out.get (1)), bitsOf (outR));

        float fromLanes[ReverbCore::numWetFilterStates];
        storeWetChainStates (pairs, fromLanes);

        for (int i = 0; i < ReverbCore::numWetFilterStates; ++i)
            EXPECT_EQ (bitsOf (fromLanes[i]), bitsOf (plain[i])) << "state " << i;
    }
}

TEST (AudioPathKernels, WetChainPairStepIsThePlainStereoFormula)
{
    float plain[ReverbCore::numWetFilterStates] {};
    auto pairs = loadWetChainStates (plain);

    for (int i = 0; i < 2000; ++i)
    {
        SCOPED_TRACE (i);
        const auto xL = std::sin ((float) i * 0.37f) + (i % 97 == 0 ? 1.0e6f : 0.0f);
        const auto xR = std::cos ((float) i * 0.11f) * 0.3f;
        const auto gain = 0.1f + (float) (i % 13) * 0.05f;
        const auto width = (float) (i % 21) * 0.1f;

        expectPairStepMatchesPlain (plain, pairs, xL, xR, gain, width, 0.9973f);

        if (HasFailure())
            return;
    }
}

TEST (AudioPathKernels, WetChainPairStepKeepsTheSignsOfZeroUnderFlushToZero)
{
    // As a tail dies away under the audio thread's flush-to-zero, a low-pass whose result
    // falls below the smallest normal float gives a zero of its state's sign: with
    // the second stage's state at -3e-38 and a gain of 0.9 it gives -0, at +3e-38 +0.
    // Each pair of zero signs, at each width, from DC blocker states of either sign.
    // Read through a volatile, so that the compiler cannot work the steps out while
    // building, where flush-to-zero does not apply.
    const juce::ScopedNoDenormals flushToZero;
    const volatile float dyingStateAsStored = 3.0e-38f;
    const float dyingState = dyingStateAsStored;
    int cases = 0;

    for (auto leftState : { -dyingState, dyingState })
    {
        for (auto rightState : { -dyingState, dyingState })
        {
            for (auto dcInput : { -0.0f, 0.0f })
            {
                for (auto dcOutput : { -0.0f, 0.0f })
                {
                    for (auto width : { 0.0f, 1.0f, 2.0f })
                    {
                        SCOPED_TRACE (juce::String (leftState) + " " + juce::String (rightState) + ", DC "
                                      + juce::String (dcInput) + " " + juce::String (dcOutput) + ", width " + juce::String (width));

                        float plain[ReverbCore::numWetFilterStates] { 0.0f, 0.0f, leftState, rightState,
                                                                      dcInput, dcInput, dcOutput, dcOutput };
                        auto pairs = loadWetChainStates (plain);

                        // The dying step, then one on silence from the zeros it left.
                        expectPairStepMatchesPlain (plain, pairs, 0.0f, 0.0f, 0.9f, width, 0.9973f);
                        expectPairStepMatchesPlain (plain, pairs, -0.0f, 0.0f, 0.9f, width, 0.9973f);
                        ++cases;
                    }
                }
            }
        }
    }

    EXPECT_EQ (cases, 48);

    // Both low-passes at -0: mid is -0 and side +0, so the right channel is -0 - (+0),
    // which is -0; a right channel of mid + (+0) would be +0.
    float plain[ReverbCore::numWetFilterStates] { 0.0f, 0.0f, -dyingState, -dyingState, 0.0f, 0.0f, -0.0f, -0.0f };
    auto pairs = loadWetChainStates (plain);
    const auto out = wetChainStep (pairs, FloatLanes::of (0.0f, 0.0f, 0.0f, 0.0f), FloatLanes::broadcast (0.9f),
                                   FloatLanes::broadcast (1.0f), FloatLanes::broadcast (0.9973f));
    EXPECT_EQ (bitsOf (out.get (1)), bitsOf (-0.0f));
    EXPECT_EQ (bitsOf (pairs.dcInput.get (1)), bitsOf (-0.0f));
}
