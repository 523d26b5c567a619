/*
 * Runs each engine alone for ten seconds of seeded stereo noise and folds every output sample into
 * one 64-bit digest per engine and rate. runNoise drives the engine with changing call sizes and a
 * new decay and size setting each second, so the glides keep moving. The test then compares each
 * digest with its stored value. Because every bit feeds the digest, any change in the arithmetic
 * or in the order of operations shows up as a different value.
 */
#include <gtest/gtest.h>

#include "EngineTestSignals.h"
#include "FloatBits.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// Each engine alone on ten seconds of seeded noise, every output bit folded into
// one digest. The stored digests were taken from the plain per-sample engines:
// any rewrite for speed must reproduce them exactly, glides and odd call sizes included.
namespace
{

using float_bits::Digest;

/** Call sizes and parameter targets change every second, so the glides keep moving. */
uint64_t runNoise (int engineIndex, double sampleRate)
{
    // The index is cast straight to EngineKind, so the 0 to 3 in the case table follow the enum
    // order room, hall, plate, spring.
    auto engine = engine_test::makeEngine ((engine_test::EngineKind) engineIndex);
    engine->prepare (sampleRate);

    struct Setting { float decay, size; };
    const Setting settings[] = { { 2.7f, 1.0f }, { 0.3f, 0.5f }, { 12.0f, 1.7f }, { 30.0f, 2.0f }, { 0.1f, 0.25f },
                                 { 5.0f, 1.2f }, { 1.0f, 0.05f }, { 8.0f, 1.0f }, { 2.0f, 0.8f }, { 20.0f, 1.5f } };
    // Eight call sizes, from a single sample up to the full 256-sample buffer, are used in
    // rotation through call % 8.
    const int callSizes[] = { 256, 1, 37, 256, 255, 32, 100, 7 };

    const int total = (int) (10.0 * sampleRate);
    const int perSecond = (int) sampleRate;

    std::vector<float> inLeft (256), inRight (256), outLeft (256), outRight (256);
    uint32_t seed = 0x9e3779b9u;
    Digest digest;

    for (int done = 0, call = 0; done < total; ++call)
    {
        const auto second = done / perSecond;
        // Each call is clipped to the samples left and to the end of the current second, so every
        // call runs with a single setting. At 48 kHz, with done = 47990 and a size of 37 due, n =
        // min(37, 432010, 10) = 10.
        const auto n = std::min ({ callSizes[call % 8], total - done, (second + 1) * perSecond - done });

        for (int i = 0; i < n; ++i)
        {
            // An xorshift32 step; each channel takes its own step, so left and right get different
            // noise.
            seed ^= seed << 13; seed ^= seed >> 17; seed ^= seed << 5;
            // The top 24 bits, scaled by 2^-24, give [0, 1); subtracting 0.5 gives [-0.5, 0.5).
            inLeft[(size_t) i] = (float) (seed >> 8) * (1.0f / 16777216.0f) - 0.5f;
            seed ^= seed << 13; seed ^= seed >> 17; seed ^= seed << 5;
            inRight[(size_t) i] = (float) (seed >> 8) * (1.0f / 16777216.0f) - 0.5f;
        }

        // The second half of each second is silent, so the tails ring out.
        if (done % perSecond >= perSecond / 2)
        {
            // The half-second test looks only at where the call starts, so a call that starts just
            // before the middle of a second stays noisy past it. Only the first n samples are
            // cleared, since only those are processed.
            std::fill_n (inLeft.begin(), n, 0.0f);
            std::fill_n (inRight.begin(), n, 0.0f);
        }

        // settings[second] covers seconds 0 to 9, one entry for each second of the run.
        engine->setParameters (settings[second].decay, settings[second].size);
        engine->process (inLeft.data(), inRight.data(), outLeft.data(), outRight.data(), n);

        for (int i = 0; i < n; ++i)
        {
            // Samples are folded in left then right for each index, in time order.
            digest.add (outLeft[(size_t) i]);
            digest.add (outRight[(size_t) i]);
        }

        done += n;
    }

    return digest.value;
}

} // namespace

TEST (EngineDigest, TenSecondsOfNoiseKeepEveryBit)
{
    struct DigestCase { const char* name; int engine; double rate; uint64_t expected; };

    const DigestCase cases[] =
    {
        { "ROOM 48k",     0, 48000.0, 0xb20f23c2eefc42eull },
        { "ROOM 44.1k",   0, 44100.0, 0xa088978f5ab32d0aull },
        { "HALL 48k",     1, 48000.0, 0x303c4356f90d454aull },
        { "HALL 96k",     1, 96000.0, 0xb24ac2b30d079098ull },
        { "ROOM 8k",      0, 8000.0,  0x4382f26e7a15f10ull },
        { "HALL 22.05k",  1, 22050.0, 0xdd69faa8b3d9dde5ull },
        { "ROOM 192k",    0, 192000.0, 0xca4670dd614cb847ull },
        { "HALL 2k",      1, 2000.0,  0x6ff3f020e62e42c1ull },
        { "PLATE 48k",    2, 48000.0, 0x15033f5bf566c6ebull },
        { "PLATE 44.1k",  2, 44100.0, 0x5e9b1543d314983cull },
        { "PLATE 192k",   2, 192000.0, 0xc84ce8b2270baba3ull },
        { "PLATE 8k",     2, 8000.0,  0x4450c796b54ac1d1ull },
        { "PLATE 4k",     2, 4000.0,  0x24a9dc5f6ee62efeull },
        { "SPRING 48k",   3, 48000.0, 0x69bc34a160e9e637ull },
        { "SPRING 22.05k", 3, 22050.0, 0x801665f70e88d28aull },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto got = runNoise (c.engine, c.rate);
        // On failure, the digest is printed in the same hex literal form the table uses.
        EXPECT_EQ (got, c.expected) << c.name << ": 0x" << std::hex << got << "ull";
    }
}
