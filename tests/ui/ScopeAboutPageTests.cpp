/*
 * Tests the about page that the scope shows while the "settings" switch stands at 2, which SetUp
 * selects and synchronises before each test. The page's text lines are rebuilt from the current
 * parameters each time they are read. Painting stores the two link areas, and a left mouse-down
 * inside one of them passes its URL to openLink. Here openLink only records the URL in
 * openedLinks. The helpers build synthetic mouse events and count drawn pixels in a region.
 */
#include "ScopeTestFixture.h"

#include <regex>

namespace
{
    // Builds an event with the main mouse source and default pressure, orientation, rotation and
    // tilt. The component is both the event component and the originator, the mouse-down position
    // and time equal the current ones, the click count is 1 and the mouse is marked as not
    // dragged.
    juce::MouseEvent makeMouseEvent (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, 1, false);
    }

    // Counts the pixels in the area whose alpha is above zero, so any drawn pixel counts, however
    // faint.
    int visiblePixelsIn (const juce::Image& image, juce::Rectangle<int> area)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

        return count;
    }
}

//==============================================================================
class ScopeAboutTest  : public ScopeTest
{
protected:
    void SetUp() override
    {
        ScopeTest::SetUp();
        setParameter ("settings", 2.0f);
        // The scope reads the switch only when it synchronises, so the page is showing only after
        // this call.
        scope->syncParameters();
        // Records each URL as text without its parameters, so the tests can check which links a
        // click opened and in what order.
        scope->openLink = [this] (const juce::URL& url) { openedLinks.add (url.toString (false)); };
    }

    void click (juce::Point<float> position, juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
    {
        // Only mouseDown is sent: the link handling reacts to the press alone.
        scope->mouseDown (makeMouseEvent (*scope, position, mods));
    }

    juce::StringArray openedLinks;
};

TEST_F (ScopeAboutTest, TextLinesShowTheBuildAndCurrentSettings)
{
    prepare (44100.0);

    EXPECT_EQ (scope->getSampleRateText(), "SAMPLE RATE  44100 Hz     VST3     " + ScopeDisplay::getBuildDateText());
    EXPECT_TRUE (std::regex_match (ScopeDisplay::getBuildDateText().toStdString(),
                                   std::regex ("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] [0-9]{4}")))
        << ScopeDisplay::getBuildDateText();

    // These are the defaults: PLATE mode, 2.70 s decay, 20 ms pre-delay, 100 % size, 30 % wet and
    // a 12.0 kHz high cut.
    EXPECT_EQ (scope->getModeSummaryText(), "MODE  PLATE     DECAY  2.70 s     PRE  20 ms");
    EXPECT_EQ (scope->getShapeSummaryText(), "SIZE  100 %     WET  30 %     HI-CUT  12.0 kHz");

    // Read freshly, so the summary follows the knobs while the page is shown.
    setParameter ("mode", 3.0f);
    setParameter ("decay", 12.34f);
    setParameter ("wet", 55.0f);
    // 12.34 s shows as "12.3 s" with one decimal, while the default 2.70 s shows two.
    EXPECT_EQ (scope->getModeSummaryText(), "MODE  SPRING     DECAY  12.3 s     PRE  20 ms");
    EXPECT_TRUE (scope->getShapeSummaryText().contains ("WET  55 %"));
}

TEST_F (ScopeAboutTest, PaintingStoresTheLinkAreasCentredOnTheirLines)
{
    // The areas stay empty until the first paint.
    EXPECT_TRUE (scope->webLinkArea.isEmpty());
    renderScreen (*scope);

    const auto web = scope->webLinkArea;
    const auto donation = scope->donationLinkArea;

    // At the full 1832-pixel width each area is centred at x = 916. The web area is 1.5 × 74 = 111
    // high and starts at 610 − 7.4 − 55.5, so its centre lies at 602.6.
    EXPECT_NEAR (web.getCentreX(), 916.0f, 0.01f);
    EXPECT_NEAR (web.getHeight(), 1.5f * 74.0f, 0.01f);
    EXPECT_NEAR (web.getY(), 610.0f - 7.4f - 55.5f, 0.01f);
    EXPECT_GT (web.getWidth(), 40.0f);

    EXPECT_NEAR (donation.getCentreX(), 916.0f, 0.01f);
    EXPECT_NEAR (donation.getHeight(), 1.5f * 68.0f, 0.01f);
    // The donation area follows the same rule with 68: 102 high, starting at 1125 − 6.8 − 51.
    EXPECT_NEAR (donation.getY(), 1125.0f - 6.8f - 51.0f, 0.01f);

    // A resize moves them with the next paint of the page.
    scope->setSize (916, 740);
    renderScreen (*scope);
    // Halving the width to 916 halves the positions and sizes.
    EXPECT_NEAR (scope->webLinkArea.getY(), web.getY() * 0.5f, 0.01f);
    EXPECT_NEAR (scope->webLinkArea.getWidth(), web.getWidth() * 0.5f, 1.0f);
}

TEST_F (ScopeAboutTest, LinksOpenOnlyOnALeftClickOnALitAboutPage)
{
    renderScreen (*scope);
    const auto web = scope->webLinkArea.getCentre();
    const auto donation = scope->donationLinkArea.getCentre();
    const auto webUrl = "https://" + juce::String (AboutPageSettings::makerWebAddress);
    const auto donationUrl = "https://" + juce::String (AboutPageSettings::donationAddress);
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

    click (web);
    click (donation);
    click ({ 20.0f, 20.0f });
    // The click at (20, 20) misses both areas and opens nothing, so only the two links appear, in
    // click order.
    EXPECT_EQ (openedLinks, juce::StringArray (webUrl, donationUrl));

    openedLinks.clear();
    click (web, right);
    scope->brightness = 0.5f;
    click (web);
    scope->brightness = 1.0f;
    setParameter ("settings", 0.0f);
    scope->syncParameters();
    click (web);
    // A right click, a half-lit screen and a switch off ABOUT each keep a click on the web link
    // from opening anything.
    EXPECT_TRUE (openedLinks.isEmpty());

    // Where the two areas overlap, the web link wins.
    setParameter ("settings", 2.0f);
    scope->syncParameters();
    // Making both areas identical forces an overlap.
    scope->donationLinkArea = scope->webLinkArea;
    click (web);
    EXPECT_EQ (openedLinks, juce::StringArray (webUrl));
}

TEST_F (ScopeAboutTest, CursorPointsOverALinkOnlyOnTheAboutPage)
{
    renderScreen (*scope);
    const auto web = scope->webLinkArea.getCentre();
    const auto cursorAt = [this] (juce::Point<float> position)
    {
        scope->mouseMove (makeMouseEvent (*scope, position, {}));
        return scope->getMouseCursor();
    };

    EXPECT_TRUE (cursorAt (web) == juce::MouseCursor::PointingHandCursor);
    EXPECT_TRUE (cursorAt (scope->donationLinkArea.getCentre()) == juce::MouseCursor::PointingHandCursor);
    EXPECT_TRUE (cursorAt ({ 20.0f, 20.0f }) == juce::MouseCursor::NormalCursor);

    // Also on a dark screen, as long as the switch stands on ABOUT.
    scope->brightness = 0.0f;
    // Unlike a click, the pointer shape does not depend on the brightness.
    EXPECT_TRUE (cursorAt (web) == juce::MouseCursor::PointingHandCursor);

    setParameter ("settings", 1.0f);
    scope->syncParameters();
    EXPECT_TRUE (cursorAt (web) == juce::MouseCursor::NormalCursor);
}

TEST_F (ScopeAboutTest, RulesAndWaveKeepAVisibleThicknessAtTheSmallestSize)
{
    // 229 / 1832 = 0.125. At this size both thicknesses sit at their minimums, so the lines stay
    // visible.
    makeScope (229, 185);   // s = 0.125
    EXPECT_EQ (scope->getAboutRuleThickness(), 1.0f);
    EXPECT_EQ (scope->getAboutWaveThickness(), 1.4f);

    makeScope (916, 740);
    EXPECT_EQ (scope->getAboutRuleThickness(), 2.0f);
    EXPECT_EQ (scope->getAboutWaveThickness(), 4.0f);
}

TEST_F (ScopeAboutTest, WaveStartsAtThePhaseOfTheMillisecondCounter)
{
    // Rows 40 to 90 units above the wave's baseline: empty while the line is flat.
    const auto waveRows = juce::Rectangle<int> (0, 1250, 1832, 50);

    scope->nowMs = 0;   // phase 0: flat
    // With the counter at 0 the wave is flat, so it draws nothing in these rows.
    EXPECT_EQ (visiblePixelsIn (renderScreen (*scope), waveRows), 0);

    scope->nowMs = 1563;   // phase 0.5: written up to the middle
    const auto page = renderScreen (*scope);
    EXPECT_GT (visiblePixelsIn (page, waveRows.withWidth (916)), 0);
    // Columns from 940 on lie right of the middle, with a small margin. The wave has not reached
    // them yet at phase 0.5, so they stay empty.
    EXPECT_EQ (visiblePixelsIn (page, waveRows.withTrimmedLeft (940)), 0);
}
