#pragma once

#include "DelayLine.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace corvane
{

/*  Runs (see EngineBase.h): the samples of a DelayLine handled at once. A run does all
    of its reads of a line before any of its writes, and every function here gives the
    bits of the per-sample DelayLine and Allpass calls it stands for: its groups and its
    single samples go through the same kernels.
*/

/** The longest run through processAllpassRun and the FDN: room for a few sub-blocks
    whose settings have stopped moving, and the size of their stack arrays.
    processAllpassRun takes longer calls in several runs; the reads and writeRun take
    runs of any length.
*/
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
inline int longestRun (const DelayLine& line, float lowestDelay, float highestDelay, int limit) noexcept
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
    buffer without wrapping. Lets a caller fuse the reads into its own loop.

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

    const float d = clampedReadDelay (delaySamples);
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

    const int i = floorToInts (firstPos);
    const int start = i & mask;

    if (start + numSamples > mask)
        return false;

    frac = firstPos - (float) i;
    lower = line.buffer.data() + start;
    return true;
}

/** Read n of a run whose reads are plain neighbours (see findNeighbourReads), or the
    four from n on.
*/
template <typename Value>
inline Value neighbourRead (const float* lower, float frac, int n) noexcept
{
    return interpolate (loadLanes<Value> (lower + n), loadLanes<Value> (lower + n + 1), broadcastLanes<Value> (frac));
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

/** Allpass::processSample at one delay over numSamples samples (any number), in place:
    in runs as long as the delay allows, up to maxRunLength, sample by sample where it
    allows none.
*/
void processAllpassRun (Allpass& allpass, float delaySamples, float* samples, int numSamples) noexcept;

//==============================================================================
/** The samples or lines one FloatLanes holds. */
constexpr int groupSize = FloatLanes::size;

/** DelayLine::readFrom at four write positions in a row from writePos on, one per lane. */
inline FloatLanes readFour (const DelayLine& line, int writePos, FloatLanes delaySamples) noexcept
{
    const float* const buffer = line.buffer.data();
    const auto mask = IntLanes::broadcast (line.mask);
    const auto writePositions = (IntLanes::broadcast (writePos) + IntLanes::ramp()) & mask;
    FloatLanes frac;
    const auto lower = readPosition (writePositions, delaySamples, frac);
    const auto first = lower & mask;
    const int start = first.get (0);

    // Nearly always the four samples sit side by side away from the wrap: two
    // plain loads instead of eight single ones.
    if (start <= line.mask - groupSize && allEqual (first, IntLanes::broadcast (start) + IntLanes::ramp()))
        return interpolate (FloatLanes::load (buffer + start), FloatLanes::load (buffer + start + 1), frac);

    return interpolate (FloatLanes::gather (buffer, first),
                        FloatLanes::gather (buffer, (lower + IntLanes::broadcast (1)) & mask), frac);
}

/** readRunAtDelays for the first numGroups * 4 samples of a run, the delays of
    samples n .. n + 3 given as a FloatLanes by delaysAt (n), so that a caller can work
    them out on the way. Returns how many samples it read.
*/
template <typename DelaysAt>
int readGroups (const DelayLine& line, int firstWritePos, DelaysAt&& delaysAt, float* out, int numGroups) noexcept
{
    if (numGroups <= 0)
        return 0;

    const int numSamples = numGroups * groupSize;
    const auto mask = IntLanes::broadcast (line.mask);
    const auto groupStep = IntLanes::broadcast (groupSize);

    auto slotsAt = [&] (IntLanes writePositions, int n, FloatLanes& frac)
    {
        return readPosition (writePositions, delaysAt (n), frac) & mask;
    };

    // The slots nearly always run on one by one through the run, so each group takes
    // its samples with two plain loads from where the first sample's slot says they
    // are, and every group's actual slots are checked against that afterwards.
    auto writePositions = (IntLanes::broadcast (firstWritePos) + IntLanes::ramp()) & mask;
    FloatLanes frac;
    auto slots = slotsAt (writePositions, 0, frac);
    const int start = slots.get (0);

    // Unless the run's slots wrap round the buffer's end.
    if (start + numSamples <= line.mask)
    {
        const float* const first = line.buffer.data() + start;
        auto expected = IntLanes::broadcast (start) + IntLanes::ramp();
        auto mismatch = IntLanes::broadcast (0);

        for (int n = 0;;)
        {
            mismatch = mismatch | (slots ^ expected);
            interpolate (FloatLanes::load (first + n), FloatLanes::load (first + n + 1), frac).store (out + n);

            n += groupSize;

            if (n >= numSamples)
                break;

            expected = expected + groupStep;
            writePositions = (writePositions + groupStep) & mask;
            slots = slotsAt (writePositions, n, frac);
        }

        if (allEqual (mismatch, IntLanes::broadcast (0)))
            return numSamples;
    }

    for (int n = 0; n < numSamples; n += groupSize)
        readFour (line, firstWritePos + n, delaysAt (n)).store (out + n);

    return numSamples;
}

} // namespace corvane
