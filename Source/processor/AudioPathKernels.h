#pragma once

#include "DisplayCapture.h"
#include "FloatLanes.h"
#include "ReverbCore.h"

#include <array>
#include <cmath>
#include <type_traits>
#include <utility>

//==============================================================================
/*  The audio path's kernels, each written once over float and FloatLanes (or, for
    the wet chain, over a stereo pair in lanes 0 and 1): the float form is the plain
    one that the tests hold the four-lane form to.
*/
namespace AudioPathKernels
{
    using corvane::FloatLanes;
    using corvane::broadcastLanes;
    using corvane::loadLanes;
    using corvane::storeLanes;

    /*  What enters the reverb. A NaN or infinite input would poison the engines'
        feedback paths for good, and so would a huge finite one: neighbours of opposite
        sign overflow the pre-delay's interpolation near 1.7e38, and the engines' sums
        long before that. 1e12 (240 dB above full scale) is far beyond any real signal,
        yet the engines' largest gain (longest decay, largest size: under 1e4) leaves
        every sum they make, and the squares the level history adds up, finite.
    */
    constexpr float reverbInputLimit = 1.0e12f;

    template <typename Value>
    Value reverbInputOf (Value x) noexcept
    {
        using corvane::finiteOrZero;
        using corvane::min;
        using corvane::max;
        return min (max (finiteOrZero (x), broadcastLanes<Value> (-reverbInputLimit)),
                    broadcastLanes<Value> (reverbInputLimit));
    }

    /** True when no sample of either row is NaN or infinite: x - x is 0 for every
        finite x and NaN for the rest, so the sum is 0 or NaN.
    */
    inline bool allFinite (const float* left, const float* right, int count) noexcept
    {
        auto sums = FloatLanes::broadcast (0.0f);
        auto sum = 0.0f;

        corvane::forEachGroupThenSample (0, count, [&] (auto tag, int i)
        {
            using Value = decltype (tag);
            const auto l = loadLanes<Value> (left + i);
            const auto r = loadLanes<Value> (right + i);

            if constexpr (std::is_same_v<Value, float>)
                sum = (l - l) + ((r - r) + sum);
            else
                sums = (l - l) + ((r - r) + sums);
        });

        sum = sums.get (0) + sums.get (1) + sums.get (2) + sums.get (3) + sum;
        return ! std::isnan (sum);
    }

    /** One trapezoidal one-pole low-pass step: returns the output, updates the state. */
    template <typename Value>
    Value trapezoidalLowpass (Value x, Value& state, Value gain) noexcept
    {
        const auto v = (x - state) * gain;
        const auto y = state + v;
        state = y + v;
        return y;
    }

    /** sum[i] = weight * out[i] + sum[i], for a weight per sample or one that stands
        still (a product has the same bits in either order).
    */
    template <typename Value>
    Value weightAt (const float* weights, int i) noexcept   { return loadLanes<Value> (weights + i); }

    template <typename Value>
    Value weightAt (float weight, int) noexcept             { return broadcastLanes<Value> (weight); }

    /** The three terms a sample adds to the level history's sums of squares (input,
        wet, output), for one sample or four, from the rows dry, wet left and right,
        output left and right.
    */
    template <typename Value>
    std::array<Value, 3> levelTermsAt (const float* const (&rows)[DisplayCapture::numRings], int s) noexcept
    {
        const auto d = loadLanes<Value> (rows[0] + s);
        const auto wL = loadLanes<Value> (rows[1] + s);
        const auto wR = loadLanes<Value> (rows[2] + s);
        const auto oL = loadLanes<Value> (rows[3] + s);
        const auto oR = loadLanes<Value> (rows[4] + s);
        const auto half = broadcastLanes<Value> (0.5f);

        return { d * d, (wL * wL + wR * wR) * half, (oR * oR + oL * oL) * half };
    }

    template <typename Weights>
    void addWeighted (float* sum, const float* out, Weights weights, int count) noexcept
    {
        corvane::forEachGroupThenSample (0, count, [&] (auto tag, int i)
        {
            using Value = decltype (tag);
            storeLanes (sum + i, weightAt<Value> (weights, i) * loadLanes<Value> (out + i) + loadLanes<Value> (sum + i));
        });
    }

    //==============================================================================
    /** The wet chain's filter memories, left and right side by side in lanes 0 and 1. */
    struct WetChainStates
    {
        FloatLanes lowpass1, lowpass2, dcInput, dcOutput;
    };

    /** The reverb core's wet filter states as lane pairs, each left in lane 0 and right in lane 1. */
    inline WetChainStates loadWetChainStates (const float (&states)[ReverbCore::numWetFilterStates]) noexcept
    {
        auto pair = [&states] (int left) { return FloatLanes::of (states[left], states[left + 1], 0.0f, 0.0f); };

        return { pair (ReverbCore::lowpass1Left), pair (ReverbCore::lowpass2Left),
                 pair (ReverbCore::dcInputLeft), pair (ReverbCore::dcOutputLeft) };
    }

    /** The lane pairs back into the reverb core's wet filter states. */
    inline void storeWetChainStates (const WetChainStates& pairs, float (&states)[ReverbCore::numWetFilterStates]) noexcept
    {
        auto store = [&states] (int left, FloatLanes pair)
        {
            states[left] = pair.first();
            states[left + 1] = pair.swappedPairs().first();
        };

        store (ReverbCore::lowpass1Left, pairs.lowpass1);
        store (ReverbCore::lowpass2Left, pairs.lowpass2);
        store (ReverbCore::dcInputLeft, pairs.dcInput);
        store (ReverbCore::dcOutputLeft, pairs.dcOutput);
    }

    /** One stereo sample, left in lane 0 and right in lane 1, through two cascaded
        trapezoidal one-pole low-passes, mid/side width and the DC blocker.
    */
    inline FloatLanes wetChainStep (WetChainStates& states, FloatLanes x, FloatLanes gain,
                                    FloatLanes width, FloatLanes dcCoef) noexcept
    {
        const auto y1 = trapezoidalLowpass (x, states.lowpass1, gain);
        const auto y = trapezoidalLowpass (y1, states.lowpass2, gain);

        // mid = (yL + yR) * 0.5 in both lanes; side = (yL - yR) * 0.5 * width, taken from
        // lane 0 into both. Left is mid + side, right mid - side, made as mid + (-side),
        // which is the same to the bit. A side worked out as (yR - yL) in lane 1 is not:
        // where both low-passes give -0 it is +0, and a mid of -0 plus it loses the sign.
        const auto halves = FloatLanes::broadcast (0.5f);
        const auto swapped = y.swappedPairs();
        const auto mid = (y + swapped) * halves;
        const auto side = FloatLanes::broadcast ((((y - swapped) * halves) * width).first());
        const auto spread = mid + side * FloatLanes::of (1.0f, -1.0f, 1.0f, -1.0f);

        const auto out = dcCoef * states.dcOutput + (spread - states.dcInput);
        states.dcInput = spread;
        states.dcOutput = out;
        return out;
    }

    /** wetChainStep as the formula reads, channel by channel, on the states as the
        reverb core keeps them: the plain form that the tests hold the lanes to.
    */
    inline std::pair<float, float> wetChainStepPlain (float (&states)[ReverbCore::numWetFilterStates],
                                                      float xL, float xR, float gain, float width, float dcCoef) noexcept
    {
        const auto yL = trapezoidalLowpass (trapezoidalLowpass (xL, states[ReverbCore::lowpass1Left], gain),
                                            states[ReverbCore::lowpass2Left], gain);
        const auto yR = trapezoidalLowpass (trapezoidalLowpass (xR, states[ReverbCore::lowpass1Right], gain),
                                            states[ReverbCore::lowpass2Right], gain);

        const auto mid = (yL + yR) * 0.5f;
        const auto side = (yL - yR) * 0.5f * width;
        const auto l = mid + side, r = mid - side;

        const auto outL = dcCoef * states[ReverbCore::dcOutputLeft] + (l - states[ReverbCore::dcInputLeft]);
        const auto outR = dcCoef * states[ReverbCore::dcOutputRight] + (r - states[ReverbCore::dcInputRight]);
        states[ReverbCore::dcInputLeft] = l;
        states[ReverbCore::dcInputRight] = r;
        states[ReverbCore::dcOutputLeft] = outL;
        states[ReverbCore::dcOutputRight] = outR;
        return { outL, outR };
    }
}
