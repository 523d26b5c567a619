#include "ReverbCore.h"

#include "FdnEngine.h"
#include "PlateEngine.h"
#include "SpringEngine.h"

ReverbCore::ReverbCore()
{
    engines[0] = std::make_unique<corvane::FdnEngine> (0);
    engines[1] = std::make_unique<corvane::FdnEngine> (1);
    engines[2] = std::make_unique<corvane::PlateEngine>();
    engines[3] = std::make_unique<corvane::SpringEngine>();
}

ReverbCore::~ReverbCore()
{
    // Pre-delay lines first, then the engines from the last index down.
    predelayLines[1] = {};
    predelayLines[0] = {};

    for (int i = numEngines; --i >= 0;)
        engines[i].reset();
}
