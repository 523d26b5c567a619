#pragma once

#include <JuceHeader.h>

/** The panel-art generator: the front panel and the two knob pictures the
    plug-in embeds, drawn procedurally so the build owns every pixel.

    The panel is laid out in the editor's design units (5504 x 3072); the
    picture is half that size, so every position is halved on the way in.
*/
namespace art
{
    constexpr int panelWidth  = 2752;
    constexpr int panelHeight = 1536;
    constexpr int knobSize    = 512;

    /** Picture pixels per design unit. */
    constexpr float pixelsPerUnit = 0.5f;

    constexpr float px (float designUnits) noexcept    { return designUnits * pixelsPerUnit; }

    inline juce::Point<float> px (float x, float y)                            { return { px (x), px (y) }; }
    inline juce::Rectangle<float> px (float x, float y, float w, float h)      { return { px (x), px (y), px (w), px (h) }; }
    inline juce::AffineTransform designToPicture()                             { return juce::AffineTransform::scale (pixelsPerUnit); }

    /** A point at an angle clockwise from straight up, the knobs' convention. */
    inline juce::Point<float> pointOnCircle (juce::Point<float> centre, float radius, float degrees)
    {
        const auto a = juce::degreesToRadians (degrees);
        return { centre.x + radius * std::sin (a), centre.y - radius * std::cos (a) };
    }

    //==============================================================================
    /** The editor's geometry, in design units: the picture must fit around it. */
    struct KnobPlace
    {
        float centreX, centreY, diameter, startDegrees, endDegrees;
    };

    struct SwitchPlace
    {
        float capX;
        std::vector<float> rowsY;
        std::vector<juce::String> labels;
        juce::Rectangle<float> bounds;
    };

    namespace layout
    {
        inline const KnobPlace decay     { 3504.0f,  696.0f, 460.0f, -150.0f, 158.0f };
        inline const KnobPlace predelay  { 3551.0f, 2123.0f, 400.0f, -170.0f, 170.0f };
        inline const KnobPlace size      { 4602.0f, 2122.0f, 400.0f, -170.0f, 170.0f };
        inline const KnobPlace wet       { 2897.0f,  595.0f, 280.0f, -150.0f, 150.0f };
        inline const KnobPlace highcut   { 2897.0f, 1012.0f, 280.0f, -150.0f, 150.0f };
        inline const KnobPlace width     { 4208.0f, 1072.0f, 210.0f, -150.0f, 150.0f };
        inline const KnobPlace zoom      { 4176.0f,  625.0f, 220.0f, -150.0f, 150.0f };

        /** Outer end of the dial scales' ticks. */
        constexpr float decayTickRadius    = 353.0f;
        constexpr float predelayTickRadius = 289.0f;
        constexpr float sizeTickRadius     = 288.0f;

        inline const SwitchPlace modeSwitch      { 4070.0f, { 2067.0f, 2172.0f, 2290.0f, 2397.0f }, { "ROOM", "HALL", "PLATE", "SPRING" }, { 3990.0f, 1960.0f, 310.0f, 510.0f } };
        inline const SwitchPlace scaleSwitch     { 4510.0f, { 476.0f, 650.0f },                     { "LIN", "dB" },                      { 4450.0f,  406.0f, 240.0f, 314.0f } };
        inline const SwitchPlace viewSwitch      { 4789.0f, { 477.0f, 611.0f, 737.0f },             { "DECAY", "WAVE", "X-Y" },           { 4729.0f,  407.0f, 270.0f, 400.0f } };
        inline const SwitchPlace settingsSwitch  { 5069.0f, { 474.0f, 613.0f, 774.0f },             { "UP", "DOWN", "ABOUT" },            { 5009.0f,  404.0f, 321.0f, 440.0f } };

        constexpr float capWidth  = 62.0f;
        constexpr float capHeight = 66.0f;

        /** The mode switch's lit slot behind the selected row. */
        constexpr float modeLitLeft = 4097.0f, modeLitRight = 4282.0f, modeLitHeight = 76.0f;

        inline const juce::Rectangle<float> screen      { 504.0f, 730.0f, 1832.0f, 1480.0f };
        inline const juce::Rectangle<float> screenGlass { 462.0f, 712.0f, 1910.0f, 1524.0f };
        constexpr float screenGlassCorner = 60.0f;
        constexpr int screenDivisionsAcross = 10, screenDivisionsDown = 8;

        inline const juce::Rectangle<float> powerButton { 2822.0f, 1625.0f, 150.0f, 130.0f };
        inline const juce::Rectangle<float> resetButton { 2822.0f, 2225.0f, 150.0f, 130.0f };
        inline const juce::Rectangle<float> abButton    { 4003.5f, 2653.0f, 139.0f, 130.0f };
        inline const juce::Point<float>     powerLamp   { 2894.0f, 1368.0f };
        constexpr float powerLampGlowSize = 387.2f;

        inline const juce::Rectangle<float> abMarkerRowA { 4223.0f, 2663.0f, 88.0f, 50.0f };
        inline const juce::Rectangle<float> abMarkerRowB { 4223.0f, 2717.0f, 88.0f, 50.0f };
    }

    //==============================================================================
    juce::Image drawFrontPanel (juce::Typeface::Ptr captionFace);
    juce::Image drawBigKnob();
    juce::Image drawSmallKnob();

    /** Development aid, never shipped: the panel with the controls the editor
        draws over it, and the keep-clear areas outlined.
    */
    juce::Image drawPanelPreview (const juce::Image& panel, const juce::Image& bigKnob,
                                  const juce::Image& smallKnob, juce::Typeface::Ptr face, bool outlineKeepClearAreas);

    //==============================================================================
    /** Three box passes over a single-channel image, close to a Gaussian blur. */
    void blurMask (juce::Image& mask, int radius);

    /** Soft shadow of a shape (in picture pixels) cast onto what lies below it. */
    void drawDropShadow (juce::Graphics& g, const juce::Path& shape, float blurRadius,
                         juce::Point<float> offset, juce::Colour colour);

    /** Shadow that the rim of a recess throws into it: falls inside the shape. */
    void drawInnerShadow (juce::Graphics& g, const juce::Path& shape, float blurRadius,
                          juce::Point<float> offset, juce::Colour colour);

    /** Silkscreen font: the display face when it could be loaded, with a little tracking. */
    juce::Font makeCaptionFont (juce::Typeface::Ptr face, float heightInPixels, float tracking);
}
