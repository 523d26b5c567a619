#include "FdnEngine.h"
#include "DelayLineRuns.h"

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

   #if CORVANE_SSE2
    /*  Each lane below does, for its own sample or line, exactly the scalar operations
        of the plain code in the same order; SSE add, subtract, multiply and divide
        round as the scalar ones do, so the bits are the same.
    */

    /** The three butterfly stages over lines 0-3 (in a) and 4-7 (in b); every sum and
        difference takes its two operands in the order the plain loop does.
    */
    inline void hadamard (__m128& a, __m128& b) noexcept
    {
        // Pairs (0, 1), (2, 3), (4, 5), (6, 7).
        __m128 first = _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
        __m128 second = _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
        __m128 sum = _mm_add_ps (first, second);
        __m128 difference = _mm_sub_ps (first, second);
        a = _mm_unpacklo_ps (sum, difference);
        b = _mm_unpackhi_ps (sum, difference);

        // Pairs (0, 2), (1, 3), (4, 6), (5, 7).
        first = _mm_movelh_ps (a, b);
        second = _mm_movehl_ps (b, a);
        sum = _mm_add_ps (first, second);
        difference = _mm_sub_ps (first, second);
        a = _mm_movelh_ps (sum, difference);
        b = _mm_movehl_ps (difference, sum);

        // Pairs (0, 4) .. (3, 7).
        sum = _mm_add_ps (a, b);
        b = _mm_sub_ps (a, b);
        a = sum;
    }

    /** The feedback path of one sample, lines 0-3 in one vector and 4-7 in the other:
        damping, decay gains, Hadamard mix, injection and saturation, from the line
        outputs to the line inputs.
    */
    struct LineMixer
    {
        LineMixer (const OnePole* damping, const float* feedbackGains) noexcept
        {
            for (int g = 0; g < 2; ++g)
            {
                const auto* const filters = damping + 4 * g;
                states[g] = _mm_setr_ps (filters[0].state, filters[1].state, filters[2].state, filters[3].state);
                coefs[g] = _mm_setr_ps (filters[0].coef, filters[1].coef, filters[2].coef, filters[3].coef);
                inputGains[g] = _mm_sub_ps (_mm_set1_ps (1.0f), coefs[g]);
                gains[g] = _mm_loadu_ps (feedbackGains + 4 * g);
            }
        }

        void storeStates (OnePole* damping) const noexcept
        {
            for (int g = 0; g < 2; ++g)
            {
                alignas (16) float lanes[4];
                _mm_store_ps (lanes, states[g]);

                for (int i = 0; i < 4; ++i)
                    damping[4 * g + i].state = lanes[i];
            }
        }

        /** injected holds left, right, left, right. */
        void process (__m128 (&lines)[2], __m128 injected) noexcept
        {
            __m128 f[2];

            for (int g = 0; g < 2; ++g)
            {
                states[g] = _mm_add_ps (_mm_mul_ps (coefs[g], states[g]), _mm_mul_ps (inputGains[g], lines[g]));
                f[g] = _mm_mul_ps (states[g], gains[g]);
            }

            hadamard (f[0], f[1]);

            // Lines 2, 3, 6 and 7 take the input inverted.
            const __m128 injection = _mm_setr_ps (injectionGain, injectionGain, -injectionGain, -injectionGain);

            for (int g = 0; g < 2; ++g)
            {
                const __m128 u = _mm_add_ps (_mm_mul_ps (f[g], _mm_set1_ps (mixScale)), _mm_mul_ps (injection, injected));
                lines[g] = _mm_mul_ps (_mm_set1_ps (0.5f), softSaturate (_mm_add_ps (u, u)));
            }
        }

        __m128 states[2], coefs[2], inputGains[2], gains[2];
    };

    /** The reads of a modulated line over a pass: sample n at sines[n] * depth + base. */
    void readModulated (const DelayLine& line, const float* sines, float depth, float base,
                        float* out, int numSamples) noexcept
    {
        const __m128 depths = _mm_set1_ps (depth);
        const __m128 bases = _mm_set1_ps (base);

        int n = 0;

        // A piece whose slots wrap round the line's end is read the slower way, so the
        // pieces are kept to a sub-block.
        while (n + groupSize <= numSamples)
        {
            const float* const pieceSines = sines + n;
            n += readGroups (line, line.writePos + n,
                             [&] (int k) { return _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (pieceSines + k), depths), bases); },
                             out + n, std::min (smoothingBlockSize, numSamples - n) / groupSize);
        }

        for (; n < numSamples; ++n)
            out[n] = line.readAhead (n, sines[n] * depth + base);
    }
   #endif

    /** The early-reflection sum over a pass whose tap reads are all plain neighbours
        (see findNeighbourReads): from 0, tap k's read times its gain added for k = 0 .. 5.
    */
    void sumNeighbourTaps (const float* const* lower, const float* fracs, const float* gains,
                           float* sum, int numSamples) noexcept
    {
        int n = 0;

       #if CORVANE_SSE2
        for (; n + groupSize <= numSamples; n += groupSize)
        {
            __m128 s = _mm_setzero_ps();

            for (int k = 0; k < FdnEngine::numTaps; ++k)
            {
                const __m128 a = _mm_loadu_ps (lower[k] + n);
                const __m128 tap = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (_mm_loadu_ps (lower[k] + n + 1), a),
                                                           _mm_set1_ps (fracs[k])), a);
                s = _mm_add_ps (s, _mm_mul_ps (tap, _mm_set1_ps (gains[k])));
            }

            _mm_storeu_ps (sum + n, s);
        }
       #endif

        for (; n < numSamples; ++n)
        {
            float s = 0.0f;

            for (int k = 0; k < FdnEngine::numTaps; ++k)
                s += ((lower[k][n + 1] - lower[k][n]) * fracs[k] + lower[k][n]) * gains[k];

            sum[n] = s;
        }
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
/** What one sub-block of up to 32 samples (or a stretch of settled ones) works with:
    the settings that hold for its length, and the intermediate signals handed from
    one pass to the next.
*/
struct FdnEngine::SubBlock
{
    int start, length;
    float tapDelays[2][numTaps];
    float diffuserDelays[2][numDiffusers];
    float lineDelays[numLines];
    float modDepthSamples;
    alignas (16) float early[2][maxRunLength];
    alignas (16) float diffused[2][maxRunLength];
    alignas (16) float sines[numLines][maxRunLength];
};

/*  The early reflections and the diffusers see only the input, so each runs over a
    whole sub-block on its own before the network runs; every line still sees its
    reads and writes in the order of the plain per-sample loop.
*/
void FdnEngine::process (const float* inLeft, const float* inRight,
                         float* outLeft, float* outRight, int numSamples)
{
    if (numSamples <= 0)
        return;

    const float samplesPerMs = sampleRate * 0.001f;

    SubBlock block;
    block.modDepthSamples = samplesPerMs * modDepthMs;

    for (int k = 0; k < numDiffusers; ++k)
    {
        block.diffuserDelays[0][k] = samplesPerMs * diffuserMs[k];
        block.diffuserDelays[1][k] = (samplesPerMs * diffuserMs[k]) * rightDiffuserFactor;
    }

    for (block.start = 0; block.start < numSamples; block.start += block.length)
    {
        const float sizeBefore = sizeCurrent, decayBefore = decayCurrent;
        sizeCurrent = glideTowards (sizeCurrent, sizeTarget, smoothCoef);
        decayCurrent = glideTowards (decayCurrent, decayTarget, smoothCoef);

        // A glide step that leaves both values as they were leaves them so at every later
        // step of this call too (the targets hold), so the sub-blocks that follow share
        // this one's settings and run with it as one longer stretch.
        const bool settled = sameBits (sizeCurrent, sizeBefore) && sameBits (decayCurrent, decayBefore);
        block.length = std::min (settled ? maxRunLength : smoothingBlockSize, numSamples - block.start);

        // Once the glides have settled the gains come out the same every time.
        if (! sameBits (sizeCurrent, gainsSize) || ! sameBits (decayCurrent, gainsDecay))
            updateFeedbackGains();

        // These depend only on the size, which holds for the whole sub-block;
        // evaluated in the same order as a per-sample evaluation would be.
        const float size = sizeCurrent;

        for (int k = 0; k < numTaps; ++k)
        {
            block.tapDelays[0][k] = (samplesPerMs * erTapsLeftMs[k]) * size;
            block.tapDelays[1][k] = (samplesPerMs * erTapsRightMs[k]) * size;
        }

        for (int i = 0; i < numLines; ++i)
            block.lineDelays[i] = (samplesPerMs * delayMs[i]) * size;

        // Each sample's LFO phases are stepped just before its sines are taken: a step
        // waits for the one before it, and that chain then runs in the shadow of the calls.
       #if CORVANE_SSE2
        const __m128 wrap = _mm_set1_ps (twoPi);
        const __m128 increments[2] = { _mm_loadu_ps (lfoIncrement), _mm_loadu_ps (lfoIncrement + 4) };
        __m128 phaseGroups[2] = { _mm_loadu_ps (lfoPhase), _mm_loadu_ps (lfoPhase + 4) };
       #endif

        for (int n = 0; n < block.length; ++n)
        {
            alignas (16) float phases[numLines];

           #if CORVANE_SSE2
            for (int g = 0; g < 2; ++g)
            {
                // Taking away 0 leaves a phase that has not passed 2 pi as it is.
                auto& phase = phaseGroups[g];
                phase = _mm_add_ps (increments[g], phase);
                phase = _mm_sub_ps (phase, _mm_and_ps (_mm_cmpgt_ps (phase, wrap), wrap));
                _mm_store_ps (phases + 4 * g, phase);
            }
           #else
            for (int i = 0; i < numLines; ++i)
            {
                float phase = lfoIncrement[i] + lfoPhase[i];

                if (phase > twoPi)
                    phase -= twoPi;

                phases[i] = lfoPhase[i] = phase;
            }
           #endif

            for (int i = 0; i < numLines; ++i)
                block.sines[i][n] = std::sin (phases[i]);
        }

       #if CORVANE_SSE2
        _mm_storeu_ps (lfoPhase, phaseGroups[0]);
        _mm_storeu_ps (lfoPhase + 4, phaseGroups[1]);
       #endif

        runEarlyReflections (block, inLeft, inRight);
        runDiffusers (block, inLeft, inRight);
        runLines (block, outLeft, outRight);
    }
}

void FdnEngine::runEarlyReflections (SubBlock& block, const float* inLeft, const float* inRight) noexcept
{
    const float* const inputs[2] = { inLeft + block.start, inRight + block.start };
    int maxPass = block.length;

    for (int c = 0; c < 2; ++c)
        for (auto delay : block.tapDelays[c])
            maxPass = std::min (maxPass, longestPass (erLines[c], delay, delay, block.length));

    for (int start = 0; start < block.length;)
    {
        if (maxPass == 0)
        {
            float erL = 0.0f, erR = 0.0f;

            for (int k = 0; k < numTaps; ++k)
            {
                erL += erLines[0].read (block.tapDelays[0][k]) * erTapGains[k];
                erR += erLines[1].read (block.tapDelays[1][k]) * erTapGains[k];
            }

            erLines[0].write (inputs[0][start]);
            erLines[1].write (inputs[1][start]);

            block.early[0][start] = erL;
            block.early[1][start] = erR;
            ++start;
            continue;
        }

        const int passLength = std::min (maxPass, block.length - start);

        for (int c = 0; c < 2; ++c)
        {
            float* const sum = block.early[c] + start;
            const float* lower[numTaps];
            float fracs[numTaps];
            bool neighbours = true;

            for (int k = 0; k < numTaps && neighbours; ++k)
                neighbours = findNeighbourReads (erLines[c], erLines[c].writePos, block.tapDelays[c][k],
                                                 passLength, lower[k], fracs[k]);

            if (neighbours)
            {
                // Nearly always: every tap's reads in one sweep, the sum kept in a register.
                sumNeighbourTaps (lower, fracs, erTapGains, sum, passLength);
                continue;
            }

            // Tap after tap over the pass, each sample's sum still in the order k = 0 .. 5.
            std::fill (sum, sum + passLength, 0.0f);

            for (int k = 0; k < numTaps; ++k)
            {
                float taps[maxRunLength];
                readRun (erLines[c], erLines[c].writePos, block.tapDelays[c][k], taps, passLength);

                const float gain = erTapGains[k];
                int n = 0;

               #if CORVANE_SSE2
                const __m128 gains = _mm_set1_ps (gain);

                for (; n + groupSize <= passLength; n += groupSize)
                    _mm_storeu_ps (sum + n, _mm_add_ps (_mm_loadu_ps (sum + n), _mm_mul_ps (_mm_loadu_ps (taps + n), gains)));
               #endif

                for (; n < passLength; ++n)
                    sum[n] += taps[n] * gain;
            }
        }

        for (int c = 0; c < 2; ++c)
            writeRun (erLines[c], inputs[c] + start, passLength);

        start += passLength;
    }
}

void FdnEngine::runDiffusers (SubBlock& block, const float* inLeft, const float* inRight) noexcept
{
    const float* const inputs[2] = { inLeft + block.start, inRight + block.start };

    for (int c = 0; c < 2; ++c)
    {
        float* const y = block.diffused[c];
        std::copy (inputs[c], inputs[c] + block.length, y);

        // Stage after stage, each over the whole sub-block: a stage needs only its own
        // past and the stage before it at the same sample.
        for (int k = 0; k < numDiffusers; ++k)
            processAllpassRun (diffusers[c][k], block.diffuserDelays[c][k], y, block.length);
    }
}

void FdnEngine::runLines (SubBlock& block, float* outLeft, float* outRight) noexcept
{
    float* const outs[2] = { outLeft + block.start, outRight + block.start };
    const float depth = block.modDepthSamples;
    const float earlyLevel = erLevel;
    const float finalGain = outputGain;
    int n = 0;

   #if CORVANE_SSE2
    int maxPass = block.length;

    for (int i = 0; i < numLines; ++i)
        maxPass = std::min (maxPass, longestPass (lines[i], block.lineDelays[i] - depth, block.lineDelays[i] + depth,
                                                  block.length));

    if (maxPass > 0)
    {
        LineMixer mixer (damping, feedbackGains);

        for (; n < block.length; n += maxPass)
        {
            const int passLength = std::min (maxPass, block.length - n);

            // The pass's line outputs and then its line inputs, a line per row.
            alignas (16) float taps[numLines][maxRunLength];

            for (int i = 0; i < numLines; ++i)
                readModulated (lines[i], block.sines[i] + n, depth, block.lineDelays[i], taps[i], passLength);

            // The feedback recurs from sample to sample, so it runs a sample at a time
            // with a line per lane; taps[i][j] becomes the input of line i at sample j.
            // The inputs go straight into each line's buffer unless the pass wraps there;
            // the pass's reads are all taken by now.
            alignas (16) float scratch[numLines][maxRunLength];
            float* inputs[numLines];

            for (int i = 0; i < numLines; ++i)
                inputs[i] = getWriteRunTarget (lines[i], scratch[i], passLength);

            int j = 0;

            for (; j + groupSize <= passLength; j += groupSize)
            {
                __m128 rows[2][groupSize];

                for (int g = 0; g < 2; ++g)
                {
                    for (int i = 0; i < groupSize; ++i)
                        rows[g][i] = _mm_load_ps (taps[4 * g + i] + j);

                    _MM_TRANSPOSE4_PS (rows[g][0], rows[g][1], rows[g][2], rows[g][3]);
                }

                for (int k = 0; k < groupSize; ++k)
                {
                    __m128 sample[2] = { rows[0][k], rows[1][k] };
                    mixer.process (sample, _mm_unpacklo_ps (_mm_set1_ps (block.diffused[0][n + j + k]),
                                                            _mm_set1_ps (block.diffused[1][n + j + k])));
                    rows[0][k] = sample[0];
                    rows[1][k] = sample[1];
                }

                for (int g = 0; g < 2; ++g)
                {
                    _MM_TRANSPOSE4_PS (rows[g][0], rows[g][1], rows[g][2], rows[g][3]);

                    for (int i = 0; i < groupSize; ++i)
                        _mm_storeu_ps (inputs[4 * g + i] + j, rows[g][i]);
                }
            }

            for (; j < passLength; ++j)
            {
                __m128 sample[2] = { _mm_setr_ps (taps[0][j], taps[1][j], taps[2][j], taps[3][j]),
                                     _mm_setr_ps (taps[4][j], taps[5][j], taps[6][j], taps[7][j]) };
                mixer.process (sample, _mm_unpacklo_ps (_mm_set1_ps (block.diffused[0][n + j]),
                                                        _mm_set1_ps (block.diffused[1][n + j])));

                alignas (16) float lanes[numLines];
                _mm_store_ps (lanes, sample[0]);
                _mm_store_ps (lanes + 4, sample[1]);

                for (int i = 0; i < numLines; ++i)
                    inputs[i][j] = lanes[i];
            }

            for (int i = 0; i < numLines; ++i)
                writeRun (lines[i], inputs[i], passLength);

            // The output sums take the raw line reads, a sample per lane.
            j = 0;

            for (; j + groupSize <= passLength; j += groupSize)
            {
                __m128 t[numLines];

                for (int i = 0; i < numLines; ++i)
                    t[i] = _mm_load_ps (taps[i] + j);

                __m128 lateL = _mm_add_ps (t[0], t[1]);
                lateL = _mm_sub_ps (lateL, t[2]);
                lateL = _mm_sub_ps (lateL, t[3]);
                lateL = _mm_add_ps (lateL, t[4]);
                lateL = _mm_add_ps (lateL, t[5]);
                lateL = _mm_sub_ps (lateL, t[6]);
                lateL = _mm_sub_ps (lateL, t[7]);

                __m128 lateR = _mm_sub_ps (t[0], t[1]);
                lateR = _mm_add_ps (lateR, t[2]);
                lateR = _mm_sub_ps (lateR, t[3]);
                lateR = _mm_sub_ps (lateR, t[4]);
                lateR = _mm_add_ps (lateR, t[5]);
                lateR = _mm_sub_ps (lateR, t[6]);
                lateR = _mm_add_ps (lateR, t[7]);

                const __m128 lates[2] = { lateL, lateR };

                for (int c = 0; c < 2; ++c)
                    _mm_storeu_ps (outs[c] + n + j,
                                   _mm_mul_ps (_mm_add_ps (_mm_mul_ps (lates[c], _mm_set1_ps (lateScale)),
                                                           _mm_mul_ps (_mm_loadu_ps (block.early[c] + n + j),
                                                                       _mm_set1_ps (earlyLevel))),
                                               _mm_set1_ps (finalGain)));
            }

            for (; j < passLength; ++j)
            {
                const float lateL = taps[0][j] + taps[1][j] - taps[2][j] - taps[3][j]
                                  + taps[4][j] + taps[5][j] - taps[6][j] - taps[7][j];
                const float lateR = taps[0][j] - taps[1][j] + taps[2][j] - taps[3][j]
                                  - taps[4][j] + taps[5][j] - taps[6][j] + taps[7][j];

                outs[0][n + j] = (lateL * lateScale + block.early[0][n + j] * earlyLevel) * finalGain;
                outs[1][n + j] = (lateR * lateScale + block.early[1][n + j] * earlyLevel) * finalGain;
            }
        }

        mixer.storeStates (damping);
    }
   #endif

    for (; n < block.length; ++n)
    {
        // Every line is read before any is written.
        float t[numLines], f[numLines];

        for (int i = 0; i < numLines; ++i)
        {
            const float d = block.sines[i][n] * depth + block.lineDelays[i];
            t[i] = lines[i].read (d);

            auto& filter = damping[i];
            filter.state = filter.coef * filter.state + (1.0f - filter.coef) * t[i];
            f[i] = filter.state * feedbackGains[i];
        }

        for (int h = 1; h < numLines; h *= 2)
        {
            for (int j0 = 0; j0 < numLines; j0 += 2 * h)
            {
                for (int j = j0; j < j0 + h; ++j)
                {
                    const float a = f[j];
                    const float b = f[j + h];
                    f[j] = a + b;
                    f[j + h] = a - b;
                }
            }
        }

        for (int i = 0; i < numLines; ++i)
        {
            const float injected = (i & 1) == 0 ? block.diffused[0][n] : block.diffused[1][n];
            const float sign = (i & 2) != 0 ? -1.0f : 1.0f;
            const float u = f[i] * mixScale + (sign * injectionGain) * injected;

            // Bounds every line input to +-0.5 while staying linear for small signals.
            lines[i].write (0.5f * corvane::softSaturate (u + u));
        }

        const float lateL = t[0] + t[1] - t[2] - t[3] + t[4] + t[5] - t[6] - t[7];
        const float lateR = t[0] - t[1] + t[2] - t[3] - t[4] + t[5] - t[6] + t[7];

        outs[0][n] = (lateL * lateScale + block.early[0][n] * earlyLevel) * finalGain;
        outs[1][n] = (lateR * lateScale + block.early[1][n] * earlyLevel) * finalGain;
    }
}

} // namespace corvane
