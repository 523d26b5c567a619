/*
 * Checks that the four-lane float and int types give, lane by lane, the same results as the scalar
 * forms of each operation, including on signed zeros, subnormals, infinities and NaN. A shared
 * helper runs one generic lambda on both the vector and the float type and compares the bit
 * patterns, so NaN and -0.0 are checked exactly. Further tests cover floor conversion, the 4×4
 * transpose, integer masks and comparisons, gather, select, and the lane shift. The last test
 * covers the helper that walks a range in groups of four, then single samples.
 */
#include "FloatLanes.h"
#include "FloatBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace corvane;
using float_bits::bitsOf;

namespace
{
    // Every kind of float a kernel can meet: zeros of both signs, subnormals,
    // the largest values, infinities and NaN.
    const float awkwardValues[] {
        // As a literal, 16777217.0f rounds to 2^24, while -8388607.5f is exact and keeps a half
        // fraction at the edge of float precision.
        0.0f, -0.0f, 1.0f, -1.5f, 3.0f, 0.1f, 1.0e-40f, -1.0e-40f, 16777217.0f, -8388607.5f,
        std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN()
    };

    constexpr int numAwkward = (int) std::size (awkwardValues);

    // Lane i of the vector result against the float form of the same template.
    template <typename Operation>
    void expectLanesMatchScalar (Operation&& operation)
    {
        for (int i = 0; i < numAwkward; ++i)
        {
            float a[4], b[4];

            for (int lane = 0; lane < 4; ++lane)
            {
                // a takes consecutive values, while b strides 3 per case and 5 per lane, modulo
                // 15. Each lane therefore sees a different pairing.
                a[lane] = awkwardValues[(i + lane) % numAwkward];
                b[lane] = awkwardValues[(3 * i + 5 * lane + 1) % numAwkward];
            }

            float lanes[4];
            // The same lambda is instantiated here on FloatLanes and again below on float, so both
            // sides run the same expression.
            operation (loadLanes<FloatLanes> (a), loadLanes<FloatLanes> (b)).store (lanes);

            for (int lane = 0; lane < 4; ++lane)
                EXPECT_EQ (bitsOf (lanes[lane]), bitsOf (operation (a[lane], b[lane])))
                    << "a = " << a[lane] << ", b = " << b[lane];
        }
    }
}

TEST (FloatLanes, EveryOperationGivesTheScalarBitsInEachLane)
{
    expectLanesMatchScalar ([] (auto a, auto b) { return a + b; });
    expectLanesMatchScalar ([] (auto a, auto b) { return a - b; });
    expectLanesMatchScalar ([] (auto a, auto b) { return a * b; });
    expectLanesMatchScalar ([] (auto a, auto b) { return a / b; });
    expectLanesMatchScalar ([] (auto a, auto b) { return min (a, b); });
    expectLanesMatchScalar ([] (auto a, auto b) { return max (a, b); });
    expectLanesMatchScalar ([] (auto a, auto b) { return (b - a) * b + a; });
    expectLanesMatchScalar ([] (auto a, auto b) { return whereGreater (a, b, b - a); });
}

TEST (FloatLanes, FloorToIntsStepsDownOnlyWhereTruncationRoundedUp)
{
    const float values[] { -2.5f, -2.0f, -0.25f, 0.0f, 0.75f, 3.0f, 1023.5f, -1.0e-7f };

    // A window of four slides over the eight values, giving five loads with each value in several
    // lanes.
    for (int first = 0; first + 4 <= (int) std::size (values); ++first)
    {
        const auto floors = FloatLanes::load (values + first).floorToInts();

        for (int lane = 0; lane < 4; ++lane)
        {
            // Truncation rounds toward zero, so negatives with a fraction must step down: -0.25
            // and -1e-7 floor to -1, and -2.5 to -3.
            EXPECT_EQ (floors.get (lane), (int) std::floor (values[first + lane])) << values[first + lane];
            EXPECT_EQ (floorToInts (values[first + lane]), floors.get (lane)) << values[first + lane];
        }
    }
}

TEST (FloatLanes, TransposeTurnsRowsIntoColumns)
{
    FloatLanes rows[] { FloatLanes::of (0, 1, 2, 3), FloatLanes::of (4, 5, 6, 7),
                        FloatLanes::of (8, 9, 10, 11), FloatLanes::of (12, 13, 14, 15) };
    transpose (rows[0], rows[1], rows[2], rows[3]);

    for (int row = 0; row < 4; ++row)
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ (rows[row].get (lane), (float) (4 * lane + row));
}

TEST (FloatLanes, IntLanesAddMaskAndCompare)
{
    // 1022 + {0, 1, 2, 3} gives 1022 to 1025. Masking with 1023 wraps 1024 to 0 and 1025 to 1, as
    // ring-buffer slots would.
    const auto slots = (IntLanes::broadcast (1022) + IntLanes::ramp()) & IntLanes::broadcast (1023);
    int stored[4];
    slots.store (stored);

    EXPECT_EQ (stored[0], 1022);
    EXPECT_EQ (stored[1], 1023);
    EXPECT_EQ (stored[2], 0);
    EXPECT_EQ (stored[3], 1);
    EXPECT_TRUE (allEqual (slots, slots));
    EXPECT_FALSE (allEqual (slots, IntLanes::ramp()));
    EXPECT_EQ (FloatLanes::fromInts (slots).get (1), 1023.0f);
}

TEST (FloatLanes, IntLanesBitwiseOperationsAndComparisons)
{
    const auto a = IntLanes::of (-7, 0, 5, 1 << 30);
    const auto b = IntLanes::of (3, 0, 6, -2);
    const int scalarA[] { -7, 0, 5, 1 << 30 }, scalarB[] { 3, 0, 6, -2 };

    for (int lane = 0; lane < 4; ++lane)
    {
        EXPECT_EQ ((a | b).get (lane), scalarA[lane] | scalarB[lane]);
        EXPECT_EQ ((a ^ b).get (lane), scalarA[lane] ^ scalarB[lane]);
        // A true comparison sets a lane to all ones (-1) and a false one to 0.
        EXPECT_EQ ((a < b).get (lane), scalarA[lane] < scalarB[lane] ? -1 : 0);
        EXPECT_EQ ((a > b).get (lane), scalarA[lane] > scalarB[lane] ? -1 : 0);
    }

    EXPECT_TRUE (allTrue (IntLanes::broadcast (-1)));
    EXPECT_FALSE (allTrue (IntLanes::of (-1, -1, 0, -1)));
}

TEST (FloatLanes, ComparisonsSetWholeLanesWhereTheScalarComparisonHolds)
{
    for (int i = 0; i < numAwkward; ++i)
    {
        float a[4], b[4];

        for (int lane = 0; lane < 4; ++lane)
        {
            a[lane] = awkwardValues[(i + lane) % numAwkward];
            b[lane] = awkwardValues[(3 * i + 5 * lane + 1) % numAwkward];
        }

        const auto lessOrEqual = FloatLanes::load (a) <= FloatLanes::load (b);
        const auto greaterOrEqual = FloatLanes::load (a) >= FloatLanes::load (b);

        for (int lane = 0; lane < 4; ++lane)
        {
            EXPECT_EQ (lessOrEqual.get (lane), a[lane] <= b[lane] ? -1 : 0) << a[lane] << " <= " << b[lane];
            EXPECT_EQ (greaterOrEqual.get (lane), a[lane] >= b[lane] ? -1 : 0) << a[lane] << " >= " << b[lane];
        }
    }
}

TEST (FloatLanes, GatherSelectAndShift)
{
    const float source[] { 10.0f, 11.0f, 12.0f, 13.0f, 14.0f, 15.0f };
    const auto gathered = FloatLanes::gather (source, IntLanes::of (5, 0, 3, 3));
    const auto selected = select (IntLanes::of (-1, 0, 0, -1), FloatLanes::broadcast (1.0f), FloatLanes::broadcast (2.0f));
    // shiftedUp moves each lane up one place and fills lane 0 with its argument. The bit check
    // confirms that -0.0 keeps its sign.
    const auto shifted = FloatLanes::of (1.0f, 2.0f, 3.0f, 4.0f).shiftedUp (-0.0f);

    const float expectedGathered[] { 15.0f, 10.0f, 13.0f, 13.0f };
    const float expectedSelected[] { 1.0f, 2.0f, 2.0f, 1.0f };
    const float expectedShifted[] { -0.0f, 1.0f, 2.0f, 3.0f };

    for (int lane = 0; lane < 4; ++lane)
    {
        EXPECT_EQ (gathered.get (lane), expectedGathered[lane]);
        EXPECT_EQ (selected.get (lane), expectedSelected[lane]);
        EXPECT_EQ (bitsOf (shifted.get (lane)), bitsOf (expectedShifted[lane]));
    }
}

TEST (FloatLanes, EachSampleGoesOnceThroughTheKernelGroupsFirst)
{
    // Sizes 0 to 9 cover the empty range, ranges shorter than a group, exact multiples of four,
    // and each remainder.
    for (int numSamples = 0; numSamples <= 9; ++numSamples)
    {
        std::vector<int> visits ((size_t) numSamples, 0);
        int lastGroupEnd = 0;

        forEachGroupThenSample (0, numSamples, [&] (auto lanes, int n)
        {
            constexpr int width = lanesOf<decltype (lanes)>;

            // Every single-sample call must start at or after the end of the last group, so all
            // groups come first.
            if (width == 4)
                lastGroupEnd = n + 4;
            else
                EXPECT_GE (n, lastGroupEnd);

            for (int k = n; k < n + width; ++k)
                ++visits[(size_t) k];
        });

        // For 9 samples the groups end at 8, with one sample left over.
        EXPECT_EQ (lastGroupEnd, numSamples - numSamples % 4);

        for (int count : visits)
            EXPECT_EQ (count, 1) << numSamples << " samples";
    }
}
