/*
 * Pins down the building blocks the engines share: DelayLine sizing, writing, clearing and
 * interpolated reads; the Allpass's impulse response; softSaturate's curve; the glide coefficient
 * and step; and the lane kernels. Each kernel written for both plain floats and four-lane
 * FloatLanes must give the same bits in both forms. The lane checks feed every kernel pairings
 * drawn from a table of edge values, so swapping one form for the other cannot change any output.
 * The DelayLine tests read buffer, mask and writePos directly to check the state behind each
 * result.
 */
#include <DelayLine.h>
#include "FloatBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <vector>

using corvane::Allpass;
using corvane::DelayLine;

//==============================================================================
TEST (DelayLine, AllocateRoundsUpToPowerOfTwo)
{
    struct Case { int need; int length; };

    // A need at or below 1 gives a one-sample line. Above that, the length is the next power of
    // two, so 546 becomes 1024 and 1025 becomes 2048, and the mask is always the length minus one.
    const Case cases[] { { -3, 1 }, { 0, 1 }, { 1, 1 }, { 2, 2 }, { 3, 4 }, { 546, 1024 },
                         { 1024, 1024 }, { 1025, 2048 } };

    for (const auto& c : cases)
    {
        DelayLine line;
        line.allocate (c.need);
        EXPECT_EQ (line.getLength(), c.length) << "need " << c.need;
        EXPECT_EQ (line.mask, c.length - 1) << "need " << c.need;
        EXPECT_EQ (line.writePos, 0);
    }
}

TEST (DelayLine, ReallocatingDropsOldContentAndPosition)
{
    DelayLine line;
    line.allocate (4);

    for (float x : { 5.0f, 6.0f, 7.0f })
        line.write (x);

    // Three writes left writePos at 3. Allocating again must reset both the samples and the
    // position, even though the old content would fit.
    line.allocate (8);

    EXPECT_EQ (line.getLength(), 8);
    EXPECT_EQ (line.writePos, 0);

    for (float x : line.buffer)
        EXPECT_EQ (x, 0.0f);
}

TEST (DelayLine, ClearZerosSamplesAndRewindsButKeepsLength)
{
    DelayLine line;
    line.allocate (16);

    // 21 writes into 16 cells wrap once and leave writePos at 5, so the rewind to 0 is visible.
    for (int i = 0; i < 21; ++i)
        line.write ((float) i + 1.0f);

    line.clear();

    EXPECT_EQ (line.getLength(), 16);
    EXPECT_EQ (line.mask, 15);
    EXPECT_EQ (line.writePos, 0);

    for (float x : line.buffer)
        EXPECT_EQ (x, 0.0f);
}

TEST (DelayLine, WritePositionWrapsAtLength)
{
    DelayLine line;
    line.allocate (4);

    for (int i = 0; i < 6; ++i)
        line.write ((float) i);

    // Six writes into four cells: values 4 and 5 overwrite cells 0 and 1, and the next write goes
    // to cell 2.
    EXPECT_EQ (line.writePos, 2);
    EXPECT_EQ (line.buffer, (std::vector<float> { 4.0f, 5.0f, 2.0f, 3.0f }));
}

TEST (DelayLine, FractionalReadBehindLatestWrite)
{
    DelayLine line;
    line.allocate (8);

    for (float x : { 0.0f, 1.0f, 2.0f })
        line.write (x);

    // The writes 0, 1 and 2 sit in cells 0 to 2, and the next write goes to cell 3.
    ASSERT_EQ (line.writePos, 3);

    struct Case { float delay; float expected; };

    // Anything below one sample, including NaN, reads the latest write.
    const Case cases[] { { 1.0f, 2.0f }, { 1.5f, 1.5f }, { 2.0f, 1.0f }, { 2.25f, 0.75f }, { 3.0f, 0.0f },
                         { 0.3f, 2.0f }, { 0.0f, 2.0f }, { -5.0f, 2.0f }, { std::nanf (""), 2.0f } };

    // Delay d reads the sample written d - 1 writes ago, linearly interpolated. 1.5 falls halfway
    // between 2 and 1, and 2.25 a quarter of the way from 1 toward 0, giving 0.75.
    for (const auto& c : cases)
        EXPECT_EQ (line.read (c.delay), c.expected) << "delay " << c.delay;
}

TEST (DelayLine, ReadWrapsNegativePositionsToTheEnd)
{
    DelayLine line;
    line.allocate (8);

    // Mark every cell with its index, then rewind without touching the samples.
    for (int i = 0; i < 8; ++i)
        line.buffer[(size_t) i] = (float) i * 10.0f;

    // Reads now count back from index 0, so every read position is negative and must wrap.
    line.writePos = 0;

    // Position -2.5 interpolates indices 5 and 6 (positions -3 and -2).
    EXPECT_EQ (line.read (2.5f), 55.0f);

    // A delay beyond the length wraps modulo the length instead of failing.
    EXPECT_EQ (line.read (9.0f), line.read (1.0f));

    // After clear every cell holds zero, so any read gives 0.
    line.clear();
    EXPECT_EQ (line.read (2.5f), 0.0f);
}

//==============================================================================
TEST (Allpass, ImpulseResponseMatchesTransferFunction)
{
    // (g + z^-D) / (1 + g z^-D): g, then 1 - g^2, then -g (1 - g^2), ... every D samples.
    constexpr int delay = 5;
    // With D = 5 and g = 0.62 the response is 0.62 at sample 0, 0.6156 at sample 5, then -0.3817
    // at sample 10.
    constexpr float g = 0.62f;

    Allpass allpass;
    allpass.allocate (16);
    allpass.gain = g;

    std::vector<float> response;

    // 4000 samples hold 800 echoes, each -0.62 times the last, so the energy left after the run is
    // far below the tolerance.
    for (int n = 0; n < 4000; ++n)
        response.push_back (allpass.processSample (n == 0 ? 1.0f : 0.0f, (float) delay));

    EXPECT_FLOAT_EQ (response[0], g);
    EXPECT_FLOAT_EQ (response[delay], 1.0f - g * g);
    EXPECT_FLOAT_EQ (response[2 * delay], -g * (1.0f - g * g));

    double energy = 0.0;

    for (size_t n = 0; n < response.size(); ++n)
    {
        // Every sample between the echoes must be exactly zero, which shows an integer delay reads
        // whole samples.
        if (n % delay != 0)
        {
            EXPECT_EQ (response[n], 0.0f) << "sample " << n;
        }

        energy += (double) response[n] * response[n];
    }

    // All-pass: the impulse's energy is kept, only spread in time.
    EXPECT_NEAR (energy, 1.0, 1.0e-5);
}

TEST (Allpass, DefaultGainIsOneHalf)
{
    EXPECT_EQ (Allpass().gain, 0.5f);
}

//==============================================================================
TEST (SoftSaturate, WorkedValues)
{
    struct Case { float in; float expected; };

    // Inputs at or past +-3 give exactly +-1, infinities included; an input of 1 gives 7/9.
    const Case cases[] { { 0.0f, 0.0f }, { 3.0f, 1.0f }, { 10.0f, 1.0f }, { -10.0f, -1.0f }, { -3.0f, -1.0f },
                         { 1.0f, 0.7777778f }, { -1.0f, -0.7777778f },
                         { INFINITY, 1.0f }, { -INFINITY, -1.0f } };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (corvane::softSaturate (c.in), c.expected) << "x " << c.in;

    // As the feedback paths use it: unity gain for small signals, limited to 0.5.
    EXPECT_NEAR (0.5f * corvane::softSaturate (2.0f * 0.1f), 0.0988304f, 5.0e-8f);
    // 2 x 1.5 = 3 reaches the flat part, so the scaled form gives exactly 0.5. At 0.1 it passes
    // 0.0988, a gain of 0.988.
    EXPECT_EQ (0.5f * corvane::softSaturate (2.0f * 1.5f), 0.5f);
}

TEST (SoftSaturate, OddMonotonicAndBounded)
{
    float previous = corvane::softSaturate (-4.0f);

    // 8001 points from -4 to 4 in steps of 0.001, passing the saturation corner at 3 on both
    // sides.
    for (int i = -4000; i <= 4000; ++i)
    {
        const float x = (float) i * 0.001f;
        const float y = corvane::softSaturate (x);

        // Odd symmetry must hold bit for bit, not just within rounding.
        EXPECT_EQ (corvane::softSaturate (-x), -y) << "x " << x;

        // Rounding slack: just below 3 the curve wobbles between 1.0000001 and 0.99999994.
        EXPECT_GE (y, previous - 2.0e-7f) << "x " << x;
        EXPECT_LE (std::abs (y), 1.0000001f) << "x " << x;
        previous = y;
    }
}

//==============================================================================
TEST (Smoothing, CoefficientGivesQuarterSecondTimeConstant)
{
    // 1 - exp(-32 / (fs x 0.25)): 32 / 12000 at 48 kHz and 32 / 11025 at 44.1 kHz, one step per
    // 32-sample block.
    EXPECT_NEAR (corvane::computeSmoothCoef (48000.0f), 0.0026631f, 5.0e-8f);
    EXPECT_NEAR (corvane::computeSmoothCoef (44100.0f), 0.0028983f, 5.0e-8f);
    EXPECT_EQ (corvane::smoothingBlockSize, 32);
}

TEST (Smoothing, GlideStepCoversFractionOfRemainingDistance)
{
    // Each step moves current by coef times the remaining gap, so 1 + (2 - 1) x 0.25 = 1.25. At
    // the target the value stays put.
    EXPECT_EQ (corvane::glideTowards (1.0f, 2.0f, 0.25f), 1.25f);
    EXPECT_EQ (corvane::glideTowards (2.0f, 1.0f, 0.5f), 1.5f);
    EXPECT_EQ (corvane::glideTowards (3.0f, 3.0f, 0.01f), 3.0f);
}

//==============================================================================
namespace
{
    using corvane::FloatLanes;

    // Values a kernel meets at its edges: signed zeros, the saturation's corners,
    // subnormals, huge values, infinities and NaN.
    const float kernelInputs[] { 0.0f, -0.0f, 1.0f, -1.5f, 0.1f, 3.0f, -3.0f, 2.9999998f, 0.62f, 1.0e-40f,
                                 -1.0e-38f, 1.0e30f, -7.0e37f, INFINITY, -INFINITY, NAN };

    // 16 inputs, which the pairing loop below turns into 256 combinations.
    constexpr int numKernelInputs = (int) std::size (kernelInputs);

    /** The same bits, or NaN in both: where two NaNs meet, which one's sign survives is the
        compiler's choice of operand order, in scalar code as well.
    */
    bool sameBitsOrBothNaN (float a, float b)
    {
        // Bits are compared as integers so that +0 and -0 differ, while any two NaNs count as
        // equal whatever their sign or payload.
        return float_bits::bitsOf (a) == float_bits::bitsOf (b) || (std::isnan (a) && std::isnan (b));
    }

    /** Runs kernel (a, b, c, extra) on four lanes of inputs and on each lane's floats, and
        expects the same bits from both, in the result and in what the kernel leaves in extra.
    */
    template <typename Kernel>
    void expectBothFormsAgree (const char* name, Kernel&& kernel)
    {
        // The index formula mixes i, the lane and the argument with different multipliers, so each
        // argument and lane draws a different edge value. The i / numKernelInputs term shifts the
        // mix as i passes each block of 16.
        for (int i = 0; i < numKernelInputs * numKernelInputs; ++i)
        {
            float args[4][4];

            for (int lane = 0; lane < 4; ++lane)
                for (int arg = 0; arg < 4; ++arg)
                    args[arg][lane] = kernelInputs[(i * (arg * 2 + 1) + lane * (arg + 3) + arg * i / numKernelInputs) % numKernelInputs];

            // The fourth argument is passed by reference. Both forms start from the same values
            // there, and what each leaves behind is compared too.
            auto extraLanes = FloatLanes::load (args[3]);
            const auto resultLanes = kernel (FloatLanes::load (args[0]), FloatLanes::load (args[1]),
                                             FloatLanes::load (args[2]), extraLanes);

            for (int lane = 0; lane < 4; ++lane)
            {
                float extra = args[3][lane];
                const float result = kernel (args[0][lane], args[1][lane], args[2][lane], extra);

                ASSERT_TRUE (sameBitsOrBothNaN (resultLanes.get (lane), result))
                    << name << " (" << args[0][lane] << ", " << args[1][lane] << ", " << args[2][lane] << ", " << args[3][lane] << ")";
                ASSERT_TRUE (sameBitsOrBothNaN (extraLanes.get (lane), extra)) << name;
            }
        }
    }
}

TEST (Kernels, FloatAndFourLaneFormsGiveTheSameBits)
{
    // The lambdas take auto parameters, so one body is instantiated for FloatLanes and again for
    // float; any slot a kernel does not use is ignored.
    expectBothFormsAgree ("interpolate", [] (auto a, auto b, auto frac, auto&) { return corvane::interpolate (a, b, frac); });
    expectBothFormsAgree ("glideTowards", [] (auto current, auto target, auto coef, auto&) { return corvane::glideTowards (current, target, coef); });
    expectBothFormsAgree ("softSaturate", [] (auto x, auto, auto, auto&) { return corvane::softSaturate (x); });
    expectBothFormsAgree ("clampedReadDelay", [] (auto delay, auto, auto, auto&) { return corvane::clampedReadDelay (delay); });
    expectBothFormsAgree ("allpassStep", [] (auto x, auto delayed, auto gain, auto& written) { return corvane::allpassStep (x, delayed, gain, written); });
    expectBothFormsAgree ("firstOrderAllpassStep", [] (auto x, auto coef, auto, auto& state) { return corvane::firstOrderAllpassStep (x, coef, state); });
    // Each one-pole variant is checked on its own, with its arguments in its own order.
    expectBothFormsAgree ("onePoleInputFirst", [] (auto x, auto coef, auto gain, auto& state) { return corvane::onePoleInputFirst (gain, x, coef, state); });
    expectBothFormsAgree ("onePoleStateFirst", [] (auto x, auto coef, auto gain, auto& state) { return corvane::onePoleStateFirst (coef, state, gain, x); });
}

TEST (Kernels, ReadPositionGivesTheSameSlotsAndFractionsInBothForms)
{
    // The delays include values below 1, NaN, values far beyond any buffer, and 4194304.5, where a
    // float can still hold only halves.
    const float delays[] { 1.0f, 0.3f, -4.0f, NAN, 2.5f, 17.000002f, 127.99999f, 1000.3333f, 65535.5f, 1.0e6f, 4194304.5f };

    for (int firstPosition : { 0, 1, 3, 1021, 65532 })
    {
        for (float delay : delays)
        {
            // Four consecutive positions, firstPosition to firstPosition + 3, one per lane, each
            // paired with its own delay derived from the case's value.
            corvane::IntLanes positions = corvane::IntLanes::broadcast (firstPosition) + corvane::IntLanes::ramp();
            FloatLanes fracLanes;
            const auto slots = corvane::readPosition (positions, FloatLanes::of (delay, delay * 0.5f, delay + 0.25f, delay), fracLanes);
            const float laneDelays[] { delay, delay * 0.5f, delay + 0.25f, delay };

            for (int lane = 0; lane < 4; ++lane)
            {
                float frac;
                // The slot index must match exactly and the fraction must match bit for bit.
                EXPECT_EQ (slots.get (lane), corvane::readPosition (firstPosition + lane, laneDelays[lane], frac)) << laneDelays[lane];
                EXPECT_EQ (float_bits::bitsOf (fracLanes.get (lane)), float_bits::bitsOf (frac)) << laneDelays[lane];
            }
        }
    }
}
