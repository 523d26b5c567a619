#include "SpringEngine.h"

#include <algorithm>
#include <cmath>

#if defined (__SSE2__) || defined (_M_X64) || (defined (_M_IX86_FP) && _M_IX86_FP >= 2)
 #define CORVANE_SPRING_SIMD 1
 #include <emmintrin.h>
#else
 #define CORVANE_SPRING_SIMD 0
#endif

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

    /** Samples taken through read, filters, dispersion and write in one pass. */
    constexpr int maxChunkSize = 256;
    constexpr int maxSubBlocksPerChunk = maxChunkSize / smoothingBlockSize;

    /** Below this many samples the dispersion runs sample by sample: the staggered
        schedule only pays for its ramp-up once a pass has enough samples.
    */
    constexpr int minStaggeredSamples = 8;

    /** The clamp DelayLine::read applies, so that the schedule can reason about the
        distance actually read.
    */
    inline float clampedReadDelay (float delaySamples) noexcept
    {
        return delaySamples > 1.0f ? delaySamples : 1.0f;
    }

    /** DelayLine::read, at a write position given explicitly: a pass reads all of its
        samples before it writes any of them.
    */
    inline float readLine (const float* buffer, int mask, int writePos, float delay) noexcept
    {
        const float pos = (float) writePos - delay;
        const int truncated = (int) pos;
        const int i = (float) truncated > pos ? truncated - 1 : truncated;
        const float frac = pos - (float) i;
        const float a = buffer[i & mask];
        const float b = buffer[(i + 1) & mask];
        return (b - a) * frac + a;
    }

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
            {
                const float y = coef * x + states[k];
                states[k] = x - coef * y;
                x = y;
            }

            samples[n] = x;
        }

        std::copy (states, states + SpringEngine::numStages, stageStates);
    }

   #if CORVANE_SPRING_SIMD
    /*  The cascade as a wavefront. Stage k at sample n needs only stage k - 1 at
        sample n and stage k at sample n - 1, so stages can run staggered in time.
        A group of 4 * bandLength stages is cut into four bands; vector v holds stage
        v of every band, lane i band i, and at step t stage v of band i handles
        sample t - v - bandLength * i. Each stage takes its input from the vector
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
        static inline void step (int t, int numSamples, const float (&fresh)[2], __m128 coef,
                                 __m128 (&outputs)[2][bandLength], __m128 (&states)[2][bandLength],
                                 float* (&emitted)[2]) noexcept
        {
            for (int spring = 0; spring < 2; ++spring)
            {
                auto& y = outputs[spring];
                auto& s = states[spring];

                const __m128 rotated = _mm_shuffle_ps (y[bandLength - 1], y[bandLength - 1], _MM_SHUFFLE (2, 1, 0, 3));
                *emitted[spring] = _mm_cvtss_f32 (rotated);
                const __m128 firstInput = _mm_move_ss (rotated, _mm_set_ss (fresh[spring]));

                // From the top down, so that each stage still finds the previous step's
                // output of the stage below.
                for (int v = bandLength; --v >= 0;)
                {
                    const __m128 x = v > 0 ? y[v - 1] : firstInput;
                    const __m128 out = _mm_add_ps (_mm_mul_ps (coef, x), s[v]);
                    const __m128 nextState = _mm_sub_ps (x, _mm_mul_ps (coef, out));

                    if constexpr (edgeStep)
                    {
                        // Lanes whose sample lies outside the pass keep their state.
                        const __m128i lag = _mm_add_epi32 (_mm_set_epi32 (3 * bandLength, 2 * bandLength, bandLength, 0),
                                                           _mm_set1_epi32 (v));
                        const __m128 inPass = _mm_castsi128_ps (_mm_and_si128 (_mm_cmplt_epi32 (lag, _mm_set1_epi32 (t + 1)),
                                                                               _mm_cmpgt_epi32 (lag, _mm_set1_epi32 (t - numSamples))));
                        s[v] = _mm_or_ps (_mm_and_ps (inPass, nextState), _mm_andnot_ps (inPass, s[v]));
                    }
                    else
                    {
                        s[v] = nextState;
                    }

                    y[v] = out;
                }
            }
        }

        static void run (float* const (&samples)[2], int numSamples, float* const (&stageStates)[2], __m128 coef) noexcept
        {
            __m128 states[2][bandLength], outputs[2][bandLength];

            for (int spring = 0; spring < 2; ++spring)
            {
                const float* const st = stageStates[spring];

                for (int v = 0; v < bandLength; ++v)
                {
                    states[spring][v] = _mm_set_ps (st[3 * bandLength + v], st[2 * bandLength + v], st[bandLength + v], st[v]);
                    outputs[spring][v] = _mm_setzero_ps();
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
                const __m128 top = outputs[spring][bandLength - 1];
                samples[spring][numSamples - 1] = _mm_cvtss_f32 (_mm_shuffle_ps (top, top, _MM_SHUFFLE (3, 3, 3, 3)));

                for (int v = 0; v < bandLength; ++v)
                {
                    alignas (16) float lanes[4];
                    _mm_store_ps (lanes, states[spring][v]);

                    for (int i = 0; i < 4; ++i)
                        stageStates[spring][i * bandLength + v] = lanes[i];
                }
            }
        }
    };

    using DispersionGroup = CascadeGroup<8>;
    static_assert (SpringEngine::numStages % DispersionGroup::numStages == 0, "groups must tile the cascade");
   #endif

    /** Runs both springs' 64-stage cascades over their samples in place. Every
        schedule gives the same bits as the plain order.
    */
    void disperse (float* const (&samples)[2], int numSamples, float (&stageStates)[2][SpringEngine::numStages],
                   float coef) noexcept
    {
       #if CORVANE_SPRING_SIMD
        if (numSamples >= minStaggeredSamples)
        {
            const __m128 coefs = _mm_set1_ps (coef);

            for (int k = 0; k < SpringEngine::numStages; k += DispersionGroup::numStages)
            {
                float* const groupStates[2] = { stageStates[0] + k, stageStates[1] + k };
                DispersionGroup::run (samples, numSamples, groupStates, coefs);
            }

            return;
        }
       #endif

        for (int spring = 0; spring < 2; ++spring)
            disperseSampleBySample (samples[spring], numSamples, stageStates[spring], coef);
    }

    /** The loop input of one spring from its filtered line output, and its output. */
    void saturateLoopInputs (float* loop, float* out, const float* inLeft, const float* inRight, int numSamples,
                             float leftWeight, float rightWeight, float gain, float outGain) noexcept
    {
        int n = 0;

       #if CORVANE_SPRING_SIMD
        const __m128 leftWeights = _mm_set1_ps (leftWeight), rightWeights = _mm_set1_ps (rightWeight);
        const __m128 gains = _mm_set1_ps (gain), inputGains = _mm_set1_ps (inputGain), outGains = _mm_set1_ps (outGain);
        const __m128 upper = _mm_set1_ps (3.0f), lower = _mm_set1_ps (-3.0f);
        const __m128 nine = _mm_set1_ps (9.0f), twentySeven = _mm_set1_ps (27.0f);

        for (; n + 4 <= numSamples; n += 4)
        {
            const __m128 h = _mm_loadu_ps (loop + n);
            const __m128 in = _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (inLeft + n), leftWeights),
                                          _mm_mul_ps (_mm_loadu_ps (inRight + n), rightWeights));
            _mm_storeu_ps (out + n, _mm_mul_ps (h, outGains));

            // softSaturate, four at a time: min (3, x) and max (-3, x) hand a NaN
            // through untouched, as the scalar clamp does.
            __m128 x = _mm_add_ps (_mm_mul_ps (h, gains), _mm_mul_ps (in, inputGains));
            x = _mm_max_ps (lower, _mm_min_ps (upper, x));
            const __m128 square = _mm_mul_ps (x, x);
            _mm_storeu_ps (loop + n, _mm_div_ps (_mm_mul_ps (_mm_add_ps (square, twentySeven), x),
                                                 _mm_add_ps (_mm_mul_ps (square, nine), twentySeven)));
        }
       #endif

        for (; n < numSamples; ++n)
        {
            const float h = loop[n];
            const float in = inLeft[n] * leftWeight + inRight[n] * rightWeight;
            out[n] = h * outGain;
            loop[n] = softSaturate (h * gain + in * inputGain);
        }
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

/** A run of samples over which both springs keep one line delay and one loop gain. */
struct SpringEngine::Segment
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
/*  The work goes in passes: a pass reads the lines for all of its samples, filters
    and saturates them, runs the cascades over the whole pass and only then writes
    the lines. That equals the per-sample order as long as no read of the pass
    reaches a slot the pass has already written, which holds whenever the loop
    delays are longer than the pass.
*/
void SpringEngine::process (const float* inLeft, const float* inRight,
                            float* outLeft, float* outRight, int numSamples)
{
    for (int chunkStart = 0; chunkStart < numSamples; chunkStart += maxChunkSize)
    {
        const int chunkLength = std::min (maxChunkSize, numSamples - chunkStart);

        // The glide and the per-sub-block settings don't depend on the audio, so they
        // are all worked out first, one step per sub-block as always.
        Segment subBlocks[maxSubBlocksPerChunk];
        int numSubBlocks = 0;

        for (int start = 0; start < chunkLength; start += smoothingBlockSize)
        {
            sizeCurrent = glideTowards (sizeCurrent, sizeTarget, smoothCoef);
            decayCurrent = glideTowards (decayCurrent, decayTarget, smoothCoef);

            auto& block = subBlocks[numSubBlocks++];
            block.start = chunkStart + start;
            block.length = std::min (smoothingBlockSize, chunkLength - start);

            for (int j = 0; j < 2; ++j)
            {
                block.readDelay[j] = clampedReadDelay (getLineTime (j) * sampleRate);
                block.gain[j] = getLoopGain (j);
            }
        }

        int first = 0;

        while (first < numSubBlocks)
        {
            const int passStart = subBlocks[first].start;
            int last = first;

            while (last < numSubBlocks && fitsInPass (subBlocks[last], passStart))
                ++last;

            if (last > first)
            {
                runPass (subBlocks + first, last - first, inLeft, inRight, outLeft, outRight);
                first = last;
                continue;
            }

            // A loop shorter than a sub-block (only at very low rates) or a delay beyond
            // the line (a size far outside the parameter's range): sample by sample.
            const auto& block = subBlocks[first++];

            for (int n = block.start; n < block.start + block.length; ++n)
            {
                auto single = block;
                single.start = n;
                single.length = 1;
                runPass (&single, 1, inLeft, inRight, outLeft, outRight);
            }
        }
    }
}

/*  A read at delay d touches the slots about d behind its own sample; it must stay
    clear of the slots the pass has written before that sample (so d must exceed
    the pass's length, with a sample to spare for the interpolation and one for
    rounding) and must not wrap round the whole line.
*/
bool SpringEngine::fitsInPass (const Segment& block, int passStart) const noexcept
{
    const int passLength = block.start + block.length - passStart;

    for (int j = 0; j < 2; ++j)
        if (block.readDelay[j] < (float) (passLength + 2)
             || block.readDelay[j] > (float) lines[j].getLength() - 2.0f)
            return false;

    return true;
}

void SpringEngine::runPass (const Segment* segments, int numSegments, const float* inLeft, const float* inRight,
                            float* outLeft, float* outRight) noexcept
{
    const int passStart = segments[0].start;
    const int passLength = segments[numSegments - 1].start + segments[numSegments - 1].length - passStart;

    float loopInput[2][maxChunkSize];
    float* const loops[2] = { loopInput[0], loopInput[1] };
    float* const outs[2] = { outLeft + passStart, outRight + passStart };
    const float* const left = inLeft + passStart;
    const float* const right = inRight + passStart;

    float lowpassAState[2], lowpassBState[2], highpassState[2];
    float lowpassACoef[2], lowpassBCoef[2], highpassCoef[2];

    for (int j = 0; j < 2; ++j)
    {
        lowpassAState[j] = lowpassA[j].state;
        lowpassBState[j] = lowpassB[j].state;
        highpassState[j] = highpass[j].state;
        lowpassACoef[j] = lowpassA[j].coef;
        lowpassBCoef[j] = lowpassB[j].coef;
        highpassCoef[j] = highpass[j].coef;
    }

    for (int s = 0; s < numSegments; ++s)
    {
        const auto& segment = segments[s];
        const int first = segment.start - passStart;
        const int end = first + segment.length;

        // The reads and the saturation are independent from sample to sample, so they
        // get loops of their own; only the filters recur, the two springs side by side.
        for (int j = 0; j < 2; ++j)
        {
            const float* const buffer = lines[j].buffer.data();
            const int mask = lines[j].mask;
            const int writeStart = lines[j].writePos;
            const float delay = segment.readDelay[j];

            for (int offset = first; offset < end; ++offset)
                loops[j][offset] = readLine (buffer, mask, (writeStart + offset) & mask, delay);
        }

        for (int offset = first; offset < end; ++offset)
        {
            for (int j = 0; j < 2; ++j)
            {
                const float v = loops[j][offset];
                lowpassAState[j] = (1.0f - lowpassACoef[j]) * v + lowpassACoef[j] * lowpassAState[j];
                const float y1 = lowpassAState[j];
                lowpassBState[j] = lowpassBCoef[j] * lowpassBState[j] + (1.0f - lowpassBCoef[j]) * y1;
                const float y2 = lowpassBState[j];
                highpassState[j] = highpassCoef[j] * highpassState[j] + (1.0f - highpassCoef[j]) * y2;
                loops[j][offset] = y2 - highpassState[j];
            }
        }

        saturateLoopInputs (loops[0] + first, outs[0] + first, left + first, right + first, segment.length,
                            ownChannelWeight, otherChannelWeight, segment.gain[0], outputGain);
        saturateLoopInputs (loops[1] + first, outs[1] + first, left + first, right + first, segment.length,
                            otherChannelWeight, ownChannelWeight, segment.gain[1], outputGain);
    }

    for (int j = 0; j < 2; ++j)
    {
        lowpassA[j].state = lowpassAState[j];
        lowpassB[j].state = lowpassBState[j];
        highpass[j].state = highpassState[j];
    }

    disperse (loops, passLength, dispersionStates, dispersionCoef);

    for (int j = 0; j < 2; ++j)
    {
        float* const buffer = lines[j].buffer.data();
        const int mask = lines[j].mask;
        const int writeStart = lines[j].writePos;

        for (int offset = 0; offset < passLength; ++offset)
            buffer[(writeStart + offset) & mask] = loops[j][offset];

        lines[j].writePos = (writeStart + passLength) & mask;
    }
}

} // namespace corvane
