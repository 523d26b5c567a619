/*
 * Tests the scope screen's brightness fade, the effects of synchronising parameters, and the
 * per-division and zoom read-outs. It also tests the message and header-highlight timing,
 * including wrap-around of the 32-bit millisecond counter, the header text, and painting at
 * extreme sizes. The fixture stops the timer and drives frames with tick(). nowMs stands in for
 * the clock, and repaintRequests counts the repaints the scope asks for, so each test can check
 * exactly which frames repainted. maximumAlpha measures how bright a rendered picture is at its
 * strongest pixel.
 */
#include "ScopeTestFixture.h"

#include <cmath>

namespace
{
    // Scans every pixel through a read-only bitmap view and returns the highest alpha from 0 to
    // 255, or 0 for a fully transparent image.
    int maximumAlpha (const juce::Image& image)
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        int result = 0;

        for (int y = 0; y < data.height; ++y)
            for (int x = 0; x < data.width; ++x)
                result = juce::jmax (result, (int) data.getPixelColour (x, y).getAlpha());

        return result;
    }
}

//==============================================================================
TEST_F (ScopeTest, ConstructionTakesThePowerStateWithoutAFade)
{
    // With the power on at construction the screen starts fully bright, with no fade-in.
    EXPECT_EQ (scope->brightness, 1.0f);

    setParameter ("power", 0.0f);
    makeScope();
    // Powered off at construction, it starts dark at once.
    EXPECT_EQ (scope->brightness, 0.0f);

    // Dark from the start: the timer neither fades in nor repaints until the power comes on.
    tick (30);
    EXPECT_EQ (scope->brightness, 0.0f);
    EXPECT_EQ (scope->repaintRequests, 0);

    setParameter ("power", 1.0f);
    tick();
    // One tick after the power comes on, the fade-in has reached 0.22 and asked for its first
    // repaint.
    EXPECT_NEAR (scope->brightness, 0.22f, 1.0e-6f);
    EXPECT_EQ (scope->repaintRequests, 1);
}

TEST_F (ScopeTest, PowerFadesTheScreenInTwentyThreeTicksEachWay)
{
    tick();
    // A lit pixel makes it possible to check that reaching darkness clears the image.
    scope->traceImage.setPixelAt (5, 5, juce::Colours::white);
    setParameter ("power", 0.0f);

    const auto repaintsBefore = scope->repaintRequests;
    tick (22);
    EXPECT_GT (scope->brightness, 0.0f);
    // Each of the first 22 fade-out ticks repaints once and leaves some brightness.
    EXPECT_EQ (scope->repaintRequests, repaintsBefore + 22);

    // The tick that reaches 0 clears the image and repaints once; later ticks do neither.
    tick();
    EXPECT_EQ (scope->brightness, 0.0f);
    EXPECT_FALSE (hasVisiblePixels (scope->traceImage));
    EXPECT_EQ (scope->repaintRequests, repaintsBefore + 23);

    tick (10);
    // Once dark, further ticks request no repaints.
    EXPECT_EQ (scope->repaintRequests, repaintsBefore + 23);

    setParameter ("power", 1.0f);
    tick (22);
    EXPECT_LT (scope->brightness, 1.0f);
    tick();
    // Fading back in also takes 23 ticks to reach full brightness.
    EXPECT_EQ (scope->brightness, 1.0f);
}

TEST_F (ScopeTest, BrightnessIsReportedOnTheFirstTickAndThenOnlyWhileItMoves)
{
    std::vector<float> reports;
    scope->onBrightnessChanged = [&] (float b) { reports.push_back (b); };

    tick (3);
    ASSERT_EQ (reports.size(), 1u);
    // Three steady ticks give a single report: the first tick reports the starting 1.0, and the
    // unchanged brightness is not reported again.
    EXPECT_EQ (reports[0], 1.0f);

    setParameter ("power", 0.0f);
    tick (30);
    // The 23 fade ticks each report, giving 1 + 23 = 24 reports ending at 0. The seven dark ticks
    // after them add nothing.
    EXPECT_EQ (reports.size(), 24u);
    EXPECT_EQ (reports.back(), 0.0f);
}

//==============================================================================
TEST_F (ScopeTest, DisplaySwitchesClearTheImageAndLightTheHeaderButZoomDoesNot)
{
    // 0.38 is the header's dim level: constructing and first synchronising does not count as a
    // change.
    EXPECT_EQ (scope->getHeaderAlpha (scope->nowMs), 0.38f) << "the first synchronisation only records the state";

    struct Change { const char* id; float value; bool clears; };
    const Change changes[] = {
        { "view", 1.0f, true }, { "view", 2.0f, true }, { "scale", 1.0f, true },
        { "settings", 1.0f, true }, { "settings", 2.0f, true }, { "settings", 0.0f, true },
        { "zoom", 0.5f, false }, { "zoom", 0.0f, false }, { "view", 0.0f, true },
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (juce::String (change.id) + " " + juce::String (change.value));

        // Each change comes 5 s after the last, so an earlier highlight has long expired.
        scope->nowMs += 5000;
        // Resetting the deadline to 0 lets a non-clearing change be seen leaving it untouched.
        scope->modeHighlightUntilMs = 0;
        scope->traceImage.setPixelAt (3, 4, juce::Colours::white);

        setParameter (change.id, change.value);
        scope->syncParameters();

        EXPECT_EQ (scope->traceImage.getPixelAt (3, 4).getAlpha() == 0, change.clears);
        // A clearing change lights the header for 1600 ms from now. A zoom change neither clears
        // the image nor lights the header.
        EXPECT_EQ (scope->modeHighlightUntilMs, change.clears ? scope->nowMs + 1600 : 0u);
    }

    // The zoom knob's read-out synchronises too, with the same effects.
    scope->traceImage.setPixelAt (3, 4, juce::Colours::white);
    // No explicit synchronise here: reading the zoom description synchronises first, and the view
    // change clears the image.
    setParameter ("view", 1.0f);
    EXPECT_EQ (scope->getZoomDescription(), "ZOOM  AUTO   2.0 ms/DIV");
    EXPECT_EQ (scope->traceImage.getPixelAt (3, 4).getAlpha(), 0);
}

TEST_F (ScopeTest, ResizedToZeroKeepsAOnePixelImage)
{
    // A zero size still leaves a valid 1 × 1 trace image, so later drawing always has a target.
    scope->setSize (0, 0);
    ASSERT_TRUE (scope->traceImage.isValid());
    EXPECT_EQ (scope->traceImage.getWidth(), 1);
    EXPECT_EQ (scope->traceImage.getHeight(), 1);

    tick (2);
    scope->setSize (300, 200);
    // The next real size gives the image that size again.
    EXPECT_EQ (scope->traceImage.getBounds(), juce::Rectangle<int> (300, 200));
}

//==============================================================================
TEST (ScopeFormatting, PerDivisionTexts)
{
    // The format follows the size of the value. Below 1 ms it uses two decimals in ms, from 1 to
    // 10 ms one decimal, and from 10 ms to 1 s whole ms (0.0137 → "14"). From 1 to 10 s it uses
    // one decimal, above that whole seconds (12.5 → "13"). 9.96 s still gets one decimal and
    // prints as "10.0 s", so the band is chosen before rounding.
    const std::pair<double, const char*> cases[] = {
        { 0.0005, "0.50 ms/DIV" }, { 0.002, "2.0 ms/DIV" }, { 0.02, "20 ms/DIV" }, { 0.0137, "14 ms/DIV" },
        { 0.2, "200 ms/DIV" }, { 0.00005, "0.05 ms/DIV" }, { 1.0, "1.0 s/DIV" }, { 5.0, "5.0 s/DIV" },
        { 9.96, "10.0 s/DIV" }, { 12.5, "13 s/DIV" }, { 50.0, "50 s/DIV" },
    };

    for (const auto& [seconds, text] : cases)
        EXPECT_EQ (formatPerDivision (seconds), text) << seconds;
}

TEST_F (ScopeTest, ZoomDescriptionsFollowTheViewAndZoom)
{
    struct Case { float view; float zoom; const char* text; };
    // At zoom 0 the description reads AUTO, followed by the automatic per-division value: 2 s over
    // ten divisions gives 200 ms for DECAY, and 2.0 ms for WAVE. X-Y shows no time at all and
    // reads GAIN at other zooms; x10 at 0.5 and x100 at 1 both equal 10 raised to 2 × zoom. A
    // 42.37 s window at zoom 0.03 gives 4.2 s/DIV.
    const Case cases[] = {
        { 0.0f, 0.0f, "ZOOM  AUTO   200 ms/DIV" },
        { 1.0f, 0.0f, "ZOOM  AUTO   2.0 ms/DIV" },
        { 2.0f, 0.0f, "ZOOM  AUTO" },
        { 2.0f, 0.5f, "GAIN  x10.0" },
        { 2.0f, 1.0f, "GAIN  x100.0" },
        { 1.0f, 1.0f, "TIMEBASE  0.05 ms/DIV" },
        { 0.0f, 1.0f, "WINDOW  20 ms/DIV" },
        { 0.0f, 0.03f, "WINDOW  4.2 s/DIV" },
    };

    for (const auto& c : cases)
    {
        setParameter ("view", c.view);
        setParameter ("zoom", c.zoom);
        EXPECT_EQ (scope->getZoomDescription(), c.text) << c.view << " " << c.zoom;
    }
}

TEST_F (ScopeTest, TimebaseAndDecayWindow)
{
    scope->zoomValue = 0.0299f;
    // Zoom values below 0.03 still count as automatic, which gives a 2.0 ms timebase.
    EXPECT_EQ (scope->getWaveTimebaseMs(), 2.0);
    scope->zoomValue = 0.03f;
    EXPECT_NEAR (scope->getWaveTimebaseMs(), 16.71, 0.005);
    scope->zoomValue = 1.0f;
    EXPECT_NEAR (scope->getWaveTimebaseMs(), 0.05, 1.0e-9);

    // Automatic window at the defaults (20 ms, 2.7 s: 1.91 s) and at the largest target (21.2 s).
    scope->zoomValue = 0.0f;
    // The automatic window rounds its target up to a step. The steps shown here are 0.2, 2, 5 and
    // 50 s: 1.91 s becomes 2 s, and 21.2 s becomes 50 s.
    EXPECT_EQ (scope->getDecayWindowSeconds(), 2.0);
    setParameter ("decay", 30.0f);
    setParameter ("predelay", 200.0f);
    EXPECT_EQ (scope->getDecayWindowSeconds(), 50.0);

    EXPECT_EQ (ScopeDisplay::getAutomaticDecayWindow (2.0), 2.0);
    EXPECT_EQ (ScopeDisplay::getAutomaticDecayWindow (2.0000001), 5.0);
    EXPECT_EQ (ScopeDisplay::getAutomaticDecayWindow (0.01), 0.2);
    // Targets above 50 s stay at 50 s.
    EXPECT_EQ (ScopeDisplay::getAutomaticDecayWindow (60.0), 50.0);

    scope->zoomValue = 0.03f;
    // Manual zoom ignores decay and pre-delay: 0.03 gives about 42.37 s and 1 gives 0.2 s.
    EXPECT_NEAR (scope->getDecayWindowSeconds(), 42.37, 0.005);
    scope->zoomValue = 1.0f;
    EXPECT_NEAR (scope->getDecayWindowSeconds(), 0.2, 1.0e-9);
}

//==============================================================================
TEST_F (ScopeTest, MessageHoldsThenFadesOverItsLast680Ms)
{
    const auto start = scope->nowMs;
    scope->showMessage ("DECAY  2.70 s");
    // A message lasts 1700 ms from when it is shown.
    EXPECT_EQ (scope->messageUntilMs, start + 1700);

    EXPECT_FLOAT_EQ (scope->getMessageAlpha (start + 1000), 0.95f);
    // Alpha is 0.95 × min(1, 2.5 × remaining / 1700). With 340 ms remaining that is 0.5 × 0.95 =
    // 0.475, and the fade covers the last 680 ms.
    EXPECT_FLOAT_EQ (scope->getMessageAlpha (start + 1700 - 340), 0.475f);
    EXPECT_EQ (scope->getMessageAlpha (start + 1700), 0.0f);
    // Past its end the message stays at zero and never comes back.
    EXPECT_EQ (scope->getMessageAlpha (start + 5000), 0.0f);

    // A second message a second later restarts the 1700 ms.
    scope->nowMs = start + 1000;
    // The new text replaces the old one, and its 1700 ms are counted from the new time.
    scope->showMessage ("SIZE  100 %");
    EXPECT_EQ (scope->messageText, "SIZE  100 %");
    EXPECT_FLOAT_EQ (scope->getMessageAlpha (start + 2000), 0.95f);
    EXPECT_GT (scope->getMessageAlpha (start + 2699), 0.0f);
    EXPECT_EQ (scope->getMessageAlpha (start + 2700), 0.0f);
}

TEST_F (ScopeTest, MessageAndHighlightSurviveTheMillisecondCounterWrapping)
{
    // A deadline that lies beyond the wrap still counts as ahead.
    scope->nowMs = 0xfffffc00u;
    scope->showMessage ("WRAP");
    setParameter ("view", 1.0f);
    scope->syncParameters();

    const auto beforeWrap = scope->nowMs + 1000;
    const auto afterWrap = scope->nowMs + 1200;
    // The deadline is numerically smaller than both test times, so only a wrap-aware comparison
    // can count it as ahead.
    EXPECT_LT (scope->messageUntilMs, beforeWrap);
    EXPECT_LT (afterWrap, scope->nowMs);
    EXPECT_FLOAT_EQ (scope->getMessageAlpha (beforeWrap), 0.95f);
    // 1200 ms after showing, 500 ms remain: 2.5 × 500 / 1700 × 0.95.
    EXPECT_FLOAT_EQ (scope->getMessageAlpha (afterWrap), 2.5f * 500.0f / 1700.0f * 0.95f);
    EXPECT_EQ (scope->getHeaderAlpha (beforeWrap), 0.95f);
    EXPECT_EQ (scope->getHeaderAlpha (afterWrap), 0.95f);
    EXPECT_EQ (scope->getMessageAlpha (scope->nowMs + 1700), 0.0f);
    EXPECT_EQ (scope->getHeaderAlpha (scope->nowMs + 1600), 0.38f);

    // A deadline that expired just before the wrap does not come back after it.
    scope->nowMs = 0xfffff000u;
    scope->showMessage ("OLD");
    setParameter ("view", 2.0f);
    scope->syncParameters();

    // Counters just past the wrap and almost 2^31 later still see the deadline as passed.
    for (auto later : { 0x10u, 0x1000u, 0x7fff0000u })
    {
        EXPECT_EQ (scope->getMessageAlpha (later), 0.0f) << later;
        EXPECT_EQ (scope->getHeaderAlpha (later), 0.38f) << later;
    }
}

TEST_F (ScopeTest, ANewScreenStartsDimWhereverTheCounterStands)
{
    // On Linux the counter is the time since boot: at or above 2^31 after 24.9 days.
    for (auto start : { 100000u, 0x7fffffffu, 0x80000000u, 0x80000001u, 0xc0000000u, 0xfffffff0u })
    {
        SCOPED_TRACE (start);
        // ClockedScope takes its starting counter here, so the clock starts at the chosen value.
        scope = std::make_unique<ClockedScope> (*processor, start);
        scope->stopTimer();
        scope->setSize (916, 740);

        EXPECT_EQ (scope->getHeaderAlpha (start), 0.38f);
        EXPECT_EQ (scope->getMessageAlpha (start), 0.0f);

        scope->nowMs = start + 33;
        tick();
        EXPECT_EQ (scope->getHeaderAlpha (scope->nowMs), 0.38f);
        EXPECT_EQ (scope->getMessageAlpha (scope->nowMs), 0.0f);

        // A deadline long passed keeps up with the running clock instead of coming round again.
        scope->showMessage ("OLD");
        for (int i = 0; i < 3; ++i)
        {
            // Each jump of 0x70000000 is below 2^31, so every tick sees the deadline as passed.
            // Three jumps add up to more than a full wrap, and the deadline must not be counted as
            // ahead again.
            scope->nowMs += 0x70000000u;
            tick();
        }

        EXPECT_EQ (scope->getHeaderAlpha (scope->nowMs), 0.38f);
        EXPECT_EQ (scope->getMessageAlpha (scope->nowMs), 0.0f);
    }
}

//==============================================================================
TEST_F (ScopeTest, HeaderShowsTheScaleOnlyInDecay)
{
    struct Case { float view; float scale; float settings; const char* header; };
    // "dB" appears only in DECAY with the decibel scale on. The source reads WET at switch 0 and
    // OUT at switch 1.
    const Case cases[] = {
        { 0.0f, 0.0f, 0.0f, "DECAY  WET" }, { 0.0f, 1.0f, 0.0f, "DECAY  dB  WET" }, { 0.0f, 1.0f, 1.0f, "DECAY  dB  OUT" },
        { 1.0f, 1.0f, 0.0f, "WAVE  WET" }, { 1.0f, 0.0f, 1.0f, "WAVE  OUT" }, { 2.0f, 1.0f, 1.0f, "X-Y  OUT" },
    };

    for (const auto& c : cases)
    {
        setParameter ("view", c.view);
        setParameter ("scale", c.scale);
        setParameter ("settings", c.settings);
        scope->syncParameters();
        EXPECT_EQ (scope->getHeaderText(), c.header);
    }
}

TEST_F (ScopeTest, PaintFadesEverythingWithTheBrightness)
{
    scope->showMessage ("MODE  HALL");
    tick();

    const auto fullAlpha = maximumAlpha (renderScreen (*scope));
    ASSERT_GT (fullAlpha, 200);

    scope->brightness = 0.5f;
    // Half brightness halves the strongest alpha, within 3 for rounding.
    EXPECT_NEAR (maximumAlpha (renderScreen (*scope)), fullAlpha / 2, 3);

    // Dark: nothing at all, not even the message.
    scope->brightness = 0.0f;
    EXPECT_FALSE (hasVisiblePixels (renderScreen (*scope)));
}

TEST_F (ScopeTest, EveryViewPaintsAtTheSmallestAndLargestSizes)
{
    // The two lambdas give two differently pitched sines over 48000 samples.
    feed (48000, [] (int i) { return 0.5f * std::sin ((float) i * 0.13f); },
                 [] (int i) { return 0.4f * std::sin ((float) i * 0.07f); });

    for (auto width : { 229, 916, 1 })
    {
        // Heights keep the 1832 × 1480 ratio: 229 → 185, 916 → 740, and 1 → 0 by integer division.
        // The 1 × 0 screen is only painted, never checked.
        makeScope (width, width * 1480 / 1832);

        for (auto [view, settings, scale] : { std::tuple (0.0f, 0.0f, 1.0f), std::tuple (0.0f, 1.0f, 0.0f),
                                              std::tuple (1.0f, 0.0f, 0.0f), std::tuple (2.0f, 1.0f, 0.0f),
                                              std::tuple (2.0f, 2.0f, 0.0f) })
        {
            setParameter ("view", view);
            setParameter ("settings", settings);
            setParameter ("scale", scale);
            tick (3);

            // On the about page (switch 2) the trace image may stay empty, so only the other pages
            // must draw into it.
            if (width > 1 && settings < 2.0f)
            {
                EXPECT_TRUE (hasVisiblePixels (scope->traceImage)) << width << " " << view;
            }

            const auto picture = renderScreen (*scope);

            if (width > 1)
            {
                EXPECT_TRUE (hasVisiblePixels (picture)) << width << " " << view;
            }
        }
    }

    // Not yet sized: no image, but the header and read-out still paint.
    scope = std::make_unique<ClockedScope> (*processor);
    scope->stopTimer();
    tick();
    EXPECT_FALSE (scope->traceImage.isValid());
}
