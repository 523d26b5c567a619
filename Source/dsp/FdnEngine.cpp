#include "FdnEngine.h"
#include "DelayLineRuns.h"
#include "FloatLanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvane
{

namespace
{
    /** One tuning of the network: ROOM or HALL. */
    struct FdnTuning
    {
        float delayMs[FdnEngine::numLines];
        float dampingHz;
        float modDepthMs;
        float outputGain;
        float erLevel;
        float erTapsLeftMs[FdnEngine::numTaps];
        float erTapsRightMs[FdnEngine::numTaps];
        float erTapGains[FdnEngine::numTaps];
        float diffuserMs[FdnEngine::numDiffusers];
    };

    constexpr FdnTuning roomTuning
    {
        { 5.3f, 7.1f, 9.3f, 11.7f, 14.3f, 17.1f, 20.3f, 23.9f },
        6500.0f,
        0.03f,
        1.3f,
        0.7f,
        { 4.1f, 7.7f, 11.3f, 16.9f, 22.7f, 29.3f },
        { 5.3f, 9.1f, 13.7f, 18.3f, 25.1f, 31.7f },
        { 0.5f, 0.42f, 0.35f, 0.28f, 0.22f, 0.17f },
        { 2.3f, 3.1f, 5.9f, 7.7f }
    };

    constexpr FdnTuning hallTuning
    {
        { 23.1f, 29.3f, 37.7f, 43.9f, 53.3f, 61.1f, 71.9f, 83.3f },
        4200.0f,
        0.22f,
        2.2f,
        0.4f,
        { 13.0f, 27.0f, 41.0f, 58.0f, 79.0f, 97.0f },
        { 17.0f, 31.0f, 47.0f, 64.0f, 83.0f, 103.0f },
        { 0.4f, 0.34f, 0.29f, 0.24f, 0.2f, 0.16f },
        { 4.7f, 3.6f, 12.7f, 9.3f }
    };

    constexpr float twoPi = 6.2831855f;
    constexpr float allpassGain = 0.62f;
    constexpr float rightDiffuserFactor = 1.13f;
    constexpr float injectionGain = 0.35f;
    constexpr float mixScale = 0.35355338f;     // 1 / sqrt (8): keeps the Hadamard mix energy-preserving
    constexpr float lateScale = 0.35f;
    constexpr float decayFloorSeconds = 0.05f;
    constexpr float maxFeedbackGain = 0.9995f;
    constexpr float decayFactor = 1.2f;

    // Room for the largest size (2.0) plus 2.5 %.
    constexpr float sizeHeadroom = 2.05f;

    constexpr int lineMargin = 24;
    constexpr int diffuserMargin = 20;
    constexpr int earlyMargin = 8;

    // The longest early tap (110 ms) at the headroom of the largest size.
    constexpr float earlyLineMs = 225.5f;

    // Sized from the left chain's delays; covers the right chain's 1.13.
    constexpr float diffuserHeadroom = 1.2f;

    constexpr int numLines = FdnEngine::numLines;

    /*  The kernels below are written once, over float for one sample (or line) and over
        FloatLanes for a group of four: each lane does the float form's operations in
        the same order, and FloatLanes rounds as float does, so both give the same bits.
    */

    /** One step of an LFO phase, wrapped once past 2 pi. */
    template <typename Value>
    Value stepPhase (Value phase, Value increment) noexcept
    {
        const Value wrap = broadcastLanes<Value> (twoPi);
        phase = increment + phase;

        // Taking away 0 leaves a phase that has not passed 2 pi as it is.
        return phase - whereGreater (phase, wrap, wrap);
    }

    /** A line's damping low-pass: state = coef * state + (1 - coef) * x. */
    template <typename Value>
    Value dampLine (Value& state, Value coef, Value inputGain, Value x) noexcept
    {
        state = onePoleStateFirst (coef, state, inputGain, x);
        return state;
    }

    /** a + b and a - b, in place. */
    template <typename Value>
    void butterfly (Value& a, Value& b) noexcept
    {
        const Value sum = a + b;
        b = a - b;
        a = sum;
    }

    /** The unnormalised Hadamard mix of the eight lines, in place: the fast
        Walsh-Hadamard butterflies on the pairs 1, 2 and then 4 apart.
    */
    template <typename Value>
    void mixLines (Value (&f)[numLines]) noexcept
    {
        butterfly (f[0], f[1]);  butterfly (f[2], f[3]);  butterfly (f[4], f[5]);  butterfly (f[6], f[7]);
        butterfly (f[0], f[2]);  butterfly (f[1], f[3]);  butterfly (f[4], f[6]);  butterfly (f[5], f[7]);
        butterfly (f[0], f[4]);  butterfly (f[1], f[5]);  butterfly (f[2], f[6]);  butterfly (f[3], f[7]);
    }

    /** The line inputs, in place of the damped and decayed line outputs f: the Hadamard
        mix, the diffused input (left into even lines, right into odd ones, inverted
        into lines 2, 3, 6 and 7), and the saturation.
    */
    template <typename Value>
    void feedbackToLineInputs (Value (&f)[numLines], Value injectedLeft, Value injectedRight) noexcept
    {
        mixLines (f);

        for (int i = 0; i < numLines; ++i)
        {
            const Value injected = (i & 1) == 0 ? injectedLeft : injectedRight;
            const float injection = (i & 2) != 0 ? -injectionGain : injectionGain;
            const Value u = f[i] * broadcastLanes<Value> (mixScale) + broadcastLanes<Value> (injection) * injected;

            // Bounds every line input to +-0.5 while staying linear for small signals.
            f[i] = broadcastLanes<Value> (0.5f) * softSaturate (u + u);
        }
    }

    /** The output at sample n: the signed sums of the raw line outputs t, plus the
        early reflections.
    */
    template <typename Value>
    void writeOutputs (const Value (&t)[numLines], const float* const* early, float earlyLevel, float gain,
                       float* const* outs, int n) noexcept
    {
        const Value late[2] = { t[0] + t[1] - t[2] - t[3] + t[4] + t[5] - t[6] - t[7],
                                t[0] - t[1] + t[2] - t[3] - t[4] + t[5] - t[6] + t[7] };

        for (int c = 0; c < 2; ++c)
            storeLanes (outs[c] + n, (late[c] * broadcastLanes<Value> (lateScale)
                                        + loadLanes<Value> (early[c] + n) * broadcastLanes<Value> (earlyLevel))
                                       * broadcastLanes<Value> (gain));
    }

    /** The damping low-passes and decay gains of the eight lines, in two groups of
        four lines (0-3 and 4-7), one line per lane: the one recursion from sample to
        sample in the network, so it takes the samples in turn.
    */
    struct LineDamping
    {
        LineDamping (const OnePole* filters, const float* feedbackGains) noexcept
        {
            for (int g = 0; g < 2; ++g)
            {
                const auto* const group = filters + 4 * g;
                states[g] = FloatLanes::of (group[0].state, group[1].state, group[2].state, group[3].state);
                coefs[g] = FloatLanes::of (group[0].coef, group[1].coef, group[2].coef, group[3].coef);
                inputGains[g] = broadcastLanes<FloatLanes> (1.0f) - coefs[g];
                gains[g] = loadLanes<FloatLanes> (feedbackGains + 4 * g);
            }
        }

        void storeStates (OnePole* filters) const noexcept
        {
            for (int i = 0; i < numLines; ++i)
                filters[i].state = states[i / 4].get (i % 4);
        }

        /** One sample: f[i] = line i's output t[i] damped and scaled. */
        void run (const float (&t)[numLines], float (&f)[numLines]) noexcept
        {
            for (int g = 0; g < 2; ++g)
            {
                const auto damped = dampLine (states[g], coefs[g], inputGains[g], loadLanes<FloatLanes> (t + 4 * g));
                storeLanes (f + 4 * g, damped * gains[g]);
            }
        }

        /** A group of four samples, t[i] and f[i] holding line i's: turned to a sample
            per row for the recursion, and back.
        */
        void run (const FloatLanes (&t)[numLines], FloatLanes (&f)[numLines]) noexcept
        {
            for (int g = 0; g < 2; ++g)
            {
                FloatLanes* const rows = f + 4 * g;
                std::copy (t + 4 * g, t + 4 * g + 4, rows);
                transpose (rows[0], rows[1], rows[2], rows[3]);

                for (int k = 0; k < 4; ++k)
                    rows[k] = dampLine (states[g], coefs[g], inputGains[g], rows[k]) * gains[g];

                transpose (rows[0], rows[1], rows[2], rows[3]);
            }
        }

        FloatLanes states[2], coefs[2], inputGains[2], gains[2];
    };

    /** The reads of a modulated line, sample n at delays[n]: a sub-block at a time,
        since a call whose slots wrap round the line's end takes the slower reads throughout.
    */
    void readModulatedRun (const DelayLine& line, const float* delays, float* out, int numSamples) noexcept
    {
        for (int n = 0; n < numSamples; n += smoothingBlockSize)
            readRunAtDelays (line, line.writePos + n, delays + n, out + n, std::min (smoothingBlockSize, numSamples - n));
    }

    /** The early-reflection sum over samples whose tap reads are plain neighbours (see
        findNeighbourReads): from 0, tap k's read times its gain added for k = 0 .. 5.
    */
    void sumNeighbourTaps (const float* const* lower, const float* fracs, const float* gains,
                           float* sum, int numSamples) noexcept
    {
        forEachGroupThenSample (0, numSamples, [&] (auto tag, int n)
        {
            using Value = decltype (tag);
            auto s = broadcastLanes<Value> (0.0f);

            for (int k = 0; k < FdnEngine::numTaps; ++k)
                s = s + neighbourRead<Value> (lower[k], fracs[k], n) * broadcastLanes<Value> (gains[k]);

            storeLanes (sum + n, s);
        });
    }

    bool sameBits (float a, float b) noexcept
    {
        return std::memcmp (&a, &b, sizeof (float)) == 0;
    }

    template <typename ArrayType>
    void copyArray (const ArrayType& source, ArrayType& dest) noexcept
    {
        std::copy (std::begin (source), std::end (source), std::begin (dest));
    }
}

//==============================================================================
FdnEngine::FdnEngine (int variantToUse)
    : variant (variantToUse)
{
}

FdnEngine::~FdnEngine() = default;

//==============================================================================
void FdnEngine::prepare (double newSampleRate)
{
    sampleRate = (float) newSampleRate;

    const auto& tuning = variant == 0 ? roomTuning : hallTuning;
    copyArray (tuning.delayMs, delayMs);
    dampingHz = tuning.dampingHz;
    modDepthMs = tuning.modDepthMs;
    outputGain = tuning.outputGain;
    erLevel = tuning.erLevel;
    copyArray (tuning.erTapsLeftMs, erTapsLeftMs);
    copyArray (tuning.erTapsRightMs, erTapsRightMs);
    copyArray (tuning.erTapGains, erTapGains);
    copyArray (tuning.diffuserMs, diffuserMs);

    const float samplesPerMs = sampleRate * 0.001f;

    for (int i = 0; i < numLines; ++i)
    {
        const int need = (int) (samplesPerMs * modDepthMs)
                       + (int) (delayMs[i] * sizeHeadroom * samplesPerMs)
                       + lineMargin;
        lines[i].allocate (need);

        damping[i].coef = std::exp (dampingHz * -twoPi / sampleRate);
        lfoPhase[i] = (float) i * 0.7f;
        lfoIncrement[i] = ((float) i * 0.047f + 0.13f) * twoPi / sampleRate;
    }

    for (auto& chain : diffusers)
    {
        for (int k = 0; k < numDiffusers; ++k)
        {
            chain[k].allocate (diffuserMargin + (int) (samplesPerMs * diffuserMs[k] * diffuserHeadroom));
            chain[k].gain = allpassGain;
        }
    }

    const int earlyNeed = earlyMargin + (int) (samplesPerMs * earlyLineMs);

    for (auto& line : erLines)
        line.allocate (earlyNeed);

    sizeCurrent = sizeTarget = 1.0f;
    decayCurrent = decayTarget = 2.0f;
    smoothCoef = computeSmoothCoef (sampleRate);

    updateFeedbackGains();
    reset();
}

void FdnEngine::reset()
{
    for (auto& line : lines)
        line.clear();

    for (auto& chain : diffusers)
        for (auto& allpass : chain)
            allpass.clear();

    for (auto& line : erLines)
        line.clear();

    for (auto& filter : damping)
        filter.state = 0.0f;
}

void FdnEngine::setParameters (float decaySeconds, float size)
{
    sizeTarget = size;
    decayTarget = decaySeconds * decayFactor;
}

void FdnEngine::updateFeedbackGains() noexcept
{
    const float decaySeconds = std::max (decayCurrent, decayFloorSeconds);

    for (int i = 0; i < numLines; ++i)
    {
        // -60 dB after the decay time: 10^(-3 t / T) per pass through a line of t seconds.
        const float lineSeconds = delayMs[i] * 0.001f * sizeCurrent;
        feedbackGains[i] = std::min (std::pow (10.0f, lineSeconds * -3.0f / decaySeconds), maxFeedbackGain);
    }

    gainsSize = sizeCurrent;
    gainsDecay = decayCurrent;
}

//==============================================================================
/** What one run works with: the settings that hold for its length (one sub-block, or
    a few once the glides have settled), and the signals handed from stage to stage.
*/
struct FdnEngine::Run
{
    int start, length;
    float tapDelays[2][numTaps];
    float diffuserDelays[2][numDiffusers];
    float lineDelays[numLines];     // the unmodulated centres
    float modDepthSamples;
    alignas (16) float readDelays[numLines][maxRunLength];     // each line's at each sample
    alignas (16) float early[2][maxRunLength];
    alignas (16) float diffused[2][maxRunLength];
};

/*  The LFOs, the early reflections and the diffusers do not depend on the network, so
    each runs over the whole run before the network does; every line still sees its
    reads and writes in the order of the formulas. Why the runs give the bits of a
    sample-by-sample network: docs/fdn-runs.md.
*/
void FdnEngine::process (const float* inLeft, const float* inRight,
                         float* outLeft, float* outRight, int numSamples)
{
    if (numSamples <= 0)
        return;

    const float samplesPerMs = sampleRate * 0.001f;

    Run run;
    run.modDepthSamples = samplesPerMs * modDepthMs;

    for (int k = 0; k < numDiffusers; ++k)
    {
        run.diffuserDelays[0][k] = samplesPerMs * diffuserMs[k];
        run.diffuserDelays[1][k] = (samplesPerMs * diffuserMs[k]) * rightDiffuserFactor;
    }

    for (run.start = 0; run.start < numSamples; run.start += run.length)
    {
        startRun (run, numSamples - run.start);
        advanceModulation (run);
        runEarlyReflections (run, inLeft, inRight);
        runDiffusers (run, inLeft, inRight);
        runLines (run, outLeft, outRight);
    }
}

void FdnEngine::startRun (Run& run, int numSamplesLeft) noexcept
{
    const float sizeBefore = sizeCurrent, decayBefore = decayCurrent;
    sizeCurrent = glideTowards (sizeCurrent, sizeTarget, smoothCoef);
    decayCurrent = glideTowards (decayCurrent, decayTarget, smoothCoef);

    // A glide step that leaves both values as they were leaves them so at every later
    // step of this call too (the targets hold), so the sub-blocks that follow share
    // this one's settings and join it in one run.
    const bool settled = sameBits (sizeCurrent, sizeBefore) && sameBits (decayCurrent, decayBefore);
    run.length = std::min (settled ? maxRunLength : smoothingBlockSize, numSamplesLeft);

    // Once the glides have settled the gains come out the same every time.
    if (! sameBits (sizeCurrent, gainsSize) || ! sameBits (decayCurrent, gainsDecay))
        updateFeedbackGains();

    // These depend only on the size, which holds for the whole run; evaluated in the
    // same order as a per-sample evaluation would be.
    const float samplesPerMs = sampleRate * 0.001f;
    const float size = sizeCurrent;

    for (int k = 0; k < numTaps; ++k)
    {
        run.tapDelays[0][k] = (samplesPerMs * erTapsLeftMs[k]) * size;
        run.tapDelays[1][k] = (samplesPerMs * erTapsRightMs[k]) * size;
    }

    for (int i = 0; i < numLines; ++i)
        run.lineDelays[i] = (samplesPerMs * delayMs[i]) * size;
}

void FdnEngine::advanceModulation (Run& run) noexcept
{
    const FloatLanes increments[2] = { loadLanes<FloatLanes> (lfoIncrement), loadLanes<FloatLanes> (lfoIncrement + 4) };
    FloatLanes phases[2] = { loadLanes<FloatLanes> (lfoPhase), loadLanes<FloatLanes> (lfoPhase + 4) };

    // Each sample's phases are stepped just before its sines are taken: a step waits
    // for the one before it, and that chain then runs in the shadow of the calls.
    for (int n = 0; n < run.length; ++n)
    {
        alignas (16) float stepped[numLines];

        for (int g = 0; g < 2; ++g)
        {
            phases[g] = stepPhase (phases[g], increments[g]);
            storeLanes (stepped + 4 * g, phases[g]);
        }

        for (int i = 0; i < numLines; ++i)
            run.readDelays[i][n] = std::sin (stepped[i]);
    }

    storeLanes (lfoPhase, phases[0]);
    storeLanes (lfoPhase + 4, phases[1]);

    // Then each sine becomes its line's read delay, sine * depth + centre: done between
    // the calls, the multiply would wait for each one.
    for (int i = 0; i < numLines; ++i)
    {
        float* const delays = run.readDelays[i];

        forEachGroupThenSample (0, run.length, [&, centre = run.lineDelays[i]] (auto tag, int n)
        {
            using Value = decltype (tag);
            storeLanes (delays + n, loadLanes<Value> (delays + n) * broadcastLanes<Value> (run.modDepthSamples)
                                      + broadcastLanes<Value> (centre));
        });
    }
}

//==============================================================================
void FdnEngine::runEarlyReflections (Run& run, const float* inLeft, const float* inRight) noexcept
{
    const float* const inputs[2] = { inLeft + run.start, inRight + run.start };
    const int earlyRunLength = longestEarlyRun (run);

    if (earlyRunLength == 0)
    {
        runEarlyReflectionsSampleBySample (run, inputs);
        return;
    }

    for (int start = 0; start < run.length; start += earlyRunLength)
    {
        const int length = std::min (earlyRunLength, run.length - start);

        for (int c = 0; c < 2; ++c)
        {
            sumEarlyTaps (erLines[c], run.tapDelays[c], run.early[c] + start, length);
            writeRun (erLines[c], inputs[c] + start, length);
        }
    }
}

/** The longest run (at most this one) that lets every early tap read before its line
    is written; 0 when some tap's delay allows none.
*/
int FdnEngine::longestEarlyRun (const Run& run) const noexcept
{
    if (sampleBySampleOnly)
        return 0;

    int length = run.length;

    for (int c = 0; c < 2; ++c)
        for (auto delay : run.tapDelays[c])
            length = std::min (length, longestRun (erLines[c], delay, delay, run.length));

    return length;
}

void FdnEngine::sumEarlyTaps (const DelayLine& line, const float* tapDelays, float* sum, int numSamples) const noexcept
{
    const float* lower[numTaps];
    float fracs[numTaps];
    bool neighbours = true;

    for (int k = 0; k < numTaps && neighbours; ++k)
        neighbours = findNeighbourReads (line, line.writePos, tapDelays[k], numSamples, lower[k], fracs[k]);

    if (neighbours)
    {
        // Nearly always: every tap's reads in one sweep, the sum kept in a register.
        sumNeighbourTaps (lower, fracs, erTapGains, sum, numSamples);
        return;
    }

    // Tap after tap, each sample's sum still in the order k = 0 .. 5.
    std::fill (sum, sum + numSamples, 0.0f);

    for (int k = 0; k < numTaps; ++k)
    {
        float taps[maxRunLength];
        readRun (line, line.writePos, tapDelays[k], taps, numSamples);

        forEachGroupThenSample (0, numSamples, [&, gain = erTapGains[k]] (auto tag, int n)
        {
            using Value = decltype (tag);
            storeLanes (sum + n, loadLanes<Value> (sum + n) + loadLanes<Value> (taps + n) * broadcastLanes<Value> (gain));
        });
    }
}

void FdnEngine::runEarlyReflectionsSampleBySample (Run& run, const float* const* inputs) noexcept
{
    for (int n = 0; n < run.length; ++n)
    {
        for (int c = 0; c < 2; ++c)
        {
            float sum = 0.0f;

            for (int k = 0; k < numTaps; ++k)
                sum += erLines[c].read (run.tapDelays[c][k]) * erTapGains[k];

            erLines[c].write (inputs[c][n]);
            run.early[c][n] = sum;
        }
    }
}

void FdnEngine::runDiffusers (Run& run, const float* inLeft, const float* inRight) noexcept
{
    const float* const inputs[2] = { inLeft + run.start, inRight + run.start };

    for (int c = 0; c < 2; ++c)
    {
        float* const y = run.diffused[c];
        std::copy (inputs[c], inputs[c] + run.length, y);

        // Stage after stage, each over the whole run: a stage needs only its own past
        // and the stage before it at the same sample.
        for (int k = 0; k < numDiffusers; ++k)
            processAllpassRun (diffusers[c][k], run.diffuserDelays[c][k], y, run.length);
    }
}

//==============================================================================
void FdnEngine::runLines (const Run& run, float* outLeft, float* outRight) noexcept
{
    float* const outs[2] = { outLeft + run.start, outRight + run.start };
    const int linesRunLength = longestLinesRun (run);

    if (linesRunLength == 0)
    {
        runLinesSampleBySample (run, outs);
        return;
    }

    for (int start = 0; start < run.length; start += linesRunLength)
        runLinesAsBlock (run, start, std::min (linesRunLength, run.length - start), outs);
}

/** The longest run (at most this one) that lets every line read before it writes;
    0 when some line's delay allows none.
*/
int FdnEngine::longestLinesRun (const Run& run) const noexcept
{
    if (sampleBySampleOnly)
        return 0;

    // Every read delay of the run lies within its line's centre +- the depth.
    int length = run.length;

    for (int i = 0; i < numLines; ++i)
        length = std::min (length, longestRun (lines[i], run.lineDelays[i] - run.modDepthSamples,
                                                run.lineDelays[i] + run.modDepthSamples, run.length));

    return length;
}

/*  The samples from start on are fewer than every line's delay, so all of their reads
    come before their writes. The damping is then the one recursion left from sample to
    sample: it takes a group's samples in turn with a line per lane, while the mix, the
    line inputs and the outputs take the group with a sample per lane.
*/
void FdnEngine::runLinesAsBlock (const Run& run, int start, int length, float* const* outs) noexcept
{
    alignas (16) float taps[numLines][maxRunLength];

    for (int i = 0; i < numLines; ++i)
        readModulatedRun (lines[i], run.readDelays[i] + start, taps[i], length);

    // The line inputs go straight into each line's buffer unless they wrap round its end.
    alignas (16) float scratch[numLines][maxRunLength];
    float* inputs[numLines];

    for (int i = 0; i < numLines; ++i)
        inputs[i] = getWriteRunTarget (lines[i], scratch[i], length);

    const float* const diffused[2] = { run.diffused[0] + start, run.diffused[1] + start };
    const float* const early[2] = { run.early[0] + start, run.early[1] + start };
    float* const outsFromStart[2] = { outs[0] + start, outs[1] + start };
    LineDamping lineDamping (damping, feedbackGains);

    forEachGroupThenSample (0, length, [&] (auto tag, int n)
    {
        using Value = decltype (tag);
        Value t[numLines], f[numLines];

        for (int i = 0; i < numLines; ++i)
            t[i] = loadLanes<Value> (taps[i] + n);

        writeOutputs (t, early, erLevel, outputGain, outsFromStart, n);
        lineDamping.run (t, f);
        feedbackToLineInputs (f, loadLanes<Value> (diffused[0] + n), loadLanes<Value> (diffused[1] + n));

        for (int i = 0; i < numLines; ++i)
            storeLanes (inputs[i] + n, f[i]);
    });

    lineDamping.storeStates (damping);

    for (int i = 0; i < numLines; ++i)
        writeRun (lines[i], inputs[i], length);
}

void FdnEngine::runLinesSampleBySample (const Run& run, float* const* outs) noexcept
{
    const float* const early[2] = { run.early[0], run.early[1] };

    for (int n = 0; n < run.length; ++n)
    {
        // Every line is read before any is written.
        float t[numLines], f[numLines];

        for (int i = 0; i < numLines; ++i)
        {
            t[i] = lines[i].read (run.readDelays[i][n]);

            auto& filter = damping[i];
            f[i] = dampLine (filter.state, filter.coef, 1.0f - filter.coef, t[i]) * feedbackGains[i];
        }

        feedbackToLineInputs (f, run.diffused[0][n], run.diffused[1][n]);

        for (int i = 0; i < numLines; ++i)
            lines[i].write (f[i]);

        writeOutputs (t, early, erLevel, outputGain, outs, n);
    }
}

} // namespace corvane
