#pragma once

#include <DelayLine.h>
#include <EngineBase.h>

#include "ReferenceGlide.h"

#include <algorithm>
#include <cmath>

namespace corvane::testing
{

//==============================================================================
/**
    The plate reverb written the plain way: one sample at a time, the input
    filter and diffusers, the left half, the right half, then the fourteen taps
    after the sample's writes. The engine schedules its work differently for
    speed and must give the same bits as this.
*/
class PlateReference  : public EngineBase
{
public:
    void prepare (double newSampleRate) override
    {
        sampleRate = (float) newSampleRate;
        rateScale = sampleRate / 29761.0f;

        for (int k = 0; k < 4; ++k)
        {
            inputDiffusers[k].allocate ((int) (rateScale * inputLengths[k]) + 16);
            inputDiffusers[k].gain = k < 2 ? 0.75f : 0.625f;
        }

        for (int h = 0; h < 2; ++h)
        {
            const auto* lengths = tankLengths[h];
            modAllpass[h].allocate (76 + (int) (lengths[0] * rateScale * 2.05f));
            modAllpass[h].gain = 0.7f;
            delayA[h].allocate (16 + (int) (lengths[1] * rateScale * 2.05f));
            decayAllpass[h].allocate (20 + (int) (lengths[2] * rateScale * 2.05f));
            decayAllpass[h].gain = 0.5f;
            delayB[h].allocate (16 + (int) (lengths[3] * rateScale * 2.05f));
        }

        // Low-passes at 7500 Hz in the tank and 14000 Hz on the input: -2 pi times each.
        dampingCoef = std::exp (-47123.89f / sampleRate);
        bandwidthCoef = std::exp (-87964.59f / sampleRate);

        glide.restart (sampleRate);
        lfoPhase = 0.0f;
        lfoIncrement = 5.6548667f / sampleRate;     // 2 pi x 0.9 Hz

        reset();
    }

    void reset() override
    {
        for (auto& diffuser : inputDiffusers)
            diffuser.clear();

        for (int h = 0; h < 2; ++h)
        {
            modAllpass[h].clear();
            delayA[h].clear();
            decayAllpass[h].clear();
            delayB[h].clear();
            dampingState[h] = 0.0f;
        }

        bandwidthState = tankOutLeft = tankOutRight = 0.0f;
    }

    void setParameters (float decaySeconds, float size) override
    {
        glide.decayTarget = decaySeconds;
        glide.sizeTarget = size;
    }

    void process (const float* inLeft, const float* inRight,
                  float* outLeft, float* outRight, int numSamples) override
    {
        for (int start = 0; start < numSamples; start += 32)
        {
            glide.step();

            // Both halves share the gain worked out from the left half's length, 10645.
            decayGain = std::min (std::pow (10.0f, ((10645.0f / 29761.0f) * glide.sizeCurrent * -3.0f)
                                                       / std::max (glide.decayCurrent, 0.05f)),
                                  0.9995f);
            scale = glide.sizeCurrent * rateScale;

            for (int n = start; n < std::min (start + 32, numSamples); ++n)
                processSample (inLeft[n], inRight[n], outLeft[n], outRight[n]);
        }
    }

private:
    /** A distance in the tank at the current size, never below one sample. */
    float distance (float length) const noexcept    { return std::max (scale * length, 1.0f); }

    void processSample (float inLeft, float inRight, float& outLeft, float& outRight) noexcept
    {
        bandwidthState = (inLeft + inRight) * 0.5f * (1.0f - bandwidthCoef) + bandwidthCoef * bandwidthState;
        float x = bandwidthState;

        for (int k = 0; k < 4; ++k)
            x = inputDiffusers[k].processSample (x, std::max (rateScale * inputLengths[k], 1.0f));

        lfoPhase = lfoIncrement + lfoPhase;

        if (lfoPhase > 6.2831855f)
            lfoPhase -= 6.2831855f;

        const float modulation[2] = { std::sin (lfoPhase), std::cos (1.21f * lfoPhase) };

        // Each half is fed by the other's delay-B output of the sample before.
        const float feedback[2] = { tankOutRight, tankOutLeft };
        float tankOut[2];

        for (int h = 0; h < 2; ++h)
        {
            const auto* lengths = tankLengths[h];
            const float s = 0.5f * softSaturate (2.0f * (x + feedback[h]));

            const float y = modAllpass[h].processSample (s, std::max (modulation[h] * (rateScale * 8.0f)
                                                                         + scale * lengths[0]
                                                                         + rateScale * 10.0f,
                                                                      1.0f));

            const float v = delayA[h].read (distance (lengths[1]));
            delayA[h].write (y);

            dampingState[h] = (1.0f - dampingCoef) * v + dampingCoef * dampingState[h];

            const float y2 = decayAllpass[h].processSample (dampingState[h] * decayGain, distance (lengths[2]));

            tankOut[h] = delayB[h].read (distance (lengths[3]));
            delayB[h].write (y2);
        }

        tankOutLeft = tankOut[0];
        tankOutRight = tankOut[1];

        outLeft = outputSum (1, { 266.0f, 2974.0f, 1913.0f, 1996.0f, 1990.0f, 187.0f, 1066.0f }) * 1.13f;
        outRight = outputSum (0, { 353.0f, 3627.0f, 1228.0f, 2673.0f, 2111.0f, 335.0f, 121.0f }) * 1.13f;
    }

    /** One output: four taps of the far half, then three of the other, in this order,
        counting back from the positions this sample's writes have advanced.
    */
    float outputSum (int far, const float (&lengths)[7]) const noexcept
    {
        const int near = 1 - far;
        const float tap[7] = { delayA[far].read (distance (lengths[0])),
                               delayA[far].read (distance (lengths[1])),
                               decayAllpass[far].read (distance (lengths[2])),
                               delayB[far].read (distance (lengths[3])),
                               delayA[near].read (distance (lengths[4])),
                               decayAllpass[near].read (distance (lengths[5])),
                               delayB[near].read (distance (lengths[6])) };

        return (((((tap[0] + tap[1]) - tap[2]) + tap[3]) - tap[4]) - tap[5]) - tap[6];
    }

    static constexpr float inputLengths[4] = { 142.0f, 107.0f, 379.0f, 277.0f };

    // Modulated all-pass, delay A, decay all-pass, delay B, per half.
    static constexpr float tankLengths[2][4] = { { 672.0f, 4453.0f, 1800.0f, 3720.0f },
                                                 { 908.0f, 4217.0f, 2656.0f, 3163.0f } };

    float sampleRate = 48000.0f, rateScale = 1.6f, dampingCoef = 0.0f, bandwidthCoef = 0.0f;
    float lfoPhase = 0.0f, lfoIncrement = 0.0f, decayGain = 0.0f, scale = 1.0f;
    ReferenceGlide glide;
    Allpass inputDiffusers[4], modAllpass[2], decayAllpass[2];
    DelayLine delayA[2], delayB[2];
    float dampingState[2] {}, bandwidthState = 0.0f, tankOutLeft = 0.0f, tankOutRight = 0.0f;
};

} // namespace corvane::testing
