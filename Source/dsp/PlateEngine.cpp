#include "PlateEngine.h"
#include "DelayLineRuns.h"

#include <algorithm>
#include <cmath>

namespace corvane
{

namespace
{
    constexpr float twoPi = 6.2831855f;

    // The low-passes' poles and the LFO's rate in radians per second: each the float
    // product of twoPi and its frequency, written out.
    constexpr float dampingPole = -47123.89f;           // -2 pi x 7500 Hz, in the tank
    constexpr float bandwidthPole = -87964.59f;         // -2 pi x 14000 Hz, on the input
    constexpr float lfoRadiansPerSecond = 5.6548667f;   // 2 pi x 0.9 Hz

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
        // The groups' comparisons gather in one mask, tested once at the end.
        auto groupsInside = IntLanes::broadcast (-1);
        bool samplesInside = true;

        forEachGroupThenSample (0, numSamples, [&] (auto lanes, int n)
        {
            using Value = decltype (lanes);
            const auto v = loadLanes<Value> (values + n);
            const auto inside = (v >= broadcastLanes<Value> (lowest)) & (v <= broadcastLanes<Value> (highest));

            if constexpr (lanesOf<Value> == 1)
                samplesInside = samplesInside & inside;
            else
                groupsInside = groupsInside & inside;
        });

        return samplesInside && allTrue (groupsInside);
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

    /** A tank half's input from the diffused input and the other half's output. */
    template <typename Value>
    inline Value tankInput (Value x, Value feedback) noexcept
    {
        return broadcastLanes<Value> (0.5f) * softSaturate (broadcastLanes<Value> (2.0f) * (x + feedback));
    }

    /** One output channel from its seven taps, summed in their order, then scaled. */
    template <typename Value>
    inline Value sumTaps (const Value (&tap)[numTaps / 2], float gain) noexcept
    {
        return ((((((tap[0] + tap[1]) - tap[2]) + tap[3]) - tap[4]) - tap[5]) - tap[6]) * broadcastLanes<Value> (gain);
    }

    /** An all-pass section over a run of any length whose reads were taken beforehand,
        feeding the line after it. The writes go in pieces of at most one sub-block, the
        size of the scratch arrays; with every read already taken, the pieces give the
        bits of one sweep.
    */
    void allpassIntoLine (Allpass& allpass, DelayLine& line, const float* in, const float* delayed, int length) noexcept
    {
        for (int start = 0; start < length; start += smoothingBlockSize)
        {
            const int pieceLength = std::min (smoothingBlockSize, length - start);
            float allpassScratch[smoothingBlockSize], lineScratch[smoothingBlockSize];
            float* const written = getWriteRunTarget (allpass, allpassScratch, pieceLength);
            float* const lineInput = getWriteRunTarget (line, lineScratch, pieceLength);
            allpassRun (in + start, delayed + start, allpass.gain, written, lineInput, pieceLength);
            writeRun (allpass, written, pieceLength);
            writeRun (line, lineInput, pieceLength);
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
        damping[h].coef = std::exp (dampingPole / sampleRate);
    }

    bandwidth.coef = std::exp (bandwidthPole / sampleRate);

    sizeCurrent = sizeTarget = 1.0f;
    decayCurrent = decayTarget = 2.0f;
    smoothCoef = computeSmoothCoef (sampleRate);
    lfoPhase = 0.0f;
    lfoIncrement = lfoRadiansPerSecond / sampleRate;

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
    SubBlock subBlock;

    for (int t = 0; t < numTaps; ++t)
        subBlock.tapLines[t] = &findTapLine (*this, t);

    for (int start = 0; start < numSamples; start += smoothingBlockSize)
    {
        subBlock.length = std::min (smoothingBlockSize, numSamples - start);

        sizeCurrent = glideTowards (sizeCurrent, sizeTarget, smoothCoef);
        decayCurrent = glideTowards (decayCurrent, decayTarget, smoothCoef);

        const float exponent = ((leftLoopLength / referenceRate) * sizeCurrent * -3.0f)
                                 / std::max (decayCurrent, 0.05f);
        decayGain = std::min (std::pow (10.0f, exponent), 0.9995f);

        const float scale = sizeCurrent * rateScale;

        for (int h = 0; h < 2; ++h)
        {
            subBlock.modCentre[h] = scale * tankLengths[h][0];
            subBlock.delayADistance[h] = atLeastOneSample (scale * tankLengths[h][1]);
            subBlock.decayAllpassDistance[h] = atLeastOneSample (scale * tankLengths[h][2]);
            subBlock.delayBDistance[h] = atLeastOneSample (scale * tankLengths[h][3]);
        }

        for (int t = 0; t < numTaps; ++t)
            subBlock.tapDistances[t] = atLeastOneSample (scale * tapLengths[t]);

        // Neither the input path nor the modulation depends on the tank: both run
        // ahead over the whole sub-subBlock.
        filterAndDiffuseInput (inLeft + start, inRight + start, subBlock);
        advanceModulation (subBlock);

        if (tankFitsOneRun (subBlock))
            processTankRun (subBlock, outLeft + start, outRight + start);
        else
            processTankSampleBySample (subBlock, outLeft + start, outRight + start);
    }
}

void PlateEngine::filterAndDiffuseInput (const float* inLeft, const float* inRight, SubBlock& subBlock) noexcept
{
    const int length = subBlock.length;
    float* const x = subBlock.input;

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

void PlateEngine::advanceModulation (SubBlock& subBlock) noexcept
{
    const float modulationSwing = rateScale * modulationDepth;
    const float modulationCentreOffset = rateScale * modulationOffset;

    for (int n = 0; n < subBlock.length; ++n)
    {
        lfoPhase = lfoIncrement + lfoPhase;

        if (lfoPhase > twoPi)
            lfoPhase -= twoPi;

        const float modulation[2] = { getLeftModulation(), getRightModulation() };

        for (int h = 0; h < 2; ++h)
            subBlock.modDistances[h][n] = atLeastOneSample (modulation[h] * modulationSwing + subBlock.modCentre[h]
                                                           + modulationCentreOffset);
    }
}

bool PlateEngine::tankFitsOneRun (const SubBlock& subBlock) const noexcept
{
    const int length = subBlock.length;

    for (int h = 0; h < 2; ++h)
    {
        // The bounds of readsPrecedeWrites, for every modulated delay of the run.
        if (! allWithin (subBlock.modDistances[h], length, shortestRunDelay (length), longestRunDelay (modAllpass[h])))
            return false;

        if (! (readsPrecedeWrites (delayA[h], subBlock.delayADistance[h], length)
                 && readsPrecedeWrites (decayAllpass[h], subBlock.decayAllpassDistance[h], length)
                 && readsPrecedeWrites (delayB[h], subBlock.delayBDistance[h], length)))
            return false;
    }

    for (int t = 0; t < numTaps; ++t)
        if (! tapOutlivesRun (*subBlock.tapLines[t], subBlock.tapDistances[t], length))
            return false;

    return true;
}

void PlateEngine::processTankRun (const SubBlock& subBlock, float* outLeft, float* outRight) noexcept
{
    const int length = subBlock.length;

    // The taps are read once the run's writes are done, from where each sample's own
    // writes would have left the line.
    int tapFirstWritePos[numTaps];

    for (int t = 0; t < numTaps; ++t)
        tapFirstWritePos[t] = subBlock.tapLines[t]->writePos + 1;

    float modDelayed[2][smoothingBlockSize], delayAOut[2][smoothingBlockSize];
    float decayDelayed[2][smoothingBlockSize], delayBOut[2][smoothingBlockSize];

    for (int h = 0; h < 2; ++h)
    {
        readRunAtDelays (modAllpass[h], modAllpass[h].writePos, subBlock.modDistances[h], modDelayed[h], length);
        readRun (delayA[h], delayA[h].writePos, subBlock.delayADistance[h], delayAOut[h], length);
        readRun (decayAllpass[h], decayAllpass[h].writePos, subBlock.decayAllpassDistance[h], decayDelayed[h], length);
        readRun (delayB[h], delayB[h].writePos, subBlock.delayBDistance[h], delayBOut[h], length);
    }

    // Each half is fed by the other half's delay-B output of the sample before. Both are
    // laid out first: their loads then come long after the stores that made them.
    float feedback[2][smoothingBlockSize];
    feedback[0][0] = tankOutRight;
    feedback[1][0] = tankOutLeft;
    std::copy (delayBOut[1], delayBOut[1] + length - 1, feedback[0] + 1);
    std::copy (delayBOut[0], delayBOut[0] + length - 1, feedback[1] + 1);

    for (int h = 0; h < 2; ++h)
    {
        float saturated[smoothingBlockSize];

        forEachGroupThenSample (0, length, [&] (auto lanes, int n)
        {
            using Value = decltype (lanes);
            storeLanes (saturated + n, tankInput (loadLanes<Value> (subBlock.input + n), loadLanes<Value> (feedback[h] + n)));
        });

        allpassIntoLine (modAllpass[h], delayA[h], saturated, modDelayed[h], length);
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
            dampingState[h] = onePoleInputFirst (dampingGain[h], delayAOut[h][n], dampingCoef[h], dampingState[h]);
            decayInput[h][n] = dampingState[h] * decayGain;
        }
    }

    for (int h = 0; h < 2; ++h)
    {
        damping[h].state = dampingState[h];
        allpassIntoLine (decayAllpass[h], delayB[h], decayInput[h], decayDelayed[h], length);
    }

    tankOutLeft = delayBOut[0][length - 1];
    tankOutRight = delayBOut[1][length - 1];

    readOutputTaps (subBlock, tapFirstWritePos, outLeft, outRight);
}

void PlateEngine::readOutputTaps (const SubBlock& subBlock, const int* tapFirstWritePos,
                                  float* outLeft, float* outRight) const noexcept
{
    const int length = subBlock.length;
    float taps[numTaps][smoothingBlockSize];

    for (int t = 0; t < numTaps; ++t)
        readRun (*subBlock.tapLines[t], tapFirstWritePos[t], subBlock.tapDistances[t], taps[t], length);

    float* const outs[2] = { outLeft, outRight };
    const float gain = outputGain;      // a local: the outputs' stores cannot touch it

    for (int side = 0; side < 2; ++side)
    {
        forEachGroupThenSample (0, length, [&] (auto lanes, int n)
        {
            using Value = decltype (lanes);
            Value tap[numTaps / 2];

            for (int k = 0; k < numTaps / 2; ++k)
                tap[k] = loadLanes<Value> (taps[side * (numTaps / 2) + k] + n);

            storeLanes (outs[side] + n, sumTaps (tap, gain));
        });
    }
}

void PlateEngine::processTankSampleBySample (const SubBlock& subBlock, float* outLeft, float* outRight) noexcept
{
    const float dampingCoef[2] = { damping[0].coef, damping[1].coef };
    const float dampingGain[2] = { 1.0f - dampingCoef[0], 1.0f - dampingCoef[1] };

    for (int n = 0; n < subBlock.length; ++n)
    {
        const float feedback[2] = { tankOutRight, tankOutLeft };
        float tankOut[2];

        for (int h = 0; h < 2; ++h)
        {
            const float y = modAllpass[h].processSample (tankInput (subBlock.input[n], feedback[h]),
                                                         subBlock.modDistances[h][n]);

            const float v = delayA[h].read (subBlock.delayADistance[h]);
            delayA[h].write (y);

            damping[h].state = onePoleInputFirst (dampingGain[h], v, dampingCoef[h], damping[h].state);

            const float y2 = decayAllpass[h].processSample (damping[h].state * decayGain,
                                                            subBlock.decayAllpassDistance[h]);

            tankOut[h] = delayB[h].read (subBlock.delayBDistance[h]);
            delayB[h].write (y2);
        }

        tankOutLeft = tankOut[0];
        tankOutRight = tankOut[1];

        // Taps count back from the positions this sample's writes have just advanced.
        float* const outs[2] = { outLeft, outRight };

        for (int side = 0; side < 2; ++side)
        {
            float tap[numTaps / 2];

            for (int k = 0; k < numTaps / 2; ++k)
            {
                const int t = side * (numTaps / 2) + k;
                tap[k] = subBlock.tapLines[t]->read (subBlock.tapDistances[t]);
            }

            outs[side][n] = sumTaps (tap, outputGain);
        }
    }
}

} // namespace corvane
