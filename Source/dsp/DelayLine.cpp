/*
 * Sizes and zeros the power-of-two delay line and derives the glide step from the sample rate.
 */
#include "DelayLine.h"

#include <algorithm>
#include <cmath>

namespace corvane
{

void DelayLine::allocate (int need)
{
    int length = 1;

    while (length < need)
        length *= 2;

    buffer.assign ((size_t) length, 0.0f);
    // A power-of-two length makes length - 1 an all-ones mask that wraps every index.
    mask = length - 1;
    writePos = 0;
}

void DelayLine::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writePos = 0;
}

float computeSmoothCoef (float sampleRate) noexcept
{
    return 1.0f - std::exp (-32.0f / (sampleRate * 0.25f));
}

} // namespace corvane
