#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// Bit-exact comparisons: the engines and the audio path promise identical
// single-precision results, so tests compare IEEE-754 patterns, not tolerances.
namespace float_bits
{

inline uint32_t bitsOf (float x) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

/** One pinned output sample: which output, where, and its exact bits. */
struct PinnedSample
{
    char output;    // 'L' or 'R'
    int index;
    uint32_t bits;
};

/** Where the bits of two runs first differ; -1 where they agree throughout. */
inline int firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return (int) std::min (a.size(), b.size());

    for (size_t i = 0; i < a.size(); ++i)
        if (bitsOf (a[i]) != bitsOf (b[i]))
            return (int) i;

    return -1;
}

/** Checks a pinned impulse response: where each output (left, right) first leaves
    zero, looking from searchFrom on, and the exact bits of every pinned sample.
*/
inline void expectPinnedResponse (const std::vector<float>& left, const std::vector<float>& right,
                                  const int (&firstNonZero)[2], const std::vector<PinnedSample>& pinned,
                                  int searchFrom = 0)
{
    const std::vector<float>* const outputs[2] { &left, &right };

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto& out = *outputs[channel];
        const auto first = std::find_if (out.begin() + searchFrom, out.end(),
                                         [] (float x) { return std::fpclassify (x) != FP_ZERO; });
        EXPECT_EQ (first - out.begin(), firstNonZero[channel]) << (channel == 0 ? "left" : "right") << " output";
    }

    for (const auto& pin : pinned)
    {
        const float actual = (*outputs[pin.output == 'L' ? 0 : 1])[(size_t) pin.index];
        EXPECT_EQ (bitsOf (actual), pin.bits) << pin.output << " output, sample " << pin.index << ": " << actual;
    }
}

/** FNV-1a over the bytes of every word added: one number that changes with any bit. */
struct Digest
{
    void add (uint32_t word) noexcept
    {
        for (int i = 0; i < 4; ++i)
        {
            value ^= (word >> (8 * i)) & 0xffu;
            value *= 0x100000001b3ull;
        }
    }

    void add (float x) noexcept     { add (bitsOf (x)); }

    uint64_t value = 0xcbf29ce484222325ull;
};

} // namespace float_bits
