#pragma once

#include <JuceHeader.h>

#include "DisplayCapture.h"
#include "ReverbCore.h"

//==============================================================================
/**
    The Corvane reverb: four engines behind a smoothed pre-delay and a mode
    cross-fade, a two-stage high-cut, mid/side width and a DC blocker, mixed
    with the dry signal by an equal-power law that the power switch fades.

    Members are public: the editor and its screen read the parameter tree, the
    A/B state and the capture members directly.
*/
class CorvaneAudioProcessor  : public juce::AudioProcessor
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

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    /** The normalised values of the slotted parameters, in slot order. */
    juce::Array<float> captureSlotValues() const;

    /** Sets the slotted parameters from a slot, as host gestures; values are limited
        to 0..1, extra values are ignored and missing ones leave their parameters alone.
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
    static constexpr int chunkSize = 512;

    enum BlockScratchRow
    {
        wetLeftRow = 0,
        wetRightRow,
        fadedWetLeftRow,
        fadedWetRightRow,
        dryMonoRow,
        outputLeftRow,
        outputRightRow,
        numBlockScratchRows
    };

    juce::AudioProcessorValueTreeState apvts;

    // Display capture: written only by processBlock, read by the screen without a lock.
    // Each counter is stored once per chunk with release ordering, after the cells it covers.
    std::atomic<float> captureRings[DisplayCapture::numRings][DisplayCapture::ringSize];
    std::atomic<uint32_t> captureWritePos;
    LevelPointCell levelHistory[DisplayCapture::historySize];
    std::atomic<uint32_t> levelWriteCount;
    std::atomic<float> currentSampleRate { 48000.0f };

    int levelSamplesPerPoint = 240;
    int levelSampleCount = 0;
    float levelSumInput = 0.0f, levelSumWet = 0.0f, levelSumOutput = 0.0f;

    ReverbCore reverb;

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

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> wetMix, powerFade;

    float blockScratch[numBlockScratchRows][chunkSize];

    // Written by the state calls and the A/B button under stateLock; the panel reads
    // the active slot without it.
    juce::Array<float> abSlots[2];
    std::atomic<int> abActive { 0 };

private:
    //==============================================================================
    void updateTargets() noexcept;
    void processChunk (float* left, float* right, int count) noexcept;
    void processSubChunk (const float* inLeft, const float* inRight, float* wetLeft, float* wetRight, int count) noexcept;
    void readPredelay (const float* inLeft, const float* inRight, int count) noexcept;
    void clearWetPath (int count) noexcept;
    void runEngines (int count) noexcept;
    void runWetChain (float* wetLeft, float* wetRight, int count) noexcept;
    void mixChunk (float* left, float* right, int count) noexcept;
    void captureChunk (int count) noexcept;

    float highcutGainFor (float tanArgument) noexcept;
    void updateMixGains (float angle) noexcept;

    // False until a prepare at a usable rate, and again after one at an unusable rate.
    bool audioPathPrepared = false;

    // Never taken by the audio thread.
    juce::CriticalSection stateLock;

    // The last tan argument of the high-cut and the last mixing angle, with what was
    // computed from them: while a glide or ramp stands still its value is reused
    // instead of calling tan, sin and cos again for the same argument.
    uint32_t lastTanArgumentBits = 0;
    float lastHighcutGain = 0.0f;
    uint32_t lastMixAngleBits = 0;
    float mixDryGain = 1.0f, mixWetGain = 0.0f;

    // One weight per sample of an engine sub-chunk, for each engine whose weight is still moving.
    float weightRamps[ReverbCore::numEngines][ReverbCore::subChunkSize];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaneAudioProcessor)
};
