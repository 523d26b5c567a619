/*
 * Two-spring reverb computed one sample at a time, which the engine must match bit for bit.
 * prepare derives the all-pass coefficient, cascade delay, filter coefficients and line buffers,
 * then restarts the glide and calls reset. setParameters only sets glide targets, stretching decay
 * by 1.8. process works in blocks of 32 samples: the glide steps once per block and each spring's
 * delay and loop gain are fixed for that block. Then, per sample, each spring reads its line,
 * filters the read, mixes in its input through saturation and 64 all-pass stages, and writes the
 * result back. Lines have storage only after prepare.
 */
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
    The spring reverb written the plain way: one sample at a time, both springs
    in turn, every stage of the cascade in order. The engine schedules its work
    differently for speed and must give the same bits as this.
*/
class SpringReference  : public EngineBase
{
public:
    void prepare (double newSampleRate) override
    {
        sampleRate = (float) newSampleRate;

        float t = std::tan (10681.415f / sampleRate);
        // This is the first-order all-pass coefficient from a tangent; at 48 kHz it is about
        // -0.631.
        coef = (t - 1.0f) / (t + 1.0f);

        // Where 3400 Hz is at or above Nyquist the corner moves to 1.5 rad, just below it,
        // so that every stage stays stable.
        if (! (std::abs (coef) < 1.0f))
        {
            t = std::tan (1.5f);
            coef = (t - 1.0f) / (t + 1.0f);
        }

        // Each stage delays low frequencies by (1 - coef) / (1 + coef) samples, so this is the 64
        // stages' delay in seconds. It is added to the line time when the loop gain is set.
        cascadeDelay = ((1.0f - coef) * 64.0f) / (coef + 1.0f) / sampleRate;

        lineSeconds[0] = 31.0f * 0.001f;
        lineSeconds[1] = 37.0f * 0.001f;
        // These lengths cover twice the base line times (0.062 s and 0.074 s) with room to spare.
        lines[0].allocate (24 + (int) (sampleRate * 0.06355f));
        lines[1].allocate (24 + (int) (sampleRate * 0.07585f));
        lowpassCoef = std::exp (-22619.467f / sampleRate);
        highpassCoef = std::exp (-691.15039f / sampleRate);

        // The glide restarts here, and reset leaves it alone, so only prepare returns it to its
        // starting values.
        glide.restart (sampleRate);

        reset();
    }

    void reset() override
    {
        for (int j = 0; j < 2; ++j)
        {
            lines[j].clear();
            lowpassAState[j] = lowpassBState[j] = highpassState[j] = 0.0f;
            std::fill (std::begin (states[j]), std::end (states[j]), 0.0f);
        }
    }

    void setParameters (float decaySeconds, float size) override
    {
        // Decay is stretched by 1.8 here, so the gain formula uses 3.6 s for a 2 s setting.
        glide.decayTarget = decaySeconds * 1.8f;
        glide.sizeTarget = size;
    }

    void process (const float* inLeft, const float* inRight,
                  float* outLeft, float* outRight, int numSamples) override
    {
        // Each call starts a fresh block at its first sample, so the glide steps once per call
        // even when the call is shorter than 32 samples.
        for (int start = 0; start < numSamples; start += 32)
        {
            glide.step();

            float delay[2], gain[2];

            for (int j = 0; j < 2; ++j)
            {
                const float t = std::max (glide.sizeCurrent * lineSeconds[j], 0.004f);
                delay[j] = t * sampleRate;
                // The decay is floored at 0.05 s and the gain capped at 0.992. At 30 s and size
                // 0.25 the formula asks for about 0.9983, so the cap applies.
                gain[j] = std::min (std::pow (10.0f, ((t + cascadeDelay) * -3.0f) / std::max (glide.decayCurrent, 0.05f)),
                                    0.992f);
            }

            for (int n = start; n < std::min (start + 32, numSamples); ++n)
            {
                // Each spring takes 80 % of its own side's input and 20 % of the other's.
                const float in[2] = { inLeft[n] * 0.8f + inRight[n] * 0.2f,
                                      inLeft[n] * 0.2f + inRight[n] * 0.8f };
                float out[2];

                for (int j = 0; j < 2; ++j)
                {
                    // The read comes before this sample's write, with a delay of at least one
                    // sample.
                    const float v = lines[j].read (std::max (delay[j], 1.0f));
                    lowpassAState[j] = (1.0f - lowpassCoef) * v + lowpassCoef * lowpassAState[j];
                    const float y1 = lowpassAState[j];
                    lowpassBState[j] = lowpassCoef * lowpassBState[j] + (1.0f - lowpassCoef) * y1;
                    const float y2 = lowpassBState[j];
                    highpassState[j] = highpassCoef * highpassState[j] + (1.0f - highpassCoef) * y2;
                    // Subtracting a one-pole low-pass of y2 from y2 gives a one-pole high-pass. It
                    // can at most double the magnitude of y2, which is the factor of 2 in the
                    // long-run bound.
                    const float h = y2 - highpassState[j];

                    // The scaled feedback and the input boosted by 1.6 go through softSaturate
                    // together, before the cascade.
                    float x = softSaturate (h * gain[j] + in[j] * 1.6f);

                    for (int k = 0; k < 64; ++k)
                    {
                        // This is one first-order all-pass in transposed form. All 64 stages share
                        // coef and keep one state each.
                        const float y = coef * x + states[j][k];
                        states[j][k] = x - coef * y;
                        x = y;
                    }

                    lines[j].write (x);
                    // The output is the filtered line read, not the new cascade output, so an
                    // input shows only after the line time.
                    out[j] = h;
                }

                outLeft[n] = out[0] * 1.05f;
                outRight[n] = out[1] * 1.05f;
            }
        }
    }

private:
    float sampleRate = 48000.0f, coef = 0.0f, cascadeDelay = 0.0f;
    float lineSeconds[2] {}, lowpassCoef = 0.0f, highpassCoef = 0.0f;
    ReferenceGlide glide;
    DelayLine lines[2];
    float lowpassAState[2] {}, lowpassBState[2] {}, highpassState[2] {};
    float states[2][64] {};
};

} // namespace corvane::testing
