#pragma once

#include <FdnEngine.h>
#include <PlateEngine.h>
#include <SpringEngine.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

// Stereo test signals for the engine tests, and the way the processor drives an engine.
namespace engine_test
{

/** The engines in the order the reverb core holds them. */
enum class EngineKind { room, hall, plate, spring };

inline std::unique_ptr<corvane::EngineBase> makeEngine (EngineKind kind)
{
    switch (kind)
    {
        case EngineKind::room:   return std::make_unique<corvane::FdnEngine> (0);
        case EngineKind::hall:   return std::make_unique<corvane::FdnEngine> (1);
        case EngineKind::plate:  return std::make_unique<corvane::PlateEngine>();
        case EngineKind::spring: return std::make_unique<corvane::SpringEngine>();
    }

    return {};
}

struct StereoSignal
{
    explicit StereoSignal (int numSamples)
        : left ((size_t) numSamples), right ((size_t) numSamples)
    {
    }

    int size() const noexcept   { return (int) left.size(); }

    std::vector<float> left, right;
};

/** Deterministic noise in [-amplitude, amplitude), different on each channel. */
inline StereoSignal makeNoise (int numSamples, float amplitude, uint32_t seed = 12345u)
{
    StereoSignal signal (numSamples);

    for (auto* channel : { &signal.left, &signal.right })
    {
        for (auto& x : *channel)
        {
            seed = seed * 1664525u + 1013904223u;
            x = ((float) (seed >> 8) / 8388608.0f - 1.0f) * amplitude;
        }
    }

    return signal;
}

/** Drives an engine as the processor does: setParameters before every call of up to 256 samples. */
inline StereoSignal render (corvane::EngineBase& engine, const StereoSignal& input, float decaySeconds, float size)
{
    StereoSignal output (input.size());

    for (int start = 0; start < input.size(); start += 256)
    {
        engine.setParameters (decaySeconds, size);
        engine.process (input.left.data() + start, input.right.data() + start,
                        output.left.data() + start, output.right.data() + start,
                        std::min (256, input.size() - start));
    }

    return output;
}

inline float peakOf (const std::vector<float>& samples)
{
    float peak = 0.0f;

    for (auto x : samples)
        peak = std::max (peak, std::abs (x));

    return peak;
}

inline float peakOf (const StereoSignal& signal)
{
    return std::max (peakOf (signal.left), peakOf (signal.right));
}

inline bool allFinite (const std::vector<float>& samples)
{
    return std::all_of (samples.begin(), samples.end(), [] (float x) { return std::isfinite (x); });
}

inline bool allFinite (const StereoSignal& signal)
{
    return allFinite (signal.left) && allFinite (signal.right);
}

} // namespace engine_test
