#pragma once

#include <cstdint>
#include <cstring>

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
