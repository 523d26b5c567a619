/*
 * Checks how the scope sizes, samples, triggers and scales its wave and X-Y views, feeding audio
 * through the processor and reading the paths the screen builds from its capture rings. It also
 * checks the colour its glow stroke gives a trace. Wave sample counts follow the sample rate and
 * zoom, while X-Y point counts follow a fixed span held within limits. Wave columns keep each
 * column's largest sample, and the trigger searches back a bounded distance for a rising zero
 * crossing. The gain tests tick the screen or call makeXYPath directly, and each time the auto
 * gain moves a fixed fraction toward its target.
 */
#include "ScopeTestFixture.h"

#include "DisplayFont.h"

#include <cmath>

//==============================================================================
TEST_F (ScopeTest, WaveShowsTenDivisionsOfSamples)
{
    struct Case { double rate; float zoom; int samples; };
    // At 48 kHz, ten divisions of 2 ms are 10 x 96 = 960 samples; at 44.1 kHz, 10 x 88.2 = 882.
    const Case cases[] = {
        { 48000.0, 0.0f,   960 },   // 2 ms per division
        { 44100.0, 0.0f,   882 },
        { 48000.0, 1.0f,    32 },   // 0.05 ms per division is 24 samples, raised to 32
        { 48000.0, 0.03f, 8021 },
    };

    for (const auto& c : cases)
    {
        prepare (c.rate);
        setParameter ("zoom", c.zoom);
        scope->syncParameters();
        EXPECT_EQ (scope->getWaveSampleCount(), c.samples) << c.rate << " " << c.zoom;
    }
}

TEST_F (ScopeTest, XYShowsFortyMillisecondsWithinItsLimits)
{
    // 40 ms is 1920 points at 48 kHz and 1764 at 44.1 kHz; at 96 kHz the 3840 points are held to
    // 3000, and at 6 kHz the 240 points are raised to 256.
    const std::pair<double, int> cases[] = { { 48000.0, 1920 }, { 44100.0, 1764 }, { 96000.0, 3000 }, { 6000.0, 256 } };

    for (const auto& [rate, points] : cases)
    {
        prepare (rate);
        EXPECT_EQ (scope->getXYPointCount(), points) << rate;
        EXPECT_EQ (pathPoints (scope->makeXYPath()).size(), (size_t) points) << rate;
    }
}

//==============================================================================
TEST_F (ScopeTest, WaveKeepsTheLargestSampleOfEachPixelColumn)
{
    makeScope (600, 485);

    // Values on a coarse grid, so that equal magnitudes of either sign meet in many columns.
    std::vector<float> signal (960);
    juce::Random random (7);

    for (auto& sample : signal)
        sample = 0.25f * (float) (random.nextInt (9) - 4);

    feedMono (signal);
    const auto start = writePosition() - 960u;

    auto gain = 1.0f;
    const auto points = pathPoints (scope->makeWaveTracePath (DisplayCapture::dryMono, 960, start, gain, 100.0f));
    const auto scaleY = 185.0f * (600.0f / 1832.0f);

    ASSERT_EQ (points.size(), 600u);
    // One call moves the gain 8 % of the way from 1 toward 1.5 for a signal whose peak is 1.
    EXPECT_NEAR (gain, 1.0f + (1.5f - 1.0f) * 0.08f, 1.0e-6f);

    for (int column = 0; column < 600; ++column)
    {
        // 960 samples over 600 columns are 1.6 per column: column 0 covers sample 0 only, and
        // column 1 covers samples 1 and 2.
        const auto first = column * 960 / 600;
        const auto end = (column + 1) * 960 / 600;
        auto expected = 0.0f;

        for (int i = first; i < end; ++i)
            if (std::abs (signal[(size_t) i]) >= std::abs (expected))
                expected = signal[(size_t) i];   // ties go to the later sample, sign kept

        EXPECT_EQ (points[(size_t) column].x, (float) column);
        // Each column's y sits below the centre of 100 by the kept sample times the gain and
        // scaleY, so a positive sample is drawn higher.
        EXPECT_FLOAT_EQ (points[(size_t) column].y, 100.0f - expected * gain * scaleY) << column;
    }
}

TEST_F (ScopeTest, WaveWithFewSamplesDrawsEverySampleAcrossTheWidth)
{
    makeScope (600, 485);
    feedMono (std::vector<float> (64, 0.5f));

    auto gain = 1.0f;
    const auto points = pathPoints (scope->makeWaveTracePath (DisplayCapture::dryMono, 32, writePosition() - 32u, gain, 0.0f));

    ASSERT_EQ (points.size(), 32u);
    EXPECT_EQ (points.front().x, 0.0f);
    EXPECT_EQ (points.back().x, 600.0f);
    // With fewer samples than pixels, sample i lands at i / 31 of the width, so sample 15 sits
    // near 290.3.
    EXPECT_NEAR (points[15].x, 15.0f / 31.0f * 600.0f, 1.0e-4f);

    // A screen narrower than 2 pixels still gets two columns.
    makeScope (1, 1);
    EXPECT_EQ (pathPoints (scope->makeWaveTracePath (DisplayCapture::dryMono, 960, writePosition() - 960u, gain, 0.0f)).size(), 2u);
}

TEST_F (ScopeTest, WaveTriggersOnTheLatestRisingZeroCrossing)
{
    // A 1 kHz sine: the shown window starts on a rising crossing within one period.
    feed (4800, [] (int i) { return 0.5f * std::sin (0.13089969f * (float) i + 1.0f); },
                [] (int i) { return 0.5f * std::sin (0.13089969f * (float) i + 1.0f); });

    const auto latestStart = writePosition() - 960u;
    const auto start = scope->findWaveTriggerStart (writePosition(), 960);
    const auto distance = latestStart - start;

    // The crossing must lie within one period of the latest start, which at 1 kHz and 48 kHz is 48
    // samples.
    EXPECT_LT (distance, 48u);
    EXPECT_LT (processor->readCaptureCell (DisplayCapture::dryMono, start - 1), 0.0f);
    EXPECT_GE (processor->readCaptureCell (DisplayCapture::dryMono, start), 0.0f);

    // A single crossing is found up to 5999 samples before the latest start, not further.
    for (const auto& [crossingDistance, found] : { std::pair (0, true), std::pair (5999, true), std::pair (6000, false) })
    {
        // A new processor each time, so the ring holds only this feed and the write position
        // equals its length.
        scope.reset();
        processor = std::make_unique<CorvaneAudioProcessor>();
        prepare (defaultRate);
        makeScope();

        // With the write position at total, the latest start is total - 960 = crossingDistance +
        // 100, so the crossing at sample 100 lies exactly crossingDistance samples before it.
        const auto total = 960 + crossingDistance + 100;
        const auto crossingAt = 100;
        feed (total, [=] (int i) { return i < crossingAt ? -0.3f : 0.3f; },
                     [=] (int i) { return i < crossingAt ? -0.3f : 0.3f; });

        // When no crossing is found, the search falls back to the latest start.
        const auto expected = found ? (juce::uint32) crossingAt : writePosition() - 960u;
        EXPECT_EQ (scope->findWaveTriggerStart (writePosition(), 960), expected) << crossingDistance;
    }

    // A constant input has no rising crossing: the most recent samples, untriggered.
    feed (2000, [] (int) { return 0.3f; }, [] (int) { return 0.3f; });
    EXPECT_EQ (scope->findWaveTriggerStart (writePosition(), 960), writePosition() - 960u);
}

//==============================================================================
TEST_F (ScopeTest, GainsClimbOnSilenceAndDropFastOnALoudSignal)
{
    setParameter ("view", 1.0f);
    tick();
    // One tick on silence moves the gain 8 % of the way from 1 toward 500.
    EXPECT_FLOAT_EQ (scope->waveGainInput, 1.0f + 499.0f * 0.08f);
    EXPECT_FLOAT_EQ (scope->waveGainSource, 1.0f + 499.0f * 0.08f);

    feed (4800, [] (int i) { return i % 2 == 0 ? 1.0f : -1.0f; }, [] (int i) { return i % 2 == 0 ? 1.0f : -1.0f; });
    const auto before = scope->waveGainInput;
    tick();
    // On a full-scale signal the gain falls 60 % of the way to 1.5 in one tick.
    EXPECT_FLOAT_EQ (scope->waveGainInput, before + (1.5f - before) * 0.6f);

    // X-Y on silence climbs toward 3.3 / 0.004 = 825 by 5 % a tick and is held at 800.
    scope.reset();
    processor = std::make_unique<CorvaneAudioProcessor>();
    prepare (defaultRate);
    makeScope (229, 185);
    setParameter ("view", 2.0f);
    tick();
    // One X-Y tick on silence moves the gain 5 % of the way from 1 toward 825.
    EXPECT_FLOAT_EQ (scope->xyGain, 1.0f + 824.0f * 0.05f);

    // Each makeXYPath call moves the gain once, so 80 calls climb far enough to reach the 800
    // hold.
    for (int i = 0; i < 80; ++i)
        scope->makeXYPath();

    EXPECT_EQ (scope->xyGain, 800.0f);

    // A manual zoom sets the gain outright.
    setParameter ("zoom", 0.5f);
    tick();
    EXPECT_FLOAT_EQ (scope->xyGain, 10.0f);
}

TEST_F (ScopeTest, XYDrawsMonoVerticalAndOppositePhaseHorizontal)
{
    makeScope (916, 740);
    setParameter ("wet", 0.0f);
    setParameter ("settings", 1.0f);   // show the output, which equals the input with no wet signal
    scope->syncParameters();
    ASSERT_TRUE (scope->sourceOut);

    const auto signal = [] (int i) { return 0.4f * std::sin (0.05f * (float) i) * std::cos (0.0031f * (float) i); };

    feed (24000, signal, signal);
    // Equal channels give a vertical line at x = 458, half of the 916-pixel width.
    for (const auto& point : pathPoints (scope->makeXYPath()))
        ASSERT_EQ (point.x, 458.0f);

    feed (24000, signal, [&] (int i) { return -signal (i); });
    // Opposite channels give a horizontal line at y = 370, half of the 740-pixel height.
    for (const auto& point : pathPoints (scope->makeXYPath()))
        ASSERT_EQ (point.y, 370.0f);
}

//==============================================================================
TEST (ScopeGlow, PaleTracesGlowGreenAndAllOthersAmber)
{
    // Strokes a short line and reads the colour of the inner glow beside the core.
    const auto glowAt = [] (juce::Colour colour)
    {
        juce::Image image (juce::Image::ARGB, 60, 60, true);
        {
            juce::Graphics g (image);
            juce::Path path;
            path.startNewSubPath (10.0f, 30.0f);
            path.lineTo (50.0f, 30.0f);
            strokeGlow (g, path, colour, 4.0f, 1.0f);
        }
        // Two pixels below the line at y = 30 lies the inner glow, just outside the stroke's core.
        return image.getPixelAt (30, 32);   // inside the inner glow, outside the core
    };

    const auto pale = glowAt (juce::Colour (ScreenPalette::phosphorPale));
    const auto nearlyPale = glowAt (juce::Colour (0xfee6fff0));
    const auto input = glowAt (juce::Colour (0xfffff0b0));

    // Only the pale colour itself glows green; a colour just off it and the input colour both glow
    // with more red than blue.
    EXPECT_GT (pale.getGreen(), pale.getRed());
    EXPECT_GT (nearlyPale.getRed(), nearlyPale.getBlue());
    EXPECT_GT (input.getRed(), input.getBlue());
    EXPECT_GT (nearlyPale.getRed(), pale.getRed());
}
