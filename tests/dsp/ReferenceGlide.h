#pragma once

#include <cmath>

namespace corvane::testing
{

//==============================================================================
/** The glide of size and decay the references share: one step at the start of
    every sub-block of up to 32 samples, whatever its length.
*/
struct ReferenceGlide
{
    /** Back to size 1 and decay 2 s, as every prepare does. */
    void restart (float sampleRate) noexcept
    {
        sizeCurrent = sizeTarget = 1.0f;
        decayCurrent = decayTarget = 2.0f;
        smoothCoef = 1.0f - std::exp (-32.0f / (sampleRate * 0.25f));
    }

    void step() noexcept
    {
        sizeCurrent = (sizeTarget - sizeCurrent) * smoothCoef + sizeCurrent;
        decayCurrent = (decayTarget - decayCurrent) * smoothCoef + decayCurrent;
    }

    float sizeCurrent = 1.0f, sizeTarget = 1.0f, decayCurrent = 2.0f, decayTarget = 2.0f, smoothCoef = 0.01f;
};

} // namespace corvane::testing
