/*
 * Three mouse-transparent overlays: an LED glow, an A/B slot marker and a screen tint. Each takes
 * its sizes from its component's width and reads one member (on, slot or intensity) when painting.
 * LedGlow draws a radial red glow only while on. AbIndicator draws a lettered marker over the
 * current slot's row, in panel coordinates scaled to the width. ScreenTint draws a green vignette
 * whose alphas grow with intensity.
 */
#include "PanelIndicators.h"

//==============================================================================
LedGlow::LedGlow()
{
    // The glow is purely visual, so clicks pass through to whatever lies beneath.
    setInterceptsMouseClicks (false, false);
}

LedGlow::~LedGlow() = default;

void LedGlow::paint (juce::Graphics& g)
{
    if (! on)
        return;

    const auto width = (float) getWidth();
    const auto centreX = width / 2.0f;
    const auto centreY = (float) getHeight() / 2.0f;

    // A hot pale core turning red, faint at 55 % of the radius and gone at the rim.
    juce::ColourGradient glow (juce::Colour (0xf2ffd7be), centreX, centreY,
                               juce::Colour (0x00ff281e), centreX + width / 2.0f, centreY, true);
    // Stop positions are fractions of the gradient radius, which is half the width.
    glow.addColour (0.16, juce::Colour (0xebff4637));
    glow.addColour (0.42, juce::Colour (0x9eeb1414));
    glow.addColour (0.55, juce::Colour (0x29ff1e1e));

    g.setGradientFill (glow);
    // The circle's diameter is the width, centred vertically, so a taller component leaves empty
    // bands above and below it.
    g.fillEllipse (0.0f, centreY - width / 2.0f, width, width);
}

//==============================================================================
namespace
{
    // The indicator's width spans 190 design units and its top sits at y 2650 in the panel frame,
    // the same frame the two row centres use.
    constexpr float abDesignWidth = 190.0f;
    constexpr float abDesignTop = 2650.0f;
    constexpr float rowCentreA = 2688.0f;
    constexpr float rowCentreB = 2742.0f;
}

AbIndicator::AbIndicator()
{
    setInterceptsMouseClicks (false, false);
}

AbIndicator::~AbIndicator() = default;

juce::Rectangle<float> AbIndicator::getMarkerBounds() const
{
    const auto scale = (float) getWidth() / abDesignWidth;
    // Slot 0 selects row A; any other value selects row B.
    const auto rowCentre = slot == 0 ? rowCentreA : rowCentreB;

    // The marker is 88 x 50 units, 73 from the left and centred on its row. For example, slot A at
    // width 380 has scale 2, top (2688 - 2650 - 25) x 2 = 26 and height 100.
    return { 73.0f * scale, (rowCentre - abDesignTop - 25.0f) * scale, 88.0f * scale, 50.0f * scale };
}

void AbIndicator::paint (juce::Graphics& g)
{
    const auto scale = (float) getWidth() / abDesignWidth;
    const auto marker = getMarkerBounds();

    g.setColour (juce::Colour (0xf52c4650));
    g.fillRoundedRectangle (marker, 9.0f * scale);

    g.setColour (juce::Colour (0xffeaf6f3));
    g.setFont (juce::Font (juce::FontOptions (42.0f * scale, juce::Font::bold)));
    // The letter also scales with the width: 42 design units, bold, centred in the marker.
    g.drawText (slot == 0 ? "A" : "B", marker, juce::Justification::centred, false);
}

//==============================================================================
namespace
{
    constexpr float tintDesignWidth = 1910.0f;
    constexpr float tintDesignCorner = 60.0f;

    juce::uint8 alphaToByte (float alpha) noexcept
    {
        // Clamping before the conversion keeps out-of-range alphas from wrapping the byte. For
        // example, 0.1 gives roundToInt (25.5) = 26.
        if (alpha <= 0.0f)
            return 0;

        if (alpha >= 1.0f)
            return 255;

        return (juce::uint8) juce::roundToInt (alpha * 255.0f);
    }
}

ScreenTint::ScreenTint()
{
    setInterceptsMouseClicks (false, false);
}

ScreenTint::~ScreenTint() = default;

juce::uint8 ScreenTint::getCentreAlpha() const noexcept
{
    // The centre is half as opaque as the rim: intensity 1 gives 51 at the centre and 102 at the
    // rim.
    return alphaToByte (intensity * 0.2f);
}

juce::uint8 ScreenTint::getRimAlpha() const noexcept
{
    return alphaToByte (intensity * 0.4f);
}

void ScreenTint::paint (juce::Graphics& g)
{
    // Zero or negative intensity draws nothing at all.
    if (intensity <= 0.0f)
        return;

    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const auto centreX = width / 2.0f;
    const auto centreY = height / 2.0f;

    // Beyond the gradient's radius (the corners) the rim alpha holds.
    const juce::Colour tintGreen (0xff0c2923);
    // The gradient reaches from the centre to 62 % of the width.
    g.setGradientFill (juce::ColourGradient (tintGreen.withAlpha (getCentreAlpha()), centreX, centreY,
                                             tintGreen.withAlpha (getRimAlpha()), centreX + 0.62f * width, centreY,
                                             true));
    // The corner radius scales 60 units of a 1910-unit design width, so a width of 955 gives a
    // corner of 30.
    g.fillRoundedRectangle (0.0f, 0.0f, width, height, width / tintDesignWidth * tintDesignCorner);
}
