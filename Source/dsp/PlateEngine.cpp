#include "PlateEngine.h"
#include "DelayLineRuns.h"

#include <algorithm>
#include <cmath>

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

    /** True when every value lies in [lowest, highest]; a NaN fails. */
    bool allWithin (const float* values, int numSamples, float lowest, float highest) noexcept
    {
        int n = 0;

       #if CORVANE_SSE2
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

    /** A tank half's input, 0.5 * softSaturate (2 * (x + feedback)), over a run. */
    void saturateRun (const float* x, const float* feedback, float* out, int numSamples) noexcept
    {
        int n = 0;

       #if CORVANE_SSE2
        const __m128 two = _mm_set1_ps (2.0f), half = _mm_set1_ps (0.5f);

        for (; n + 4 <= numSamples; n += 4)
        {
            const __m128 u = _mm_mul_ps (two, _mm_add_ps (_mm_loadu_ps (x + n), _mm_loadu_ps (feedback + n)));
            _mm_storeu_ps (out + n, _mm_mul_ps (half, softSaturate (u)));
        }
       #endif

        for (; n < numSamples; ++n)
            out[n] = 0.5f * softSaturate (2.0f * (x[n] + feedback[n]));
    }

    /** One output channel from its seven taps, summed in their order, then scaled. */
    void sumTapsRun (const float (*taps)[smoothingBlockSize], float gain, float* out, int numSamples) noexcept
    {
        int n = 0;

       #if CORVANE_SSE2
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
        processAllpassRun (inputDiffusers[k], atLeastOneSample (rateScale * inputDiffuserLengths[k]), x, length);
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
        if (! allWithin (block.modDistances[h], length, shortestRunDelay (length), longestRunDelay (modAllpass[h])))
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
        readRunAtDelays (modAllpass[h], modAllpass[h].writePos, block.modDistances[h], modDelayed[h], length);
        readRun (delayA[h], delayA[h].writePos, block.delayADistance[h], delayAOut[h], length);
        readRun (decayAllpass[h], decayAllpass[h].writePos, block.decayAllpassDistance[h], decayDelayed[h], length);
        readRun (delayB[h], delayB[h].writePos, block.delayBDistance[h], delayBOut[h], length);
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

        float* const written = getWriteRunTarget (modAllpass[h], allpassScratch, length);
        float* const delayed = getWriteRunTarget (delayA[h], delayScratch, length);
        allpassRun (saturated, modDelayed[h], modAllpass[h].gain, written, delayed, length);
        writeRun (modAllpass[h], written, length);
        writeRun (delayA[h], delayed, length);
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

        float* const written = getWriteRunTarget (decayAllpass[h], allpassScratch, length);
        float* const delayed = getWriteRunTarget (delayB[h], delayScratch, length);
        allpassRun (decayInput[h], decayDelayed[h], decayAllpass[h].gain, written, delayed, length);
        writeRun (decayAllpass[h], written, length);
        writeRun (delayB[h], delayed, length);
    }

    tankOutLeft = delayBOut[0][length - 1];
    tankOutRight = delayBOut[1][length - 1];

    float taps[numTaps][smoothingBlockSize];

    for (int t = 0; t < numTaps; ++t)
        readRun (*block.tapLines[t], tapFirstWritePos[t], block.tapDistances[t], taps[t], length);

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
