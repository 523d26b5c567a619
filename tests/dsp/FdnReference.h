/*
 * A sample-by-sample model of the ROOM and HALL feedback-delay reverbs, which the engine must
 * match bit for bit. prepare sizes every delay line and diffuser from the chosen tuning and the
 * sample rate, then calls reset, so it must run before process. setParameters only sets glide
 * targets. process steps the glide once per 32-sample block, recomputes the eight feedback gains
 * from it, then runs processSample on each sample of that block. Each sample passes through
 * early-reflection taps, two four-stage all-pass chains, and eight modulated, damped lines mixed
 * by a Hadamard matrix.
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
    The ROOM and HALL reverbs written the plain way: one sample at a time, the
    early reflections, the diffusers, the eight lines, the mix and the outputs
    in turn, each formula as it reads. The engine schedules its work differently
    for speed and must give the same bits as this.
*/
class FdnReference  : public EngineBase
{
public:
    /** 0 is ROOM, any other value HALL. */
    explicit FdnReference (int variant)
        : tuning (variant == 0 ? roomTuning : hallTuning)
    {
    }

    void prepare (double newSampleRate) override
    {
        sampleRate = (float) newSampleRate;
        const float p = sampleRate * 0.001f;

        for (int i = 0; i < 8; ++i)
        {
            lines[i].allocate ((int) (p * tuning.modDepthMs) + (int) (tuning.delayMs[i] * 2.05f * p) + 24);
            lfoPhase[i] = (float) i * 0.7f;
            lfoIncrement[i] = ((float) i * 0.047f + 0.13f) * twoPi / sampleRate;
        }

        // This is the one-pole coefficient exp(-2π·fc/fs). For ROOM at 48 kHz it is exp(-0.851),
        // about 0.427.
        dampingCoef = std::exp (tuning.dampingHz * -twoPi / sampleRate);

        for (auto& chain : diffusers)
        {
            for (int k = 0; k < 4; ++k)
            {
                // The room is 1.2 times the nominal delay plus 20 samples, enough for the right
                // chain, which reads at 1.13 times that delay.
                chain[k].allocate (20 + (int) (p * tuning.diffuserMs[k] * 1.2f));
                chain[k].gain = 0.62f;
            }
        }

        for (auto& line : erLines)
            line.allocate (8 + (int) (p * 225.5f));

        glide.restart (sampleRate);

        // reset leaves the LFO phases and the glide alone, so only prepare sets those.
        reset();
    }

    void reset() override
    {
        for (int i = 0; i < 8; ++i)
        {
            lines[i].clear();
            dampingState[i] = 0.0f;
        }

        for (auto& chain : diffusers)
            for (auto& allpass : chain)
                allpass.clear();

        for (auto& line : erLines)
            line.clear();
    }

    void setParameters (float decaySeconds, float size) override
    {
        glide.sizeTarget = size;
        // These are only targets. The current values move toward them in glide.step during
        // process, and the decay target is 1.2 times the requested time.
        glide.decayTarget = decaySeconds * 1.2f;
    }

    void process (const float* inLeft, const float* inRight,
                  float* outLeft, float* outRight, int numSamples) override
    {
        // Gains are held for each block of 32 samples; the final block may be shorter.
        for (int start = 0; start < numSamples; start += 32)
        {
            glide.step();

            for (int i = 0; i < 8; ++i)
            {
                const float t = tuning.delayMs[i] * 0.001f * glide.sizeCurrent;
                feedbackGains[i] = std::min (std::pow (10.0f, t * -3.0f / std::max (glide.decayCurrent, 0.05f)), 0.9995f);
            }

            for (int n = start; n < std::min (start + 32, numSamples); ++n)
                processSample (inLeft[n], inRight[n], outLeft[n], outRight[n]);
        }
    }

private:
    void processSample (float xL, float xR, float& outLeft, float& outRight) noexcept
    {
        const float p = sampleRate * 0.001f;

        // Early reflections: every tap is read before the line takes this sample.
        float erL = 0.0f, erR = 0.0f;

        for (int k = 0; k < 6; ++k)
        {
            // Tap times scale with size and are read before the write, so a tap's delay counts
            // from the previous input sample.
            erL += erLines[0].read ((p * tuning.erTapsLeftMs[k]) * glide.sizeCurrent) * tuning.erTapGains[k];
            erR += erLines[1].read ((p * tuning.erTapsRightMs[k]) * glide.sizeCurrent) * tuning.erTapGains[k];
        }

        erLines[0].write (xL);
        erLines[1].write (xR);

        float yL = xL, yR = xR;

        for (int k = 0; k < 4; ++k)
        {
            yL = diffusers[0][k].processSample (yL, p * tuning.diffuserMs[k]);
            yR = diffusers[1][k].processSample (yR, (p * tuning.diffuserMs[k]) * 1.13f);
        }

        // Every line is read before any is written.
        float t[8], f[8];

        for (int i = 0; i < 8; ++i)
        {
            // A single subtraction wraps the phase because the increment per sample is tiny next
            // to 2π.
            lfoPhase[i] = lfoIncrement[i] + lfoPhase[i];

            if (lfoPhase[i] > twoPi)
                lfoPhase[i] -= twoPi;

            const float d = std::sin (lfoPhase[i]) * (p * tuning.modDepthMs) + (p * tuning.delayMs[i]) * glide.sizeCurrent;
            t[i] = lines[i].read (d);
            // A one-pole lowpass on each line's output sets the damping; the feedback gain is
            // applied after it.
            dampingState[i] = dampingCoef * dampingState[i] + (1.0f - dampingCoef) * t[i];
            f[i] = dampingState[i] * feedbackGains[i];
        }

        // The Hadamard mix as butterflies.
        for (int h = 1; h < 8; h *= 2)
        {
            // Three butterfly stages (h = 1, 2, 4) give the unnormalised 8×8 Hadamard; the
            // 0.35355338 below is 1/√8.
            for (int j0 = 0; j0 < 8; j0 += 2 * h)
            {
                for (int j = j0; j < j0 + h; ++j)
                {
                    const float a = f[j], b = f[j + h];
                    f[j] = a + b;
                    f[j + h] = a - b;
                }
            }
        }

        for (int i = 0; i < 8; ++i)
        {
            const float injected = (i & 1) == 0 ? yL : yR;
            const float sign = (i & 2) != 0 ? -1.0f : 1.0f;
            const float u = f[i] * 0.35355338f + (sign * 0.35f) * injected;
            // The saturator is fed twice the sum and its result halved before the write.
            lines[i].write (0.5f * softSaturate (u + u));
        }

        // The outputs use the undamped reads t, each with its own fixed sign pattern, so the two
        // channels sum the lines differently.
        const float lateL = t[0] + t[1] - t[2] - t[3] + t[4] + t[5] - t[6] - t[7];
        const float lateR = t[0] - t[1] + t[2] - t[3] - t[4] + t[5] - t[6] + t[7];

        outLeft = (lateL * 0.35f + erL * tuning.erLevel) * tuning.outputGain;
        outRight = (lateR * 0.35f + erR * tuning.erLevel) * tuning.outputGain;
    }

    struct Tuning
    {
        float delayMs[8];
        float dampingHz, modDepthMs, outputGain, erLevel;
        float erTapsLeftMs[6], erTapsRightMs[6], erTapGains[6];
        float diffuserMs[4];
    };

    static constexpr Tuning roomTuning { { 5.3f, 7.1f, 9.3f, 11.7f, 14.3f, 17.1f, 20.3f, 23.9f },
                                         6500.0f, 0.03f, 1.3f, 0.7f,
                                         { 4.1f, 7.7f, 11.3f, 16.9f, 22.7f, 29.3f },
                                         { 5.3f, 9.1f, 13.7f, 18.3f, 25.1f, 31.7f },
                                         { 0.5f, 0.42f, 0.35f, 0.28f, 0.22f, 0.17f },
                                         { 2.3f, 3.1f, 5.9f, 7.7f } };

    static constexpr Tuning hallTuning { { 23.1f, 29.3f, 37.7f, 43.9f, 53.3f, 61.1f, 71.9f, 83.3f },
                                         4200.0f, 0.22f, 2.2f, 0.4f,
                                         { 13.0f, 27.0f, 41.0f, 58.0f, 79.0f, 97.0f },
                                         { 17.0f, 31.0f, 47.0f, 64.0f, 83.0f, 103.0f },
                                         { 0.4f, 0.34f, 0.29f, 0.24f, 0.2f, 0.16f },
                                         { 4.7f, 3.6f, 12.7f, 9.3f } };

    static constexpr float twoPi = 6.2831855f;

    Tuning tuning;
    float sampleRate = 48000.0f, dampingCoef = 0.0f;
    float lfoPhase[8] {}, lfoIncrement[8] {}, feedbackGains[8] {};
    ReferenceGlide glide;
    DelayLine lines[8];
    float dampingState[8] {};
    Allpass diffusers[2][4];
    DelayLine erLines[2];
};

} // namespace corvane::testing
