#include "PlateEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined (__SSE2__) || defined (_M_X64)
 #define CORVANE_PLATE_SIMD 1
 #include <emmintrin.h>
#else
 #define CORVANE_PLATE_SIMD 0
#endif

namespace corvane
{

namespace
{
    constexpr float twoPi = 6.2831855f;

    constexpr float inputDiffuserLengths[4] = { 142.0f, 107.0f, 379.0f, 277.0f };
    constexpr float inputDiffuserGains[4]   = { 0.75f, 0.75f, 0.625f, 0.625f };

    // Modulated all-pass, delay A, decay all-pass, delay B, per half.
    constexpr float referenceTankLengths[2][4] = { { 672.0f, 4453.0f, 1800.0f, 3720.0f },
                                                   { 908.0f, 4217.0f, 2656.0f, 3163.0f } };

    // Buffer margins beyond the size headroom; the modulated all-pass's also holds its swing.
    constexpr int tankMargins[4] = { 76, 16, 20, 16 };

    constexpr float sizeHeadroom = 2.05f;

    // The left half's total length: both halves share the decay gain computed from it.
    constexpr float leftLoopLength = 10645.0f;

    constexpr float modulationDepth = 8.0f;
    constexpr float modulationOffset = 10.0f;

    // Output taps, in summation order: left from element 0, right from element 7.
    // Left:  + delayA[1], + delayA[1], - decayAllpass[1], + delayB[1], - delayA[0], - decayAllpass[0], - delayB[0]
    // Right: + delayA[0], + delayA[0], - decayAllpass[0], + delayB[0], - delayA[1], - decayAllpass[1], - delayB[1]
    constexpr float tapLengths[14] = { 266.0f, 2974.0f, 1913.0f, 1996.0f, 1990.0f, 187.0f, 1066.0f,
                                       353.0f, 3627.0f, 1228.0f, 2673.0f, 2111.0f, 335.0f, 121.0f };
    constexpr int numTaps = 14;

    inline float atLeastOneSample (float distance) noexcept
    {
        return std::max (distance, 1.0f);
    }

    //==============================================================================
    /*  Within a sub-block the tank's lines are read far behind their write positions,
        so a whole run of samples can be read before any of them is written, and the
        taps after all of them are written. The helpers below do exactly the per-sample
        operations of DelayLine and Allpass, four samples to a vector.
    */

    /** DelayLine::read at an explicit write position. */
    inline float readAt (const DelayLine& line, int writePos, float delaySamples) noexcept
    {
        const float d = delaySamples > 1.0f ? delaySamples : 1.0f;
        const float pos = (float) writePos - d;
        const int truncated = (int) pos;
        const int i = (float) truncated > pos ? truncated - 1 : truncated;
        const float frac = pos - (float) i;
        const float a = line.buffer[(std::size_t) (i & line.mask)];
        const float b = line.buffer[(std::size_t) ((i + 1) & line.mask)];
        return (b - a) * frac + a;
    }

    /** The reads of a run at one delay, when they are plain neighbours: with no wrap of
        the write position inside the run and every float (writePos) - delay in one
        binade below 2^23, that subtraction rounds the delay the same way for every
        whole writePos, so each read has the first one's fraction, one sample further on.
        Returns false, having written nothing, when that does not hold.
    */
    bool readNeighbourRun (const DelayLine& line, int firstWritePos, float delay,
                           float* out, int numSamples) noexcept
    {
        const int mask = line.mask;
        const int first = firstWritePos & mask;

        if (first + numSamples - 1 > mask)
            return false;

        const float d = delay > 1.0f ? delay : 1.0f;
        const float firstPos = (float) first - d;
        const float lastPos = (float) (first + numSamples - 1) - d;

        auto signAndExponent = [] (float x)
        {
            uint32_t bits;
            std::memcpy (&bits, &x, sizeof (bits));
            return bits >> 23;
        };

        const auto binade = signAndExponent (firstPos);

        if (binade != signAndExponent (lastPos) || (binade & 0xffu) >= 127u + 23u)
            return false;

        const int truncated = (int) firstPos;
        const int i = (float) truncated > firstPos ? truncated - 1 : truncated;
        const float frac = firstPos - (float) i;
        const int start = i & mask;

        if (start + numSamples > mask)
            return false;

        const float* const a = line.buffer.data() + start;
        int n = 0;

       #if CORVANE_PLATE_SIMD
        const __m128 fracs = _mm_set1_ps (frac);

        for (; n + 4 <= numSamples; n += 4)
        {
            const __m128 lower = _mm_loadu_ps (a + n);
            const __m128 upper = _mm_loadu_ps (a + n + 1);
            _mm_storeu_ps (out + n, _mm_add_ps (_mm_mul_ps (_mm_sub_ps (upper, lower), fracs), lower));
        }
       #endif

        for (; n < numSamples; ++n)
            out[n] = (a[n + 1] - a[n]) * frac + a[n];

        return true;
    }

    /** The reads of numSamples consecutive samples, the first one taken at
        firstWritePos (before wrapping); delays holds one delay per sample, or a single
        delay for all of them.
    */
    template <bool oneDelayPerSample>
    void readRun (const DelayLine& line, int firstWritePos, const float* delays,
                  float* out, int numSamples) noexcept
    {
        if (! oneDelayPerSample && readNeighbourRun (line, firstWritePos, delays[0], out, numSamples))
            return;

        int n = 0;

       #if CORVANE_PLATE_SIMD
        const float* const buffer = line.buffer.data();
        const __m128i masks = _mm_set1_epi32 (line.mask);
        const __m128i laneSteps = _mm_setr_epi32 (0, 1, 2, 3);
        const __m128 oneSample = _mm_set1_ps (1.0f);
        const __m128 sharedDelay = _mm_set1_ps (delays[0]);

        for (; n + 4 <= numSamples; n += 4)
        {
            const __m128i writePos = _mm_and_si128 (_mm_add_epi32 (_mm_set1_epi32 (firstWritePos + n), laneSteps), masks);
            const __m128 requested = oneDelayPerSample ? _mm_loadu_ps (delays + n) : sharedDelay;

            // max (d, 1) gives 1 for anything not above it, NaN included, as the scalar read does.
            const __m128 pos = _mm_sub_ps (_mm_cvtepi32_ps (writePos), _mm_max_ps (requested, oneSample));
            const __m128i truncated = _mm_cvttps_epi32 (pos);
            const __m128i below = _mm_castps_si128 (_mm_cmpgt_ps (_mm_cvtepi32_ps (truncated), pos));
            const __m128i i = _mm_add_epi32 (truncated, below);
            const __m128 frac = _mm_sub_ps (pos, _mm_cvtepi32_ps (i));
            const __m128i firstIndex = _mm_and_si128 (i, masks);

            alignas (16) int index[4];
            _mm_store_si128 ((__m128i*) index, firstIndex);

            __m128 a, b;

            if (_mm_movemask_ps (_mm_castsi128_ps (_mm_cmpeq_epi32 (firstIndex, masks))) == 0)
            {
                // No pair straddles the end of the buffer: each one is two neighbours.
                auto pairAt = [buffer] (int k) { return _mm_castsi128_ps (_mm_loadl_epi64 ((const __m128i*) (buffer + k))); };
                const __m128 pairs01 = _mm_unpacklo_ps (pairAt (index[0]), pairAt (index[1]));
                const __m128 pairs23 = _mm_unpacklo_ps (pairAt (index[2]), pairAt (index[3]));
                a = _mm_movelh_ps (pairs01, pairs23);
                b = _mm_movehl_ps (pairs23, pairs01);
            }
            else
            {
                alignas (16) int nextIndex[4];
                _mm_store_si128 ((__m128i*) nextIndex, _mm_and_si128 (_mm_add_epi32 (i, _mm_set1_epi32 (1)), masks));
                a = _mm_setr_ps (buffer[index[0]], buffer[index[1]], buffer[index[2]], buffer[index[3]]);
                b = _mm_setr_ps (buffer[nextIndex[0]], buffer[nextIndex[1]], buffer[nextIndex[2]], buffer[nextIndex[3]]);
            }

            _mm_storeu_ps (out + n, _mm_add_ps (_mm_mul_ps (_mm_sub_ps (b, a), frac), a));
        }
       #endif

        for (; n < numSamples; ++n)
            out[n] = readAt (line, (firstWritePos + n) & line.mask, oneDelayPerSample ? delays[n] : delays[0]);
    }

    /** Where a run of numSamples writes to the line can be made: straight into its
        buffer when the run does not wrap, else into the scratch. finishWriteRun then
        completes the writes.
    */
    float* writeRunTarget (DelayLine& line, float* scratch, int numSamples) noexcept
    {
        return line.writePos + numSamples <= line.mask + 1 ? line.buffer.data() + line.writePos : scratch;
    }

    /** DelayLine::write of numSamples values in turn; never more than the line holds. */
    void finishWriteRun (DelayLine& line, const float* values, int numSamples) noexcept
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

    /** True when a read at this delay, made at any sample of an n-sample run, can see
        no sample that the run itself writes before it: the whole run may then be read
        first. A NaN delay fails.
    */
    inline bool readsPrecedeWrites (const DelayLine& line, float delay, int numSamples) noexcept
    {
        return delay >= (float) (numSamples + 1) && delay <= (float) (line.getLength() - 2);
    }

    /** True when every value lies in [lowest, highest]; a NaN fails. */
    bool allWithin (const float* values, int numSamples, float lowest, float highest) noexcept
    {
        int n = 0;

       #if CORVANE_PLATE_SIMD
        const __m128 lows = _mm_set1_ps (lowest), highs = _mm_set1_ps (highest);
        __m128 inside = _mm_castsi128_ps (_mm_set1_epi32 (-1));

        for (; n + 4 <= numSamples; n += 4)
        {
            const __m128 v = _mm_loadu_ps (values + n);
            inside = _mm_and_ps (inside, _mm_and_ps (_mm_cmpge_ps (v, lows), _mm_cmple_ps (v, highs)));
        }

        if (_mm_movemask_ps (inside) != 0xf)
            return false;
       #endif

        for (; n < numSamples; ++n)
            if (! (values[n] >= lowest && values[n] <= highest))
                return false;

        return true;
    }

    /** True when a tap taken after a sample's write still finds the same two samples
        once the rest of an n-sample run has been written: the taps may then wait.
    */
    inline bool tapOutlivesRun (const DelayLine& line, float delay, int numSamples) noexcept
    {
        return delay >= 2.0f && delay <= (float) (line.getLength() - numSamples - 2);
    }

    /** The buffer each output tap reads, in the order of tapLengths. */
    const DelayLine& findTapLine (const PlateEngine& engine, int tap) noexcept
    {
        enum Section { delayASection, decayAllpassSection, delayBSection };
        struct Source { int half; Section section; };

        static constexpr Source sources[numTaps] =
        {
            { 1, delayASection }, { 1, delayASection }, { 1, decayAllpassSection }, { 1, delayBSection },
            { 0, delayASection }, { 0, decayAllpassSection }, { 0, delayBSection },
            { 0, delayASection }, { 0, delayASection }, { 0, decayAllpassSection }, { 0, delayBSection },
            { 1, delayASection }, { 1, decayAllpassSection }, { 1, delayBSection }
        };

        const auto& source = sources[tap];

        switch (source.section)
        {
            case delayASection:         return engine.delayA[source.half];
            case decayAllpassSection:   return engine.decayAllpass[source.half];
            case delayBSection:
            default:                    return engine.delayB[source.half];
        }
    }

    /** Allpass::processSample over a run whose reads were taken beforehand: written
        gets the values for the line, out the section's outputs (out may be in).
    */
    void allpassRun (const float* in, const float* delayed, float gain,
                     float* written, float* out, int numSamples) noexcept
    {
        int n = 0;

       #if CORVANE_PLATE_SIMD
        const __m128 gains = _mm_set1_ps (gain);

        for (; n + 4 <= numSamples; n += 4)
        {
            const __m128 d = _mm_loadu_ps (delayed + n);
            const __m128 v = _mm_sub_ps (_mm_loadu_ps (in + n), _mm_mul_ps (d, gains));
            _mm_storeu_ps (written + n, v);
            _mm_storeu_ps (out + n, _mm_add_ps (_mm_mul_ps (v, gains), d));
        }
       #endif

        for (; n < numSamples; ++n)
        {
            const float v = in[n] - delayed[n] * gain;
            written[n] = v;
            out[n] = v * gain + delayed[n];
        }
    }

    /** A tank half's input, 0.5 * softSaturate (2 * (x + feedback)), over a run. */
    void saturateRun (const float* x, const float* feedback, float* out, int numSamples) noexcept
    {
        int n = 0;

       #if CORVANE_PLATE_SIMD
        const __m128 two = _mm_set1_ps (2.0f), half = _mm_set1_ps (0.5f);
        const __m128 upper = _mm_set1_ps (3.0f), lower = _mm_set1_ps (-3.0f);
        const __m128 nine = _mm_set1_ps (9.0f), twentySeven = _mm_set1_ps (27.0f);

        for (; n + 4 <= numSamples; n += 4)
        {
            __m128 u = _mm_mul_ps (two, _mm_add_ps (_mm_loadu_ps (x + n), _mm_loadu_ps (feedback + n)));

            // min (3, u) and max (-3, u) hand a NaN through untouched, as the scalar clamp does.
            u = _mm_max_ps (lower, _mm_min_ps (upper, u));
            const __m128 square = _mm_mul_ps (u, u);
            const __m128 saturated = _mm_div_ps (_mm_mul_ps (_mm_add_ps (square, twentySeven), u),
                                                 _mm_add_ps (_mm_mul_ps (square, nine), twentySeven));
            _mm_storeu_ps (out + n, _mm_mul_ps (half, saturated));
        }
       #endif

        for (; n < numSamples; ++n)
            out[n] = 0.5f * softSaturate (2.0f * (x[n] + feedback[n]));
    }

    /** One output channel from its seven taps, summed in their order, then scaled. */
    void sumTapsRun (const float (*taps)[smoothingBlockSize], float gain, float* out, int numSamples) noexcept
    {
        int n = 0;

       #if CORVANE_PLATE_SIMD
        const __m128 gains = _mm_set1_ps (gain);

        for (; n + 4 <= numSamples; n += 4)
        {
            __m128 sum = _mm_add_ps (_mm_loadu_ps (taps[0] + n), _mm_loadu_ps (taps[1] + n));
            sum = _mm_sub_ps (sum, _mm_loadu_ps (taps[2] + n));
            sum = _mm_add_ps (sum, _mm_loadu_ps (taps[3] + n));
            sum = _mm_sub_ps (sum, _mm_loadu_ps (taps[4] + n));
            sum = _mm_sub_ps (sum, _mm_loadu_ps (taps[5] + n));
            sum = _mm_sub_ps (sum, _mm_loadu_ps (taps[6] + n));
            _mm_storeu_ps (out + n, _mm_mul_ps (sum, gains));
        }
       #endif

        for (; n < numSamples; ++n)
        {
            const float sum = (((((taps[0][n] + taps[1][n]) - taps[2][n]) + taps[3][n]) - taps[4][n]) - taps[5][n]) - taps[6][n];
            out[n] = sum * gain;
        }
    }
}

//==============================================================================
/** What one sub-block of up to 32 samples hands from stage to stage. */
struct PlateEngine::SubBlock
{
    int length;
    float modCentre[2], delayADistance[2], decayAllpassDistance[2], delayBDistance[2];
    float tapDistances[numTaps];
    const DelayLine* tapLines[numTaps];

    float input[smoothingBlockSize];                // the diffused mono input
    float modDistances[2][smoothingBlockSize];      // the modulated all-passes' delays
};

PlateEngine::~PlateEngine() = default;

void PlateEngine::prepare (double newSampleRate)
{
    sampleRate = (float) newSampleRate;
    rateScale = sampleRate / referenceRate;

    for (int k = 0; k < 4; ++k)
    {
        inputDiffusers[k].allocate ((int) (rateScale * inputDiffuserLengths[k]) + 16);
        inputDiffusers[k].gain = inputDiffuserGains[k];
    }

    auto tankNeed = [this] (int half, int section)
    {
        return tankMargins[section] + (int) (tankLengths[half][section] * rateScale * sizeHeadroom);
    };

    for (int h = 0; h < 2; ++h)
    {
        for (int section = 0; section < 4; ++section)
            tankLengths[h][section] = referenceTankLengths[h][section];

        modAllpass[h].allocate (tankNeed (h, 0));
        modAllpass[h].gain = 0.7f;
        delayA[h].allocate (tankNeed (h, 1));
        decayAllpass[h].allocate (tankNeed (h, 2));
        decayAllpass[h].gain = 0.5f;
        delayB[h].allocate (tankNeed (h, 3));
        damping[h].coef = std::exp (-47123.89f / sampleRate);
    }

    bandwidth.coef = std::exp (-87964.59f / sampleRate);

    sizeCurrent = sizeTarget = 1.0f;
    decayCurrent = decayTarget = 2.0f;
    smoothCoef = computeSmoothCoef (sampleRate);
    lfoPhase = 0.0f;
    lfoIncrement = 5.6548667f / sampleRate;

    decayGain = std::min (std::pow (10.0f, -3.0f * (leftLoopLength / referenceRate) * 0.5f), 0.9995f);

    reset();
}

void PlateEngine::reset()
{
    for (auto& diffuser : inputDiffusers)
        diffuser.clear();

    for (int h = 0; h < 2; ++h)
    {
        modAllpass[h].clear();
        delayA[h].clear();
        decayAllpass[h].clear();
        delayB[h].clear();
        damping[h].state = 0.0f;
    }

    bandwidth.state = 0.0f;
    tankOutLeft = 0.0f;
    tankOutRight = 0.0f;
}

void PlateEngine::setParameters (float decaySeconds, float size)
{
    decayTarget = decaySeconds;
    sizeTarget = size;
}

void PlateEngine::process (const float* inLeft, const float* inRight,
                           float* outLeft, float* outRight, int numSamples)
{
    SubBlock block;

    for (int t = 0; t < numTaps; ++t)
        block.tapLines[t] = &findTapLine (*this, t);

    for (int start = 0; start < numSamples; start += smoothingBlockSize)
    {
        block.length = std::min (smoothingBlockSize, numSamples - start);

        sizeCurrent = glideTowards (sizeCurrent, sizeTarget, smoothCoef);
        decayCurrent = glideTowards (decayCurrent, decayTarget, smoothCoef);

        const float exponent = ((leftLoopLength / referenceRate) * sizeCurrent * -3.0f)
                                 / std::max (decayCurrent, 0.05f);
        decayGain = std::min (std::pow (10.0f, exponent), 0.9995f);

        const float scale = sizeCurrent * rateScale;

        for (int h = 0; h < 2; ++h)
        {
            block.modCentre[h] = scale * tankLengths[h][0];
            block.delayADistance[h] = atLeastOneSample (scale * tankLengths[h][1]);
            block.decayAllpassDistance[h] = atLeastOneSample (scale * tankLengths[h][2]);
            block.delayBDistance[h] = atLeastOneSample (scale * tankLengths[h][3]);
        }

        for (int t = 0; t < numTaps; ++t)
            block.tapDistances[t] = atLeastOneSample (scale * tapLengths[t]);

        // Neither the input path nor the modulation depends on the tank: both run
        // ahead over the whole sub-block.
        filterAndDiffuseInput (inLeft + start, inRight + start, block);
        advanceModulation (block);

        if (tankCanRunAsBlock (block))
            runTankAsBlock (block, outLeft + start, outRight + start);
        else
            runTankSampleBySample (block, outLeft + start, outRight + start);
    }
}

void PlateEngine::filterAndDiffuseInput (const float* inLeft, const float* inRight, SubBlock& block) noexcept
{
    const int length = block.length;
    float* const x = block.input;

    const float bandwidthCoef = bandwidth.coef;
    const float bandwidthGain = 1.0f - bandwidthCoef;
    float state = bandwidth.state;

    for (int n = 0; n < length; ++n)
    {
        state = (inLeft[n] + inRight[n]) * 0.5f * bandwidthGain + bandwidthCoef * state;
        x[n] = state;
    }

    bandwidth.state = state;

    // No diffuser feeds back into an earlier one, so each takes the whole run in turn.
    for (int k = 0; k < 4; ++k)
    {
        auto& diffuser = inputDiffusers[k];
        const float delay = atLeastOneSample (rateScale * inputDiffuserLengths[k]);

        if (readsPrecedeWrites (diffuser, delay, length))
        {
            float delayed[smoothingBlockSize], scratch[smoothingBlockSize];
            readRun<false> (diffuser, diffuser.writePos, &delay, delayed, length);

            float* const written = writeRunTarget (diffuser, scratch, length);
            allpassRun (x, delayed, diffuser.gain, written, x, length);
            finishWriteRun (diffuser, written, length);
        }
        else
        {
            for (int n = 0; n < length; ++n)
                x[n] = diffuser.processSample (x[n], delay);
        }
    }
}

void PlateEngine::advanceModulation (SubBlock& block) noexcept
{
    const float modulationSwing = rateScale * modulationDepth;
    const float modulationCentreOffset = rateScale * modulationOffset;

    for (int n = 0; n < block.length; ++n)
    {
        lfoPhase = lfoIncrement + lfoPhase;

        if (lfoPhase > twoPi)
            lfoPhase -= twoPi;

        const float modulation[2] = { getLeftModulation(), getRightModulation() };

        for (int h = 0; h < 2; ++h)
            block.modDistances[h][n] = atLeastOneSample (modulation[h] * modulationSwing + block.modCentre[h]
                                                           + modulationCentreOffset);
    }
}

bool PlateEngine::tankCanRunAsBlock (const SubBlock& block) const noexcept
{
    const int length = block.length;

    for (int h = 0; h < 2; ++h)
    {
        // The bounds of readsPrecedeWrites, for every modulated delay of the run.
        if (! allWithin (block.modDistances[h], length, (float) (length + 1), (float) (modAllpass[h].getLength() - 2)))
            return false;

        if (! (readsPrecedeWrites (delayA[h], block.delayADistance[h], length)
                 && readsPrecedeWrites (decayAllpass[h], block.decayAllpassDistance[h], length)
                 && readsPrecedeWrites (delayB[h], block.delayBDistance[h], length)))
            return false;
    }

    for (int t = 0; t < numTaps; ++t)
        if (! tapOutlivesRun (*block.tapLines[t], block.tapDistances[t], length))
            return false;

    return true;
}

void PlateEngine::runTankAsBlock (SubBlock& block, float* outLeft, float* outRight) noexcept
{
    const int length = block.length;

    int tapFirstWritePos[numTaps];

    for (int t = 0; t < numTaps; ++t)
        tapFirstWritePos[t] = block.tapLines[t]->writePos + 1;

    float modDelayed[2][smoothingBlockSize], delayAOut[2][smoothingBlockSize];
    float decayDelayed[2][smoothingBlockSize], delayBOut[2][smoothingBlockSize];

    for (int h = 0; h < 2; ++h)
    {
        readRun<true> (modAllpass[h], modAllpass[h].writePos, block.modDistances[h], modDelayed[h], length);
        readRun<false> (delayA[h], delayA[h].writePos, &block.delayADistance[h], delayAOut[h], length);
        readRun<false> (decayAllpass[h], decayAllpass[h].writePos, &block.decayAllpassDistance[h], decayDelayed[h], length);
        readRun<false> (delayB[h], delayB[h].writePos, &block.delayBDistance[h], delayBOut[h], length);
    }

    // Each half is fed by the other half's delay-B output of the sample before.
    float feedback[2][smoothingBlockSize];
    feedback[0][0] = tankOutRight;
    feedback[1][0] = tankOutLeft;
    std::copy (delayBOut[1], delayBOut[1] + length - 1, feedback[0] + 1);
    std::copy (delayBOut[0], delayBOut[0] + length - 1, feedback[1] + 1);

    float saturated[smoothingBlockSize], allpassScratch[smoothingBlockSize], delayScratch[smoothingBlockSize];

    for (int h = 0; h < 2; ++h)
    {
        saturateRun (block.input, feedback[h], saturated, length);

        float* const written = writeRunTarget (modAllpass[h], allpassScratch, length);
        float* const delayed = writeRunTarget (delayA[h], delayScratch, length);
        allpassRun (saturated, modDelayed[h], modAllpass[h].gain, written, delayed, length);
        finishWriteRun (modAllpass[h], written, length);
        finishWriteRun (delayA[h], delayed, length);
    }

    // The damping low-passes are the one recursion left; the halves run side by side.
    float decayInput[2][smoothingBlockSize];
    const float dampingCoef[2] = { damping[0].coef, damping[1].coef };
    const float dampingGain[2] = { 1.0f - dampingCoef[0], 1.0f - dampingCoef[1] };
    float dampingState[2] = { damping[0].state, damping[1].state };

    for (int n = 0; n < length; ++n)
    {
        for (int h = 0; h < 2; ++h)
        {
            dampingState[h] = dampingGain[h] * delayAOut[h][n] + dampingCoef[h] * dampingState[h];
            decayInput[h][n] = dampingState[h] * decayGain;
        }
    }

    for (int h = 0; h < 2; ++h)
    {
        damping[h].state = dampingState[h];

        float* const written = writeRunTarget (decayAllpass[h], allpassScratch, length);
        float* const delayed = writeRunTarget (delayB[h], delayScratch, length);
        allpassRun (decayInput[h], decayDelayed[h], decayAllpass[h].gain, written, delayed, length);
        finishWriteRun (decayAllpass[h], written, length);
        finishWriteRun (delayB[h], delayed, length);
    }

    tankOutLeft = delayBOut[0][length - 1];
    tankOutRight = delayBOut[1][length - 1];

    float taps[numTaps][smoothingBlockSize];

    for (int t = 0; t < numTaps; ++t)
        readRun<false> (*block.tapLines[t], tapFirstWritePos[t], &block.tapDistances[t], taps[t], length);

    sumTapsRun (taps, outputGain, outLeft, length);
    sumTapsRun (taps + numTaps / 2, outputGain, outRight, length);
}

void PlateEngine::runTankSampleBySample (const SubBlock& block, float* outLeft, float* outRight) noexcept
{
    const float dampingCoef[2] = { damping[0].coef, damping[1].coef };
    const float dampingGain[2] = { 1.0f - dampingCoef[0], 1.0f - dampingCoef[1] };

    for (int n = 0; n < block.length; ++n)
    {
        const float x = block.input[n];
        const float feedback[2] = { tankOutRight, tankOutLeft };
        float tankOut[2];

        for (int h = 0; h < 2; ++h)
        {
            const float u = 2.0f * (x + feedback[h]);
            const float s = 0.5f * softSaturate (u);

            const float y = modAllpass[h].processSample (s, block.modDistances[h][n]);

            const float v = delayA[h].read (block.delayADistance[h]);
            delayA[h].write (y);

            damping[h].state = dampingGain[h] * v + dampingCoef[h] * damping[h].state;
            const float m = damping[h].state;

            const float y2 = decayAllpass[h].processSample (m * decayGain, block.decayAllpassDistance[h]);

            tankOut[h] = delayB[h].read (block.delayBDistance[h]);
            delayB[h].write (y2);
        }

        tankOutLeft = tankOut[0];
        tankOutRight = tankOut[1];

        // Taps count back from the positions this sample's writes have just advanced.
        float sums[2] = {};

        for (int side = 0; side < 2; ++side)
        {
            float tap[numTaps / 2];

            for (int k = 0; k < numTaps / 2; ++k)
            {
                const int t = side * (numTaps / 2) + k;
                tap[k] = block.tapLines[t]->read (block.tapDistances[t]);
            }

            sums[side] = (((((tap[0] + tap[1]) - tap[2]) + tap[3]) - tap[4]) - tap[5]) - tap[6];
        }

        outLeft[n] = sums[0] * outputGain;
        outRight[n] = sums[1] * outputGain;
    }
}

} // namespace corvane
