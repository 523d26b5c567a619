/*
 * Runs each engine held by ReverbCore for ten seconds of fixed-seed noise at rates from 1 kHz to 8
 * kHz. Every output sample must be finite and below 4 in magnitude. runNoise prepares once, then
 * sets parameters before each 256-sample call. At each rate a separate SpringEngine is prepared to
 * check that its dispersion all-pass coefficient stays inside (-1, 1) and its delay is positive.
 */
#include <ReverbCore.h>
#include <SpringEngine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
    /** Deterministic white noise in [-0.5, 0.5). */
    struct Noise
    {
        float next() noexcept
        {
            // This is a 32-bit linear congruential step that wraps modulo 2^32.
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits divided by 2^23 give [0, 2); shifting by 1 and halving maps that to
            // [-0.5, 0.5).
            return ((float) (seed >> 8) / 8388608.0f - 1.0f) * 0.5f;
        }

        uint32_t seed = 0x10c0ffeeu;
    };

    struct RunResult
    {
        int numNonFinite = 0;
        float peak = 0.0f;
    };

    /** Ten seconds of noise through an engine at the longest decay, the way the
        processor drives it.
    */
    RunResult runNoise (corvane::EngineBase& engine, double sampleRate)
    {
        constexpr int callSize = 256;
        // At 1000 Hz this is 10000 samples: 39 full calls and a final call of 16.
        const auto total = (int) (sampleRate * 10.0);

        std::vector<float> inLeft (callSize), inRight (callSize), outLeft (callSize), outRight (callSize);
        Noise noise;
        RunResult result;

        engine.prepare (sampleRate);

        for (int start = 0; start < total; start += callSize)
        {
            const auto count = std::min (callSize, total - start);

            for (int i = 0; i < count; ++i)
            {
                inLeft[(size_t) i] = noise.next();
                inRight[(size_t) i] = noise.next();
            }

            // The parameters are set before every call, at a 30-second decay and size 1.
            engine.setParameters (30.0f, 1.0f);
            engine.process (inLeft.data(), inRight.data(), outLeft.data(), outRight.data(), count);

            for (int i = 0; i < count; ++i)
            {
                for (auto sample : { outLeft[(size_t) i], outRight[(size_t) i] })
                {
                    // Non-finite samples are counted apart so they never reach the peak.
                    if (! std::isfinite (sample))
                        ++result.numNonFinite;
                    else
                        result.peak = std::max (result.peak, std::abs (sample));
                }
            }
        }

        return result;
    }

    // Rates at which 3400 Hz, the spring's dispersion corner, is at or above Nyquist,
    // and one just above.
    const double lowSampleRates[] { 1000.0, 2000.0, 3000.0, 4000.0, 5000.0, 6000.0, 6800.0, 8000.0 };
}

//==============================================================================
TEST (LowSampleRate, EveryEngineStaysFiniteAndBoundedOnTenSecondsOfNoise)
{
    const char* const engineNames[] { "ROOM", "HALL", "PLATE", "SPRING" };
    ReverbCore core;

    for (auto sampleRate : lowSampleRates)
    {
        for (int index = 0; index < ReverbCore::numEngines; ++index)
        {
            SCOPED_TRACE (::testing::Message() << engineNames[index] << " at " << sampleRate << " Hz");

            // One ReverbCore is reused, and runNoise prepares each engine again at every rate.
            const auto result = runNoise (*core.engines[index], sampleRate);

            EXPECT_EQ (result.numNonFinite, 0);
            EXPECT_LT (result.peak, 4.0f);
        }

        // Every all-pass pole of the dispersion stays inside the unit circle.
        corvane::SpringEngine spring;
        spring.prepare (sampleRate);
        EXPECT_LT (std::abs (spring.dispersionCoef), 1.0f) << sampleRate << " Hz";
        EXPECT_GT (spring.dispersionDelay, 0.0f) << sampleRate << " Hz";
    }
}
