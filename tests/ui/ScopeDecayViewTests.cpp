#include "ScopeTestFixture.h"

#include <cmath>

//==============================================================================
TEST_F (ScopeTest, DecayCaptureLengthAndFreeRunLimitFollowTheWindow)
{
    struct Case { double rate; float zoom; float decay; float predelay; double window; int length; int freeRunLimit; };
    const Case cases[] = {
        { 48000.0, 0.0f,  2.7f,  20.0f,  2.0,   400,   100 },
        { 48000.0, 1.0f,  2.7f,  20.0f,  0.2,    40,    80 },
        { 48000.0, 0.0f, 30.0f, 200.0f, 50.0, 10000,  2500 },
        { 44100.0, 0.0f,  2.7f,  20.0f,  2.0,   399,    99 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.length);
        prepare (c.rate);
        setParameter ("zoom", c.zoom);
        setParameter ("decay", c.decay);
        setParameter ("predelay", c.predelay);
        tick();

        EXPECT_NEAR (scope->pointRate, c.rate / (double) DisplayCapture::levelSamplesPerPointFor (c.rate), 1.0e-3);
        EXPECT_NEAR (scope->captureWindowSeconds, c.window, 1.0e-9);
        EXPECT_EQ (scope->captureLength, c.length);
        EXPECT_EQ (scope->captureInput.size(), c.length);
        EXPECT_EQ (scope->captureLevel.size(), c.length);
        EXPECT_EQ (scope->getFreeRunLimit(), c.freeRunLimit);
    }

    EXPECT_NEAR (scope->pointRate, 199.5475f, 1.0e-4f);
}

TEST_F (ScopeTest, SilenceFreeRunsACaptureEveryLimitPlusOnePoints)
{
    setParameter ("zoom", 1.0f);   // 0.2 s window: 40 points, free-run limit 80
    tick();
    ASSERT_EQ (scope->captureLength, 40);

    // The first point after a set-up starts a capture without being stored.
    feedLevelPoints (std::vector<float> (1, 0.0f));
    tick();
    EXPECT_TRUE (scope->capturing);
    EXPECT_EQ (scope->captureIndex, 0);

    feedLevelPoints (std::vector<float> (40, 0.0f));
    tick();
    EXPECT_FALSE (scope->capturing);
    EXPECT_EQ (scope->captureIndex, 40);
    EXPECT_EQ (scope->pointsSinceCapture, 0);

    feedLevelPoints (std::vector<float> (80, 0.0f));
    tick();
    EXPECT_FALSE (scope->capturing);

    feedLevelPoints (std::vector<float> (1, 0.0f));
    tick();
    EXPECT_TRUE (scope->capturing);
    EXPECT_EQ (scope->captureIndex, 0);
}

TEST_F (ScopeTest, RisingEdgesStartAndRestartCapturesOnlyInTheSecondHalf)
{
    // Default 2 s window: 400 points, so edges restart from point 200 on.
    tick();
    ASSERT_EQ (scope->captureLength, 400);

    const auto runToEdgeAt = [this] (int edgeIndex)
    {
        std::vector<float> levels (1, 0.5f);                    // the onset starts a capture as point 0
        levels.insert (levels.end(), (size_t) edgeIndex - 1, 0.001f);
        levels.push_back (0.6f);                                // a rising edge at capture point edgeIndex
        feedLevelPoints (levels);
        tick();
    };

    runToEdgeAt (199);
    EXPECT_TRUE (scope->capturing);
    EXPECT_EQ (scope->captureIndex, 200) << "an edge in the first half belongs to the same capture";
    EXPECT_NEAR (scope->captureInput[199], 0.6f, 1.0e-5f);

    scope.reset();
    processor = std::make_unique<CorvaneAudioProcessor>();
    prepare (defaultRate);
    makeScope();
    tick();

    runToEdgeAt (200);
    EXPECT_TRUE (scope->capturing);
    EXPECT_EQ (scope->captureIndex, 1) << "an edge in the second half starts a new capture";
    EXPECT_NEAR (scope->captureInput[0], 0.6f, 1.0e-5f);

    // A steady level never triggers again: the capture runs to its end.
    feedLevelPoints (std::vector<float> (399, 0.6f));
    tick();
    EXPECT_FALSE (scope->capturing);
    EXPECT_EQ (scope->captureIndex, 400);
}

TEST_F (ScopeTest, TriggerNeedsTheInputToRiseAboveFourTenthsOfItsEnvelope)
{
    tick();
    feedLevelPoints (std::vector<float> (401, 0.5f));    // onset, then a full capture of a steady level
    tick();
    ASSERT_FALSE (scope->capturing);

    // 0.19 sits below 0.4 of the envelope (0.2), so stepping back to 0.5 is an edge; 0.21 does not.
    feedLevelPoints ({ 0.21f, 0.5f });
    tick();
    EXPECT_FALSE (scope->capturing);

    feedLevelPoints ({ 0.19f, 0.5f });
    tick();
    EXPECT_TRUE (scope->capturing);
    EXPECT_EQ (scope->captureIndex, 1);
}

TEST_F (ScopeTest, ReaderCatchesUpWhenFarBehindOrAheadOfTheWriter)
{
    // A 50 s window (10000 points) shows how many points one tick consumed: the first
    // point starts a free-running capture, every later one is stored.
    setParameter ("decay", 30.0f);
    setParameter ("predelay", 200.0f);

    struct Case { juce::uint32 written; juce::uint32 readStart; juce::uint32 consumed; };
    const Case cases[] = {
        { 100000u, 0u, 2048u },              // opening on a processor that has run for a while
        { 8128u, 0u, 8128u },                // exactly at the limit: no skip
        { 100u, 5000u, 2048u },              // a reader ahead of the writer
        { 0x10u, 0xfffffff0u, 0x20u },       // counters across the wrap are only 32 points apart
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.written);
        processor->levelWriteCount.store (0);
        makeScope();
        tick();
        ASSERT_EQ (scope->captureLength, 10000);

        scope->levelReadCount = c.readStart;
        processor->levelWriteCount.store (c.written);
        tick();

        EXPECT_EQ (scope->levelReadCount, c.written);
        EXPECT_EQ ((juce::uint32) scope->captureIndex, c.consumed - 1);
    }
}

//==============================================================================
TEST_F (ScopeTest, LevelHeightsOnBothScales)
{
    const auto heightOf = [this] (float level, float reference)
    {
        return scope->getDecayLevelY (scope->normaliseLevel (level, reference));
    };

    setParameter ("scale", 1.0f);
    scope->syncParameters();
    ASSERT_TRUE (scope->dbScale);

    EXPECT_NEAR (heightOf (0.5f, 0.5f), 182.0f, 1.0e-3f);
    EXPECT_NEAR (heightOf (0.5f * std::pow (10.0f, -1.5f), 0.5f), 738.0f, 1.0e-2f);
    EXPECT_NEAR (heightOf (0.0005f, 0.5f), 1294.0f, 1.0e-3f);
    EXPECT_NEAR (heightOf (0.0f, 0.5f), 1294.0f, 1.0e-3f);
    EXPECT_NEAR (heightOf (2.0f, 0.5f), 182.0f, 1.0e-3f);

    setParameter ("scale", 0.0f);
    scope->syncParameters();

    EXPECT_NEAR (heightOf (0.5f, 0.5f), 293.2f, 1.0e-3f);
    EXPECT_NEAR (heightOf (0.25f, 0.5f), 793.6f, 1.0e-3f);
    EXPECT_NEAR (scope->normaliseLevel (5.0f, 0.5f), 1.12f, 1.0e-6f);

    // Heights scale with the width: half the width, half the height.
    scope->setSize (916, 740);
    EXPECT_NEAR (heightOf (0.5f, 0.5f), 146.6f, 1.0e-3f);
}

TEST_F (ScopeTest, DecayCurvesSpanTheWindowAcrossTheWidth)
{
    setParameter ("zoom", 1.0f);   // 40-point window
    tick();
    feedLevelPoints (std::vector<float> (20, 0.5f));
    tick();

    ASSERT_TRUE (scope->capturing);
    ASSERT_EQ (scope->captureIndex, 20);

    // A capture still filling covers the left part: point i at i / 39 of the width.
    const auto points = pathPoints (scope->makeDecayPath (scope->captureInput, 0.5f));
    ASSERT_EQ (points.size(), 20u);
    EXPECT_EQ (points.front().x, 0.0f);
    EXPECT_NEAR (points.back().x, 19.0f / 39.0f * 1832.0f, 1.0e-3f);

    EXPECT_TRUE (hasVisiblePixels (scope->traceImage));
}

TEST_F (ScopeTest, DecayCurvesOnAZeroWidthScreenKeepEveryPointAtTheOrigin)
{
    makeScope (0, 0);
    setParameter ("zoom", 1.0f);   // 40-point window
    tick();
    feedLevelPoints (std::vector<float> (20, 0.5f));
    tick();
    ASSERT_EQ (scope->captureIndex, 20);

    // No width to spread them over: one point per captured point, all at (0, 0).
    const auto points = pathPoints (scope->makeDecayPath (scope->captureLevel, 0.5f));
    ASSERT_EQ (points.size(), 20u);

    for (const auto& point : points)
        EXPECT_EQ (point, juce::Point<float>());
}
