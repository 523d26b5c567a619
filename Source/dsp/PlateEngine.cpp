#include "PlateEngine.h"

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
}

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
    const float bandwidthCoef = bandwidth.coef;
    const float bandwidthGain = 1.0f - bandwidthCoef;
    const float dampingCoef[2] = { damping[0].coef, damping[1].coef };
    const float dampingGain[2] = { 1.0f - dampingCoef[0], 1.0f - dampingCoef[1] };
    const float modulationSwing = rateScale * modulationDepth;
    const float modulationCentreOffset = rateScale * modulationOffset;

    float diffuserDistances[4];

    for (int k = 0; k < 4; ++k)
        diffuserDistances[k] = atLeastOneSample (rateScale * inputDiffuserLengths[k]);

    for (int start = 0; start < numSamples; start += smoothingBlockSize)
    {
        const int end = std::min (start + smoothingBlockSize, numSamples);

        sizeCurrent = glideTowards (sizeCurrent, sizeTarget, smoothCoef);
        decayCurrent = glideTowards (decayCurrent, decayTarget, smoothCoef);

        const float exponent = ((leftLoopLength / referenceRate) * sizeCurrent * -3.0f)
                                 / std::max (decayCurrent, 0.05f);
        decayGain = std::min (std::pow (10.0f, exponent), 0.9995f);

        const float scale = sizeCurrent * rateScale;

        float modCentre[2], delayADistance[2], decayAllpassDistance[2], delayBDistance[2];

        for (int h = 0; h < 2; ++h)
        {
            modCentre[h] = scale * tankLengths[h][0];
            delayADistance[h] = atLeastOneSample (scale * tankLengths[h][1]);
            decayAllpassDistance[h] = atLeastOneSample (scale * tankLengths[h][2]);
            delayBDistance[h] = atLeastOneSample (scale * tankLengths[h][3]);
        }

        float tapDistances[numTaps];

        for (int t = 0; t < numTaps; ++t)
            tapDistances[t] = atLeastOneSample (scale * tapLengths[t]);

        for (int n = start; n < end; ++n)
        {
            float x = (inLeft[n] + inRight[n]) * 0.5f * bandwidthGain + bandwidthCoef * bandwidth.state;
            bandwidth.state = x;

            for (int k = 0; k < 4; ++k)
                x = inputDiffusers[k].processSample (x, diffuserDistances[k]);

            lfoPhase = lfoIncrement + lfoPhase;

            if (lfoPhase > twoPi)
            {
                lfoPhase -= twoPi;
            }

            const float modulation[2] = { getLeftModulation(), getRightModulation() };
            const float feedback[2] = { tankOutRight, tankOutLeft };
            float tankOut[2];

            for (int h = 0; h < 2; ++h)
            {
                const float u = 2.0f * (x + feedback[h]);
                const float s = 0.5f * softSaturate (u);

                const float modDistance = modulation[h] * modulationSwing + modCentre[h] + modulationCentreOffset;
                const float y = modAllpass[h].processSample (s, atLeastOneSample (modDistance));

                const float v = delayA[h].read (delayADistance[h]);
                delayA[h].write (y);

                damping[h].state = dampingGain[h] * v + dampingCoef[h] * damping[h].state;
                const float m = damping[h].state;

                const float y2 = decayAllpass[h].processSample (m * decayGain, decayAllpassDistance[h]);

                tankOut[h] = delayB[h].read (delayBDistance[h]);
                delayB[h].write (y2);
            }

            tankOutLeft = tankOut[0];
            tankOutRight = tankOut[1];

            // Taps count back from the positions this sample's writes have just advanced.
            const float left = ((((((delayA[1].read (tapDistances[0])
                                      + delayA[1].read (tapDistances[1]))
                                      - decayAllpass[1].read (tapDistances[2]))
                                      + delayB[1].read (tapDistances[3]))
                                      - delayA[0].read (tapDistances[4]))
                                      - decayAllpass[0].read (tapDistances[5]))
                                      - delayB[0].read (tapDistances[6]));

            const float right = ((((((delayA[0].read (tapDistances[7])
                                       + delayA[0].read (tapDistances[8]))
                                       - decayAllpass[0].read (tapDistances[9]))
                                       + delayB[0].read (tapDistances[10]))
                                       - delayA[1].read (tapDistances[11]))
                                       - decayAllpass[1].read (tapDistances[12]))
                                       - delayB[1].read (tapDistances[13]));

            outLeft[n] = left * outputGain;
            outRight[n] = right * outputGain;
        }
    }
}

} // namespace corvane
