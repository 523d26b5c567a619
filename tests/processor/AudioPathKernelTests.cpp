#include <AudioPathKernels.h>

#include "FloatBits.h"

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

TEST (AudioPathKernels, WetChainPairStepIsThePlainStereoFormula)
{
    // The formula channel by channel, as it reads: two trapezoidal low-passes, mid/side
    // width, then the DC blocker.
    float plain[8] {};

    auto plainStep = [&plain] (float xL, float xR, float gain, float width, float dcCoef)
    {
        const auto yL = trapezoidalLowpass (trapezoidalLowpass (xL, plain[0], gain), plain[2], gain);
        const auto yR = trapezoidalLowpass (trapezoidalLowpass (xR, plain[1], gain), plain[3], gain);

        const auto mid = (yL + yR) * 0.5f;
        const auto side = (yL - yR) * 0.5f * width;
        const auto l = mid + side;
        const auto r = mid - side;

        const auto outL = dcCoef * plain[6] + (l - plain[4]);
        const auto outR = dcCoef * plain[7] + (r - plain[5]);
        plain[4] = l;
        plain[5] = r;
        plain[6] = outL;
        plain[7] = outR;
        return std::pair (outL, outR);
    };

    WetChainStates pairs { FloatLanes::broadcast (0.0f), FloatLanes::broadcast (0.0f),
                           FloatLanes::broadcast (0.0f), FloatLanes::broadcast (0.0f) };

    for (int i = 0; i < 2000; ++i)
    {
        const auto xL = std::sin ((float) i * 0.37f) + (i % 97 == 0 ? 1.0e6f : 0.0f);
        const auto xR = std::cos ((float) i * 0.11f) * 0.3f;
        const auto gain = 0.1f + (float) (i % 13) * 0.05f;
        const auto width = (float) (i % 21) * 0.1f;

        const auto [outL, outR] = plainStep (xL, xR, gain, width, 0.9973f);
        const auto out = wetChainStep (pairs, FloatLanes::of (xL, xR, 0.0f, 0.0f), FloatLanes::broadcast (gain),
                                       FloatLanes::broadcast (width), FloatLanes::broadcast (0.9973f));

        ASSERT_EQ (bitsOf (out.first()), bitsOf (outL)) << "sample " << i;
        ASSERT_EQ (bitsOf (out.swappedPairs().first()), bitsOf (outR)) << "sample " << i;
    }
}
