#include "ProcessorTestSupport.h"
#include "FloatBits.h"

#include <cmath>
#include <cstring>

using namespace processor_test;
using float_bits::Digest;

// Ten seconds of seeded noise through processBlock, every output bit and every
// capture cell folded into one digest. The stored digests were taken from the
// plain per-sample audio path: any rewrite of the engines or the wet chain for
// speed must reproduce them exactly.
namespace
{
    struct Noise
    {
        float next() noexcept
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return (float) (state >> 8) * (2.0f / 16777216.0f) - 1.0f;
        }

        uint32_t state = 0x2545f491u;
    };

    /** Parameter moves at fixed sample times: mode changes that overlap their
        cross-fades, intensity, power off and on, and every sound parameter.
    */
    struct Move { int atSample; const char* id; float plainValue; };

    const Move changes[] =
    {
        { 24000,  "mode",     0.0f },   { 36000,  "wet",      85.0f },  { 48000,  "mode",     1.0f },
        { 60000,  "mode",     3.0f },   { 72000,  "power",    0.0f },   { 90000,  "decay",    9.5f },
        { 100000, "power",    1.0f },   { 120000, "size",     0.31f },  { 130000, "highcut",  2500.0f },
        { 150000, "width",    180.0f }, { 170000, "mode",     2.0f },   { 175000, "predelay", 150.0f },
        { 200000, "wet",      0.0f },   { 215000, "wet",      100.0f }, { 230000, "size",     2.0f },
        { 250000, "decay",    0.1f },   { 270000, "mode",     0.0f },   { 275000, "mode",     3.0f },
        { 300000, "highcut",  20000.0f }, { 310000, "width",  0.0f },   { 330000, "predelay", 0.0f },
        { 360000, "decay",    30.0f },  { 380000, "mode",     1.0f },   { 400000, "power",    0.0f },
        { 405000, "power",    1.0f },   { 420000, "size",     0.25f },  { 440000, "mode",     2.0f },
    };

    /** Every capture cell, level point and counter, folded into the digest. */
    void addCapture (Digest& digest, const CorvaneAudioProcessor& processor)
    {
        for (int ring = 0; ring < DisplayCapture::numRings; ++ring)
            for (uint32_t i = 0; i < (uint32_t) DisplayCapture::ringSize; ++i)
                digest.add (processor.readCaptureCell (ring, i));

        for (uint32_t i = 0; i < (uint32_t) DisplayCapture::historySize; ++i)
        {
            const auto point = processor.readLevelPoint (i);
            digest.add (point.inputRms);
            digest.add (point.wetRms);
            digest.add (point.outputRms);
        }

        digest.add (processor.captureWritePos.load());
        digest.add (processor.levelWriteCount.load());
    }

    uint64_t runNoise (double sampleRate, int mode, bool withChanges, int& numNonFinite)
    {
        auto processor = makeProcessor();

        if (mode >= 0)
            setPlain (*processor, "mode", (float) mode);

        processor->prepareToPlay (sampleRate, 4096);

        // Block sizes that cross the 512-sample chunks and 256-sample engine calls unevenly.
        const int blockSizes[] = { 256, 512, 1000, 17, 1, 4096, 333, 64 };
        const int total = (int) (10.0 * sampleRate);

        Noise noise;
        Digest digest;
        juce::AudioBuffer<float> buffer (2, 4096);
        juce::MidiBuffer midi;
        size_t nextMove = 0;
        int done = 0;

        for (int b = 0; done < total; ++b)
        {
            auto n = juce::jmin (withChanges ? blockSizes[b % 8] : 256, total - done);

            if (withChanges)
            {
                while (nextMove < std::size (changes) && changes[nextMove].atSample <= done)
                {
                    setPlain (*processor, changes[nextMove].id, changes[nextMove].plainValue);
                    ++nextMove;
                }

                if (nextMove < std::size (changes))
                    n = juce::jmin (n, changes[nextMove].atSample - done);
            }

            buffer.setSize (2, n, false, false, true);

            for (int i = 0; i < n; ++i)
            {
                buffer.setSample (0, i, noise.next() * 0.5f);
                buffer.setSample (1, i, noise.next() * 0.5f);
            }

            processor->processBlock (buffer, midi);

            for (int i = 0; i < n; ++i)
            {
                for (int ch = 0; ch < 2; ++ch)
                {
                    const auto y = buffer.getSample (ch, i);
                    numNonFinite += std::isfinite (y) ? 0 : 1;
                    digest.add (y);
                }
            }

            done += n;
        }

        addCapture (digest, *processor);
        return digest.value;
    }
}

TEST (OutputDigest, TenSecondsOfNoiseKeepEveryBit)
{
    struct DigestCase { const char* name; double rate; int mode; bool withChanges; uint64_t expected; };

    const DigestCase cases[] =
    {
        { "ROOM",             48000.0, 0,  false, 0x25831cfb6d686fd2ull },
        { "HALL",             48000.0, 1,  false, 0x38f5aeb3302b7d9bull },
        { "PLATE",            48000.0, 2,  false, 0xe4d5cd290571e25aull },
        { "SPRING",           48000.0, 3,  false, 0x66ea0544a00d9f1aull },
        { "changes at 48k",   48000.0, 2,  true,  0xd6aada0e76a29edfull },
        { "changes at 44.1k", 44100.0, -1, true,  0xae40b56edf227ee3ull },
        { "changes at 96k",   96000.0, 3,  true,  0x315207419a2650fdull },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int numNonFinite = 0;
        const auto got = runNoise (c.rate, c.mode, c.withChanges, numNonFinite);
        EXPECT_EQ (numNonFinite, 0);
        EXPECT_EQ (got, c.expected) << c.name << ": 0x" << std::hex << got << "ull";
    }
}

TEST (OutputDigest, TailsDyingIntoSignedZerosKeepEveryBit)
{
    // Short noise bursts, each followed by a long silence of +0 or -0 samples, with the
    // high-cut fully open. Under the audio thread's flush-to-zero each tail ends in
    // zeros whose signs come from the wet chain's arithmetic: now and then both
    // low-passes end on -0 together, where the right channel, mid - side, is -0 too.
    // The outputs and the capture cells must keep those signs.
    Digest digest;

    for (int mode = 0; mode < 4; ++mode)
    {
        for (auto decay : { 0.1f, 0.4f })
        {
            for (auto width : { 0.0f, 100.0f, 200.0f })
            {
                for (auto silence : { 0.0f, -0.0f })
                {
                    auto processor = makeProcessor();
                    setPlain (*processor, "mode", (float) mode);
                    setPlain (*processor, "decay", decay);
                    setPlain (*processor, "width", width);
                    setPlain (*processor, "highcut", 20000.0f);
                    processor->prepareToPlay (48000.0, 512);

                    Noise noise;
                    juce::AudioBuffer<float> buffer (2, 512);
                    juce::MidiBuffer midi;

                    for (int block = 0; block < 1200; ++block)
                    {
                        const auto burst = block % 400 == 0;

                        for (int i = 0; i < 512; ++i)
                        {
                            buffer.setSample (0, i, burst ? noise.next() * 0.5f : silence);
                            buffer.setSample (1, i, burst ? noise.next() * 0.5f : silence);
                        }

                        processor->processBlock (buffer, midi);

                        for (int i = 0; i < 512; ++i)
                        {
                            digest.add (buffer.getSample (0, i));
                            digest.add (buffer.getSample (1, i));
                        }
                    }

                    addCapture (digest, *processor);
                }
            }
        }
    }

    EXPECT_EQ (digest.value, 0x1c770fd2f379e221ull) << "0x" << std::hex << digest.value << "ull";
}
