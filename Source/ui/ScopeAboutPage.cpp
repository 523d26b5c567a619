/*
 * Draws the about page of the scope screen. It shows glowing text lines, dividers, two underlined
 * link lines, summary lines of the current parameter values and an animated decaying sine.
 * paintAboutPanel stores the hit rectangles of the two links in webLinkArea and donationLinkArea.
 * mouseMove and mouseDown test against those, so clicks and cursor follow the last paint. The
 * build must define the three link and handle macros, or compilation stops.
 */
#include "ScopeDisplay.h"

#include "DisplayFont.h"
#include "ParameterLayout.h"
#include "PluginProcessor.h"

#include <cmath>

#if ! (defined (CORVANE_MAKER_WEB_ADDRESS) && defined (CORVANE_DONATION_ADDRESS) && defined (CORVANE_MAKER_SOCIAL_HANDLE))
 #error "The about page's addresses come from the build: configure with CMake"
#endif

namespace AboutPageSettings
{
    // Taken from the build's macros; the addresses are given without a scheme.
    const char* const makerWebAddress = CORVANE_MAKER_WEB_ADDRESS;
    const char* const donationAddress = CORVANE_DONATION_ADDRESS;
    const char* const makerSocialHandle = CORVANE_MAKER_SOCIAL_HANDLE;

    juce::URL makeSecureUrl (const char* addressWithoutScheme)
    {
        return juce::URL ("https://" + juce::String (addressWithoutScheme));
    }
}

namespace
{
    constexpr juce::uint32 underlineColour = 0xd9e6fff0;
    constexpr juce::uint32 dividerColour = 0x4ce6fff0;
}

//==============================================================================
juce::String ScopeDisplay::getModeSummaryText() const
{
    static const char* const modeNames[] = { "ROOM", "HALL", "PLATE", "SPRING" };
    // The raw mode value is rounded and clamped to 0..3, so a fractional or out-of-range value
    // still names a mode. For example, 2.6 gives 3, SPRING, and 7 also gives 3.
    const auto mode = juce::jlimit (0, 3, (int) std::lround (readRawValue (findRawParameter (ParameterIds::mode))));

    return "MODE  " + juce::String (modeNames[mode])
         + "     DECAY  " + finiteValueText (processor.apvts, ParameterIds::decay)
         + "     PRE  " + finiteValueText (processor.apvts, ParameterIds::predelay);
}

juce::String ScopeDisplay::getShapeSummaryText() const
{
    return "SIZE  " + finiteValueText (processor.apvts, ParameterIds::size)
         + "     WET  " + finiteValueText (processor.apvts, ParameterIds::wet)
         + "     HI-CUT  " + finiteValueText (processor.apvts, ParameterIds::highcut);
}

juce::String ScopeDisplay::getSampleRateText() const
{
    // The rate is rounded to whole hertz, so 44100.0 reads "44100".
    return "SAMPLE RATE  " + juce::String (juce::roundToInt (loadSampleRate()))
         + " Hz     VST3     " + getBuildDateText();
}

juce::String ScopeDisplay::getBuildDateText()
{
    // "Mmm dd yyyy", the day padded with a blank.
    return __DATE__;
}

float ScopeDisplay::getAboutRuleThickness() const
{
    // Four design units at least one pixel thick: 2 px at scale 0.5, and the floor of 1 px below
    // scale 0.25.
    return juce::jmax (4.0f * getScale(), 1.0f);
}

float ScopeDisplay::getAboutWaveThickness() const
{
    return juce::jmax (8.0f * getScale(), 1.4f);
}

//==============================================================================
void ScopeDisplay::drawGlowLine (juce::Graphics& g, const juce::String& text, float y, float size, float alpha, bool bold)
{
    const auto s = getScale();
    // y is the line's centre in design units. The box spans the full width and is twice the font
    // size tall. For example, y 195, size 132 at scale 0.5 gives a top of 31.5 px and a height of
    // 132 px.
    const auto box = juce::Rectangle<float> (0.0f, (y - size) * s, (float) getWidth(), 2.0f * size * s);

    g.setFont (makeDisplayFont (size * s));

    const auto pass = [&] (juce::uint32 colour, float passAlpha, juce::Rectangle<float> passBox)
    {
        g.setColour (juce::Colour (colour).withAlpha (passAlpha));
        g.drawText (text, passBox, juce::Justification::centred, false);
    };

    // Three passes of the same text: a faint green copy shifted down, a shadow shifted down and
    // right, then the pale text on top. Bold adds a pale copy shifted right by at least 0.8 px.
    pass (ScreenPalette::phosphorGreen, 0.22f * alpha, box.translated (0.0f, 1.5f * s));
    pass (ScreenPalette::phosphorShadow, 0.35f * alpha, box.translated (2.0f * s, 2.0f * s));
    pass (ScreenPalette::phosphorPale, alpha, box);

    if (bold)
        pass (ScreenPalette::phosphorPale, alpha, box.translated (juce::jmax (2.2f * s, 0.8f), 0.0f));
}

juce::Rectangle<float> ScopeDisplay::drawLinkLine (juce::Graphics& g, const juce::String& text, float y, float size)
{
    const auto s = getScale();
    const auto width = (float) getWidth();
    const auto fontPx = size * s;

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (makeDisplayFont (fontPx), text, 0.0f, 0.0f);
    // Measures with the same font the line is drawn in, whitespace included, so the underline
    // spans the drawn text.
    const auto textWidth = glyphs.getBoundingBox (0, -1, true).getWidth();

    drawGlowLine (g, text, y, size, 1.0f, true);

    const auto thickness = getAboutRuleThickness();
    g.setColour (juce::Colour (underlineColour));
    // The underline is centred horizontally and sits half a font height below the line's centre.
    g.fillRect (juce::Rectangle<float> (width / 2.0f - textWidth / 2.0f, y * s + fontPx / 2.0f - thickness / 2.0f,
                                        textWidth, thickness));

    // The hit area is 20 design units wider on each side and 1.5 font heights tall. With size 74
    // at scale 0.5 that is 37 px text and a 55.5 px tall area.
    const auto areaWidth = textWidth + 40.0f * s;
    const auto areaHeight = 1.5f * fontPx;
    return { width / 2.0f - areaWidth / 2.0f, y * s - 0.1f * fontPx - areaHeight / 2.0f, areaWidth, areaHeight };
}

void ScopeDisplay::drawDivider (juce::Graphics& g, float y)
{
    const auto s = getScale();
    g.setColour (juce::Colour (dividerColour));
    // Inset 130 design units from both sides of the screen.
    g.fillRect (juce::Rectangle<float> (130.0f * s, y * s, (float) getWidth() - 260.0f * s, getAboutRuleThickness()));
}

void ScopeDisplay::drawAboutWave (juce::Graphics& g, juce::uint32 now)
{
    const auto s = getScale();
    const auto baseline = 1340.0f * s;

    // A decaying sine written from the left up to a point that sweeps across every 3.125 s.
    const auto phase = (float) std::fmod ((double) now * 0.001 * 0.32, 1.0);
    // One point per pixel column, at least two, so numPoints - 1 below is never zero.
    const auto numPoints = juce::jmax (2, getWidth());

    juce::Path wave;
    wave.preallocateSpace (numPoints * 3);

    for (int i = 0; i < numPoints; ++i)
    {
        const auto u = (float) i / (float) (numPoints - 1);
        // Columns right of the sweep point stay on the baseline. To its left, the 95-unit
        // amplitude decays with the distance behind the point. For example, phase 0.5 and u 0.3
        // scale it by exp(-1.1), about 0.33.
        const auto y = phase > u ? baseline - 95.0f * s * std::exp (-5.5f * (phase - u)) * std::sin (60.0f * u)
                                 : baseline;

        if (i == 0)
            wave.startNewSubPath ((float) i, y);
        else
            wave.lineTo ((float) i, y);
    }

    strokeGlow (g, wave, juce::Colour (ScreenPalette::phosphorPale), getAboutWaveThickness(), 0.9f);
}

void ScopeDisplay::paintAboutPanel (juce::Graphics& g)
{
    // Read once, so the whole page is drawn at one instant.
    const auto now = getCurrentMillis();

    drawGlowLine (g, "CORVANE REVERB", 195.0f, 132.0f, 0.97f, true);
    drawGlowLine (g, "ANALOG-STYLE REVERB  //  ROOM  HALL  PLATE  SPRING", 300.0f, 60.0f, 0.85f, false);
    drawDivider (g, 350.0f);
    drawGlowLine (g, "V" + juce::String (JucePlugin_VersionString) + "     BETA", 435.0f, 76.0f, 0.97f, true);
    drawGlowLine (g, "CREATED BY  MORWICK     //     IG  " + juce::String (AboutPageSettings::makerSocialHandle),
                  520.0f, 60.0f, 0.92f, false);
    // Reassigned on every paint, so the hit areas track the current size.
    webLinkArea = drawLinkLine (g, AboutPageSettings::makerWebAddress, 610.0f, 74.0f);
    drawDivider (g, 690.0f);
    drawGlowLine (g, getModeSummaryText(), 775.0f, 54.0f, 0.85f, false);
    drawGlowLine (g, getShapeSummaryText(), 845.0f, 54.0f, 0.85f, false);
    drawGlowLine (g, getSampleRateText(), 910.0f, 44.0f, 0.6f, false);
    drawDivider (g, 960.0f);
    drawGlowLine (g, "CORVANE IS IN BETA  -  IF YOU LIKE IT, SUPPORT US", 1040.0f, 56.0f, 0.92f, false);
    donationLinkArea = drawLinkLine (g, AboutPageSettings::donationAddress, 1125.0f, 68.0f);
    drawAboutWave (g, now);
}

//==============================================================================
void ScopeDisplay::mouseMove (const juce::MouseEvent& e)
{
    // Over a link only while the about page shows; otherwise the cursor stays normal.
    const auto overLink = aboutMode && (webLinkArea.contains (e.position) || donationLinkArea.contains (e.position));
    setMouseCursor (overLink ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void ScopeDisplay::mouseDown (const juce::MouseEvent& e)
{
    // A dimmed or dark screen takes no clicks.
    if (brightness <= 0.5f || ! aboutMode || ! e.mods.isLeftButtonDown() || openLink == nullptr)
        return;

    // The web link is tested first, so it wins where the two areas overlap.
    if (webLinkArea.contains (e.position))
        openLink (AboutPageSettings::makeSecureUrl (AboutPageSettings::makerWebAddress));
    else if (donationLinkArea.contains (e.position))
        openLink (AboutPageSettings::makeSecureUrl (AboutPageSettings::donationAddress));
}
