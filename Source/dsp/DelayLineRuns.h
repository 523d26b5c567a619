#pragma once

#include "DelayLine.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined (__SSE2__) || defined (_M_X64) || (defined (_M_IX86_FP) && _M_IX86_FP >= 2)
 #define CORVANE_SSE2 1
 #include <emmintrin.h>
#else
 #define CORVANE_SSE2 0
#endif

namespace corvane
{

/*  Runs: a stretch of samples of a DelayLine handled at once. A run does all of its
    reads of a line before any of its writes, and every function here gives the bits
    of the per-sample DelayLine and Allpass calls it stands for. SSE add, subtract,
    multiply and divide round as the scalar ones do, so each vector lane does exactly
    the scalar operations in the same order.
    No run may be longer than maxRunLength.
*/

/** The longest run: room for a few sub-blocks whose settings have stopped moving. */
constexpr int maxRunLength = 4 * smoothingBlockSize;

//==============================================================================
/*  A read at delay d touches the slots about d and d - 1 behind its sample, so reading
    a whole run first is safe when d exceeds the run's length with a sample to spare
    for the interpolation and one for rounding, and stays clear of wrapping round the
    whole line.
*/

/** The shortest delay a run of numSamples may read at before writing. */
inline float shortestRunDelay (int numSamples) noexcept        { return (float) numSamples + 2.0f; }

/** The longest delay a run may read this line at before writing. */
inline float longestRunDelay (const DelayLine& line) noexcept  { return (float) line.getLength() - 8.0f; }

/** True when a run of numSamples may read the line at this delay before its writes;
    a NaN delay fails.
*/
inline bool readsPrecedeWrites (const DelayLine& line, float delaySamples, int numSamples) noexcept
{
    return delaySamples >= shortestRunDelay (numSamples) && delaySamples <= longestRunDelay (line);
}

/** The longest run (at most limit samples) that reads of this line at delays between
    lowestDelay and highestDelay allow; 0 when none, also for a NaN delay.
*/
inline int longestPass (const DelayLine& line, float lowestDelay, float highestDelay, int limit) noexcept
{
    if (! (lowestDelay >= shortestRunDelay (1) && highestDelay <= longestRunDelay (line)))
        return 0;

    return (int) std::min (lowestDelay - shortestRunDelay (0), (float) limit);
}

//==============================================================================
/** DelayLine::readFrom at numSamples write positions in a row from firstWritePos on
    (wrapped here), all at one delay.
*/
void readRun (const DelayLine& line, int firstWritePos, float delaySamples, float* out, int numSamples) noexcept;

/** The sign and biased exponent of x, its binade. */
inline uint32_t signAndExponentOf (float x) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits >> 23;
}

/** True when the reads of a run of numSamples at one delay are plain neighbours: the
    read at sample n is then (lower[n + 1] - lower[n]) * frac + lower[n], all in the
    buffer without wrapping. Lets a caller fuse the reads into its own pass.

    A read's position is float (write position - delay). Inside one binade whose
    step (at most half a sample) divides the whole write positions, each position
    rounds as the first one did, a whole number of samples on: the fraction stays
    and the slot steps by one. The same holds when no position rounds at all: the
    delay (at least 1) is a whole multiple of its own step g <= 1, so is every
    difference, and a float holds those exactly while below 2^24 g, the top of the
    delay's binade; the positions rise through the run and the first lies
    above minus the delay, so the last one decides. So when either holds, and
    neither the write positions nor the slots wrap, the reads are plain neighbours
    with one fraction.
*/
inline bool findNeighbourReads (const DelayLine& line, int firstWritePos, float delaySamples, int numSamples,
                                const float*& lower, float& frac) noexcept
{
    const int mask = line.mask;
    const int first = firstWritePos & mask;

    if (first + numSamples - 1 > mask)
        return false;

    const float d = delaySamples > 1.0f ? delaySamples : 1.0f;
    const float firstPos = (float) first - d;
    const float lastPos = (float) (first + numSamples - 1) - d;
    const auto binade = signAndExponentOf (firstPos);
    const bool oneBinade = binade == signAndExponentOf (lastPos) && (binade & 0xffu) < 127u + 23u;

    if (! oneBinade)
    {
        const auto delayBinade = signAndExponentOf (d);

        if (delayBinade >= 127u + 23u)
            return false;

        const uint32_t limitBits = (delayBinade + 1u) << 23;
        float limit;
        std::memcpy (&limit, &limitBits, sizeof (limit));

        if (! (lastPos < limit))
            return false;
    }

    const int i = DelayLine::floorToInt (firstPos);
    const int start = i & mask;

    if (start + numSamples > mask)
        return false;

    frac = firstPos - (float) i;
    lower = line.buffer.data() + start;
    return true;
}


/** readRun with sample n read at delays[n]. */
void readRunAtDelays (const DelayLine& line, int firstWritePos, const float* delays, float* out, int numSamples) noexcept;

/** Where a run of numSamples values for the line can be made: straight in its buffer
    when the run does not wrap, else in scratch. writeRun then completes the writes.
*/
inline float* getWriteRunTarget (DelayLine& line, float* scratch, int numSamples) noexcept
{
    return line.writePos + numSamples <= line.mask + 1 ? line.buffer.data() + line.writePos : scratch;
}

/** DelayLine::write of numSamples values in turn, never more than the line holds;
    values already made in place by getWriteRunTarget are not copied again.
*/
inline void writeRun (DelayLine& line, const float* values, int numSamples) noexcept
{
    float* const buffer = line.buffer.data();

    if (values != buffer + line.writePos)
    {
        const int untilEnd = std::min (numSamples, line.mask + 1 - line.writePos);
        std::copy (values, values + untilEnd, buffer + line.writePos);
        std::copy (values + untilEnd, values + numSamples, buffer);
    }

    line.writePos = (line.writePos + numSamples) & line.mask;
}

//==============================================================================
/** Allpass::processSample over a run whose reads were taken beforehand: written gets
    the values for the line, out the section's outputs (out may be in).
*/
void allpassRun (const float* in, const float* delayed, float gain,
                 float* written, float* out, int numSamples) noexcept;

/** Allpass::processSample at one delay over numSamples samples, in place: in runs as
    long as the delay allows, sample by sample where it allows none.
*/
void processAllpassRun (Allpass& allpass, float delaySamples, float* samples, int numSamples) noexcept;

//==============================================================================
#if CORVANE_SSE2
/** The samples or lines one vector holds. */
constexpr int groupSize = 4;

/** The slots (AND mask) and fractions of DelayLine::readFrom at four write
    positions, one per lane.
*/
inline __m128i slotsAndFractions (__m128i writePositions, __m128 delaySamples, __m128i mask, __m128& frac) noexcept
{
    // max returns its second operand for a NaN, as the scalar clamp gives 1.
    const __m128 d = _mm_max_ps (delaySamples, _mm_set1_ps (1.0f));
    const __m128 pos = _mm_sub_ps (_mm_cvtepi32_ps (writePositions), d);
    const __m128i truncated = _mm_cvttps_epi32 (pos);
    const __m128i i = _mm_add_epi32 (truncated, _mm_castps_si128 (_mm_cmpgt_ps (_mm_cvtepi32_ps (truncated), pos)));
    frac = _mm_sub_ps (pos, _mm_cvtepi32_ps (i));
    return _mm_and_si128 (i, mask);
}

/** Each lane's sample within its group. */
inline __m128i laneRamp() noexcept     { return _mm_setr_epi32 (0, 1, 2, 3); }

/** DelayLine::readFrom at four write positions in a row from writePos on, one per lane. */
inline __m128 readFour (const DelayLine& line, int writePos, __m128 delaySamples) noexcept
{
    const float* const buffer = line.buffer.data();
    const __m128i mask = _mm_set1_epi32 (line.mask);
    const __m128i writePositions = _mm_and_si128 (_mm_add_epi32 (_mm_set1_epi32 (writePos), laneRamp()), mask);
    __m128 frac;
    const __m128i first = slotsAndFractions (writePositions, delaySamples, mask, frac);
    const int start = _mm_cvtsi128_si32 (first);

    __m128 a, b;

    // Nearly always the four samples sit side by side away from the wrap: two
    // plain loads instead of eight single ones.
    if (start <= line.mask - groupSize
         && _mm_movemask_epi8 (_mm_cmpeq_epi32 (_mm_sub_epi32 (first, laneRamp()), _mm_set1_epi32 (start))) == 0xffff)
    {
        a = _mm_loadu_ps (buffer + start);
        b = _mm_loadu_ps (buffer + start + 1);
    }
    else
    {
        alignas (16) int firstIndex[4], secondIndex[4];
        _mm_store_si128 ((__m128i*) firstIndex, first);
        _mm_store_si128 ((__m128i*) secondIndex, _mm_and_si128 (_mm_add_epi32 (first, _mm_set1_epi32 (1)), mask));

        a = _mm_setr_ps (buffer[firstIndex[0]], buffer[firstIndex[1]], buffer[firstIndex[2]], buffer[firstIndex[3]]);
        b = _mm_setr_ps (buffer[secondIndex[0]], buffer[secondIndex[1]], buffer[secondIndex[2]], buffer[secondIndex[3]]);
    }

    return _mm_add_ps (_mm_mul_ps (_mm_sub_ps (b, a), frac), a);
}

/** readRunAtDelays for the first numGroups * 4 samples of a run, the delays of
    samples n .. n + 3 given as a vector by delaysAt (n), so that a caller can work
    them out on the way. Returns how many samples it read.
*/
template <typename DelaysAt>
int readGroups (const DelayLine& line, int firstWritePos, DelaysAt&& delaysAt, float* out, int numGroups) noexcept
{
    if (numGroups <= 0)
        return 0;

    const int numSamples = numGroups * groupSize;
    const __m128i mask = _mm_set1_epi32 (line.mask);
    const __m128i groupStep = _mm_set1_epi32 (groupSize);

    // The slots nearly always run on one by one through the run, so each group
    // loads them in one piece from where the first sample's slot says they are,
    // and every group's actual slots are checked against that afterwards.
    __m128i writePositions = _mm_and_si128 (_mm_add_epi32 (_mm_set1_epi32 (firstWritePos), laneRamp()), mask);
    __m128 frac;
    __m128i slots = slotsAndFractions (writePositions, delaysAt (0), mask, frac);
    const int start = _mm_cvtsi128_si32 (slots);

    // Unless the run's slots wrap round the buffer's end.
    if (start + numSamples <= line.mask)
    {
        const float* const first = line.buffer.data() + start;
        __m128i expected = _mm_add_epi32 (_mm_set1_epi32 (start), laneRamp());
        __m128i mismatch = _mm_setzero_si128();

        for (int n = 0;;)
        {
            mismatch = _mm_or_si128 (mismatch, _mm_xor_si128 (slots, expected));

            const __m128 a = _mm_loadu_ps (first + n);
            const __m128 b = _mm_loadu_ps (first + n + 1);
            _mm_storeu_ps (out + n, _mm_add_ps (_mm_mul_ps (_mm_sub_ps (b, a), frac), a));

            n += groupSize;

            if (n >= numSamples)
                break;

            expected = _mm_add_epi32 (expected, groupStep);
            writePositions = _mm_and_si128 (_mm_add_epi32 (writePositions, groupStep), mask);
            slots = slotsAndFractions (writePositions, delaysAt (n), mask, frac);
        }

        if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (mismatch, _mm_setzero_si128())) == 0xffff)
            return numSamples;
    }

    for (int n = 0; n < numSamples; n += groupSize)
        _mm_storeu_ps (out + n, readFour (line, firstWritePos + n, delaysAt (n)));

    return numSamples;
}

/** softSaturate in every lane. min (3, x) and max (-3, x) hand a NaN through
    untouched, as the scalar clamp does.
*/
inline __m128 softSaturate (__m128 x) noexcept
{
    x = _mm_max_ps (_mm_set1_ps (-3.0f), _mm_min_ps (_mm_set1_ps (3.0f), x));
    const __m128 s = _mm_mul_ps (x, x);
    const __m128 twentySeven = _mm_set1_ps (27.0f);
    return _mm_div_ps (_mm_mul_ps (_mm_add_ps (s, twentySeven), x),
                       _mm_add_ps (_mm_mul_ps (s, _mm_set1_ps (9.0f)), twentySeven));
}
#endif

} // namespace corvane
