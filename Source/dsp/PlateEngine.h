#pragma once

#include "DelayLine.h"
#include "EngineBase.h"

#include <cmath>

namespace corvane
{

//==============================================================================
/**
    The PLATE reverb: a figure-of-eight tank designed at 29761 Hz and scaled
    to the running rate, with fourteen output taps read after each sample's
    writes.

    tests/dsp/PlateReference.h holds the same network written sample by sample,
    plainly; the tests hold this one to it bit for bit.
*/
class PlateEngine  : public EngineBase
{
public:
    PlateEngine() = default;
    ~PlateEngine() override;

    void prepare (double newSampleRate) override;
    void reset() override;
    void setParameters (float decaySeconds, float size) override;
    void process (const float* inLeft, const float* inRight,
                  float* outLeft, float* outRight, int numSamples) override;

    /** The two halves' modulations, -1 to 1: a sine of the phase on the left, a cosine
        of 1.21 times it on the right.
    */
    float getLeftModulation() const noexcept    { return std::sin (lfoPhase); }
    float getRightModulation() const noexcept   { return std::cos (1.21f * lfoPhase); }

    static constexpr float referenceRate = 29761.0f;

    float sampleRate = 48000.0f;
    float rateScale = 1.6f;
    float decayGain = 0.8f;
    float tankOutLeft = 0.0f;
    float tankOutRight = 0.0f;
    float lfoPhase = 0.0f;
    float lfoIncrement = 0.0f;

    float sizeCurrent = 1.0f, sizeTarget = 1.0f, decayCurrent = 2.0f, decayTarget = 2.0f, smoothCoef = 0.01f;
    float outputGain = 1.13f;
    float tankLengths[2][4] {};
    Allpass inputDiffusers[4];
    Allpass modAllpass[2];
    Allpass decayAllpass[2];
    DelayLine delayA[2];
    DelayLine delayB[2];
    OnePole damping[2];
    OnePole bandwidth;

    PlateEngine (const PlateEngine&) = delete;
    PlateEngine& operator= (const PlateEngine&) = delete;

private:
    struct SubBlock;

    void filterAndDiffuseInput (const float* inLeft, const float* inRight, SubBlock& subBlock) noexcept;
    void advanceModulation (SubBlock& subBlock) noexcept;
    bool tankFitsOneRun (const SubBlock& subBlock) const noexcept;
    void processTankRun (const SubBlock& subBlock, float* outLeft, float* outRight) noexcept;
    void readOutputTaps (const SubBlock& subBlock, const int* tapFirstWritePos,
                         float* outLeft, float* outRight) const noexcept;
    void processTankSampleBySample (const SubBlock& subBlock, float* outLeft, float* outRight) noexcept;
};

} // namespace corvane
