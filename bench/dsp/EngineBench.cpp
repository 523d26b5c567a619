/*
 * Registers two benchmarks of one engine type, built with 0 and 1 as ROOM and HALL, measured by
 * measureEngine.
 */
#include "EngineBenchUtil.h"

#include <FdnEngine.h>

namespace
{
    auto* const roomBenchmark = corvane::bench::registerEngineBenchmark ("ROOM", []
    {
        return std::make_unique<corvane::FdnEngine> (0);
    });

    auto* const hallBenchmark = corvane::bench::registerEngineBenchmark ("HALL", []
    {
        return std::make_unique<corvane::FdnEngine> (1);
    });
}
