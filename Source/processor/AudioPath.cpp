#include "AudioPath.h"

#include "AudioPathKernels.h"
#include "DelayLineRuns.h"

#include <cmath>

using namespace AudioPathKernels;

namespace
{
    constexpr float halfPi = 1.5707964f;
    constexpr float pi = 3.1415927f;

    // Below this weight a fading engine is inaudible: it is reset and skipped.
    constexpr float silentWeight = 0.0001f;

    // Per-sample step of the high-cut and width glides.
    constexpr float wetChainGlide = 0.002f;

    /** Rates the audio path can run at: a host may announce 0, a negative or a NaN rate,
        and one far above any audio rate would ask for delay lines larger than memory.
    */
    bool isUsableSampleRate (double rate) noexcept
    {
        return rate >= 1000.0 && rate <= 1536000.0;
    }

    bool sameBits (float a, float b) noexcept
    {
        return std::memcmp (&a, &b, sizeof (float)) == 0;
    }

    /** True when a glide step returns the very same bits: the glide has reached its
        fixed point, and while target and coefficient stay, every further step is the identity.
    */
    bool glideHasSettled (float current, float target, float coef) noexcept
    {
        return sameBits (corvane::glideTowards (current, target, coef), current);
    }

    /** The gain of the trapezoidal one-pole low-passes for tan (pi * cutoff / rate). */
    float highcutGainOf (float tanArgument) noexcept
    {
        const auto g = std::tan (tanArgument);
        return g / (g + 1.0f);
    }
}

//==============================================================================
AudioPath::AudioPath (DisplayCaptureCells captureCells)
    : capture (captureCells)
{
    for (auto& row : chunkRows)
        std::fill (std::begin (row), std::end (row), 0.0f);

    for (auto& row : weightRamps)
        std::fill (std::begin (row), std::end (row), 0.0f);

    highcutGain.result = highcutGainOf (0.0f);
    mixGains.result = { std::cos (0.0f), std::sin (0.0f) };
}

void AudioPath::setTargets (const AudioPathTargets& targets) noexcept
{
    const auto rate = reverb.sampleRate;

    // Halves away from zero, then limited to the four engines.
    const auto roundedMode = std::round (targets.mode);
    reverb.modeIndex = roundedMode >= 3.0f ? 3 : (roundedMode > 0.0f ? (int) roundedMode : 0);

    reverb.decaySeconds = targets.decaySeconds;
    reverb.predelayTargetSamples = (targets.predelayMs * 0.001f) * rate;
    reverb.sizeFactor = targets.sizeFactor;

    // Above 0.45 of the rate the filter coefficient's tan would run away.
    const auto highcutLimit = 0.45f * rate;
    reverb.highcutTarget = targets.highcutHz > highcutLimit ? highcutLimit : targets.highcutHz;

    reverb.widthTarget = targets.widthPercent * 0.01f;
}

bool AudioPath::prepare (double sampleRate, const AudioPathTargets& targets)
{
    // Refused: no coefficient is ever worked out from such a rate.
    prepared = isUsableSampleRate (sampleRate);

    if (! prepared)
        return false;

    const auto rate = (float) sampleRate;
    reverb.sampleRate = rate;

    setTargets (targets);

    for (auto& engine : reverb.engines)
        engine->prepare (sampleRate);

    // A quarter of a second holds the longest pre-delay with room to spare.
    for (auto& line : reverb.predelayLines)
        line.allocate (8 + (int) (0.25f * rate));

    reverb.modeFadeCoef = 1.0f - std::exp (-1.0f / (0.12f * rate));
    reverb.predelayCoef = 1.0f - std::exp (-1.0f / (0.05f * rate));

    for (int i = 0; i < ReverbCore::numEngines; ++i)
        reverb.modeWeights[i] = i == reverb.modeIndex ? 1.0f : 0.0f;

    reverb.highcutSmoothed = reverb.highcutTarget;
    reverb.predelaySamples = reverb.predelayTargetSamples;
    reverb.widthSmoothed = reverb.widthTarget;

    // 125.66371 = 2 pi x 20: a DC blocker with its corner near 20 Hz.
    reverb.dcCoef = 1.0f - 125.66371f / rate;

    for (auto& engine : reverb.engines)
        engine->reset();

    std::fill (std::begin (reverb.wetFilterStates), std::end (reverb.wetFilterStates), 0.0f);

    levelSampleCount = 0;
    levelSums = FloatLanes::broadcast (0.0f);
    levelSamplesPerPoint = DisplayCapture::levelSamplesPerPointFor (sampleRate);

    wetMix.reset (sampleRate, 0.03);
    powerFade.reset (sampleRate, 0.03);
    wetMix.setCurrentAndTargetValue (targets.wetPercent * 0.01f);
    powerFade.setCurrentAndTargetValue (targets.powerOn ? 1.0f : 0.0f);
    return true;
}

//==============================================================================
void AudioPath::process (float* left, float* right, int numSamples, const AudioPathTargets& targets) noexcept
{
    // Hosts prepare before processing; one that does not, or that announced a rate the
    // reverb cannot run at, hears its input unchanged.
    if (! prepared)
        return;

    setTargets (targets);
    wetMix.setTargetValue (targets.wetPercent * 0.01f);
    powerFade.setTargetValue (targets.powerOn ? 1.0f : 0.0f);

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const auto count = juce::jmin (numSamples - start, chunkSize);
        processChunk (left + start, right + start, count);
        captureChunk (count);
    }
}

void AudioPath::processChunk (float* left, float* right, int count) noexcept
{
    for (int offset = 0; offset < count; offset += ReverbCore::subChunkSize)
    {
        processSubChunk (left + offset, right + offset,
                         chunkRows[wetLeftRow] + offset, chunkRows[wetRightRow] + offset,
                         juce::jmin (count - offset, ReverbCore::subChunkSize));
    }

    if (! allFinite (chunkRows[wetLeftRow], chunkRows[wetRightRow], count))
        clearWetPath (count);

    mixChunk (left, right, count);
}

void AudioPath::clearWetPath (int count) noexcept
{
    // The limited input keeps every sum finite, so this is the last line only: a wet
    // chunk that went non-finite anyway is heard as silence, and the states that
    // carried it start again, so the fault ends with this chunk.
    std::fill_n (chunkRows[wetLeftRow], count, 0.0f);
    std::fill_n (chunkRows[wetRightRow], count, 0.0f);

    for (auto& engine : reverb.engines)
        engine->reset();

    std::fill (std::begin (reverb.wetFilterStates), std::end (reverb.wetFilterStates), 0.0f);
}

void AudioPath::processSubChunk (const float* inLeft, const float* inRight,
                                 float* wetLeft, float* wetRight, int count) noexcept
{
    auto& scratch = reverb.scratch;

    readPredelay (inLeft, inRight, count);

    std::fill_n (scratch[ReverbCore::wetSumLeft], count, 0.0f);
    std::fill_n (scratch[ReverbCore::wetSumRight], count, 0.0f);
    std::fill_n (scratch[ReverbCore::silence], count, 0.0f);

    runEngines (count);
    runWetChain (wetLeft, wetRight, count);
}

//==============================================================================
void AudioPath::readPredelay (const float* inLeft, const float* inRight, int count) noexcept
{
    corvane::DelayLine* lines[] { &reverb.predelayLines[0], &reverb.predelayLines[1] };
    const float* inputs[] { inLeft, inRight };
    float* outputs[] { reverb.scratch[ReverbCore::predelayedLeft], reverb.scratch[ReverbCore::predelayedRight] };

    // Read before write: even a zero pre-delay reaches the engines one sample late.
    auto readThenWrite = [&] (int k, float delay) noexcept
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            outputs[ch][k] = lines[ch]->read (delay);
            lines[ch]->write (reverbInputOf (inputs[ch][k]));
        }
    };

    const auto target = reverb.predelayTargetSamples;
    const auto coef = reverb.predelayCoef;
    auto delay = reverb.predelaySamples;
    int k = 0;

    for (; k < count; ++k)
    {
        const auto next = corvane::glideTowards (delay, target, coef);

        if (sameBits (next, delay))
            break;

        delay = next;
        readThenWrite (k, delay);
    }

    reverb.predelaySamples = delay;

    // The delay stands still: runs that read all their samples before writing any,
    // as long as the delay allows; one sample at a time below that.
    while (k < count)
    {
        const auto n = corvane::longestRun (*lines[0], delay, delay, juce::jmin (count - k, corvane::maxRunLength));

        if (n < FloatLanes::size)
        {
            for (; k < count; ++k)
                readThenWrite (k, delay);

            break;
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            auto& line = *lines[ch];
            const auto* in = inputs[ch] + k;
            corvane::readRun (line, line.writePos, delay, outputs[ch] + k, n);

            float scratch[corvane::maxRunLength];
            auto* limited = corvane::getWriteRunTarget (line, scratch, n);

            corvane::forEachGroupThenSample (0, n, [&] (auto tag, int i)
            {
                storeLanes (limited + i, reverbInputOf (loadLanes<decltype (tag)> (in + i)));
            });

            corvane::writeRun (line, limited, n);
        }

        k += n;
    }
}

//==============================================================================
void AudioPath::stepModeWeights (const float* targets, int count) noexcept
{
    static_assert (ReverbCore::numEngines == FloatLanes::size, "one lane per engine");

    // The weights depend on nothing the engines compute, so every weight steps through
    // the sub-chunk first, one lane per engine, side by side.
    auto weights = FloatLanes::load (reverb.modeWeights);
    const auto targetWeights = FloatLanes::load (targets);
    const auto coefs = FloatLanes::broadcast (reverb.modeFadeCoef);

    auto next = [&]
    {
        weights = corvane::glideTowards (weights, targetWeights, coefs);
        return weights;
    };

    int i = 0;

    for (; i + FloatLanes::size <= count; i += FloatLanes::size)
    {
        FloatLanes steps[] { next(), next(), next(), next() };
        transpose (steps[0], steps[1], steps[2], steps[3]);

        for (int engine = 0; engine < ReverbCore::numEngines; ++engine)
            steps[engine].store (weightRamps[engine] + i);
    }

    for (; i < count; ++i)
    {
        float lanes[FloatLanes::size];
        next().store (lanes);

        for (int engine = 0; engine < ReverbCore::numEngines; ++engine)
            weightRamps[engine][i] = lanes[engine];
    }
}

void AudioPath::runEngines (int count) noexcept
{
    auto& scratch = reverb.scratch;
    auto* sumLeft = scratch[ReverbCore::wetSumLeft];
    auto* sumRight = scratch[ReverbCore::wetSumRight];
    const auto* outLeft = scratch[ReverbCore::engineOutLeft];
    const auto* outRight = scratch[ReverbCore::engineOutRight];

    bool running[ReverbCore::numEngines], ramping[ReverbCore::numEngines];
    float targets[ReverbCore::numEngines];
    auto anyRamping = false;

    for (int k = 0; k < ReverbCore::numEngines; ++k)
    {
        targets[k] = k == reverb.modeIndex ? 1.0f : 0.0f;
        running[k] = reverb.modeWeights[k] >= silentWeight || k == reverb.modeIndex;
        ramping[k] = running[k] && ! glideHasSettled (reverb.modeWeights[k], targets[k], reverb.modeFadeCoef);
        anyRamping = anyRamping || ramping[k];
    }

    if (anyRamping)
        stepModeWeights (targets, count);

    for (int k = 0; k < ReverbCore::numEngines; ++k)
    {
        const auto selected = (k == reverb.modeIndex);
        auto& engine = *reverb.engines[k];

        if (running[k])
        {
            reverb.engineActive[k] = true;
            engine.setParameters (reverb.decaySeconds, reverb.sizeFactor);

            // A fading engine rings out on silence.
            const auto* inLeft = scratch[selected ? ReverbCore::predelayedLeft : ReverbCore::silence];
            const auto* inRight = scratch[selected ? ReverbCore::predelayedRight : ReverbCore::silence];
            engine.process (inLeft, inRight,
                            scratch[ReverbCore::engineOutLeft], scratch[ReverbCore::engineOutRight], count);

            auto weight = reverb.modeWeights[k];

            if (ramping[k])
            {
                addWeighted (sumLeft, outLeft, static_cast<const float*> (weightRamps[k]), count);
                addWeighted (sumRight, outRight, static_cast<const float*> (weightRamps[k]), count);
                weight = weightRamps[k][count - 1];
            }
            else
            {
                addWeighted (sumLeft, outLeft, weight, count);
                addWeighted (sumRight, outRight, weight, count);
            }

            if (selected && weight > 0.9999f)
                weight = 1.0f;

            reverb.modeWeights[k] = weight;
        }
        else if (reverb.engineActive[k])
        {
            engine.reset();
            reverb.engineActive[k] = false;
        }
    }
}

//==============================================================================
void AudioPath::runWetChain (float* wetLeft, float* wetRight, int count) noexcept
{
    const auto rate = reverb.sampleRate;
    const auto cutoffLimit = 0.45f * rate;
    const auto highcutTarget = reverb.highcutTarget;
    const auto widthTarget = reverb.widthTarget;
    auto highcut = reverb.highcutSmoothed;
    auto width = reverb.widthSmoothed;
    const auto* sumLeft = reverb.scratch[ReverbCore::wetSumLeft];
    const auto* sumRight = reverb.scratch[ReverbCore::wetSumRight];

    auto gainForCutoff = [this, cutoffLimit, rate] (float cutoff)
    {
        return highcutGain.get (juce::jmin (cutoff, cutoffLimit) * pi / rate, highcutGainOf);
    };

    // Left and right side by side in lanes 0 and 1; the states are kept as pairs.
    auto pairs = loadWetChainStates (reverb.wetFilterStates);
    const auto dcCoefs = FloatLanes::broadcast (reverb.dcCoef);

    auto step = [&] (int i, float gain, float w) noexcept
    {
        const auto out = wetChainStep (pairs, FloatLanes::of (sumLeft[i], sumRight[i], 0.0f, 0.0f),
                                       FloatLanes::broadcast (gain), FloatLanes::broadcast (w), dcCoefs);
        wetLeft[i] = out.first();
        wetRight[i] = out.swappedPairs().first();
    };

    // Once both glides have settled, the filter gain and the width stand still for
    // the whole sub-chunk.
    if (glideHasSettled (highcut, highcutTarget, wetChainGlide) && glideHasSettled (width, widthTarget, wetChainGlide))
    {
        const auto gain = gainForCutoff (highcut);

        for (int i = 0; i < count; ++i)
            step (i, gain, width);
    }
    else
    {
        for (int i = 0; i < count; ++i)
        {
            highcut = corvane::glideTowards (highcut, highcutTarget, wetChainGlide);
            const auto gain = gainForCutoff (highcut);
            width = corvane::glideTowards (width, widthTarget, wetChainGlide);
            step (i, gain, width);
        }
    }

    storeWetChainStates (pairs, reverb.wetFilterStates);

    reverb.highcutSmoothed = highcut;
    reverb.widthSmoothed = width;
}

//==============================================================================
void AudioPath::mixChunk (float* left, float* right, int count) noexcept
{
    const auto* wetLeft = chunkRows[wetLeftRow];
    const auto* wetRight = chunkRows[wetRightRow];
    auto* fadedLeft = chunkRows[fadedWetLeftRow];
    auto* fadedRight = chunkRows[fadedWetRightRow];
    auto* dryMono = chunkRows[dryMonoRow];
    auto* outputLeft = chunkRows[outputLeftRow];
    auto* outputRight = chunkRows[outputRightRow];

    // Equal-power law; the power switch acts only through the angle, so with the
    // power off the output is the input exactly while the engines keep running.
    auto mix = [&] (auto tag, int s, float fade, MixGains gains) noexcept
    {
        using Value = decltype (tag);
        const auto xL = loadLanes<Value> (left + s);
        const auto xR = loadLanes<Value> (right + s);
        const auto wL = loadLanes<Value> (wetLeft + s);
        const auto wR = loadLanes<Value> (wetRight + s);
        const auto fades = broadcastLanes<Value> (fade);
        const auto dry = broadcastLanes<Value> (gains.dry);
        const auto wet = broadcastLanes<Value> (gains.wet);

        storeLanes (dryMono + s, (xL + xR) * broadcastLanes<Value> (0.5f));
        storeLanes (fadedLeft + s, wL * fades);
        storeLanes (fadedRight + s, wR * fades);

        const auto outL = wL * wet + xL * dry;
        const auto outR = wR * wet + xR * dry;
        storeLanes (left + s, outL);
        storeLanes (right + s, outR);
        storeLanes (outputLeft + s, outL);
        storeLanes (outputRight + s, outR);
    };

    auto gainsForAngle = [] (float angle) { return MixGains { std::cos (angle), std::sin (angle) }; };
    int s = 0;

    // While either ramp moves, one step of each per sample.
    for (; s < count && (powerFade.isSmoothing() || wetMix.isSmoothing()); ++s)
    {
        const auto fade = powerFade.getNextValue();
        const auto wet = wetMix.getNextValue();
        mix (0.0f, s, fade, mixGains.get ((wet * fade) * halfPi, gainsForAngle));
    }

    if (s == count)
        return;

    // Both ramps stand at their targets: the angle and its gains stay for the rest of the chunk.
    const auto fade = powerFade.getNextValue();
    const auto wet = wetMix.getNextValue();
    const auto gains = mixGains.get ((wet * fade) * halfPi, gainsForAngle);

    corvane::forEachGroupThenSample (s, count, [&] (auto tag, int i) { mix (tag, i, fade, gains); });
}

//==============================================================================
void AudioPath::storeLevelPoint (uint32_t count, FloatLanes sums, int numSamples) noexcept
{
    float lanes[FloatLanes::size];
    sums.store (lanes);
    const auto r = 1.0f / (float) numSamples;
    capture.levelHistory[count & DisplayCapture::historyMask].store ({ std::sqrt (lanes[0] * r),
                                                                     std::sqrt (lanes[1] * r),
                                                                     std::sqrt (lanes[2] * r) });
}

void AudioPath::captureChunk (int count) noexcept
{
    const auto pos = capture.writePos.load (std::memory_order_relaxed);
    auto cnt = capture.levelWriteCount.load (std::memory_order_relaxed);

    // In ring order, as the level terms read them too.
    const float* const rows[] { chunkRows[dryMonoRow], chunkRows[fadedWetLeftRow], chunkRows[fadedWetRightRow],
                                chunkRows[outputLeftRow], chunkRows[outputRightRow] };

    // The ring addresses are taken once: an atomic store would otherwise make the
    // compiler fetch them again after every sample.
    auto* const dryRing = capture.rings[DisplayCapture::dryMono];
    auto* const wetLeftRing = capture.rings[DisplayCapture::wetLeft];
    auto* const wetRightRing = capture.rings[DisplayCapture::wetRight];
    auto* const outLeftRing = capture.rings[DisplayCapture::outputLeft];
    auto* const outRightRing = capture.rings[DisplayCapture::outputRight];

    auto copyToRings = [&] (int s)
    {
        const auto index = (pos + (uint32_t) s) & DisplayCapture::ringMask;
        dryRing[index].store (rows[DisplayCapture::dryMono][s], std::memory_order_relaxed);
        wetLeftRing[index].store (rows[DisplayCapture::wetLeft][s], std::memory_order_relaxed);
        wetRightRing[index].store (rows[DisplayCapture::wetRight][s], std::memory_order_relaxed);
        outLeftRing[index].store (rows[DisplayCapture::outputLeft][s], std::memory_order_relaxed);
        outRightRing[index].store (rows[DisplayCapture::outputRight][s], std::memory_order_relaxed);
    };

    const auto perPoint = levelSamplesPerPoint;
    auto sampleCount = levelSampleCount;

    auto sums = levelSums;

    auto addTerms = [&] (FloatLanes terms)
    {
        sums = terms + sums;

        if (++sampleCount >= perPoint)
        {
            storeLevelPoint (cnt++, sums, sampleCount);
            sampleCount = 0;
            sums = FloatLanes::broadcast (0.0f);
        }
    };

    int s = 0;

    for (; s + FloatLanes::size <= count; s += FloatLanes::size)
    {
        // Four samples' terms turned into one vector of terms per sample; the ring
        // stores run alongside the chain of additions, which waits on itself.
        const auto terms = levelTermsAt<FloatLanes> (rows, s);
        FloatLanes perSample[] { terms[0], terms[1], terms[2], FloatLanes::broadcast (0.0f) };
        transpose (perSample[0], perSample[1], perSample[2], perSample[3]);

        copyToRings (s);
        addTerms (perSample[0]);
        copyToRings (s + 1);
        addTerms (perSample[1]);
        copyToRings (s + 2);
        addTerms (perSample[2]);
        copyToRings (s + 3);
        addTerms (perSample[3]);
    }

    for (; s < count; ++s)
    {
        const auto terms = levelTermsAt<float> (rows, s);
        copyToRings (s);
        addTerms (FloatLanes::of (terms[0], terms[1], terms[2], 0.0f));
    }

    levelSums = sums;
    levelSampleCount = sampleCount;

    capture.writePos.store (pos + (uint32_t) count, std::memory_order_release);
    capture.levelWriteCount.store (cnt, std::memory_order_release);
}
