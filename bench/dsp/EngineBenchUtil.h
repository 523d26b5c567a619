#pragma once

#include <EngineBase.h>
#include <FloatLanes.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvane::bench
{

/** The conditions every engine is measured under: the processor's sub-chunk at 48 kHz. */
constexpr double benchSampleRate = 48000.0;
constexpr int benchBlockSize = 256;

/** Half a second of deterministic stereo noise in [-0.5, 0.5), a whole number of blocks. */
struct BenchNoise
{
    BenchNoise()
    {
        uint32_t seed = 0x2545f491u;

        for (auto* channel : { &left, &right })
        {
            channel->resize ((size_t) (numBlocks * benchBlockSize));

            for (auto& x : *channel)
            {
                seed = seed * 1664525u + 1013904223u;
                x = (float) (seed >> 8) / 16777216.0f - 0.5f;
            }
        }
    }

    const float* leftBlock (int block) const noexcept   { return left.data() + block * benchBlockSize; }
    const float* rightBlock (int block) const noexcept  { return right.data() + block * benchBlockSize; }

    static constexpr int numBlocks = 94;
    std::vector<float> left, right;
};

/** Reports the cost per stereo sample as "per_sample" (shown in ns) and the sample
    throughput as items_per_second.
*/
inline void reportPerSampleCost (benchmark::State& state, int64_t samplesPerIteration)
{
    state.SetItemsProcessed (state.iterations() * samplesPerIteration);
    state.counters["per_sample"] = benchmark::Counter ((double) samplesPerIteration,
                                                       benchmark::Counter::kIsIterationInvariantRate
                                                         | benchmark::Counter::kInvert);
}

/** Measures one engine: prepared at 48 kHz, settled for a second, then driven like the
    processor drives it, setParameters then process, 256 stereo samples of noise per call.
*/
inline void measureEngine (benchmark::State& state, EngineBase& engine,
                           float decaySeconds = 2.7f, float size = 1.0f)
{
    const ScopedFlushDenormals flushDenormals;
    const BenchNoise noise;
    std::vector<float> outLeft ((size_t) benchBlockSize), outRight ((size_t) benchBlockSize);

    engine.prepare (benchSampleRate);

    int block = 0;

    auto runBlock = [&]
    {
        engine.setParameters (decaySeconds, size);
        engine.process (noise.leftBlock (block), noise.rightBlock (block),
                        outLeft.data(), outRight.data(), benchBlockSize);
        block = (block + 1) % BenchNoise::numBlocks;
    };

    for (int i = 0; i < (int) benchSampleRate / benchBlockSize; ++i)
        runBlock();

    for (auto _ : state)
    {
        runBlock();
        benchmark::DoNotOptimize (outLeft.data());
        benchmark::DoNotOptimize (outRight.data());
        benchmark::ClobberMemory();
    }

    reportPerSampleCost (state, benchBlockSize);
}

using EngineFactory = std::function<std::unique_ptr<EngineBase>()>;

/** Registers "Engine/<name>": the engine from the factory, measured by measureEngine.
    Use at namespace scope:
        static auto* registered = corvane::bench::registerEngineBenchmark ("PLATE", [] { return ...; });
*/
inline benchmark::internal::Benchmark* registerEngineBenchmark (const std::string& name, EngineFactory factory)
{
    return benchmark::RegisterBenchmark (("Engine/" + name).c_str(),
                                         [makeEngine = std::move (factory)] (benchmark::State& state)
                                         {
                                             const auto engine = makeEngine();
                                             measureEngine (state, *engine);
                                         });
}

} // namespace corvane::bench
