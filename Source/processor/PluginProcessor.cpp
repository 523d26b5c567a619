#include "PluginProcessor.h"

#include "ParameterLayout.h"
#include "StateText.h"
#include "PluginEditor.h"

#include <cmath>

namespace
{
    constexpr float halfPi = 1.5707964f;
    constexpr float pi = 3.1415927f;

    // Below this weight a fading engine is inaudible: it is reset and skipped.
    constexpr float silentWeight = 0.0001f;

    // Per-sample step of the high-cut and width glides.
    constexpr float wetChainGlide = 0.002f;

    // A NaN or infinite input would poison the engines' feedback paths for good.
    inline float finiteOrZero (float x) noexcept
    {
        return std::isfinite (x) ? x : 0.0f;
    }

    // The same holds for a parameter value: a host can send NaN, which every range
    // limit lets through. It reads as the start of the parameter's range.
    inline float loadFinite (const std::atomic<float>& value, float rangeStart) noexcept
    {
        const auto x = value.load();
        return std::isfinite (x) ? x : rangeStart;
    }
}

//==============================================================================
CorvaneAudioProcessor::CorvaneAudioProcessor()
    : AudioProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "CORVANE", createParameterLayout())
{
    for (auto& ring : captureRings)
        for (auto& cell : ring)
            cell.store (0.0f, std::memory_order_relaxed);

    captureWritePos.store (0, std::memory_order_relaxed);

    for (auto& point : levelHistory)
        point.store ({});

    levelWriteCount.store (0, std::memory_order_relaxed);

    for (auto& row : blockScratch)
        std::fill (std::begin (row), std::end (row), 0.0f);

    decayParam    = apvts.getRawParameterValue ("decay");
    predelayParam = apvts.getRawParameterValue ("predelay");
    sizeParam     = apvts.getRawParameterValue ("size");
    wetParam      = apvts.getRawParameterValue ("wet");
    highcutParam  = apvts.getRawParameterValue ("highcut");
    widthParam    = apvts.getRawParameterValue ("width");
    modeParam     = apvts.getRawParameterValue ("mode");
    powerParam    = apvts.getRawParameterValue ("power");

    decayStart    = apvts.getParameterRange ("decay").start;
    predelayStart = apvts.getParameterRange ("predelay").start;
    sizeStart     = apvts.getParameterRange ("size").start;
    wetStart      = apvts.getParameterRange ("wet").start;
    highcutStart  = apvts.getParameterRange ("highcut").start;
    widthStart    = apvts.getParameterRange ("width").start;
}

CorvaneAudioProcessor::~CorvaneAudioProcessor() = default;

//==============================================================================
void CorvaneAudioProcessor::updateTargets() noexcept
{
    const auto rate = reverb.sampleRate;

    // Halves away from zero, then limited to the four engines.
    const auto roundedMode = std::round (modeParam->load());
    reverb.modeIndex = roundedMode >= 3.0f ? 3 : (roundedMode > 0.0f ? (int) roundedMode : 0);

    reverb.decaySeconds = loadFinite (*decayParam, decayStart);
    reverb.predelayTargetSamples = (loadFinite (*predelayParam, predelayStart) * 0.001f) * rate;
    reverb.sizeFactor = loadFinite (*sizeParam, sizeStart);

    // Above 0.45 of the rate the filter coefficient's tan would run away.
    const auto highcut = loadFinite (*highcutParam, highcutStart);
    const auto highcutLimit = 0.45f * rate;
    reverb.highcutTarget = highcut > highcutLimit ? highcutLimit : highcut;

    reverb.widthTarget = loadFinite (*widthParam, widthStart) * 0.01f;
}

void CorvaneAudioProcessor::prepareToPlay (double sampleRate, int)
{
    const auto rate = (float) sampleRate;
    reverb.sampleRate = rate;

    updateTargets();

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

    currentSampleRate.exchange (rate);
    levelSampleCount = 0;
    levelSumInput = levelSumWet = levelSumOutput = 0.0f;
    levelSamplesPerPoint = DisplayCapture::levelSamplesPerPointFor (sampleRate);

    wetMix.reset (sampleRate, 0.03);
    powerFade.reset (sampleRate, 0.03);
    wetMix.setCurrentAndTargetValue (loadFinite (*wetParam, wetStart) * 0.01f);
    powerFade.setCurrentAndTargetValue (powerParam->load() > 0.5f ? 1.0f : 0.0f);
}

//==============================================================================
void CorvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    if (buffer.getNumChannels() < 2)
        return;

    // Hosts prepare before processing; one that does not would find no pre-delay lines.
    if (reverb.predelayLines[0].buffer.empty())
        return;

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    updateTargets();
    wetMix.setTargetValue (loadFinite (*wetParam, wetStart) * 0.01f);
    powerFade.setTargetValue (powerParam->load() > 0.5f ? 1.0f : 0.0f);

    const auto numSamples = buffer.getNumSamples();

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const auto count = juce::jmin (numSamples - start, chunkSize);
        processChunk (left + start, right + start, count);
        captureChunk (count);
    }
}

void CorvaneAudioProcessor::processChunk (float* left, float* right, int count) noexcept
{
    for (int offset = 0; offset < count; offset += ReverbCore::subChunkSize)
    {
        processSubChunk (left + offset, right + offset,
                         blockScratch[wetLeftRow] + offset, blockScratch[wetRightRow] + offset,
                         juce::jmin (count - offset, ReverbCore::subChunkSize));
    }

    auto* wetLeft = blockScratch[wetLeftRow];
    auto* wetRight = blockScratch[wetRightRow];

    for (int s = 0; s < count; ++s)
    {
        const auto xL = left[s];
        const auto xR = right[s];
        const auto wL = wetLeft[s];
        const auto wR = wetRight[s];

        // Equal-power law; the power switch acts only through the angle, so with the
        // power off the output is the input exactly while the engines keep running.
        const auto fade = powerFade.getNextValue();
        const auto wet = wetMix.getNextValue();
        const auto theta = (wet * fade) * halfPi;
        const auto dryGain = std::cos (theta);
        const auto wetGain = std::sin (theta);

        blockScratch[dryMonoRow][s] = (xL + xR) * 0.5f;
        blockScratch[fadedWetLeftRow][s] = wL * fade;
        blockScratch[fadedWetRightRow][s] = wR * fade;

        const auto outL = wL * wetGain + xL * dryGain;
        const auto outR = wR * wetGain + xR * dryGain;
        left[s] = outL;
        right[s] = outR;
        blockScratch[outputLeftRow][s] = outL;
        blockScratch[outputRightRow][s] = outR;
    }
}

void CorvaneAudioProcessor::processSubChunk (const float* inLeft, const float* inRight,
                                             float* wetLeft, float* wetRight, int count) noexcept
{
    auto& scratch = reverb.scratch;
    auto& lineLeft = reverb.predelayLines[0];
    auto& lineRight = reverb.predelayLines[1];

    // Read before write: even a zero pre-delay reaches the engines one sample late.
    for (int k = 0; k < count; ++k)
    {
        reverb.predelaySamples = (reverb.predelayTargetSamples - reverb.predelaySamples) * reverb.predelayCoef
                                   + reverb.predelaySamples;
        const auto delay = juce::jmax (reverb.predelaySamples, 1.0f);

        scratch[ReverbCore::predelayedLeft][k] = lineLeft.read (delay);
        scratch[ReverbCore::predelayedRight][k] = lineRight.read (delay);

        lineLeft.write (finiteOrZero (inLeft[k]));
        lineRight.write (finiteOrZero (inRight[k]));
    }

    std::fill_n (scratch[ReverbCore::wetSumLeft], count, 0.0f);
    std::fill_n (scratch[ReverbCore::wetSumRight], count, 0.0f);
    std::fill_n (scratch[ReverbCore::silence], count, 0.0f);

    runEngines (count);

    const auto rate = reverb.sampleRate;
    const auto cutoffLimit = 0.45f * rate;
    const auto dcCoef = reverb.dcCoef;
    auto* states = reverb.wetFilterStates;
    const auto* sumLeft = scratch[ReverbCore::wetSumLeft];
    const auto* sumRight = scratch[ReverbCore::wetSumRight];

    for (int i = 0; i < count; ++i)
    {
        const auto xL = sumLeft[i];
        const auto xR = sumRight[i];

        reverb.highcutSmoothed = (reverb.highcutTarget - reverb.highcutSmoothed) * wetChainGlide + reverb.highcutSmoothed;
        const auto cutoff = juce::jmin (reverb.highcutSmoothed, cutoffLimit);
        const auto g = std::tan (cutoff * pi / rate);
        const auto G = g / (g + 1.0f);

        // Two cascaded trapezoidal one-pole low-passes per channel.
        auto v = (xL - states[0]) * G;
        const auto y1L = states[0] + v;
        states[0] = y1L + v;
        v = (y1L - states[2]) * G;
        const auto yL = states[2] + v;
        states[2] = yL + v;

        v = (xR - states[1]) * G;
        const auto y1R = states[1] + v;
        states[1] = y1R + v;
        v = (y1R - states[3]) * G;
        const auto yR = states[3] + v;
        states[3] = yR + v;

        reverb.widthSmoothed = (reverb.widthTarget - reverb.widthSmoothed) * wetChainGlide + reverb.widthSmoothed;
        const auto mid = (yL + yR) * 0.5f;
        const auto side = (yL - yR) * 0.5f * reverb.widthSmoothed;
        const auto l = mid + side;
        const auto r = mid - side;

        const auto outL = dcCoef * states[6] + (l - states[4]);
        states[4] = l;
        states[6] = outL;
        const auto outR = dcCoef * states[7] + (r - states[5]);
        states[5] = r;
        states[7] = outR;

        wetLeft[i] = outL;
        wetRight[i] = outR;
    }
}

void CorvaneAudioProcessor::runEngines (int count) noexcept
{
    auto& scratch = reverb.scratch;
    const auto fadeCoef = reverb.modeFadeCoef;
    auto* sumLeft = scratch[ReverbCore::wetSumLeft];
    auto* sumRight = scratch[ReverbCore::wetSumRight];
    const auto* outLeft = scratch[ReverbCore::engineOutLeft];
    const auto* outRight = scratch[ReverbCore::engineOutRight];

    for (int k = 0; k < ReverbCore::numEngines; ++k)
    {
        const auto selected = (k == reverb.modeIndex);
        auto& engine = *reverb.engines[k];

        if (reverb.modeWeights[k] >= silentWeight || selected)
        {
            reverb.engineActive[k] = true;
            engine.setParameters (reverb.decaySeconds, reverb.sizeFactor);

            // A fading engine rings out on silence.
            const auto* inLeft = scratch[selected ? ReverbCore::predelayedLeft : ReverbCore::silence];
            const auto* inRight = scratch[selected ? ReverbCore::predelayedRight : ReverbCore::silence];
            engine.process (inLeft, inRight,
                            scratch[ReverbCore::engineOutLeft], scratch[ReverbCore::engineOutRight], count);

            const auto targetWeight = selected ? 1.0f : 0.0f;
            auto weight = reverb.modeWeights[k];

            for (int i = 0; i < count; ++i)
            {
                weight = (targetWeight - weight) * fadeCoef + weight;
                sumLeft[i] = weight * outLeft[i] + sumLeft[i];
                sumRight[i] = outRight[i] * weight + sumRight[i];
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

void CorvaneAudioProcessor::captureChunk (int count) noexcept
{
    auto pos = captureWritePos.load (std::memory_order_relaxed);
    auto cnt = levelWriteCount.load (std::memory_order_relaxed);

    const auto* dry = blockScratch[dryMonoRow];
    const auto* wetLeft = blockScratch[fadedWetLeftRow];
    const auto* wetRight = blockScratch[fadedWetRightRow];
    const auto* outLeft = blockScratch[outputLeftRow];
    const auto* outRight = blockScratch[outputRightRow];

    for (int s = 0; s < count; ++s)
    {
        const auto index = pos & DisplayCapture::ringMask;
        captureRings[DisplayCapture::dryMono][index].store (dry[s], std::memory_order_relaxed);
        captureRings[DisplayCapture::wetLeft][index].store (wetLeft[s], std::memory_order_relaxed);
        captureRings[DisplayCapture::wetRight][index].store (wetRight[s], std::memory_order_relaxed);
        captureRings[DisplayCapture::outputLeft][index].store (outLeft[s], std::memory_order_relaxed);
        captureRings[DisplayCapture::outputRight][index].store (outRight[s], std::memory_order_relaxed);
        ++pos;

        levelSumInput = dry[s] * dry[s] + levelSumInput;
        levelSumWet = (wetLeft[s] * wetLeft[s] + wetRight[s] * wetRight[s]) * 0.5f + levelSumWet;
        levelSumOutput = (outRight[s] * outRight[s] + outLeft[s] * outLeft[s]) * 0.5f + levelSumOutput;
        ++levelSampleCount;

        if (levelSampleCount >= levelSamplesPerPoint)
        {
            const auto r = 1.0f / (float) levelSampleCount;
            levelHistory[cnt & DisplayCapture::historyMask].store ({ std::sqrt (levelSumInput * r),
                                                                     std::sqrt (levelSumWet * r),
                                                                     std::sqrt (levelSumOutput * r) });
            ++cnt;
            levelSampleCount = 0;
            levelSumInput = levelSumWet = levelSumOutput = 0.0f;
        }
    }

    captureWritePos.store (pos, std::memory_order_release);
    levelWriteCount.store (cnt, std::memory_order_release);
}

//==============================================================================
double CorvaneAudioProcessor::getTailLengthSeconds() const
{
    if (decayParam == nullptr)
        return 3.0;

    // The tail starts only after the pre-delay.
    auto tail = (double) loadFinite (*decayParam, decayStart) * 1.5;

    if (predelayParam != nullptr)
        tail += (double) loadFinite (*predelayParam, predelayStart) * 0.001;

    return tail;
}

const juce::String CorvaneAudioProcessor::getProgramName (int index)
{
    // VST3 validators reject a program without a name.
    return index == 0 ? juce::String ("Default") : juce::String();
}

juce::AudioProcessorEditor* CorvaneAudioProcessor::createEditor()
{
    return new CorvaneAudioProcessorEditor (*this);
}

bool CorvaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
        && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

//==============================================================================
juce::Array<float> CorvaneAudioProcessor::captureSlotValues() const
{
    juce::Array<float> values;

    for (const auto& id : abSlotParameterIds)
        values.add (apvts.getParameter (id)->getValue());

    return values;
}

void CorvaneAudioProcessor::applySlotValues (const juce::Array<float>& values)
{
    const auto numValues = juce::jmin (abSlotParameterIds.size(), values.size());

    for (int i = 0; i < numValues; ++i)
    {
        auto* parameter = apvts.getParameter (abSlotParameterIds[i]);
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, values.getUnchecked (i)));
        parameter->endChangeGesture();
    }
}

void CorvaneAudioProcessor::toggleAbSlot()
{
    const auto leaving = abActive;
    const auto other = 1 - leaving;

    abSlots[leaving] = captureSlotValues();

    if (abSlots[other].isEmpty())
        abSlots[other] = abSlots[leaving];

    abActive = other;
    applySlotValues (abSlots[other]);
}

void CorvaneAudioProcessor::resetSlottedParametersToDefaults()
{
    for (const auto& id : abSlotParameterIds)
    {
        auto* parameter = apvts.getParameter (id);
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
        parameter->endChangeGesture();
    }
}

//==============================================================================
void CorvaneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();

    // Saving refreshes the active slot, so a reload recalls what was heard.
    abSlots[abActive] = captureSlotValues();

    state.setProperty ("abActive", abActive, nullptr);
    state.setProperty ("slotA", slotValuesToText (abSlots[0]), nullptr);
    state.setProperty ("slotB", slotValuesToText (abSlots[1]), nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void CorvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! (stateBlobTextIsIntact (data, sizeInBytes) && stateBlobTextFitsAState (data, sizeInBytes)))
        return;

    auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()))
        return;

    // A "nan" parameter value would pass every range limit and reach the audio path:
    // treat it as missing, so the parameter takes its default.
    for (auto* child : xml->getChildIterator())
        if (child->hasAttribute ("value") && std::isnan (child->getStringAttribute ("value").getFloatValue()))
            child->removeAttribute ("value");

    apvts.replaceState (juce::ValueTree::fromXml (*xml));

    abActive = juce::jlimit (0, 1, (int) apvts.state.getProperty ("abActive", 0));
    abSlots[0] = slotValuesFromText (apvts.state.getProperty ("slotA").toString());
    abSlots[1] = slotValuesFromText (apvts.state.getProperty ("slotB").toString());
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CorvaneAudioProcessor();
}
