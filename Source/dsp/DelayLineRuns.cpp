#include "DelayLineRuns.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace corvane
{

namespace
{
    uint32_t signAndExponent (float x) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits >> 23;
    }

    /*  A read's position is float (write position - delay). Inside one binade whose
        step (at most half a sample) divides the whole write positions, each position
        rounds as the first one did, a whole number of samples on: the fraction stays
        and the slot steps by one. So when the run's first and last positions share
        sign and exponent, and neither the write positions nor the slots wrap, the
        reads are plain neighbours with one fraction.
        Returns false, having written nothing, when that does not hold.
    */
    bool readNeighbours (const DelayLine& line, int firstWritePos, float delaySamples,
                         float* out, int numSamples) noexcept
    {
        const int mask = line.mask;
        const int first = firstWritePos & mask;

        if (first + numSamples - 1 > mask)
            return false;

        const float d = delaySamples > 1.0f ? delaySamples : 1.0f;
        const float firstPos = (float) first - d;
        const float lastPos = (float) (first + numSamples - 1) - d;
        const auto binade = signAndExponent (firstPos);

        if (binade != signAndExponent (lastPos) || (binade & 0xffu) >= 127u + 23u)
            return false;

        const int i = DelayLine::floorToInt (firstPos);
        const float frac = firstPos - (float) i;
        const int start = i & mask;

        if (start + numSamples > mask)
            return false;

        const float* const a = line.buffer.data() + start;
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

    for (int start = 0; start < numSamples; start += maxPass)
    {
        const int passLength = std::min (maxPass, numSamples - start);
        float* const x = samples + start;
        float delayed[smoothingBlockSize], scratch[smoothingBlockSize];
        readRun (allpass, allpass.writePos, delaySamples, delayed, passLength);

        float* const written = getWriteRunTarget (allpass, scratch, passLength);
        allpassRun (x, delayed, allpass.gain, written, x, passLength);
        writeRun (allpass, written, passLength);
    }
}

} // namespace corvane
