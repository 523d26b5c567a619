#include "EngineBenchUtil.h"

#include "../../tests/dsp/SpringReference.h"

#include <SpringEngine.h>

/*  SPRING against the plain per-sample order it must match bit for bit: the
    cascade of 64 all-passes per spring dominates, so the schedule is what counts.
    Size 0.25 is the shortest loop the parameter allows (about 372 samples at
    48 kHz), size 1 the default.
*/
namespace
{
    template <typename EngineType>
    benchmark::internal::Benchmark* registerSpring (const std::string& name, float size)
    {
        return benchmark::RegisterBenchmark (("Engine/" + name).c_str(), [size] (benchmark::State& state)
        {
            EngineType engine;
            corvane::bench::measureEngine (state, engine, 2.7f, size);
        });
    }

    auto* const springBenchmark = corvane::bench::registerEngineBenchmark ("SPRING", []
    {
        return std::make_unique<corvane::SpringEngine>();
    });

    auto* const springSmallBenchmark = registerSpring<corvane::SpringEngine> ("SPRING/size0.25", 0.25f);
    auto* const plainBenchmark = registerSpring<corvane::testing::SpringReference> ("SPRING-plain", 1.0f);
    auto* const plainSmallBenchmark = registerSpring<corvane::testing::SpringReference> ("SPRING-plain/size0.25", 0.25f);
}
