/*
 * Draws a static dial scale: minor and major tick strokes around a knob, plus the major ticks'
 * numerals, all in one ink colour. Each tick's angle comes from getDegreesForValue, which maps a
 * value through the parameter's own 0..1 conversion onto the knob geometry's start-to-end sweep.
 * Painting derives a pixels-per-design-unit scale from the component's width, so every radius,
 * stroke and font size follows the component's size. The labels use the shared display typeface,
 * or a default font when that typeface is null.
 */
#include "DialScale.h"

#include "DisplayFont.h"

namespace
{
    constexpr float radiansPerDegree = 0.017453292f;
    constexpr juce::uint32 inkColour = 0xff18181a;

    /** A point at an angle (radians, clockwise from straight up) and a radius in
        design units, with scale pixels per unit.
    */
    juce::Point<float> pointOnDial (float centreX, float centreY, float angle, float radius, float scale)
    {
        // Sine goes to x and cosine is subtracted from y because angles start at the top and run
        // clockwise while y grows downwards. Angle 0 gives the point straight above the centre.
        return { centreX + std::sin (angle) * radius * scale, centreY - std::cos (angle) * radius * scale };
    }
}

DialScale::DialScale (juce::RangedAudioParameter& parameterToShow,
                      const KnobGeometry& knobGeometry,
                      float tickRadiusToUse,
                      float labelRadiusToUse,
                      float labelFontSizeToUse,
                      juce::Array<Tick> majorTicksToDraw,
                      juce::Array<float> minorTicksToDraw)
    : parameter (parameterToShow),
      geometry (knobGeometry),
      tickRadius (tickRadiusToUse),
      labelRadius (labelRadiusToUse),
      labelFontSize (labelFontSizeToUse),
      majorTicks (std::move (majorTicksToDraw)),
      minorTicks (std::move (minorTicksToDraw))
{
    // The scale is painted over the knob area, so clicks pass through it.
    setInterceptsMouseClicks (false, false);
}

DialScale::~DialScale() = default;

float DialScale::getDegreesForValue (float value) const
{
    // The parameter's range clamps and snaps the value before its own (non-linear) mapping.
    const auto proportion = parameter.convertTo0to1 (value);
    // The mapping is linear in the proportion: with start -135 and end 135, a proportion of 0.5
    // gives 0 degrees, straight up.
    return (geometry.endDegrees - geometry.startDegrees) * proportion + geometry.startDegrees;
}

void DialScale::paint (juce::Graphics& g)
{
    // The design side is 2 x (tickRadius + 40). For example, tickRadius 200 and width 240 give 240
    // / 480 = 0.5 pixels per unit.
    const auto scale = (float) getWidth() / ((tickRadius + 40.0f) * 2.0f);
    const auto centreX = (float) getWidth() * 0.5f;
    const auto centreY = (float) getHeight() * 0.5f;

    const auto drawTick = [&] (float angle, float innerRadius, float thickness)
    {
        // Every stroke starts 14 units inside tickRadius and runs inwards, so minor ticks (to 30
        // inside) are shorter than major ones (to 44 inside). Stroke width never drops below one
        // pixel.
        g.drawLine ({ pointOnDial (centreX, centreY, angle, tickRadius - 14.0f, scale),
                      pointOnDial (centreX, centreY, angle, innerRadius, scale) },
                    juce::jmax (thickness * scale, 1.0f));
    };

    g.setColour (juce::Colour (inkColour));

    for (const auto value : minorTicks)
        drawTick (getDegreesForValue (value) * radiansPerDegree, tickRadius - 30.0f, 5.0f);

    const auto typeface = getDisplayTypeface();
    const auto fontHeight = labelFontSize * displayFontHeightFactor * scale;
    g.setFont (typeface != nullptr ? juce::Font (juce::FontOptions (typeface).withHeight (fontHeight))
                                   : juce::Font (juce::FontOptions (fontHeight)));

    for (const auto& tick : majorTicks)
    {
        const auto degrees = getDegreesForValue (tick.value);
        drawTick (degrees * radiansPerDegree, tickRadius - 44.0f, 7.0f);

        // A tick with no text keeps the long stroke drawn above; only its numeral is skipped.
        if (tick.label == nullptr || *tick.label == 0)
            continue;

        // The angle offset moves only the numeral, never its tick.
        const auto labelAngle = (degrees + tick.labelAngleOffset) * radiansPerDegree;
        const auto labelDistance = (labelRadius + tick.labelRadiusOffset) * scale;
        // The label box is four font sizes wide and one and a half high, centred on the label
        // point. Text that is too long is not shortened with ellipses.
        const auto boxWidth = labelFontSize * 4.0f * scale;
        const auto boxHeight = labelFontSize * 1.5f * scale;
        const auto boxLeft = centreX + std::sin (labelAngle) * labelDistance - boxWidth * 0.5f;
        const auto boxTop = centreY - std::cos (labelAngle) * labelDistance - boxHeight * 0.5f;

        g.drawText (juce::String::fromUTF8 (tick.label),
                    juce::Rectangle<float> (boxLeft, boxTop, boxWidth, boxHeight),
                    juce::Justification::centred, false);
    }
}
