#pragma once

namespace corvane
{

/*  The spans of samples the audio path works in, each with one name:
    - chunk: at most 512 samples, the processor's unit; the screen's capture is
      published once per chunk.
    - sub-chunk: at most 256 samples, one engine process call.
    - sub-block: 32 samples (smoothingBlockSize), over which an engine holds its
      glided parameters still.
    - run: consecutive samples of a delay line handled at once: a few sub-blocks
      whose parameters have settled, at most maxRunLength (in the spring, whose
      parameters hold for a whole call, at most one sub-chunk).
    - group: the four samples, or four lines, that one FloatLanes holds.
*/

//==============================================================================
/**
    A stereo reverb algorithm, driven by the reverb core.

    The call order is: prepare, then any sequence of setParameters + process
    pairs and reset calls, prepare again whenever the host's rate changes.
    The output of process is 100 % wet; dry/wet mixing belongs to the caller.
*/
class EngineBase
{
public:
    virtual ~EngineBase() = default;

    /** Sizes every buffer for the rate, restarts the glides and clears the audio state.
        This is the only engine call that allocates.
    */
    virtual void prepare (double sampleRate) = 0;

    /** Clears buffers and filter memories; keeps lengths, coefficients, gains,
        modulation phases and glide values.
    */
    virtual void reset() = 0;

    /** Stores the targets the size and decay glides head for. */
    virtual void setParameters (float decaySeconds, float size) = 0;

    /** Writes numSamples of wet signal. numSamples <= 0 does nothing at all.
        inLeft may equal inRight; the outputs never overlap the inputs.
    */
    virtual void process (const float* inLeft, const float* inRight,
                          float* outLeft, float* outRight, int numSamples) = 0;
};

} // namespace corvane
