#pragma once

#include "DelayLine.h"
#include "EngineBase.h"

namespace corvane
{

//==============================================================================
/**
    The SPRING reverb: two recirculating springs, each with band-limiting
    filters, a soft saturation and a cascade of 64 first-order all-passes
    whose dispersion turns an impulse into a chirp.

    tests/dsp/SpringReference.h holds the same springs written sample by sample,
    plainly; the tests hold this one to them bit for bit.
*/
class SpringEngine  : public EngineBase
{
public:
    SpringEngine() = default;
    ~SpringEngine() override;

    void prepare (double newSampleRate) override;
    void reset() override;
    void setParameters (float decaySeconds, float size) override;
    void process (const float* inLeft, const float* inRight,
                  float* outLeft, float* outRight, int numSamples) override;

    /** The loop time of one spring (0 or 1) at the current size, never below 4 ms. */
    float getLineTime (int spring) const noexcept;

    /** The gain once around one spring's loop at the current size and decay, at most 0.992. */
    float getLoopGain (int spring) const noexcept;

    static constexpr int numStages = 64;

    float sampleRate = 48000.0f;
    float dispersionCoef = -0.6f;
    float dispersionDelay = 0.005f;
    float outputGain = 1.05f;
    float lineSeconds[2] {};
    float sizeCurrent = 1.0f, sizeTarget = 1.0f, decayCurrent = 2.0f, decayTarget = 2.0f, smoothCoef = 0.01f;
    DelayLine lines[2];
    OnePole lowpassA[2];
    OnePole lowpassB[2];
    OnePole highpass[2];
    float dispersionStates[2][numStages] {};

    SpringEngine (const SpringEngine&) = delete;
    SpringEngine& operator= (const SpringEngine&) = delete;

private:
    struct SubBlock;

    int glideThroughSubChunk (int subChunkStart, int subChunkLength, SubBlock* subBlocks) noexcept;
    bool fitsInRun (const SubBlock& subBlock, int runStart) const noexcept;
    void processRun (const SubBlock* subBlocks, int numSubBlocks, const float* inLeft, const float* inRight,
                     float* outLeft, float* outRight) noexcept;
    void filterLineOutputs (float* const (&loops)[2], int first, int length) noexcept;
};

} // namespace corvane
