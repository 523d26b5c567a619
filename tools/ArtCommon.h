#pragma once

#include <JuceHeader.h>

#include <PanelLayout.h>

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
    using KnobPlace = KnobGeometry;

    struct SwitchPlace
    {
        float capX;
        std::vector<float> rowsY;
        std::vector<juce::String> labels;
        juce::Rectangle<float> bounds;
    };

    namespace layout
    {
        inline constexpr const KnobPlace& decay    = PanelLayout::decayKnob;
        inline constexpr const KnobPlace& predelay = PanelLayout::predelayKnob;
        inline constexpr const KnobPlace& size     = PanelLayout::sizeKnob;
        inline constexpr const KnobPlace& wet      = PanelLayout::wetKnob;
        inline constexpr const KnobPlace& highcut  = PanelLayout::highcutKnob;
        inline constexpr const KnobPlace& width    = PanelLayout::widthKnob;
        inline constexpr const KnobPlace& zoom     = PanelLayout::zoomKnob;

        /** Outer end of the dial scales' ticks. */
        constexpr float decayTickRadius    = 353.0f;
        constexpr float predelayTickRadius = 289.0f;
        constexpr float sizeTickRadius     = 288.0f;

        inline SwitchPlace makeSwitchPlace (const PanelLayout::SwitchLayout& lever, std::vector<juce::String> labels)
        {
            return { lever.capX, { lever.rowsY, lever.rowsY + lever.numRows }, std::move (labels),
                     { lever.x, lever.y, lever.width, lever.height } };
        }

        inline const SwitchPlace modeSwitch      = makeSwitchPlace (PanelLayout::modeSwitch,     { "ROOM", "HALL", "PLATE", "SPRING" });
        inline const SwitchPlace scaleSwitch     = makeSwitchPlace (PanelLayout::scaleSwitch,    { "LIN", "dB" });
        inline const SwitchPlace viewSwitch      = makeSwitchPlace (PanelLayout::viewSwitch,     { "DECAY", "WAVE", "X-Y" });
        inline const SwitchPlace settingsSwitch  = makeSwitchPlace (PanelLayout::settingsSwitch, { "UP", "DOWN", "ABOUT" });

        constexpr float capWidth  = 62.0f;
        constexpr float capHeight = 66.0f;

        /** The mode switch's lit slot behind the selected row. */
        constexpr float modeLitLeft   = PanelLayout::modeSwitch.highlightX1;
        constexpr float modeLitRight  = PanelLayout::modeSwitch.highlightX2;
        constexpr float modeLitHeight = PanelLayout::modeSwitch.highlightHeight;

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
