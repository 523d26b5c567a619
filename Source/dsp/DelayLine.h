#pragma once

#include <cstddef>
#include <vector>

namespace corvane
{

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

    /** What read() will return once `offset` more samples have been written, if none
        of them lands on the slots it reads: lets a pass do its reads before its writes.
    */
    float readAhead (int offset, float delaySamples) const noexcept
    {
        return readFrom ((writePos + offset) & mask, delaySamples);
    }

    /** read() as seen from the write position given (0 .. mask). */
    float readFrom (int position, float delaySamples) const noexcept
    {
        const float d = delaySamples > 1.0f ? delaySamples : 1.0f;
        const float pos = (float) position - d;
        const int i = floorToInt (pos);
        const float frac = pos - (float) i;
        const float a = buffer[(std::size_t) (i & mask)];
        const float b = buffer[(std::size_t) ((i + 1) & mask)];
        return (b - a) * frac + a;
    }

    int getLength() const noexcept     { return (int) buffer.size(); }

    /** The floor the reads take of their position. */
    static int floorToInt (float x) noexcept
    {
        const int truncated = (int) x;
        return (float) truncated > x ? truncated - 1 : truncated;
    }

    std::vector<float> buffer;
    int mask = 0;
    int writePos = 0;
};

//==============================================================================
/** The all-pass section (g + z^-D) / (1 + g z^-D) on its own delay line. */
struct Allpass  : public DelayLine
{
    float processSample (float x, float delaySamples) noexcept
    {
        const float delayed = read (delaySamples);
        const float v = x - delayed * gain;
        write (v);
        return v * gain + delayed;
    }

    float gain = 0.5f;
};

//==============================================================================
/** One-pole filter memory. Each engine applies its own update, in its own operand
    order, since that order decides the single-precision result.
*/
struct OnePole
{
    float coef = 0.0f;
    float state = 0.0f;
};

//==============================================================================
/** Odd rational saturation: slope 1 at 0, exactly +-1 at +-3 and beyond. */
inline float softSaturate (float x) noexcept
{
    if (x >= 3.0f)
        x = 3.0f;

    if (x < -3.0f)
        x = -3.0f;

    const float s = x * x;
    return (s + 27.0f) * x / (s * 9.0f + 27.0f);
}

/** One step of a one-pole glide: the per-sub-block glide of size and decay, and the
    per-sample ones of the audio path. A template over float and FloatLanes.
*/
template <typename Value>
inline Value glideTowards (Value current, Value target, Value coef) noexcept
{
    return (target - current) * coef + current;
}

/** The glide step per 32-sample sub-block: a 0.25 s time constant. */
float computeSmoothCoef (float sampleRate) noexcept;

/** Largest sub-block over which size and decay stay constant. */
constexpr int smoothingBlockSize = 32;

} // namespace corvane
