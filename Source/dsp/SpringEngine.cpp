#include "SpringEngine.h"
#include "DelayLineRuns.h"

#include <algorithm>
#include <cmath>

namespace corvane
{

namespace
{
    constexpr float decayFactor = 1.8f;
    constexpr float decayFloorSeconds = 0.05f;
    constexpr float lineFloorSeconds = 0.004f;
    constexpr float maxLoopGain = 0.992f;
    constexpr float inputGain = 1.6f;
    constexpr float ownChannelWeight = 0.8f;
    constexpr float otherChannelWeight = 0.2f;
    constexpr int lineMargin = 24;

    // Lengths at size 1 are 31 and 37 ms; the buffers leave room for size 2.0 plus 2.5 %.
    constexpr float lineMs[2] = { 31.0f, 37.0f };
    constexpr float lineBufferSeconds[2] = { 0.06355f, 0.07585f };

    // tan (pi * 3400 / sr) sets the dispersion; the filters sit at 3600 Hz and 110 Hz.
    constexpr float dispersionTanScale = 10681.415f;
    constexpr float lowpassOmega = 22619.467f;
    constexpr float highpassOmega = 691.15039f;

    // Where 3400 Hz is at or above Nyquist the tan's argument passes pi/2 and the
    // formula can put every all-pass pole on or outside the unit circle. There the
    // corner goes to this angle instead, just below Nyquist: a = 0.8676 at any rate.
    constexpr float highestDispersionAngle = 1.5f;

    /** The most samples one process call takes at once, a sub-chunk: each run of the
        lines lies within one.
    */
    constexpr int maxSubChunkLength = 256;
    constexpr int maxSubBlocksPerSubChunk = maxSubChunkLength / smoothingBlockSize;

    /** Below this many samples the dispersion runs sample by sample: the staggered
        schedule only pays for its ramp-up once a run has enough samples.
    */
    constexpr int minStaggeredSamples = 8;

    //==============================================================================
    /** The cascade in the written order: every sample through all stages. */
    void disperseSampleBySample (float* samples, int numSamples,
                                 float* stageStates, float coef) noexcept
    {
        float states[SpringEngine::numStages];
        std::copy (stageStates, stageStates + SpringEngine::numStages, states);

        for (int n = 0; n < numSamples; ++n)
        {
            float x = samples[n];

            for (int k = 0; k < SpringEngine::numStages; ++k)
                x = firstOrderAllpassStep (x, coef, states[k]);

            samples[n] = x;
        }

        std::copy (states, states + SpringEngine::numStages, stageStates);
    }

    /*  The cascade as a wavefront. Stage k at sample n needs only stage k - 1 at
        sample n and stage k at sample n - 1, so stages can run staggered in time.
        A group of 4 * bandLength stages is cut into four bands; FloatLanes v holds
        stage v of every band, lane i band i, and at step t stage v of band i handles
        sample t - v - bandLength * i. Each stage takes its input from the lanes
        below in the same lane; only the first stage of each band needs a one-lane
        shift, whose top lane leaves the group as its output. Every stage still sees
        exactly the inputs and states of the plain order, with the same operations,
        so the bits are the same. Both springs run side by side, which gives the
        processor two independent chains to overlap.
    */
    template <int bandLength>
    struct CascadeGroup
    {
        static constexpr int numStages = 4 * bandLength;

        template <bool edgeStep>
        static inline void step (int t, int numSamples, const float (&fresh)[2], FloatLanes coef,
                                 FloatLanes (&outputs)[2][bandLength], FloatLanes (&states)[2][bandLength],
                                 float* (&emitted)[2]) noexcept
        {
            for (int spring = 0; spring < 2; ++spring)
            {
                auto& y = outputs[spring];
                auto& s = states[spring];

                *emitted[spring] = y[bandLength - 1].get (3);
                const FloatLanes firstInput = y[bandLength - 1].shiftedUp (fresh[spring]);

                // From the top down, so that each stage still finds the previous step's
                // output of the stage below.
                for (int v = bandLength; --v >= 0;)
                {
                    const FloatLanes x = v > 0 ? y[v - 1] : firstInput;

                    if constexpr (edgeStep)
                    {
                        // Lanes whose sample lies outside the run keep their state.
                        const auto lag = IntLanes::of (0, bandLength, 2 * bandLength, 3 * bandLength)
                                           + IntLanes::broadcast (v);
                        const auto inRun = (lag < IntLanes::broadcast (t + 1))
                                             & (lag > IntLanes::broadcast (t - numSamples));
                        FloatLanes nextState = s[v];
                        y[v] = firstOrderAllpassStep (x, coef, nextState);
                        s[v] = select (inRun, nextState, s[v]);
                    }
                    else
                    {
                        y[v] = firstOrderAllpassStep (x, coef, s[v]);
                    }
                }
            }
        }

        static void run (float* const (&samples)[2], int numSamples, float* const (&stageStates)[2],
                         FloatLanes coef) noexcept
        {
            FloatLanes states[2][bandLength], outputs[2][bandLength];

            for (int spring = 0; spring < 2; ++spring)
            {
                const float* const st = stageStates[spring];

                for (int v = 0; v < bandLength; ++v)
                {
                    states[spring][v] = FloatLanes::of (st[v], st[bandLength + v], st[2 * bandLength + v],
                                                        st[3 * bandLength + v]);
                    outputs[spring][v] = FloatLanes::broadcast (0.0f);
                }
            }

            // The group's output for sample t - numStages appears at step t; before
            // that, what leaves the top is discarded.
            float discarded[2];
            float* emitted[2];
            float fresh[2];
            const int numSteps = numSamples + numStages - 1;
            const int steadyStart = std::min (numStages - 1, numSteps);
            int t = 0;

            auto setUp = [&] (bool hasInput)
            {
                for (int spring = 0; spring < 2; ++spring)
                {
                    fresh[spring] = hasInput ? samples[spring][t] : 0.0f;
                    emitted[spring] = t >= numStages ? samples[spring] + (t - numStages) : discarded + spring;
                }
            };

            for (; t < steadyStart; ++t)
            {
                setUp (t < numSamples);
                step<true> (t, numSamples, fresh, coef, outputs, states, emitted);
            }

            for (; t < numSamples; ++t)
            {
                setUp (true);
                step<false> (t, numSamples, fresh, coef, outputs, states, emitted);
            }

            for (; t < numSteps; ++t)
            {
                setUp (false);
                step<true> (t, numSamples, fresh, coef, outputs, states, emitted);
            }

            for (int spring = 0; spring < 2; ++spring)
            {
                samples[spring][numSamples - 1] = outputs[spring][bandLength - 1].get (3);

                for (int v = 0; v < bandLength; ++v)
                {
                    float lanes[FloatLanes::size];
                    states[spring][v].store (lanes);

                    for (int i = 0; i < FloatLanes::size; ++i)
                        stageStates[spring][i * bandLength + v] = lanes[i];
                }
            }
        }
    };

    using DispersionGroup = CascadeGroup<8>;
    static_assert (SpringEngine::numStages % DispersionGroup::numStages == 0, "groups must tile the cascade");

    /** Runs both springs' 64-stage cascades over their samples in place. Every
        schedule gives the same bits as the plain order.
    */
    void disperse (float* const (&samples)[2], int numSamples, float (&stageStates)[2][SpringEngine::numStages],
                   float coef) noexcept
    {
        if (numSamples >= minStaggeredSamples)
        {
            for (int k = 0; k < SpringEngine::numStages; k += DispersionGroup::numStages)
            {
                float* const groupStates[2] = { stageStates[0] + k, stageStates[1] + k };
                DispersionGroup::run (samples, numSamples, groupStates, FloatLanes::broadcast (coef));
            }

            return;
        }

        for (int spring = 0; spring < 2; ++spring)
            disperseSampleBySample (samples[spring], numSamples, stageStates[spring], coef);
    }

    /** One spring's loop input from its filtered line output, which also makes its output. */
    void saturateLoopInputs (float* loop, float* out, const float* inLeft, const float* inRight, int numSamples,
                             float leftWeight, float rightWeight, float gain, float outGain) noexcept
    {
        forEachGroupThenSample (0, numSamples, [&] (auto lanes, int n)
        {
            using Value = decltype (lanes);
            const auto h = loadLanes<Value> (loop + n);
            const auto in = loadLanes<Value> (inLeft + n) * broadcastLanes<Value> (leftWeight)
                              + loadLanes<Value> (inRight + n) * broadcastLanes<Value> (rightWeight);
            storeLanes (out + n, h * broadcastLanes<Value> (outGain));
            storeLanes (loop + n, softSaturate (h * broadcastLanes<Value> (gain) + in * broadcastLanes<Value> (inputGain)));
        });
    }
}

//==============================================================================
float SpringEngine::getLineTime (int spring) const noexcept
{
    return std::max (sizeCurrent * lineSeconds[spring], lineFloorSeconds);
}

float SpringEngine::getLoopGain (int spring) const noexcept
{
    // -60 dB after the decay time, counting the dispersion's delay as part of the loop.
    const float decayDivisor = std::max (decayCurrent, decayFloorSeconds);
    return std::min (std::pow (10.0f, ((getLineTime (spring) + dispersionDelay) * -3.0f) / decayDivisor),
                     maxLoopGain);
}

/** A sub-block's place in its sub-chunk, and the line delay and loop gain it holds for both springs. */
struct SpringEngine::SubBlock
{
    int start, length;
    float readDelay[2], gain[2];
};

//==============================================================================
SpringEngine::~SpringEngine() = default;

void SpringEngine::prepare (double newSampleRate)
{
    sampleRate = (float) newSampleRate;

    float t = std::tan (dispersionTanScale / sampleRate);
    float a = (t - 1.0f) / (t + 1.0f);

    if (! (std::abs (a) < 1.0f))
    {
        t = std::tan (highestDispersionAngle);
        a = (t - 1.0f) / (t + 1.0f);
    }

    dispersionCoef = a;
    dispersionDelay = ((1.0f - a) * (float) numStages) / (a + 1.0f) / sampleRate;

    const float lowpassCoef = std::exp (-lowpassOmega / sampleRate);
    const float highpassCoef = std::exp (-highpassOmega / sampleRate);

    for (int j = 0; j < 2; ++j)
    {
        lineSeconds[j] = lineMs[j] * 0.001f;
        lines[j].allocate (lineMargin + (int) (sampleRate * lineBufferSeconds[j]));
        lowpassA[j].coef = lowpassCoef;
        lowpassB[j].coef = lowpassCoef;
        highpass[j].coef = highpassCoef;
    }

    sizeCurrent = sizeTarget = 1.0f;
    decayCurrent = decayTarget = 2.0f;
    smoothCoef = computeSmoothCoef (sampleRate);

    reset();
}

void SpringEngine::reset()
{
    for (int j = 0; j < 2; ++j)
    {
        lines[j].clear();
        lowpassA[j].state = 0.0f;
        lowpassB[j].state = 0.0f;
        highpass[j].state = 0.0f;
        std::fill (std::begin (dispersionStates[j]), std::end (dispersionStates[j]), 0.0f);
    }
}

void SpringEngine::setParameters (float decaySeconds, float size)
{
    decayTarget = decaySeconds * decayFactor;
    sizeTarget = size;
}

//==============================================================================
/*  The work goes in runs: a run reads the lines for all of its samples, filters
    and saturates them, runs the cascades over the whole run and only then writes
    the lines. That equals the per-sample order as long as no read of the run
    reaches a slot the run has already written, which holds whenever the loop
    delays are longer than the run.
*/
void SpringEngine::process (const float* inLeft, const float* inRight,
                            float* outLeft, float* outRight, int numSamples)
{
    for (int subChunkStart = 0; subChunkStart < numSamples; subChunkStart += maxSubChunkLength)
    {
        SubBlock subBlocks[maxSubBlocksPerSubChunk];
        const int numSubBlocks = glideThroughSubChunk (subChunkStart, std::min (maxSubChunkLength,
                                                                                numSamples - subChunkStart), subBlocks);
        int first = 0;

        while (first < numSubBlocks)
        {
            const int runStart = subBlocks[first].start;
            int last = first;

            while (last < numSubBlocks && fitsInRun (subBlocks[last], runStart))
                ++last;

            if (last > first)
            {
                processRun (subBlocks + first, last - first, inLeft, inRight, outLeft, outRight);
                first = last;
                continue;
            }

            // A loop shorter than a sub-block (only at very low rates) or a delay beyond
            // the line (a size far outside the parameter's range): sample by sample.
            const auto& subBlock = subBlocks[first++];

            for (int n = subBlock.start; n < subBlock.start + subBlock.length; ++n)
            {
                auto single = subBlock;
                single.start = n;
                single.length = 1;
                processRun (&single, 1, inLeft, inRight, outLeft, outRight);
            }
        }
    }
}

int SpringEngine::glideThroughSubChunk (int subChunkStart, int subChunkLength, SubBlock* subBlocks) noexcept
{
    // The glide and the per-sub-block settings don't depend on the audio, so they
    // are all worked out first, one step per sub-block as always.
    int numSubBlocks = 0;

    for (int start = 0; start < subChunkLength; start += smoothingBlockSize)
    {
        sizeCurrent = glideTowards (sizeCurrent, sizeTarget, smoothCoef);
        decayCurrent = glideTowards (decayCurrent, decayTarget, smoothCoef);

        auto& subBlock = subBlocks[numSubBlocks++];
        subBlock.start = subChunkStart + start;
        subBlock.length = std::min (smoothingBlockSize, subChunkLength - start);

        for (int j = 0; j < 2; ++j)
        {
            subBlock.readDelay[j] = clampedReadDelay (getLineTime (j) * sampleRate);
            subBlock.gain[j] = getLoopGain (j);
        }
    }

    return numSubBlocks;
}

bool SpringEngine::fitsInRun (const SubBlock& subBlock, int runStart) const noexcept
{
    const int runLength = subBlock.start + subBlock.length - runStart;

    for (int j = 0; j < 2; ++j)
        if (! readsPrecedeWrites (lines[j], subBlock.readDelay[j], runLength))
            return false;

    return true;
}

void SpringEngine::processRun (const SubBlock* subBlocks, int numSubBlocks, const float* inLeft, const float* inRight,
                               float* outLeft, float* outRight) noexcept
{
    const int runStart = subBlocks[0].start;
    const int runLength = subBlocks[numSubBlocks - 1].start + subBlocks[numSubBlocks - 1].length - runStart;

    float loopInput[2][maxSubChunkLength];
    float* const loops[2] = { loopInput[0], loopInput[1] };

    for (int s = 0; s < numSubBlocks; ++s)
    {
        const auto& subBlock = subBlocks[s];
        const int first = subBlock.start - runStart;

        // The reads and the saturation are independent from sample to sample, so they
        // get loops of their own; only the filters recur.
        for (int j = 0; j < 2; ++j)
            readRun (lines[j], lines[j].writePos + first, subBlock.readDelay[j], loops[j] + first, subBlock.length);

        filterLineOutputs (loops, first, subBlock.length);

        const float* const left = inLeft + subBlock.start;
        const float* const right = inRight + subBlock.start;
        saturateLoopInputs (loops[0] + first, outLeft + subBlock.start, left, right, subBlock.length,
                            ownChannelWeight, otherChannelWeight, subBlock.gain[0], outputGain);
        saturateLoopInputs (loops[1] + first, outRight + subBlock.start, left, right, subBlock.length,
                            otherChannelWeight, ownChannelWeight, subBlock.gain[1], outputGain);
    }

    disperse (loops, runLength, dispersionStates, dispersionCoef);

    for (int j = 0; j < 2; ++j)
        writeRun (lines[j], loops[j], runLength);
}

void SpringEngine::filterLineOutputs (float* const (&loops)[2], int first, int length) noexcept
{
    // In locals, the two springs side by side: the filters are the one recursion.
    float coefA[2], coefB[2], coefHigh[2], stateA[2], stateB[2], stateHigh[2];

    for (int j = 0; j < 2; ++j)
    {
        coefA[j] = lowpassA[j].coef;
        coefB[j] = lowpassB[j].coef;
        coefHigh[j] = highpass[j].coef;
        stateA[j] = lowpassA[j].state;
        stateB[j] = lowpassB[j].state;
        stateHigh[j] = highpass[j].state;
    }

    for (int n = first; n < first + length; ++n)
    {
        for (int j = 0; j < 2; ++j)
        {
            stateA[j] = onePoleInputFirst (1.0f - coefA[j], loops[j][n], coefA[j], stateA[j]);
            stateB[j] = onePoleStateFirst (coefB[j], stateB[j], 1.0f - coefB[j], stateA[j]);
            stateHigh[j] = onePoleStateFirst (coefHigh[j], stateHigh[j], 1.0f - coefHigh[j], stateB[j]);
            loops[j][n] = stateB[j] - stateHigh[j];
        }
    }

    for (int j = 0; j < 2; ++j)
    {
        lowpassA[j].state = stateA[j];
        lowpassB[j].state = stateB[j];
        highpass[j].state = stateHigh[j];
    }
}

} // namespace corvane
