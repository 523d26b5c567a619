#pragma once

#include <JuceHeader.h>

#include "AudioPath.h"
#include "DisplayCapture.h"

//==============================================================================
/**
    The Corvane reverb as the framework sees it: the parameters, the lifecycle,
    the A/B slots and the saved state. The sound itself is the AudioPath's.

    Members are public: the editor and its screen read the parameter tree, the
    A/B state and the capture members directly.
*/
class CorvaneAudioProcessor  : public juce::AudioProcessor,
                               private juce::VST3ClientExtensions
{
public:
    CorvaneAudioProcessor();
    ~CorvaneAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override                 { return "Corvane"; }

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override                            {}

    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override                           { return false; }
    bool producesMidi() const override                          { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override                             { return true; }

    int getNumPrograms() override                               { return 1; }
    int getCurrentProgram() override                            { return 0; }
    void setCurrentProgram (int) override                       {}
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override  {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** True when the last state given to setStateInformation was refused and nothing
        changed: the VST3 client then keeps its own Bypass too and tells the host.
    */
    bool refusedLastState() const override                          { return lastStateRefused; }
    juce::VST3ClientExtensions* getVST3ClientExtensions() override  { return this; }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    /** The normalised values of the slotted parameters, in slot order. */
    juce::Array<float> captureSlotValues() const;

    /** Sets the slotted parameters from a slot, as host gestures; values are limited
        to 0..1, extra values are ignored and missing ones leave their parameters alone.
        A state loaded meanwhile wins: the values not yet sent are dropped.
    */
    void applySlotValues (const juce::Array<float>& values);

    /** Stores the current sound in the active slot and recalls the other one. */
    void toggleAbSlot();

    /** Returns the seven sound parameters to their defaults; keeps power, the
        display parameters and both slots.
    */
    void resetSlottedParametersToDefaults();

    //==============================================================================
    /** One ring cell, as written at count `index` (only the low 16 bits are used). */
    float readCaptureCell (int ring, uint32_t index) const noexcept
    {
        return captureRings[ring][index & DisplayCapture::ringMask].load (std::memory_order_relaxed);
    }

    /** The level point written at count `count` (only the low 13 bits are used). */
    LevelPoint readLevelPoint (uint32_t count) const noexcept
    {
        return levelHistory[count & DisplayCapture::historyMask].load();
    }

    //==============================================================================
    juce::AudioProcessorValueTreeState apvts;

    // Display capture: written only by processBlock, read by the screen without a lock.
    // Each counter is stored once per chunk with release ordering, after the cells it covers.
    std::atomic<float> captureRings[DisplayCapture::numRings][DisplayCapture::ringSize];
    std::atomic<uint32_t> captureWritePos;
    LevelPointCell levelHistory[DisplayCapture::historySize];
    std::atomic<uint32_t> levelWriteCount;
    std::atomic<float> currentSampleRate { 48000.0f };

    // Declared after the capture members it publishes to.
    AudioPath audioPath;

    std::atomic<float>* decayParam = nullptr;
    std::atomic<float>* predelayParam = nullptr;
    std::atomic<float>* sizeParam = nullptr;
    std::atomic<float>* wetParam = nullptr;
    std::atomic<float>* highcutParam = nullptr;
    std::atomic<float>* widthParam = nullptr;
    std::atomic<float>* modeParam = nullptr;
    std::atomic<float>* powerParam = nullptr;

    // What a non-finite value of each continuous sound parameter reads as.
    float decayStart = 0.0f, predelayStart = 0.0f, sizeStart = 0.0f;
    float wetStart = 0.0f, highcutStart = 0.0f, widthStart = 0.0f;

    // Written by the state calls and the A/B button under stateLock; the panel reads
    // the active slot without it. Each holds at most one value per slotted parameter.
    juce::Array<float> abSlots[2];
    std::atomic<int> abActive { 0 };

private:
    //==============================================================================
    AudioPathTargets readTargets() const noexcept;

    // A toggle, a RESET or a slot being applied sends its values one host gesture at a
    // time, with no lock held. Until the last one is sent, the values stand here as a
    // recall, so that a save taken meanwhile, from any thread or from inside a gesture,
    // writes the sound as it will land instead of a mix; a load drops the recall, and
    // its sender stops. startRecall and soundOnceRecalled need stateLock held; the
    // other two take it themselves, each check on its own, never across a host call.
    int startRecall (const juce::Array<float>& values);
    bool recallStands (int number) const;
    juce::Array<float> soundOnceRecalled() const;
    void sendRecall (const juce::Array<float>& values, int number);

    // Set by every setStateInformation, read by the VST3 client right after it.
    std::atomic<bool> lastStateRefused { false };

    // Never taken by the audio thread, and never held across a gesture sent to the host:
    // a host may save from inside one, or wait there on a lock its saving thread holds.
    juce::CriticalSection stateLock;
    juce::Array<float> recallInFlight;
    int recallNumber = 0, lastRecallNumber = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaneAudioProcessor)
};
