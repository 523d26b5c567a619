#pragma once

#include "DelayLine.h"
#include "EngineBase.h"

#include <memory>

//==============================================================================
/**
    Everything of the reverb that outlives one audio block: the four engines
    (index = mode choice: ROOM, HALL, PLATE, SPRING), the pre-delay lines, the
    smoothed wet-path targets, the wet-path filter states and the scratch rows
    of one engine sub-chunk. The processor owns it by value and drives its
    fields directly from prepareToPlay and processBlock.
*/
struct ReverbCore
{
    ReverbCore();
    ~ReverbCore();

    static constexpr int numEngines = 4;
    static constexpr int subChunkSize = 256;

    enum ScratchRow
    {
        predelayedLeft = 0,
        predelayedRight,
        engineOutLeft,
        engineOutRight,
        wetSumLeft,
        wetSumRight,
        silence,
        numScratchRows
    };

    /** The wet chain's filter memories, each a left and right pair: the two cascaded
        low-passes, then the DC blocker's previous input and previous output.
    */
    enum WetFilterState
    {
        lowpass1Left = 0,
        lowpass1Right,
        lowpass2Left,
        lowpass2Right,
        dcInputLeft,
        dcInputRight,
        dcOutputLeft,
        dcOutputRight,
        numWetFilterStates
    };

    float sampleRate = 48000.0f;
    int modeIndex = 2;
    float decaySeconds = 2.0f;
    float predelayTargetSamples = 0.0f;
    float predelaySamples = 0.0f;
    float sizeFactor = 1.0f;
    float highcutTarget = 12000.0f;
    float highcutSmoothed = 12000.0f;
    float widthTarget = 1.0f;
    float widthSmoothed = 1.0f;
    float modeFadeCoef = 0.001f;
    float predelayCoef = 0.001f;
    float dcCoef = 0.999f;
    float modeWeights[numEngines] {};
    bool engineActive[numEngines] { true, true, true, true };
    float wetFilterStates[numWetFilterStates] {};
    std::unique_ptr<corvane::EngineBase> engines[numEngines];
    corvane::DelayLine predelayLines[2];
    float scratch[numScratchRows][subChunkSize] {};

    ReverbCore (const ReverbCore&) = delete;
    ReverbCore& operator= (const ReverbCore&) = delete;
};
