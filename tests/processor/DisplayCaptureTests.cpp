/*
 * Tests for the processor's display capture, which writes every sample to capture rings indexed by
 * captureWritePos and, each time a five-millisecond window of samples completes, a level point
 * counted by levelWriteCount. Each test drives a processor through the support helpers run and
 * process, then reads the rings back through readCaptureCell and readLevelPoint. The tests cover
 * block-size independence, the RMS of a known sine, alignment of dry, wet and output cells for one
 * sample, what a new prepareToPlay resets, and unsigned counter wraparound.
 */
#include "ProcessorTestSupport.h"

#include <cmath>

using namespace processor_test;

TEST (DisplayCapture, PointsCoverFiveMillisecondsWhateverTheBlockSize)
{
    // 44.1 kHz in blocks of 64: 221 samples per point, so the first point lands in
    // the fourth block and the second in the seventh.
    auto processor = makePreparedProcessor (44100.0, 64);
    // Cumulative samples after each block are 64, 128, 192, 256 and so on up to 704; dividing by
    // 221 gives these counts, for example 640 / 221 = 2 and 704 / 221 = 3.
    const uint32_t expectedPoints[] = { 0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 3 };

    for (int block = 0; block < 11; ++block)
    {
        run (*processor, 64, 64, block * 64);
        // The write position advances by every sample in every block, whether or not a point
        // completes.
        EXPECT_EQ (processor->captureWritePos.load(), (uint32_t) (64 * (block + 1)));
        EXPECT_EQ (processor->levelWriteCount.load(), expectedPoints[block]) << "block " << block + 1;
    }

    // After 3 points, 704 - 663 = 41 samples are still pending toward the fourth.
    EXPECT_EQ (processor->audioPath.levelSampleCount, 704 - 3 * 221);
}

TEST (DisplayCapture, SineOfAmplitudeOneGivesInputRmsOfOneOverRootTwo)
{
    auto processor = makePreparedProcessor (48000.0);

    // 100 blocks of 480 samples make one second; at 240 samples per point that is 200 points, each
    // holding exactly five 48-sample periods of the 1 kHz sine, so each RMS is exact.
    for (int block = 0; block < 100; ++block)
    {
        // The offset block * 480 continues the sine's phase across blocks.
        auto buffer = makeBuffer (2, 480, [] (int, int i)
        {
            return (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 48000.0);
        }, block * 480);

        process (*processor, buffer);
    }

    ASSERT_EQ (processor->levelWriteCount.load(), 200u);

    for (uint32_t count = 0; count < 200; ++count)
        ASSERT_NEAR (processor->readLevelPoint (count).inputRms, 0.70710678f, 1.0e-5f) << "point " << count;
}

TEST (DisplayCapture, RingsHoldDryWetAndOutputOfTheSameSample)
{
    auto processor = makeProcessor();
    installRecordingEngines (*processor, 1.0f);
    processor->prepareToPlay (48000.0, 512);
    setPlain (*processor, "wet", 50.0f);
    // 2048 samples are run first, and the checked block starts at sample 2048 so the test signal
    // continues unbroken.
    run (*processor, 2048, 512);

    // Full power: the wet rings carry the wet chain output itself.
    const auto start = processor->captureWritePos.load();
    auto buffer = makeBuffer (2, 512, testSignal, 2048);
    process (*processor, buffer);
    const auto& rows = processor->audioPath.chunkRows;

    for (int i = 0; i < 512; ++i)
    {
        const auto index = start + (uint32_t) i;
        // The dry cell holds the mono average of the two input channels.
        ASSERT_EQ (processor->readCaptureCell (DisplayCapture::dryMono, index),
                   (testSignal (0, 2048 + i) + testSignal (1, 2048 + i)) * 0.5f);
        // chunkRows still holds the wet chain output of the block just processed, so each wet cell
        // must equal its row entry at the same offset.
        ASSERT_EQ (processor->readCaptureCell (DisplayCapture::wetLeft, index), rows[AudioPath::wetLeftRow][i]);
        ASSERT_EQ (processor->readCaptureCell (DisplayCapture::wetRight, index), rows[AudioPath::wetRightRow][i]);
        // process works in place, so the buffer now holds the output that the output cells must
        // match.
        ASSERT_EQ (processor->readCaptureCell (DisplayCapture::outputLeft, index), buffer.getSample (0, i));
        ASSERT_EQ (processor->readCaptureCell (DisplayCapture::outputRight, index), buffer.getSample (1, i));
    }

    // Ensures the wet comparison is not passing trivially on silence.
    EXPECT_NE (rows[AudioPath::wetLeftRow][100], 0.0f);
}

TEST (DisplayCapture, NewRateRestartsThePendingPointButKeepsTheHistory)
{
    auto processor = makePreparedProcessor (48000.0);
    // 1000 samples at 240 per point give 4 points, with 40 samples left pending.
    run (*processor, 1000, 500);
    ASSERT_EQ (processor->levelWriteCount.load(), 4u);
    const auto lastPoint = processor->readLevelPoint (3);

    // The new rate changes the samples per point to 221 and drops the pending count, while the
    // position, the point count and the stored points stay as they were.
    processor->prepareToPlay (44100.0, 512);
    EXPECT_EQ (processor->currentSampleRate.load(), 44100.0f);
    EXPECT_EQ (processor->audioPath.levelSamplesPerPoint, 221);
    EXPECT_EQ (processor->audioPath.levelSampleCount, 0);
    EXPECT_EQ (processor->captureWritePos.load(), 1000u);
    EXPECT_EQ (processor->levelWriteCount.load(), 4u);
    EXPECT_EQ (processor->readLevelPoint (3).inputRms, lastPoint.inputRms);

    // 220 samples fall one short of a 221-sample point; the next sample completes it, which shows
    // the 40 earlier samples were discarded.
    run (*processor, 220, 220);
    EXPECT_EQ (processor->levelWriteCount.load(), 4u);
    run (*processor, 1, 1);
    EXPECT_EQ (processor->levelWriteCount.load(), 5u);
}

TEST (DisplayCapture, CountersRunOnAcrossTwoToTheThirtyOneAndWrap)
{
    struct WrapCase { uint32_t position, points; };

    // Each case starts 256 samples and 2 points below 2^31 or 2^32, so 1024 samples and 4 points
    // carry both counters across the boundary.
    for (const auto& c : { WrapCase { 0x7FFFFF00u, 0x7FFFFFFEu }, WrapCase { 0xFFFFFF00u, 0xFFFFFFFEu } })
    {
        SCOPED_TRACE (c.position);
        auto processor = makePreparedProcessor (48000.0);
        processor->captureWritePos.store (c.position);
        processor->levelWriteCount.store (c.points);

        run (*processor, 1024, 512);

        // Unsigned subtraction gives the true advance even when the counter has wrapped.
        EXPECT_EQ (processor->captureWritePos.load() - c.position, 1024u);
        EXPECT_EQ (processor->levelWriteCount.load() - c.points, 4u);

        // Indices c.position + i wrap in the same way as the counter, so reads follow the writes
        // across the boundary.
        for (uint32_t i = 0; i < 1024; ++i)
            ASSERT_EQ (processor->readCaptureCell (DisplayCapture::dryMono, c.position + i),
                       (testSignal (0, (int) i) + testSignal (1, (int) i)) * 0.5f) << i;

        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_GT (processor->readLevelPoint (c.points + i).inputRms, 0.0f);

        // The cell after the last write is still the zero of construction.
        EXPECT_EQ (processor->readCaptureCell (DisplayCapture::dryMono, c.position + 1024), 0.0f);
        // The slot after the fourth new point has never been written and still reads zero.
        EXPECT_EQ (processor->readLevelPoint (c.points + 4).inputRms, 0.0f);
    }
}
