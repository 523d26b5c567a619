#pragma once

#include "DelayLine.h"
#include "EngineBase.h"

namespace corvane
{

//==============================================================================
/**
    The ROOM and HALL reverbs: early reflections plus an eight-line feedback
    delay network with a Hadamard mix, one class with two tunings.
    Variant 0 selects ROOM, any other value HALL.

    tests/dsp/FdnReference.h holds the same network written sample by sample,
    plainly; the tests hold this one to it bit for bit.
*/
class FdnEngine  : public EngineBase
{
public:
    explicit FdnEngine (int variantToUse);
    ~FdnEngine() override;

    void prepare (double newSampleRate) override;
    void reset() override;
    void setParameters (float decaySeconds, float size) override;
    void process (const float* inLeft, const float* inRight,
                  float* outLeft, float* outRight, int numSamples) override;

    /** Per-line decay gains from the current size and decay. */
    void updateFeedbackGains() noexcept;

    static constexpr int numLines = 8;
    static constexpr int numTaps = 6;
    static constexpr int numDiffusers = 4;

    int variant;
    float sampleRate = 48000.0f;
    float delayMs[numLines] {};
    float dampingHz = 5000.0f;
    float modDepthMs = 0.1f;
    float outputGain = 0.5f;
    float erLevel = 0.5f;
    float erTapsLeftMs[numTaps] {};
    float erTapsRightMs[numTaps] {};
    float erTapGains[numTaps] {};
    float diffuserMs[numDiffusers] {};
    float feedbackGains[numLines] {};
    float lfoPhase[numLines] {};
    float lfoIncrement[numLines] {};
    float sizeCurrent = 1.0f, sizeTarget = 1.0f, decayCurrent = 2.0f, decayTarget = 2.0f, smoothCoef = 0.01f;
    DelayLine lines[numLines];
    OnePole damping[numLines];
    Allpass diffusers[2][numDiffusers];
    DelayLine erLines[2];

    /** Makes process take the early reflections and the lines a sample at a time, as
        the formulas read, wherever the delays fall: for tests that hold the faster
        runs to it.
    */
    bool sampleBySampleOnly = false;

    FdnEngine (const FdnEngine&) = delete;
    FdnEngine& operator= (const FdnEngine&) = delete;

private:
    struct Run;

    // The size and decay the feedback gains were last worked out for.
    float gainsSize = 0.0f, gainsDecay = 0.0f;

    void startRun (Run&, int numSamplesLeft) noexcept;
    void advanceModulation (Run&) noexcept;

    void runEarlyReflections (Run&, const float* inLeft, const float* inRight) noexcept;
    int longestEarlyRun (const Run&) const noexcept;
    void sumEarlyTaps (const DelayLine&, const float* tapDelays, float* sum, int numSamples) const noexcept;
    void runEarlyReflectionsSampleBySample (Run&, const float* const* inputs) noexcept;
    void runDiffusers (Run&, const float* inLeft, const float* inRight) noexcept;

    void runLines (const Run&, float* outLeft, float* outRight) noexcept;
    int longestLinesRun (const Run&) const noexcept;
    void runLinesAsBlock (const Run&, int start, int length, float* const* outs) noexcept;
    void runLinesSampleBySample (const Run&, float* const* outs) noexcept;
};

} // namespace corvane
