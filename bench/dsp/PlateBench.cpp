#include "EngineBenchUtil.h"

#include <PlateEngine.h>

namespace
{
    auto* const plateBenchmark = corvane::bench::registerEngineBenchmark ("PLATE", []
    {
        return std::make_unique<corvane::PlateEngine>();
    });

    // The largest size spreads the taps furthest apart in the buffers: the cache's worst case.
    auto* const plateLargestBenchmark = benchmark::RegisterBenchmark ("Engine/PLATE/size2_decay30",
                                                                      [] (benchmark::State& state)
    {
        corvane::PlateEngine engine;
        corvane::bench::measureEngine (state, engine, 30.0f, 2.0f);
    });
}
