#include "PluginProcessor.h"

#include "ParameterLayout.h"
#include "StateReader.h"
#include "StateText.h"
#include "PluginEditor.h"

namespace
{
    // The parameter tree's type, the root tag of every state.
    constexpr const char* stateType = "CORVANE";
}

//==============================================================================
CorvaneAudioProcessor::CorvaneAudioProcessor()
    : AudioProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, stateType, createParameterLayout()),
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
    int number;

    {
        const juce::ScopedLock lock (stateLock);
        number = startRecall (values);
    }

    sendRecall (values, number);
}

void CorvaneAudioProcessor::toggleAbSlot()
{
    // The slots change under the lock, but the recalled values are sent only once it is
    // released: each is a host call, and a host may save or load from inside it, or wait
    // there on a lock of its own that its saving thread holds.
    juce::Array<float> recalled;
    int number;

    {
        const juce::ScopedLock lock (stateLock);
        const int leaving = abActive;
        const auto other = 1 - leaving;

        abSlots[leaving] = soundOnceRecalled();

        if (abSlots[other].isEmpty())
            abSlots[other] = abSlots[leaving];

        abActive = other;
        recalled = abSlots[other];
        number = startRecall (recalled);
    }

    sendRecall (recalled, number);
}

void CorvaneAudioProcessor::resetSlottedParametersToDefaults()
{
    juce::Array<float> defaults;

    for (const auto& id : abSlotParameterIds)
        defaults.add (apvts.getParameter (id)->getDefaultValue());

    int number;

    {
        const juce::ScopedLock lock (stateLock);
        number = startRecall (defaults);
    }

    sendRecall (defaults, number);
}

//==============================================================================
int CorvaneAudioProcessor::startRecall (const juce::Array<float>& values)
{
    // A recall started from inside another one's gestures replaces it; the older one stops.
    recallInFlight = values;
    recallInFlight.removeRange (abSlotParameterIds.size(), recallInFlight.size());
    recallNumber = ++lastRecallNumber;
    return recallNumber;
}

bool CorvaneAudioProcessor::recallStands (int number) const
{
    const juce::ScopedLock lock (stateLock);
    return recallNumber == number;
}

juce::Array<float> CorvaneAudioProcessor::soundOnceRecalled() const
{
    auto values = captureSlotValues();

    // Each value as its parameter will hold it once set.
    for (int i = 0; i < recallInFlight.size(); ++i)
    {
        const auto* parameter = apvts.getParameter (abSlotParameterIds[i]);
        values.set (i, parameter->convertTo0to1 (parameter->convertFrom0to1 (recallInFlight.getUnchecked (i))));
    }

    return values;
}

void CorvaneAudioProcessor::sendRecall (const juce::Array<float>& values, int number)
{
    const auto numValues = juce::jmin (abSlotParameterIds.size(), values.size());

    for (int i = 0; i < numValues && recallStands (number); ++i)
    {
        auto* parameter = apvts.getParameter (abSlotParameterIds[i]);
        parameter->beginChangeGesture();

        // The host may have loaded a state in answer to the begin: the loaded value stays.
        if (recallStands (number))
            parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, values.getUnchecked (i)));

        parameter->endChangeGesture();
    }

    const juce::ScopedLock lock (stateLock);

    if (recallNumber == number)
    {
        recallInFlight.clear();
        recallNumber = 0;
    }
}

//==============================================================================
void CorvaneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Hosts save from background threads while another thread may recall: the slots,
    // the active slot and the tree are read and replaced whole, one call at a time.
    const juce::ScopedLock lock (stateLock);
    auto state = apvts.copyState();
    const auto sound = soundOnceRecalled();

    // A recall still being sent is saved as it will land.
    for (int i = 0; i < recallInFlight.size(); ++i)
    {
        const auto& id = abSlotParameterIds[i];
        state.getChildWithProperty ("id", id).setProperty ("value", apvts.getParameter (id)->convertFrom0to1 (sound[i]), nullptr);
    }

    // Saving refreshes the active slot, so a reload recalls what was heard.
    abSlots[abActive] = sound;

    state.setProperty ("abActive", abActive.load(), nullptr);

    for (int slot = 0; slot < 2; ++slot)
        state.setProperty (slotPropertyNames[slot], slotValuesToText (abSlots[slot]), nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void CorvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Read and decided on this call's own copy before the lock is taken: a save or an A/B
    // press on another thread waits for none of it, and a refused state changes nothing.
    auto loaded = readStateBlob (data, sizeInBytes, stateType, parameterIdsOf (*this));
    lastStateRefused = ! loaded.has_value();

    if (! loaded.has_value())
        return;

    const juce::ScopedLock lock (stateLock);

    // A recall still being sent would set its remaining values over the loaded ones.
    recallInFlight.clear();
    recallNumber = 0;

    apvts.replaceState (loaded->tree);

    abActive = juce::jlimit (0, 1, (int) apvts.state.getProperty ("abActive", 0));
    abSlots[0] = loaded->slots[0];
    abSlots[1] = loaded->slots[1];
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CorvaneAudioProcessor();
}
