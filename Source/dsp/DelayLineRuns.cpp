/*
 * Handles runs of delay-line samples at once while giving the bits of the per-sample DelayLine and
 * Allpass calls. readRun first tries the plain-neighbour path, where one fraction and consecutive
 * slots let the reads be fused. Failing that, it falls back to readGroups and single readFrom
 * calls. processAllpassRun splits a call into runs bounded by the delay, maxRunLength and the
 * line's wrap points. It reads each run before writing it and commits the writes through writeRun,
 * which also advances writePos.
 */
#include "DelayLineRuns.h"

#include <algorithm>

namespace corvane
{

namespace
{
    /** readRun where findNeighbourReads holds; false, having written nothing, where not. */
    bool readNeighbours (const DelayLine& line, int firstWritePos, float delaySamples,
                         float* out, int numSamples) noexcept
    {
        const float* lower;
        float frac;

        // On failure out is left untouched, so readRun can take the reads another way.
        if (! findNeighbourReads (line, firstWritePos, delaySamples, numSamples, lower, frac))
            return false;

        // Groups and leftover single samples both go through neighbourRead, so they give the same
        // bits.
        forEachGroupThenSample (0, numSamples, [&] (auto lanes, int n)
        {
            storeLanes (out + n, neighbourRead<decltype (lanes)> (lower, frac, n));
        });

        return true;
    }

    /** processAllpassRun over a run whose reads are plain neighbours: reads, section and
        writes in one sweep, the delay keeping every read off the slots written so far.
    */
    void allpassNeighbours (const float* lower, float frac, float gain, float* written, float* samples,
                            int numSamples) noexcept
    {
        forEachGroupThenSample (0, numSamples, [&] (auto lanes, int n)
        {
            using Value = decltype (lanes);
            Value v;
            const Value y = allpassStep (loadLanes<Value> (samples + n), neighbourRead<Value> (lower, frac, n),
                                         broadcastLanes<Value> (gain), v);
            storeLanes (written + n, v);
            storeLanes (samples + n, y);
        });
    }
}

//==============================================================================
void readRun (const DelayLine& line, int firstWritePos, float delaySamples, float* out, int numSamples) noexcept
{
    if (readNeighbours (line, firstWritePos, delaySamples, out, numSamples))
        return;

    const auto delays = FloatLanes::broadcast (delaySamples);
    // n comes back as the samples readGroups covered: with four-lane groups, 10 samples gives 8
    // here and 2 for the loop below.
    int n = readGroups (line, firstWritePos, [delays] (int) { return delays; }, out, numSamples / groupSize);

    for (; n < numSamples; ++n)
        out[n] = line.readFrom ((firstWritePos + n) & line.mask, delaySamples);
}

void readRunAtDelays (const DelayLine& line, int firstWritePos, const float* delays, float* out, int numSamples) noexcept
{
    // findNeighbourReads needs one delay for the whole run, so with per-sample delays this goes
    // straight to the grouped reads.
    int n = readGroups (line, firstWritePos, [delays] (int k) { return FloatLanes::load (delays + k); },
                        out, numSamples / groupSize);

    for (; n < numSamples; ++n)
        out[n] = line.readFrom ((firstWritePos + n) & line.mask, delays[n]);
}

//==============================================================================
void allpassRun (const float* in, const float* delayed, float gain,
                 float* written, float* out, int numSamples) noexcept
{
    // out may be in, since each position's input is loaded before its output is stored.
    forEachGroupThenSample (0, numSamples, [&] (auto lanes, int n)
    {
        using Value = decltype (lanes);
        Value v;
        const Value y = allpassStep (loadLanes<Value> (in + n), loadLanes<Value> (delayed + n),
                                     broadcastLanes<Value> (gain), v);
        storeLanes (written + n, v);
        storeLanes (out + n, y);
    });
}

void processAllpassRun (Allpass& allpass, float delaySamples, float* samples, int numSamples) noexcept
{
    // A run's reads and writes pass through the stack arrays below, so no run outgrows
    // them; a longer call is taken in several runs.
    const int maxRun = longestRun (allpass, delaySamples, delaySamples, std::min (numSamples, maxRunLength));

    // maxRun is 0 for a delay below 3 samples, above length - 8, or NaN; for delay 10.5 it is
    // min(8.5, limit), so runs of 8.
    if (maxRun == 0)
    {
        for (int n = 0; n < numSamples; ++n)
            samples[n] = allpass.processSample (samples[n], delaySamples);

        return;
    }

    for (int start = 0; start < numSamples;)
    {
        // A run that stops where its writes or its reads would wrap round the line
        // keeps its reads plain neighbours.
        float firstFrac;
        const int firstSlot = readPosition (allpass.writePos, delaySamples, firstFrac) & allpass.mask;
        // For example, mask 1023, writePos 1000 and firstSlot 900 give min(24, 123) = 24 samples
        // before either wrap.
        const int beforeWrap = std::min (allpass.mask + 1 - allpass.writePos, allpass.mask - firstSlot);
        // The max with 1 keeps the loop advancing when a wrap point is here; that one-sample run
        // then fails findNeighbourReads and goes through readRun.
        const int runLength = std::min ({ maxRun, numSamples - start, std::max (1, beforeWrap) });
        float* const x = samples + start;
        float delayed[maxRunLength], scratch[maxRunLength];
        float* const written = getWriteRunTarget (allpass, scratch, runLength);
        const float* lower;
        float frac;

        if (findNeighbourReads (allpass, allpass.writePos, delaySamples, runLength, lower, frac))
        {
            allpassNeighbours (lower, frac, allpass.gain, written, x, runLength);
        }
        else
        {
            // Otherwise every read of the run lands in delayed before the section runs over them.
            readRun (allpass, allpass.writePos, delaySamples, delayed, runLength);
            allpassRun (x, delayed, allpass.gain, written, x, runLength);
        }

        // Advancing writePos by runLength also moves the next run's first read position by the
        // same amount.
        writeRun (allpass, written, runLength);
        start += runLength;
    }
}

} // namespace corvane
