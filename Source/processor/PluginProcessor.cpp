#include "PluginProcessor.h"

#include "ParameterLayout.h"
#include "StateText.h"
#include "PluginEditor.h"

#include <cmath>

//==============================================================================
CorvaneAudioProcessor::CorvaneAudioProcessor()
    : AudioProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "CORVANE", createParameterLayout()),
      audioPath ({ captureRings, captureWritePos, levelHistory, levelWriteCount })
{
    for (auto& ring : captureRings)
        for (auto& cell : ring)
            cell.store (0.0f, std::memory_order_relaxed);

    captureWritePos.store (0, std::memory_order_relaxed);

    for (auto& point : levelHistory)
        point.store ({});

    levelWriteCount.store (0, std::memory_order_relaxed);

    decayParam    = apvts.getRawParameterValue (ParameterIds::decay);
    predelayParam = apvts.getRawParameterValue (ParameterIds::predelay);
    sizeParam     = apvts.getRawParameterValue (ParameterIds::size);
    wetParam      = apvts.getRawParameterValue (ParameterIds::wet);
    highcutParam  = apvts.getRawParameterValue (ParameterIds::highcut);
    widthParam    = apvts.getRawParameterValue (ParameterIds::width);
    modeParam     = apvts.getRawParameterValue (ParameterIds::mode);
    powerParam    = apvts.getRawParameterValue (ParameterIds::power);

    decayStart    = apvts.getParameterRange (ParameterIds::decay).start;
    predelayStart = apvts.getParameterRange (ParameterIds::predelay).start;
    sizeStart     = apvts.getParameterRange (ParameterIds::size).start;
    wetStart      = apvts.getParameterRange (ParameterIds::wet).start;
    highcutStart  = apvts.getParameterRange (ParameterIds::highcut).start;
    widthStart    = apvts.getParameterRange (ParameterIds::width).start;
}

CorvaneAudioProcessor::~CorvaneAudioProcessor() = default;

//==============================================================================
AudioPathTargets CorvaneAudioProcessor::readTargets() const noexcept
{
    AudioPathTargets targets;
    targets.mode = modeParam->load();
    targets.decaySeconds = loadFinite (*decayParam, decayStart);
    targets.predelayMs = loadFinite (*predelayParam, predelayStart);
    targets.sizeFactor = loadFinite (*sizeParam, sizeStart);
    targets.wetPercent = loadFinite (*wetParam, wetStart);
    targets.highcutHz = loadFinite (*highcutParam, highcutStart);
    targets.widthPercent = loadFinite (*widthParam, widthStart);
    targets.powerOn = powerParam->load() > 0.5f;
    return targets;
}

void CorvaneAudioProcessor::prepareToPlay (double sampleRate, int)
{
    // An unusable rate leaves the input passing through dry until a usable prepare.
    if (audioPath.prepare (sampleRate, readTargets()))
        currentSampleRate.exchange ((float) sampleRate);
}

void CorvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    if (buffer.getNumChannels() < 2)
        return;

    audioPath.process (buffer.getWritePointer (0), buffer.getWritePointer (1), buffer.getNumSamples(), readTargets());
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
    // The slots change under the lock, but the recalled values are set only once it is
    // released, from a copy: each set is a host call, and a host may save from inside it
    // (which refreshes the slot now active) or wait there on a lock of its own that its
    // saving thread holds.
    juce::Array<float> recalled;

    {
        const juce::ScopedLock lock (stateLock);
        const int leaving = abActive;
        const auto other = 1 - leaving;

        abSlots[leaving] = captureSlotValues();

        if (abSlots[other].isEmpty())
            abSlots[other] = abSlots[leaving];

        abActive = other;
        recalled = abSlots[other];
    }

    applySlotValues (recalled);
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
    // Hosts save from background threads while another thread may recall: the slots,
    // the active slot and the tree are read and replaced whole, one call at a time.
    const juce::ScopedLock lock (stateLock);
    auto state = apvts.copyState();

    // Saving refreshes the active slot, so a reload recalls what was heard.
    abSlots[abActive] = captureSlotValues();

    state.setProperty ("abActive", abActive.load(), nullptr);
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
    const juce::ScopedLock lock (stateLock);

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
