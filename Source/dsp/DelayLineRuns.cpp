#include "DelayLineRuns.h"

#include <algorithm>

namespace corvane
{

namespace
{
    /** readRun where findNeighbourReads holds; false, having written nothing, where not. */
    bool readNeighbours (const DelayLine& line, int firstWritePos, float delaySamples,
                         float* out, int numSamples) noexcept
    {
        const float* a;
        float frac;

        if (! findNeighbourReads (line, firstWritePos, delaySamples, numSamples, a, frac))
            return false;

        int n = 0;

       #if CORVANE_SSE2
        const __m128 fracs = _mm_set1_ps (frac);

        for (; n + 4 <= numSamples; n += 4)
        {
            const __m128 lower = _mm_loadu_ps (a + n);
            const __m128 upper = _mm_loadu_ps (a + n + 1);
            _mm_storeu_ps (out + n, _mm_add_ps (_mm_mul_ps (_mm_sub_ps (upper, lower), fracs), lower));
        }
       #endif

        for (; n < numSamples; ++n)
            out[n] = (a[n + 1] - a[n]) * frac + a[n];

        return true;
    }

}

//==============================================================================
void readRun (const DelayLine& line, int firstWritePos, float delaySamples, float* out, int numSamples) noexcept
{
    if (readNeighbours (line, firstWritePos, delaySamples, out, numSamples))
        return;

    int n = 0;

   #if CORVANE_SSE2
    const __m128 delays = _mm_set1_ps (delaySamples);
    n = readGroups (line, firstWritePos, [delays] (int) { return delays; }, out, numSamples / groupSize);
   #endif

    for (; n < numSamples; ++n)
        out[n] = line.readFrom ((firstWritePos + n) & line.mask, delaySamples);
}

void readRunAtDelays (const DelayLine& line, int firstWritePos, const float* delays, float* out, int numSamples) noexcept
{
    int n = 0;

   #if CORVANE_SSE2
    n = readGroups (line, firstWritePos, [delays] (int k) { return _mm_loadu_ps (delays + k); }, out, numSamples / groupSize);
   #endif

    for (; n < numSamples; ++n)
        out[n] = line.readFrom ((firstWritePos + n) & line.mask, delays[n]);
}

//==============================================================================
void allpassRun (const float* in, const float* delayed, float gain,
                 float* written, float* out, int numSamples) noexcept
{
    int n = 0;

   #if CORVANE_SSE2
    const __m128 gains = _mm_set1_ps (gain);

    for (; n + 4 <= numSamples; n += 4)
    {
        const __m128 d = _mm_loadu_ps (delayed + n);
        const __m128 v = _mm_sub_ps (_mm_loadu_ps (in + n), _mm_mul_ps (d, gains));
        _mm_storeu_ps (written + n, v);
        _mm_storeu_ps (out + n, _mm_add_ps (_mm_mul_ps (v, gains), d));
    }
   #endif

    for (; n < numSamples; ++n)
    {
        const float v = in[n] - delayed[n] * gain;
        written[n] = v;
        out[n] = v * gain + delayed[n];
    }
}

void processAllpassRun (Allpass& allpass, float delaySamples, float* samples, int numSamples) noexcept
{
    const int maxPass = longestPass (allpass, delaySamples, delaySamples, numSamples);

    if (maxPass == 0)
    {
        for (int n = 0; n < numSamples; ++n)
            samples[n] = allpass.processSample (samples[n], delaySamples);

        return;
    }

    for (int start = 0; start < numSamples;)
    {
        // A pass that stops where its writes or its reads would wrap round the line
        // keeps its reads plain neighbours.
        const float clampedDelay = delaySamples > 1.0f ? delaySamples : 1.0f;
        const int firstSlot = DelayLine::floorToInt ((float) allpass.writePos - clampedDelay) & allpass.mask;
        const int beforeWrap = std::min (allpass.mask + 1 - allpass.writePos, allpass.mask - firstSlot);
        const int passLength = std::min ({ maxPass, numSamples - start, std::max (1, beforeWrap) });
        float* const x = samples + start;
        float delayed[maxRunLength], scratch[maxRunLength];
        float* const written = getWriteRunTarget (allpass, scratch, passLength);
        const float* lower;
        float frac;

        if (findNeighbourReads (allpass, allpass.writePos, delaySamples, passLength, lower, frac))
        {
            // Reads, section and writes in one sweep: the delay keeps every read off the
            // slots this pass has written so far.
            const float gain = allpass.gain;
            int n = 0;

           #if CORVANE_SSE2
            const __m128 fracs = _mm_set1_ps (frac);
            const __m128 gains = _mm_set1_ps (gain);

            for (; n + 4 <= passLength; n += 4)
            {
                const __m128 a = _mm_loadu_ps (lower + n);
                const __m128 d = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (_mm_loadu_ps (lower + n + 1), a), fracs), a);
                const __m128 v = _mm_sub_ps (_mm_loadu_ps (x + n), _mm_mul_ps (d, gains));
                _mm_storeu_ps (written + n, v);
                _mm_storeu_ps (x + n, _mm_add_ps (_mm_mul_ps (v, gains), d));
            }
           #endif

            for (; n < passLength; ++n)
            {
                const float d = (lower[n + 1] - lower[n]) * frac + lower[n];
                const float v = x[n] - d * gain;
                written[n] = v;
                x[n] = v * gain + d;
            }
        }
        else
        {
            readRun (allpass, allpass.writePos, delaySamples, delayed, passLength);
            allpassRun (x, delayed, allpass.gain, written, x, passLength);
        }

        writeRun (allpass, written, passLength);
        start += passLength;
    }
}

} // namespace corvane
