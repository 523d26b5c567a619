#include "FdnEngine.h"

#include <algorithm>
#include <cmath>

namespace corvane
{

namespace
{
    /** One tuning of the network: ROOM or HALL. */
    struct FdnTuning
    {
        float delayMs[FdnEngine::numLines];
        float dampingHz;
        float modDepthMs;
        float outputGain;
        float erLevel;
        float erTapsLeftMs[FdnEngine::numTaps];
        float erTapsRightMs[FdnEngine::numTaps];
        float erTapGains[FdnEngine::numTaps];
        float diffuserMs[FdnEngine::numDiffusers];
    };

    constexpr FdnTuning roomTuning
    {
        { 5.3f, 7.1f, 9.3f, 11.7f, 14.3f, 17.1f, 20.3f, 23.9f },
        6500.0f,
        0.03f,
        1.3f,
        0.7f,
        { 4.1f, 7.7f, 11.3f, 16.9f, 22.7f, 29.3f },
        { 5.3f, 9.1f, 13.7f, 18.3f, 25.1f, 31.7f },
        { 0.5f, 0.42f, 0.35f, 0.28f, 0.22f, 0.17f },
        { 2.3f, 3.1f, 5.9f, 7.7f }
    };

    constexpr FdnTuning hallTuning
    {
        { 23.1f, 29.3f, 37.7f, 43.9f, 53.3f, 61.1f, 71.9f, 83.3f },
        4200.0f,
        0.22f,
        2.2f,
        0.4f,
        { 13.0f, 27.0f, 41.0f, 58.0f, 79.0f, 97.0f },
        { 17.0f, 31.0f, 47.0f, 64.0f, 83.0f, 103.0f },
        { 0.4f, 0.34f, 0.29f, 0.24f, 0.2f, 0.16f },
        { 4.7f, 3.6f, 12.7f, 9.3f }
    };

    constexpr float twoPi = 6.2831855f;
    constexpr float allpassGain = 0.62f;
    constexpr float rightDiffuserFactor = 1.13f;
    constexpr float injectionGain = 0.35f;
    constexpr float mixScale = 0.35355338f;     // 1 / sqrt (8): keeps the Hadamard mix energy-preserving
    constexpr float lateScale = 0.35f;
    constexpr float decayFloorSeconds = 0.05f;
    constexpr float maxFeedbackGain = 0.9995f;
    constexpr float decayFactor = 1.2f;

    // Room for the largest size (2.0) plus 2.5 %.
    constexpr float sizeHeadroom = 2.05f;

    constexpr int lineMargin = 24;
    constexpr int diffuserMargin = 20;
    constexpr int earlyMargin = 8;

    // The longest early tap (110 ms) at the headroom of the largest size.
    constexpr float earlyLineMs = 225.5f;

    // Sized from the left chain's delays; covers the right chain's 1.13.
    constexpr float diffuserHeadroom = 1.2f;

    template <typename ArrayType>
    void copyArray (const ArrayType& source, ArrayType& dest) noexcept
    {
        std::copy (std::begin (source), std::end (source), std::begin (dest));
    }
}

//==============================================================================
FdnEngine::FdnEngine (int variantToUse)
    : variant (variantToUse)
{
}

FdnEngine::~FdnEngine() = default;

//==============================================================================
void FdnEngine::prepare (double newSampleRate)
{
    sampleRate = (float) newSampleRate;

    const auto& tuning = variant == 0 ? roomTuning : hallTuning;
    copyArray (tuning.delayMs, delayMs);
    dampingHz = tuning.dampingHz;
    modDepthMs = tuning.modDepthMs;
    outputGain = tuning.outputGain;
    erLevel = tuning.erLevel;
    copyArray (tuning.erTapsLeftMs, erTapsLeftMs);
    copyArray (tuning.erTapsRightMs, erTapsRightMs);
    copyArray (tuning.erTapGains, erTapGains);
    copyArray (tuning.diffuserMs, diffuserMs);

    const float samplesPerMs = sampleRate * 0.001f;

    for (int i = 0; i < numLines; ++i)
    {
        const int need = (int) (samplesPerMs * modDepthMs)
                       + (int) (delayMs[i] * sizeHeadroom * samplesPerMs)
                       + lineMargin;
        lines[i].allocate (need);

        damping[i].coef = std::exp (dampingHz * -twoPi / sampleRate);
        lfoPhase[i] = (float) i * 0.7f;
        lfoIncrement[i] = ((float) i * 0.047f + 0.13f) * twoPi / sampleRate;
    }

    for (auto& chain : diffusers)
    {
        for (int k = 0; k < numDiffusers; ++k)
        {
            chain[k].allocate (diffuserMargin + (int) (samplesPerMs * diffuserMs[k] * diffuserHeadroom));
            chain[k].gain = allpassGain;
        }
    }

    const int earlyNeed = earlyMargin + (int) (samplesPerMs * earlyLineMs);

    for (auto& line : erLines)
        line.allocate (earlyNeed);

    sizeCurrent = sizeTarget = 1.0f;
    decayCurrent = decayTarget = 2.0f;
    smoothCoef = computeSmoothCoef (sampleRate);

    updateFeedbackGains();
    reset();
}

void FdnEngine::reset()
{
    for (auto& line : lines)
        line.clear();

    for (auto& chain : diffusers)
        for (auto& allpass : chain)
            allpass.clear();

    for (auto& line : erLines)
        line.clear();

    for (auto& filter : damping)
        filter.state = 0.0f;
}

void FdnEngine::setParameters (float decaySeconds, float size)
{
    sizeTarget = size;
    decayTarget = decaySeconds * decayFactor;
}

void FdnEngine::updateFeedbackGains() noexcept
{
    const float decaySeconds = std::max (decayCurrent, decayFloorSeconds);

    for (int i = 0; i < numLines; ++i)
    {
        // -60 dB after the decay time: 10^(-3 t / T) per pass through a line of t seconds.
        const float lineSeconds = delayMs[i] * 0.001f * sizeCurrent;
        feedbackGains[i] = std::min (std::pow (10.0f, lineSeconds * -3.0f / decaySeconds), maxFeedbackGain);
    }
}

//==============================================================================
void FdnEngine::process (const float* inLeft, const float* inRight,
                         float* outLeft, float* outRight, int numSamples)
{
    if (numSamples <= 0)
        return;

    const float samplesPerMs = sampleRate * 0.001f;
    const float modDepthSamples = samplesPerMs * modDepthMs;

    float diffuserDelays[2][numDiffusers];

    for (int k = 0; k < numDiffusers; ++k)
    {
        diffuserDelays[0][k] = samplesPerMs * diffuserMs[k];
        diffuserDelays[1][k] = (samplesPerMs * diffuserMs[k]) * rightDiffuserFactor;
    }

    // The per-sample state lives in locals for the whole call: the output and line
    // buffers are floats too, so working on the members would make the compiler
    // reload and store them around every buffer write.
    float phases[numLines], increments[numLines], dampingStates[numLines],
          dampingCoefs[numLines], dampingInputGains[numLines], gains[numLines], tapGains[numTaps];

    for (int i = 0; i < numLines; ++i)
    {
        phases[i] = lfoPhase[i];
        increments[i] = lfoIncrement[i];
        dampingStates[i] = damping[i].state;
        dampingCoefs[i] = damping[i].coef;
        dampingInputGains[i] = 1.0f - damping[i].coef;
    }

    std::copy (std::begin (erTapGains), std::end (erTapGains), tapGains);

    const float earlyLevel = erLevel;
    const float finalGain = outputGain;

    for (int blockStart = 0; blockStart < numSamples; blockStart += smoothingBlockSize)
    {
        const int blockEnd = std::min (blockStart + smoothingBlockSize, numSamples);

        sizeCurrent = glideTowards (sizeCurrent, sizeTarget, smoothCoef);
        decayCurrent = glideTowards (decayCurrent, decayTarget, smoothCoef);
        updateFeedbackGains();
        std::copy (std::begin (feedbackGains), std::end (feedbackGains), gains);

        // These depend only on the size, which holds for the whole sub-block;
        // evaluated in the same order as a per-sample evaluation would be.
        const float size = sizeCurrent;
        float tapDelays[2][numTaps];

        for (int k = 0; k < numTaps; ++k)
        {
            tapDelays[0][k] = (samplesPerMs * erTapsLeftMs[k]) * size;
            tapDelays[1][k] = (samplesPerMs * erTapsRightMs[k]) * size;
        }

        float baseDelays[numLines];

        for (int i = 0; i < numLines; ++i)
            baseDelays[i] = (samplesPerMs * delayMs[i]) * size;

        for (int n = blockStart; n < blockEnd; ++n)
        {
            const float xL = inLeft[n];
            const float xR = inRight[n];

            // Early reflections come from the raw input and never enter the network.
            float erL = 0.0f, erR = 0.0f;

            for (int k = 0; k < numTaps; ++k)
            {
                erL += erLines[0].read (tapDelays[0][k]) * tapGains[k];
                erR += erLines[1].read (tapDelays[1][k]) * tapGains[k];
            }

            erLines[0].write (xL);
            erLines[1].write (xR);

            float yL = xL, yR = xR;

            for (int k = 0; k < numDiffusers; ++k)
            {
                yL = diffusers[0][k].processSample (yL, diffuserDelays[0][k]);
                yR = diffusers[1][k].processSample (yR, diffuserDelays[1][k]);
            }

            // Every line is read before any is written.
            float t[numLines], f[numLines];

            for (int i = 0; i < numLines; ++i)
            {
                float phase = increments[i] + phases[i];

                if (phase > twoPi)
                    phase -= twoPi;

                phases[i] = phase;

                const float d = std::sin (phase) * modDepthSamples + baseDelays[i];
                t[i] = lines[i].read (d);

                dampingStates[i] = dampingCoefs[i] * dampingStates[i] + dampingInputGains[i] * t[i];
                f[i] = dampingStates[i] * gains[i];
            }

            for (int h = 1; h < numLines; h *= 2)
            {
                for (int j0 = 0; j0 < numLines; j0 += 2 * h)
                {
                    for (int j = j0; j < j0 + h; ++j)
                    {
                        const float a = f[j];
                        const float b = f[j + h];
                        f[j] = a + b;
                        f[j + h] = a - b;
                    }
                }
            }

            for (int i = 0; i < numLines; ++i)
            {
                const float injected = (i & 1) == 0 ? yL : yR;
                const float sign = (i & 2) != 0 ? -1.0f : 1.0f;
                const float u = f[i] * mixScale + (sign * injectionGain) * injected;

                // Bounds every line input to +-0.5 while staying linear for small signals.
                lines[i].write (0.5f * softSaturate (u + u));
            }

            const float lateL = t[0] + t[1] - t[2] - t[3] + t[4] + t[5] - t[6] - t[7];
            const float lateR = t[0] - t[1] + t[2] - t[3] - t[4] + t[5] - t[6] + t[7];

            outLeft[n] = (lateL * lateScale + erL * earlyLevel) * finalGain;
            outRight[n] = (lateR * lateScale + erR * earlyLevel) * finalGain;
        }
    }

    for (int i = 0; i < numLines; ++i)
    {
        lfoPhase[i] = phases[i];
        damping[i].state = dampingStates[i];
    }
}

} // namespace corvane
