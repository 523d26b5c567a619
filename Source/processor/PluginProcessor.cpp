#include "PluginProcessor.h"

#include "ParameterLayout.h"
#include "StateText.h"
#include "FloatLanes.h"
#include "PluginEditor.h"

#include <cmath>
#include <cstring>

#if defined (__SSE2__) || defined (_M_X64) || (defined (_M_IX86_FP) && _M_IX86_FP >= 2)
 #define CORVANE_AUDIO_PATH_SIMD 1
 #include <emmintrin.h>
#else
 #define CORVANE_AUDIO_PATH_SIMD 0
#endif

namespace
{
    constexpr float halfPi = 1.5707964f;
    constexpr float pi = 3.1415927f;

    // Below this weight a fading engine is inaudible: it is reset and skipped.
    constexpr float silentWeight = 0.0001f;

    // Per-sample step of the high-cut and width glides.
    constexpr float wetChainGlide = 0.002f;

    /*  What enters the reverb. A NaN or infinite input would poison the engines'
        feedback paths for good, and so would a huge finite one: neighbours of opposite
        sign overflow the pre-delay's interpolation near 1.7e38, and the engines' sums
        long before that. 1e12 (240 dB above full scale) is far beyond any real signal,
        yet the engines' largest gain (longest decay, largest size: under 1e4) leaves
        every sum they make, and the squares the level history adds up, finite.
    */
    constexpr float reverbInputLimit = 1.0e12f;

    inline float reverbInputOf (float x) noexcept
    {
        if (! std::isfinite (x))
            return 0.0f;

        return x < -reverbInputLimit ? -reverbInputLimit : (x > reverbInputLimit ? reverbInputLimit : x);
    }

    /** True when no sample of either row is NaN or infinite: x - x is 0 for every
        finite x and NaN for the rest, so the sum is 0 or NaN.
    */
    inline bool allFinite (const float* left, const float* right, int count) noexcept
    {
        using corvane::FloatLanes;
        auto sums = FloatLanes::broadcast (0.0f);
        int i = 0;

        for (; i + FloatLanes::size <= count; i += FloatLanes::size)
        {
            const auto l = FloatLanes::load (left + i);
            const auto r = FloatLanes::load (right + i);
            sums = (l - l) + ((r - r) + sums);
        }

        auto sum = sums.get (0) + sums.get (1) + sums.get (2) + sums.get (3);

        for (; i < count; ++i)
            sum = (left[i] - left[i]) + ((right[i] - right[i]) + sum);

        return ! std::isnan (sum);
    }

    /** Rates the audio path can run at: a host may announce 0, a negative or a NaN rate,
        and one far above any audio rate would ask for delay lines larger than memory.
    */
    inline bool isUsableSampleRate (double rate) noexcept
    {
        return rate >= 1000.0 && rate <= 1536000.0;
    }

    // The same holds for a parameter value: a host can send NaN, which every range
    // limit lets through. It reads as the start of the parameter's range.
    inline float loadFinite (const std::atomic<float>& value, float rangeStart) noexcept
    {
        const auto x = value.load();
        return std::isfinite (x) ? x : rangeStart;
    }

    inline uint32_t floatBits (float x) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits;
    }

    /** One step of a one-pole glide. */
    inline float glide (float current, float target, float coef) noexcept
    {
        return (target - current) * coef + current;
    }

    /** True when a step returns the very same bits: the glide has reached its fixed
        point, and while target and coefficient stay, every further step is the identity.
    */
    inline bool glideHasSettled (float current, float target, float coef) noexcept
    {
        return floatBits (glide (current, target, coef)) == floatBits (current);
    }

    /** The gain of the trapezoidal one-pole low-passes for tan (pi * cutoff / rate). */
    inline float highcutGain (float tanArgument) noexcept
    {
        const auto g = std::tan (tanArgument);
        return g / (g + 1.0f);
    }

    /** sum[i] = weight[i] * out[i] + sum[i] (a product has the same bits in either order). */
    inline void addWeighted (float* sum, const float* out, const float* weights, int count) noexcept
    {
        int i = 0;

       #if CORVANE_AUDIO_PATH_SIMD
        for (; i + 4 <= count; i += 4)
            _mm_storeu_ps (sum + i, _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (weights + i), _mm_loadu_ps (out + i)),
                                                _mm_loadu_ps (sum + i)));
       #endif

        for (; i < count; ++i)
            sum[i] = weights[i] * out[i] + sum[i];
    }

    /** sum[i] = weight * out[i] + sum[i], for a weight that stands still. */
    inline void addWeighted (float* sum, const float* out, float weight, int count) noexcept
    {
        int i = 0;

       #if CORVANE_AUDIO_PATH_SIMD
        const auto weights = _mm_set1_ps (weight);

        for (; i + 4 <= count; i += 4)
            _mm_storeu_ps (sum + i, _mm_add_ps (_mm_mul_ps (weights, _mm_loadu_ps (out + i)), _mm_loadu_ps (sum + i)));
       #endif

        for (; i < count; ++i)
            sum[i] = weight * out[i] + sum[i];
    }
}

//==============================================================================
CorvaneAudioProcessor::CorvaneAudioProcessor()
    : AudioProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "CORVANE", createParameterLayout())
{
    for (auto& ring : captureRings)
        for (auto& cell : ring)
            cell.store (0.0f, std::memory_order_relaxed);

    captureWritePos.store (0, std::memory_order_relaxed);

    for (auto& point : levelHistory)
        point.store ({});

    levelWriteCount.store (0, std::memory_order_relaxed);

    for (auto& row : blockScratch)
        std::fill (std::begin (row), std::end (row), 0.0f);

    for (auto& row : weightRamps)
        std::fill (std::begin (row), std::end (row), 0.0f);

    lastTanArgumentBits = floatBits (0.0f);
    lastHighcutGain = highcutGain (0.0f);
    lastMixAngleBits = floatBits (0.0f);
    mixDryGain = std::cos (0.0f);
    mixWetGain = std::sin (0.0f);

    decayParam    = apvts.getRawParameterValue ("decay");
    predelayParam = apvts.getRawParameterValue ("predelay");
    sizeParam     = apvts.getRawParameterValue ("size");
    wetParam      = apvts.getRawParameterValue ("wet");
    highcutParam  = apvts.getRawParameterValue ("highcut");
    widthParam    = apvts.getRawParameterValue ("width");
    modeParam     = apvts.getRawParameterValue ("mode");
    powerParam    = apvts.getRawParameterValue ("power");

    decayStart    = apvts.getParameterRange ("decay").start;
    predelayStart = apvts.getParameterRange ("predelay").start;
    sizeStart     = apvts.getParameterRange ("size").start;
    wetStart      = apvts.getParameterRange ("wet").start;
    highcutStart  = apvts.getParameterRange ("highcut").start;
    widthStart    = apvts.getParameterRange ("width").start;
}

CorvaneAudioProcessor::~CorvaneAudioProcessor() = default;

//==============================================================================
void CorvaneAudioProcessor::updateTargets() noexcept
{
    const auto rate = reverb.sampleRate;

    // Halves away from zero, then limited to the four engines.
    const auto roundedMode = std::round (modeParam->load());
    reverb.modeIndex = roundedMode >= 3.0f ? 3 : (roundedMode > 0.0f ? (int) roundedMode : 0);

    reverb.decaySeconds = loadFinite (*decayParam, decayStart);
    reverb.predelayTargetSamples = (loadFinite (*predelayParam, predelayStart) * 0.001f) * rate;
    reverb.sizeFactor = loadFinite (*sizeParam, sizeStart);

    // Above 0.45 of the rate the filter coefficient's tan would run away.
    const auto highcut = loadFinite (*highcutParam, highcutStart);
    const auto highcutLimit = 0.45f * rate;
    reverb.highcutTarget = highcut > highcutLimit ? highcutLimit : highcut;

    reverb.widthTarget = loadFinite (*widthParam, widthStart) * 0.01f;
}

void CorvaneAudioProcessor::prepareToPlay (double sampleRate, int)
{
    // Refused: the input passes through dry until a usable prepare, and no
    // coefficient is ever worked out from such a rate.
    audioPathPrepared = isUsableSampleRate (sampleRate);

    if (! audioPathPrepared)
        return;

    const auto rate = (float) sampleRate;
    reverb.sampleRate = rate;

    updateTargets();

    for (auto& engine : reverb.engines)
        engine->prepare (sampleRate);

    // A quarter of a second holds the longest pre-delay with room to spare.
    for (auto& line : reverb.predelayLines)
        line.allocate (8 + (int) (0.25f * rate));

    reverb.modeFadeCoef = 1.0f - std::exp (-1.0f / (0.12f * rate));
    reverb.predelayCoef = 1.0f - std::exp (-1.0f / (0.05f * rate));

    for (int i = 0; i < ReverbCore::numEngines; ++i)
        reverb.modeWeights[i] = i == reverb.modeIndex ? 1.0f : 0.0f;

    reverb.highcutSmoothed = reverb.highcutTarget;
    reverb.predelaySamples = reverb.predelayTargetSamples;
    reverb.widthSmoothed = reverb.widthTarget;

    // 125.66371 = 2 pi x 20: a DC blocker with its corner near 20 Hz.
    reverb.dcCoef = 1.0f - 125.66371f / rate;

    for (auto& engine : reverb.engines)
        engine->reset();

    std::fill (std::begin (reverb.wetFilterStates), std::end (reverb.wetFilterStates), 0.0f);

    currentSampleRate.exchange (rate);
    levelSampleCount = 0;
    levelSumInput = levelSumWet = levelSumOutput = 0.0f;
    levelSamplesPerPoint = DisplayCapture::levelSamplesPerPointFor (sampleRate);

    wetMix.reset (sampleRate, 0.03);
    powerFade.reset (sampleRate, 0.03);
    wetMix.setCurrentAndTargetValue (loadFinite (*wetParam, wetStart) * 0.01f);
    powerFade.setCurrentAndTargetValue (powerParam->load() > 0.5f ? 1.0f : 0.0f);
}

//==============================================================================
void CorvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    if (buffer.getNumChannels() < 2)
        return;

    // Hosts prepare before processing; one that does not, or that announced a rate the
    // reverb cannot run at, hears its input unchanged.
    if (! audioPathPrepared)
        return;

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    updateTargets();
    wetMix.setTargetValue (loadFinite (*wetParam, wetStart) * 0.01f);
    powerFade.setTargetValue (powerParam->load() > 0.5f ? 1.0f : 0.0f);

    const auto numSamples = buffer.getNumSamples();

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const auto count = juce::jmin (numSamples - start, chunkSize);
        processChunk (left + start, right + start, count);
        captureChunk (count);
    }
}

void CorvaneAudioProcessor::processChunk (float* left, float* right, int count) noexcept
{
    for (int offset = 0; offset < count; offset += ReverbCore::subChunkSize)
    {
        processSubChunk (left + offset, right + offset,
                         blockScratch[wetLeftRow] + offset, blockScratch[wetRightRow] + offset,
                         juce::jmin (count - offset, ReverbCore::subChunkSize));
    }

    if (! allFinite (blockScratch[wetLeftRow], blockScratch[wetRightRow], count))
        clearWetPath (count);

    mixChunk (left, right, count);
}

void CorvaneAudioProcessor::clearWetPath (int count) noexcept
{
    // The limited input keeps every sum finite, so this is the last line only: a wet
    // chunk that went non-finite anyway is heard as silence, and the states that
    // carried it start again, so the fault ends with this chunk.
    std::fill_n (blockScratch[wetLeftRow], count, 0.0f);
    std::fill_n (blockScratch[wetRightRow], count, 0.0f);

    for (auto& engine : reverb.engines)
        engine->reset();

    std::fill (std::begin (reverb.wetFilterStates), std::end (reverb.wetFilterStates), 0.0f);
}

void CorvaneAudioProcessor::processSubChunk (const float* inLeft, const float* inRight,
                                             float* wetLeft, float* wetRight, int count) noexcept
{
    auto& scratch = reverb.scratch;

    readPredelay (inLeft, inRight, count);

    std::fill_n (scratch[ReverbCore::wetSumLeft], count, 0.0f);
    std::fill_n (scratch[ReverbCore::wetSumRight], count, 0.0f);
    std::fill_n (scratch[ReverbCore::silence], count, 0.0f);

    runEngines (count);
    runWetChain (wetLeft, wetRight, count);
}

void CorvaneAudioProcessor::readPredelay (const float* inLeft, const float* inRight, int count) noexcept
{
    auto& lineLeft = reverb.predelayLines[0];
    auto& lineRight = reverb.predelayLines[1];

    // The two lines are only ever written together, so they share one write position
    // and every read index: DelayLine::read's arithmetic, done once for both.
    jassert (lineLeft.writePos == lineRight.writePos && lineLeft.mask == lineRight.mask);

    auto* bufferLeft = lineLeft.buffer.data();
    auto* bufferRight = lineRight.buffer.data();
    auto* outLeft = reverb.scratch[ReverbCore::predelayedLeft];
    auto* outRight = reverb.scratch[ReverbCore::predelayedRight];
    const auto mask = lineLeft.mask;
    auto writePos = lineLeft.writePos;

    // Read before write: even a zero pre-delay reaches the engines one sample late.
    auto readThenWrite = [&] (int k, float delay) noexcept
    {
        const auto d = delay > 1.0f ? delay : 1.0f;
        const auto pos = (float) writePos - d;
        const auto truncated = (int) pos;
        const auto i = (float) truncated > pos ? truncated - 1 : truncated;
        const auto frac = pos - (float) i;
        const auto a = (size_t) (i & mask);
        const auto b = (size_t) ((i + 1) & mask);

        outLeft[k] = (bufferLeft[b] - bufferLeft[a]) * frac + bufferLeft[a];
        outRight[k] = (bufferRight[b] - bufferRight[a]) * frac + bufferRight[a];

        bufferLeft[writePos] = reverbInputOf (inLeft[k]);
        bufferRight[writePos] = reverbInputOf (inRight[k]);
        writePos = (writePos + 1) & mask;
    };

    const auto target = reverb.predelayTargetSamples;
    const auto coef = reverb.predelayCoef;
    auto delay = reverb.predelaySamples;
    int k = 0;

    for (; k < count; ++k)
    {
        const auto next = glide (delay, target, coef);

        if (floatBits (next) == floatBits (delay))
            break;

        delay = next;
        readThenWrite (k, delay);
    }

    reverb.predelaySamples = delay;

   #if CORVANE_AUDIO_PATH_SIMD
    // The delay stands still: four samples at a time. With five samples of delay or
    // more (and less than the line), no read of a group touches a cell the same group
    // writes, so reading the four before writing them gives every sample what it
    // would have read on its own.
    const auto d = delay > 1.0f ? delay : 1.0f;

    if (d >= 5.0f && d <= (float) (mask - 7))
    {
        const auto delays = _mm_set1_ps (d);
        const auto lanes = _mm_setr_epi32 (0, 1, 2, 3);
        const auto ones = _mm_set1_epi32 (1);
        const auto masks = _mm_set1_epi32 (mask);
        const auto exponentBits = _mm_set1_epi32 (0x7f800000);

        const auto lowest = _mm_set1_ps (-reverbInputLimit);
        const auto highest = _mm_set1_ps (reverbInputLimit);

        // Non-finite input (all exponent bits set) is written as 0 and the rest limited,
        // as reverbInputOf does.
        auto finiteOnly = [exponentBits, lowest, highest] (__m128 x)
        {
            const auto bits = _mm_castps_si128 (x);
            const auto nonFinite = _mm_cmpeq_epi32 (_mm_and_si128 (bits, exponentBits), exponentBits);
            const auto finite = _mm_castsi128_ps (_mm_andnot_si128 (nonFinite, bits));
            return _mm_min_ps (_mm_max_ps (finite, lowest), highest);
        };

        for (; k + 4 <= count; k += 4)
        {
            const auto positions = _mm_and_si128 (_mm_add_epi32 (_mm_set1_epi32 (writePos), lanes), masks);
            const auto pos = _mm_sub_ps (_mm_cvtepi32_ps (positions), delays);
            const auto truncated = _mm_cvttps_epi32 (pos);
            const auto i = _mm_add_epi32 (truncated, _mm_castps_si128 (_mm_cmpgt_ps (_mm_cvtepi32_ps (truncated), pos)));
            const auto frac = _mm_sub_ps (pos, _mm_cvtepi32_ps (i));
            const auto first = _mm_cvtsi128_si32 (i);

            __m128 aLeft, bLeft, aRight, bRight;

            if (first >= 0 && first + 4 <= mask
                && _mm_movemask_epi8 (_mm_cmpeq_epi32 (i, _mm_add_epi32 (_mm_set1_epi32 (first), lanes))) == 0xffff)
            {
                aLeft = _mm_loadu_ps (bufferLeft + first);
                bLeft = _mm_loadu_ps (bufferLeft + first + 1);
                aRight = _mm_loadu_ps (bufferRight + first);
                bRight = _mm_loadu_ps (bufferRight + first + 1);
            }
            else
            {
                alignas (16) int a[4], b[4];
                _mm_store_si128 ((__m128i*) a, _mm_and_si128 (i, masks));
                _mm_store_si128 ((__m128i*) b, _mm_and_si128 (_mm_add_epi32 (i, ones), masks));
                aLeft = _mm_setr_ps (bufferLeft[a[0]], bufferLeft[a[1]], bufferLeft[a[2]], bufferLeft[a[3]]);
                bLeft = _mm_setr_ps (bufferLeft[b[0]], bufferLeft[b[1]], bufferLeft[b[2]], bufferLeft[b[3]]);
                aRight = _mm_setr_ps (bufferRight[a[0]], bufferRight[a[1]], bufferRight[a[2]], bufferRight[a[3]]);
                bRight = _mm_setr_ps (bufferRight[b[0]], bufferRight[b[1]], bufferRight[b[2]], bufferRight[b[3]]);
            }

            _mm_storeu_ps (outLeft + k, _mm_add_ps (_mm_mul_ps (_mm_sub_ps (bLeft, aLeft), frac), aLeft));
            _mm_storeu_ps (outRight + k, _mm_add_ps (_mm_mul_ps (_mm_sub_ps (bRight, aRight), frac), aRight));

            const auto xLeft = finiteOnly (_mm_loadu_ps (inLeft + k));
            const auto xRight = finiteOnly (_mm_loadu_ps (inRight + k));

            if (writePos + 4 <= mask + 1)
            {
                _mm_storeu_ps (bufferLeft + writePos, xLeft);
                _mm_storeu_ps (bufferRight + writePos, xRight);
            }
            else
            {
                alignas (16) float xl[4], xr[4];
                _mm_store_ps (xl, xLeft);
                _mm_store_ps (xr, xRight);

                for (int n = 0; n < 4; ++n)
                {
                    bufferLeft[(writePos + n) & mask] = xl[n];
                    bufferRight[(writePos + n) & mask] = xr[n];
                }
            }

            writePos = (writePos + 4) & mask;
        }
    }
   #endif

    for (; k < count; ++k)
        readThenWrite (k, delay);

    lineLeft.writePos = writePos;
    lineRight.writePos = writePos;
}

void CorvaneAudioProcessor::runEngines (int count) noexcept
{
    auto& scratch = reverb.scratch;
    const auto fadeCoef = reverb.modeFadeCoef;
    auto* sumLeft = scratch[ReverbCore::wetSumLeft];
    auto* sumRight = scratch[ReverbCore::wetSumRight];
    const auto* outLeft = scratch[ReverbCore::engineOutLeft];
    const auto* outRight = scratch[ReverbCore::engineOutRight];

    bool running[ReverbCore::numEngines], ramping[ReverbCore::numEngines];
    float targets[ReverbCore::numEngines];
    auto anyRamping = false;

    for (int k = 0; k < ReverbCore::numEngines; ++k)
    {
        targets[k] = k == reverb.modeIndex ? 1.0f : 0.0f;
        running[k] = reverb.modeWeights[k] >= silentWeight || k == reverb.modeIndex;
        ramping[k] = running[k] && ! glideHasSettled (reverb.modeWeights[k], targets[k], fadeCoef);
        anyRamping = anyRamping || ramping[k];
    }

    // The weights depend on nothing the engines compute, so every moving weight steps
    // through the sub-chunk first, one lane per engine, side by side.
    if (anyRamping)
    {
        int i = 0;

       #if CORVANE_AUDIO_PATH_SIMD
        auto weights = _mm_loadu_ps (reverb.modeWeights);
        const auto targetWeights = _mm_loadu_ps (targets);
        const auto coefs = _mm_set1_ps (fadeCoef);

        auto next = [&]
        {
            weights = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (targetWeights, weights), coefs), weights);
            return weights;
        };

        for (; i + 4 <= count; i += 4)
        {
            auto w0 = next(), w1 = next(), w2 = next(), w3 = next();
            _MM_TRANSPOSE4_PS (w0, w1, w2, w3);
            _mm_storeu_ps (weightRamps[0] + i, w0);
            _mm_storeu_ps (weightRamps[1] + i, w1);
            _mm_storeu_ps (weightRamps[2] + i, w2);
            _mm_storeu_ps (weightRamps[3] + i, w3);
        }

        alignas (16) float lastWeights[ReverbCore::numEngines];
        _mm_store_ps (lastWeights, weights);
       #else
        float lastWeights[ReverbCore::numEngines];
        std::copy (std::begin (reverb.modeWeights), std::end (reverb.modeWeights), lastWeights);
       #endif

        for (; i < count; ++i)
        {
            for (int k = 0; k < ReverbCore::numEngines; ++k)
            {
                lastWeights[k] = glide (lastWeights[k], targets[k], fadeCoef);
                weightRamps[k][i] = lastWeights[k];
            }
        }
    }

    for (int k = 0; k < ReverbCore::numEngines; ++k)
    {
        const auto selected = (k == reverb.modeIndex);
        auto& engine = *reverb.engines[k];

        if (running[k])
        {
            reverb.engineActive[k] = true;
            engine.setParameters (reverb.decaySeconds, reverb.sizeFactor);

            // A fading engine rings out on silence.
            const auto* inLeft = scratch[selected ? ReverbCore::predelayedLeft : ReverbCore::silence];
            const auto* inRight = scratch[selected ? ReverbCore::predelayedRight : ReverbCore::silence];
            engine.process (inLeft, inRight,
                            scratch[ReverbCore::engineOutLeft], scratch[ReverbCore::engineOutRight], count);

            auto weight = reverb.modeWeights[k];

            if (ramping[k])
            {
                addWeighted (sumLeft, outLeft, weightRamps[k], count);
                addWeighted (sumRight, outRight, weightRamps[k], count);
                weight = weightRamps[k][count - 1];
            }
            else
            {
                addWeighted (sumLeft, outLeft, weight, count);
                addWeighted (sumRight, outRight, weight, count);
            }

            if (selected && weight > 0.9999f)
                weight = 1.0f;

            reverb.modeWeights[k] = weight;
        }
        else if (reverb.engineActive[k])
        {
            engine.reset();
            reverb.engineActive[k] = false;
        }
    }
}

float CorvaneAudioProcessor::highcutGainFor (float tanArgument) noexcept
{
    const auto bits = floatBits (tanArgument);

    if (bits != lastTanArgumentBits)
    {
        lastTanArgumentBits = bits;
        lastHighcutGain = highcutGain (tanArgument);
    }

    return lastHighcutGain;
}

void CorvaneAudioProcessor::runWetChain (float* wetLeft, float* wetRight, int count) noexcept
{
    const auto rate = reverb.sampleRate;
    const auto cutoffLimit = 0.45f * rate;
    const auto highcutTarget = reverb.highcutTarget;
    const auto widthTarget = reverb.widthTarget;
    const auto dcCoef = reverb.dcCoef;
    auto highcut = reverb.highcutSmoothed;
    auto width = reverb.widthSmoothed;
    auto* states = reverb.wetFilterStates;
    const auto* sumLeft = reverb.scratch[ReverbCore::wetSumLeft];
    const auto* sumRight = reverb.scratch[ReverbCore::wetSumRight];

    auto gainForCutoff = [this, cutoffLimit, rate] (float cutoff)
    {
        return highcutGainFor (juce::jmin (cutoff, cutoffLimit) * pi / rate);
    };

    // Once both glides have settled, the filter gain and the width stand still
    // for the whole sub-chunk.
    const auto settled = glideHasSettled (highcut, highcutTarget, wetChainGlide)
                      && glideHasSettled (width, widthTarget, wetChainGlide);

   #if CORVANE_AUDIO_PATH_SIMD
    // Left and right side by side in the two low lanes: two cascaded trapezoidal
    // one-pole low-passes, mid/side width and the DC blocker.
    auto loadPair = [states] (int first) { return _mm_loadl_pi (_mm_setzero_ps(), (const __m64*) (states + first)); };
    auto lowpass1 = loadPair (0);
    auto lowpass2 = loadPair (2);
    auto dcInput = loadPair (4);
    auto dcOutput = loadPair (6);
    const auto dcCoefs = _mm_set1_ps (dcCoef);
    const auto halves = _mm_set1_ps (0.5f);

    auto step = [&] (int i, __m128 gain, __m128 widths) noexcept
    {
        const auto x = _mm_unpacklo_ps (_mm_load_ss (sumLeft + i), _mm_load_ss (sumRight + i));

        auto v = _mm_mul_ps (_mm_sub_ps (x, lowpass1), gain);
        const auto y1 = _mm_add_ps (lowpass1, v);
        lowpass1 = _mm_add_ps (y1, v);
        v = _mm_mul_ps (_mm_sub_ps (y1, lowpass2), gain);
        const auto y = _mm_add_ps (lowpass2, v);
        lowpass2 = _mm_add_ps (y, v);

        // Lane 0 of each: mid = (yL + yR) * 0.5, side = (yL - yR) * 0.5 * width.
        const auto swapped = _mm_shuffle_ps (y, y, _MM_SHUFFLE (2, 3, 0, 1));
        const auto mid = _mm_mul_ps (_mm_add_ps (y, swapped), halves);
        const auto side = _mm_mul_ps (_mm_mul_ps (_mm_sub_ps (y, swapped), halves), widths);
        const auto spread = _mm_unpacklo_ps (_mm_add_ps (mid, side), _mm_sub_ps (mid, side));

        const auto out = _mm_add_ps (_mm_mul_ps (dcCoefs, dcOutput), _mm_sub_ps (spread, dcInput));
        dcInput = spread;
        dcOutput = out;

        _mm_store_ss (wetLeft + i, out);
        _mm_store_ss (wetRight + i, _mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
    };

    if (settled)
    {
        const auto gain = _mm_set1_ps (gainForCutoff (highcut));
        const auto widths = _mm_set1_ps (width);

        for (int i = 0; i < count; ++i)
            step (i, gain, widths);
    }
    else
    {
        for (int i = 0; i < count; ++i)
        {
            highcut = glide (highcut, highcutTarget, wetChainGlide);
            const auto gain = gainForCutoff (highcut);
            width = glide (width, widthTarget, wetChainGlide);
            step (i, _mm_set1_ps (gain), _mm_set1_ps (width));
        }
    }

    _mm_storel_pi ((__m64*) (states + 0), lowpass1);
    _mm_storel_pi ((__m64*) (states + 2), lowpass2);
    _mm_storel_pi ((__m64*) (states + 4), dcInput);
    _mm_storel_pi ((__m64*) (states + 6), dcOutput);
   #else
    float s[8];
    std::copy (states, states + 8, s);

    auto step = [&] (int i, float gain, float w) noexcept
    {
        // Two cascaded trapezoidal one-pole low-passes per channel.
        auto v = (sumLeft[i] - s[0]) * gain;
        const auto y1L = s[0] + v;
        s[0] = y1L + v;
        v = (y1L - s[2]) * gain;
        const auto yL = s[2] + v;
        s[2] = yL + v;

        v = (sumRight[i] - s[1]) * gain;
        const auto y1R = s[1] + v;
        s[1] = y1R + v;
        v = (y1R - s[3]) * gain;
        const auto yR = s[3] + v;
        s[3] = yR + v;

        const auto mid = (yL + yR) * 0.5f;
        const auto side = (yL - yR) * 0.5f * w;
        const auto l = mid + side;
        const auto r = mid - side;

        const auto outL = dcCoef * s[6] + (l - s[4]);
        s[4] = l;
        s[6] = outL;
        const auto outR = dcCoef * s[7] + (r - s[5]);
        s[5] = r;
        s[7] = outR;

        wetLeft[i] = outL;
        wetRight[i] = outR;
    };

    if (settled)
    {
        const auto gain = gainForCutoff (highcut);

        for (int i = 0; i < count; ++i)
            step (i, gain, width);
    }
    else
    {
        for (int i = 0; i < count; ++i)
        {
            highcut = glide (highcut, highcutTarget, wetChainGlide);
            const auto gain = gainForCutoff (highcut);
            width = glide (width, widthTarget, wetChainGlide);
            step (i, gain, width);
        }
    }

    std::copy (s, s + 8, states);
   #endif

    reverb.highcutSmoothed = highcut;
    reverb.widthSmoothed = width;
}

void CorvaneAudioProcessor::updateMixGains (float angle) noexcept
{
    const auto bits = floatBits (angle);

    if (bits != lastMixAngleBits)
    {
        lastMixAngleBits = bits;
        mixDryGain = std::cos (angle);
        mixWetGain = std::sin (angle);
    }
}

void CorvaneAudioProcessor::mixChunk (float* left, float* right, int count) noexcept
{
    const auto* wetLeft = blockScratch[wetLeftRow];
    const auto* wetRight = blockScratch[wetRightRow];
    auto* fadedLeft = blockScratch[fadedWetLeftRow];
    auto* fadedRight = blockScratch[fadedWetRightRow];
    auto* dryMono = blockScratch[dryMonoRow];
    auto* outputLeft = blockScratch[outputLeftRow];
    auto* outputRight = blockScratch[outputRightRow];

    // Equal-power law; the power switch acts only through the angle, so with the
    // power off the output is the input exactly while the engines keep running.
    auto mix = [&] (int s, float fade, float dry, float wet) noexcept
    {
        const auto xL = left[s];
        const auto xR = right[s];
        const auto wL = wetLeft[s];
        const auto wR = wetRight[s];

        dryMono[s] = (xL + xR) * 0.5f;
        fadedLeft[s] = wL * fade;
        fadedRight[s] = wR * fade;

        const auto outL = wL * wet + xL * dry;
        const auto outR = wR * wet + xR * dry;
        left[s] = outL;
        right[s] = outR;
        outputLeft[s] = outL;
        outputRight[s] = outR;
    };

    int s = 0;

    // While either ramp moves, one step of each per sample.
    for (; s < count && (powerFade.isSmoothing() || wetMix.isSmoothing()); ++s)
    {
        const auto fade = powerFade.getNextValue();
        const auto wet = wetMix.getNextValue();
        updateMixGains ((wet * fade) * halfPi);
        mix (s, fade, mixDryGain, mixWetGain);
    }

    if (s == count)
        return;

    // Both ramps stand at their targets: the angle and its gains stay for the rest of the chunk.
    const auto fade = powerFade.getNextValue();
    const auto wet = wetMix.getNextValue();
    updateMixGains ((wet * fade) * halfPi);
    const auto dryGain = mixDryGain;
    const auto wetGain = mixWetGain;

   #if CORVANE_AUDIO_PATH_SIMD
    const auto fades = _mm_set1_ps (fade);
    const auto dryGains = _mm_set1_ps (dryGain);
    const auto wetGains = _mm_set1_ps (wetGain);
    const auto halves = _mm_set1_ps (0.5f);

    for (; s + 4 <= count; s += 4)
    {
        const auto xL = _mm_loadu_ps (left + s);
        const auto xR = _mm_loadu_ps (right + s);
        const auto wL = _mm_loadu_ps (wetLeft + s);
        const auto wR = _mm_loadu_ps (wetRight + s);

        _mm_storeu_ps (dryMono + s, _mm_mul_ps (_mm_add_ps (xL, xR), halves));
        _mm_storeu_ps (fadedLeft + s, _mm_mul_ps (wL, fades));
        _mm_storeu_ps (fadedRight + s, _mm_mul_ps (wR, fades));

        const auto outL = _mm_add_ps (_mm_mul_ps (wL, wetGains), _mm_mul_ps (xL, dryGains));
        const auto outR = _mm_add_ps (_mm_mul_ps (wR, wetGains), _mm_mul_ps (xR, dryGains));
        _mm_storeu_ps (left + s, outL);
        _mm_storeu_ps (right + s, outR);
        _mm_storeu_ps (outputLeft + s, outL);
        _mm_storeu_ps (outputRight + s, outR);
    }
   #endif

    for (; s < count; ++s)
        mix (s, fade, dryGain, wetGain);
}

void CorvaneAudioProcessor::captureChunk (int count) noexcept
{
    const auto pos = captureWritePos.load (std::memory_order_relaxed);
    auto cnt = levelWriteCount.load (std::memory_order_relaxed);

    const auto* dry = blockScratch[dryMonoRow];
    const auto* wetLeft = blockScratch[fadedWetLeftRow];
    const auto* wetRight = blockScratch[fadedWetRightRow];
    const auto* outLeft = blockScratch[outputLeftRow];
    const auto* outRight = blockScratch[outputRightRow];

    auto copyToRings = [&] (int s)
    {
        const auto index = (pos + (uint32_t) s) & DisplayCapture::ringMask;
        captureRings[DisplayCapture::dryMono][index].store (dry[s], std::memory_order_relaxed);
        captureRings[DisplayCapture::wetLeft][index].store (wetLeft[s], std::memory_order_relaxed);
        captureRings[DisplayCapture::wetRight][index].store (wetRight[s], std::memory_order_relaxed);
        captureRings[DisplayCapture::outputLeft][index].store (outLeft[s], std::memory_order_relaxed);
        captureRings[DisplayCapture::outputRight][index].store (outRight[s], std::memory_order_relaxed);
    };

    const auto perPoint = levelSamplesPerPoint;
    auto sampleCount = levelSampleCount;

    auto storePoint = [&] (float sumInput, float sumWet, float sumOutput)
    {
        const auto r = 1.0f / (float) sampleCount;
        levelHistory[cnt & DisplayCapture::historyMask].store ({ std::sqrt (sumInput * r),
                                                                 std::sqrt (sumWet * r),
                                                                 std::sqrt (sumOutput * r) });
        ++cnt;
        sampleCount = 0;
    };

   #if CORVANE_AUDIO_PATH_SIMD
    // The three running sums side by side in lanes 0 to 2.
    auto sums = _mm_setr_ps (levelSumInput, levelSumWet, levelSumOutput, 0.0f);

    auto addTerms = [&] (__m128 terms)
    {
        sums = _mm_add_ps (terms, sums);

        if (++sampleCount >= perPoint)
        {
            alignas (16) float lanes[4];
            _mm_store_ps (lanes, sums);
            storePoint (lanes[0], lanes[1], lanes[2]);
            sums = _mm_setzero_ps();
        }
    };

    const auto halves = _mm_set1_ps (0.5f);
    int s = 0;

    // The squares of four samples at a time, turned into one vector of terms per sample.
    for (; s + 4 <= count; s += 4)
    {
        const auto d = _mm_loadu_ps (dry + s);
        const auto wL = _mm_loadu_ps (wetLeft + s);
        const auto wR = _mm_loadu_ps (wetRight + s);
        const auto oL = _mm_loadu_ps (outLeft + s);
        const auto oR = _mm_loadu_ps (outRight + s);

        auto t0 = _mm_mul_ps (d, d);
        auto t1 = _mm_mul_ps (_mm_add_ps (_mm_mul_ps (wL, wL), _mm_mul_ps (wR, wR)), halves);
        auto t2 = _mm_mul_ps (_mm_add_ps (_mm_mul_ps (oR, oR), _mm_mul_ps (oL, oL)), halves);
        auto t3 = _mm_setzero_ps();
        _MM_TRANSPOSE4_PS (t0, t1, t2, t3);

        // The stores run alongside the chain of additions, which waits on itself.
        copyToRings (s);
        addTerms (t0);
        copyToRings (s + 1);
        addTerms (t1);
        copyToRings (s + 2);
        addTerms (t2);
        copyToRings (s + 3);
        addTerms (t3);
    }

    for (; s < count; ++s)
    {
        copyToRings (s);
        addTerms (_mm_setr_ps (dry[s] * dry[s],
                               (wetLeft[s] * wetLeft[s] + wetRight[s] * wetRight[s]) * 0.5f,
                               (outRight[s] * outRight[s] + outLeft[s] * outLeft[s]) * 0.5f,
                               0.0f));
    }

    alignas (16) float lanes[4];
    _mm_store_ps (lanes, sums);
    levelSumInput = lanes[0];
    levelSumWet = lanes[1];
    levelSumOutput = lanes[2];
   #else
    auto sumInput = levelSumInput, sumWet = levelSumWet, sumOutput = levelSumOutput;

    for (int s = 0; s < count; ++s)
    {
        copyToRings (s);
        sumInput = dry[s] * dry[s] + sumInput;
        sumWet = (wetLeft[s] * wetLeft[s] + wetRight[s] * wetRight[s]) * 0.5f + sumWet;
        sumOutput = (outRight[s] * outRight[s] + outLeft[s] * outLeft[s]) * 0.5f + sumOutput;

        if (++sampleCount >= perPoint)
        {
            storePoint (sumInput, sumWet, sumOutput);
            sumInput = sumWet = sumOutput = 0.0f;
        }
    }

    levelSumInput = sumInput;
    levelSumWet = sumWet;
    levelSumOutput = sumOutput;
   #endif

    levelSampleCount = sampleCount;

    captureWritePos.store (pos + (uint32_t) count, std::memory_order_release);
    levelWriteCount.store (cnt, std::memory_order_release);
}

//==============================================================================
double CorvaneAudioProcessor::getTailLengthSeconds() const
{
    if (decayParam == nullptr)
        return 3.0;

    // The tail starts only after the pre-delay.
    auto tail = (double) loadFinite (*decayParam, decayStart) * 1.5;

    if (predelayParam != nullptr)
        tail += (double) loadFinite (*predelayParam, predelayStart) * 0.001;

    return tail;
}

const juce::String CorvaneAudioProcessor::getProgramName (int index)
{
    // VST3 validators reject a program without a name.
    return index == 0 ? juce::String ("Default") : juce::String();
}

juce::AudioProcessorEditor* CorvaneAudioProcessor::createEditor()
{
    return new CorvaneAudioProcessorEditor (*this);
}

bool CorvaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
        && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

//==============================================================================
juce::Array<float> CorvaneAudioProcessor::captureSlotValues() const
{
    juce::Array<float> values;

    for (const auto& id : abSlotParameterIds)
        values.add (apvts.getParameter (id)->getValue());

    return values;
}

void CorvaneAudioProcessor::applySlotValues (const juce::Array<float>& values)
{
    const auto numValues = juce::jmin (abSlotParameterIds.size(), values.size());

    for (int i = 0; i < numValues; ++i)
    {
        auto* parameter = apvts.getParameter (abSlotParameterIds[i]);
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, values.getUnchecked (i)));
        parameter->endChangeGesture();
    }
}

void CorvaneAudioProcessor::toggleAbSlot()
{
    const juce::ScopedLock lock (stateLock);
    const int leaving = abActive;
    const auto other = 1 - leaving;

    abSlots[leaving] = captureSlotValues();

    if (abSlots[other].isEmpty())
        abSlots[other] = abSlots[leaving];

    abActive = other;
    applySlotValues (abSlots[other]);
}

void CorvaneAudioProcessor::resetSlottedParametersToDefaults()
{
    for (const auto& id : abSlotParameterIds)
    {
        auto* parameter = apvts.getParameter (id);
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
        parameter->endChangeGesture();
    }
}

//==============================================================================
void CorvaneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Hosts save from background threads while another thread may recall: the slots,
    // the active slot and the tree are read and replaced whole, one call at a time.
    const juce::ScopedLock lock (stateLock);
    auto state = apvts.copyState();

    // Saving refreshes the active slot, so a reload recalls what was heard.
    abSlots[abActive] = captureSlotValues();

    state.setProperty ("abActive", abActive.load(), nullptr);
    state.setProperty ("slotA", slotValuesToText (abSlots[0]), nullptr);
    state.setProperty ("slotB", slotValuesToText (abSlots[1]), nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void CorvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! (stateBlobTextIsIntact (data, sizeInBytes) && stateBlobTextFitsAState (data, sizeInBytes)))
        return;

    auto xml = getXmlFromBinary (data, sizeInBytes);
    const juce::ScopedLock lock (stateLock);

    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()))
        return;

    // A "nan" parameter value would pass every range limit and reach the audio path:
    // treat it as missing, so the parameter takes its default.
    for (auto* child : xml->getChildIterator())
        if (child->hasAttribute ("value") && std::isnan (child->getStringAttribute ("value").getFloatValue()))
            child->removeAttribute ("value");

    apvts.replaceState (juce::ValueTree::fromXml (*xml));

    abActive = juce::jlimit (0, 1, (int) apvts.state.getProperty ("abActive", 0));
    abSlots[0] = slotValuesFromText (apvts.state.getProperty ("slotA").toString());
    abSlots[1] = slotValuesFromText (apvts.state.getProperty ("slotB").toString());
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CorvaneAudioProcessor();
}
