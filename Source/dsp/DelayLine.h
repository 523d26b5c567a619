#pragma once

#include "FloatLanes.h"

#include <cstddef>
#include <vector>

namespace corvane
{

/*  The kernels every engine is made of, each written once as a template over float
    and FloatLanes: the float form is the plain one, and the two give the same bits.
*/

/** frac of the way from a to b: every interpolated delay-line read. */
template <typename Value>
inline Value interpolate (Value a, Value b, Value frac) noexcept
{
    return (b - a) * frac + a;
}

/** The delay a read actually takes: anything below one sample, NaN included, reads one back. */
template <typename Value>
inline Value clampedReadDelay (Value delaySamples) noexcept
{
    // max gives its second operand for a NaN.
    return max (delaySamples, broadcastLanes<Value> (1.0f));
}

/** Where a read at this delay from this write position falls: returns the lower slot
    (before the wrap) and gives the fraction beyond it.
*/
template <typename Value, typename Ints>
inline Ints readPosition (Ints writePosition, Value delaySamples, Value& frac) noexcept
{
    const Value pos = intsToFloats (writePosition) - clampedReadDelay (delaySamples);
    const Ints i = floorToInts (pos);
    frac = pos - intsToFloats (i);
    return i;
}

//==============================================================================
/**
    A power-of-two delay line, read at a fractional delay of at least one
    sample behind the write position. Every index wraps with one AND.
*/
struct DelayLine
{
    /** Resizes to the smallest power of two >= need (1 when need <= 1), all zeros.
        Allocates: only ever called from prepare.
    */
    void allocate (int need);

    /** Zeros every sample and rewinds the write position; keeps the length. */
    void clear() noexcept;

    void write (float x) noexcept
    {
        buffer[(std::size_t) writePos] = x;
        writePos = (writePos + 1) & mask;
    }

    /** Linear interpolation delaySamples behind the latest write; anything below
        one sample (zero, negative or NaN) reads one sample back.
    */
    float read (float delaySamples) const noexcept
    {
        return readFrom (writePos, delaySamples);
    }

    /** read() as seen from the write position given (0 .. mask). */
    float readFrom (int position, float delaySamples) const noexcept
    {
        float frac;
        const int i = readPosition (position, delaySamples, frac);
        return interpolate (buffer[(std::size_t) (i & mask)], buffer[(std::size_t) ((i + 1) & mask)], frac);
    }

    int getLength() const noexcept     { return (int) buffer.size(); }

    std::vector<float> buffer;
    int mask = 0;
    int writePos = 0;
};

//==============================================================================
/** One step of the all-pass section (g + z^-D) / (1 + g z^-D): gives the value the
    line takes in written and returns the output, from the line's delayed sample.
*/
template <typename Value>
inline Value allpassStep (Value x, Value delayed, Value gain, Value& written) noexcept
{
    written = x - delayed * gain;
    return written * gain + delayed;
}

/** The all-pass section on its own delay line. */
struct Allpass  : public DelayLine
{
    float processSample (float x, float delaySamples) noexcept
    {
        float written;
        const float y = allpassStep (x, read (delaySamples), gain, written);
        write (written);
        return y;
    }

    float gain = 0.5f;
};

/** One step of the first-order all-pass (a + z^-1) / (1 + a z^-1) whose memory is state. */
template <typename Value>
inline Value firstOrderAllpassStep (Value x, Value coef, Value& state) noexcept
{
    const Value y = coef * x + state;
    state = x - coef * y;
    return y;
}

//==============================================================================
/** One-pole filter memory. Each engine applies its own update, in its own operand
    order, since that order decides the single-precision result.
*/
struct OnePole
{
    float coef = 0.0f;
    float state = 0.0f;
};

/** The one-pole update gain * x + coef * state, the input's product first (gain = 1 - coef). */
template <typename Value>
inline Value onePoleInputFirst (Value gain, Value x, Value coef, Value state) noexcept
{
    return gain * x + coef * state;
}

/** The one-pole update coef * state + gain * x, the memory's product first (gain = 1 - coef). */
template <typename Value>
inline Value onePoleStateFirst (Value coef, Value state, Value gain, Value x) noexcept
{
    return coef * state + gain * x;
}

//==============================================================================
/** Odd rational saturation: slope 1 at 0, exactly +-1 at +-3 and beyond. The clamp
    to +-3 hands a NaN through, since min and max give their second operand for it.
*/
template <typename Value>
inline Value softSaturate (Value x) noexcept
{
    x = max (broadcastLanes<Value> (-3.0f), min (broadcastLanes<Value> (3.0f), x));
    const Value s = x * x;
    const Value twentySeven = broadcastLanes<Value> (27.0f);
    return (s + twentySeven) * x / (s * broadcastLanes<Value> (9.0f) + twentySeven);
}

/** One step of a glide: coef of the way from current to target, the interpolation's formula. */
template <typename Value>
inline Value glideTowards (Value current, Value target, Value coef) noexcept
{
    return interpolate (current, target, coef);
}

/** The glide step per 32-sample sub-block: a 0.25 s time constant. */
float computeSmoothCoef (float sampleRate) noexcept;

/** Largest sub-block over which size and decay stay constant. */
constexpr int smoothingBlockSize = 32;

} // namespace corvane
