#pragma once

#include <JuceHeader.h>

#include "DisplayCapture.h"
#include "FloatLanes.h"
#include "ReverbCore.h"

#include <cstring>

//==============================================================================
/** What the audio path is asked for in one block: the parameters' plain values,
    each already finite.
*/
struct AudioPathTargets
{
    float mode = 2.0f;              // the choice's value, rounded and limited here
    float decaySeconds = 2.7f;
    float predelayMs = 20.0f;
    float sizeFactor = 1.0f;
    float wetPercent = 30.0f;
    float highcutHz = 12000.0f;
    float widthPercent = 100.0f;
    bool powerOn = true;
};

//==============================================================================
/** Where the audio path publishes what the screen shows: the processor's capture
    rings and level history with their free-running counters.
*/
struct DisplayCaptureCells
{
    std::atomic<float> (&rings)[DisplayCapture::numRings][DisplayCapture::ringSize];
    std::atomic<uint32_t>& writePos;
    LevelPointCell (&levelHistory)[DisplayCapture::historySize];
    std::atomic<uint32_t>& levelWriteCount;
};

//==============================================================================
/** A function's last result, kept while its argument's bits stay the same: while a
    glide or a ramp stands still, tan, sin and cos are not called again for it.
*/
template <typename Result>
struct LastResult
{
    template <typename Function>
    Result get (float argument, Function&& compute) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &argument, sizeof (bits));

        if (bits != argumentBits)
        {
            argumentBits = bits;
            result = compute (argument);
        }

        return result;
    }

    uint32_t argumentBits = 0;
    Result result {};
};

//==============================================================================
/**
    The road of one audio block: the input into the pre-delay lines and back out
    at the smoothed delay, the engines (the selected one on the delayed input,
    fading ones on silence) summed with their cross-fade weights, the wet chain
    (two-stage high-cut, mid/side width, DC blocker), the equal-power dry/wet mix
    scaled by the power fade, and the capture of dry, wet and output for the screen.

    Everything here is sized in prepare; process allocates nothing and takes no lock.
*/
class AudioPath
{
public:
    explicit AudioPath (DisplayCaptureCells captureCells);

    /** Sizes and resets everything for the rate. A rate the reverb cannot run at
        (not finite, not positive, or beyond any audio rate) is refused: false is
        returned and process passes its input through until a usable prepare.
    */
    bool prepare (double sampleRate, const AudioPathTargets& targets);

    /** Processes a stereo block in place, in chunks. */
    void process (float* left, float* right, int numSamples, const AudioPathTargets& targets) noexcept;

    //==============================================================================
    static constexpr int chunkSize = 512;

    enum ChunkRow
    {
        wetLeftRow = 0,
        wetRightRow,
        fadedWetLeftRow,
        fadedWetRightRow,
        dryMonoRow,
        outputLeftRow,
        outputRightRow,
        numChunkRows
    };

    ReverbCore reverb;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> wetMix, powerFade;
    float chunkRows[numChunkRows][chunkSize];

    int levelSamplesPerPoint = 240;
    int levelSampleCount = 0;
    // The running level sums of input, wet and output side by side in lanes 0 to 2; lane 3 stays 0.
    corvane::FloatLanes levelSums = corvane::FloatLanes::broadcast (0.0f);

private:
    //==============================================================================
    void setTargets (const AudioPathTargets& targets) noexcept;
    void processChunk (float* left, float* right, int count) noexcept;
    void processSubChunk (const float* inLeft, const float* inRight, float* wetLeft, float* wetRight, int count) noexcept;
    void clearWetPath (int count) noexcept;
    void readPredelay (const float* inLeft, const float* inRight, int count) noexcept;
    void stepModeWeights (const float* targets, int count) noexcept;
    void runEngines (int count) noexcept;
    void runWetChain (float* wetLeft, float* wetRight, int count) noexcept;
    void mixChunk (float* left, float* right, int count) noexcept;
    void captureChunk (int count) noexcept;
    void storeLevelPoint (uint32_t count, corvane::FloatLanes sums, int numSamples) noexcept;

    struct MixGains
    {
        float dry = 1.0f, wet = 0.0f;
    };

    DisplayCaptureCells capture;
    bool prepared = false;
    LastResult<float> highcutGain;
    LastResult<MixGains> mixGains;

    // One weight per sample of an engine sub-chunk, for each engine whose weight is still moving.
    float weightRamps[ReverbCore::numEngines][ReverbCore::subChunkSize];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPath)
};
