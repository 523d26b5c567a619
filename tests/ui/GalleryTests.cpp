/*
 * Draws each kind of panel widget in its typical states and collects the pictures into one PNG
 * contact sheet for people to look over. WidgetGallery owns a test processor, a knob
 * look-and-feel, the panel picture and a GalleryBuilder. Each add method appends one or more rows:
 * it builds widgets on the stack, puts them into a state and paints them over the part of the
 * panel picture behind them. Rows appear in the order the methods are called. The test then writes
 * the sheet and checks that the file loads back larger than the panel row's picture.
 */
#include <JuceHeader.h>

#include <gtest/gtest.h>

#include <BinaryData.h>

#include "DialScale.h"
#include "Gallery.h"
#include "KnobLookAndFeel.h"
#include "KnobSlider.h"
#include "PanelButton.h"
#include "PanelIndicators.h"
#include "SwitchSlider.h"
#include "WidgetTestSupport.h"

namespace
{
    // Pixels per design unit: the editor at 1651 x 922; the dial scales are shown
    // at the largest editor size, where their print is easiest to judge.
    constexpr float galleryScale = 0.3f;
    // Used only by addDial, so each knob under a scale is drawn at this larger size too.
    constexpr float dialScale = 0.5f;

    // The last two values are the rotary limits in degrees, the same ranges named in the knob row
    // heading.
    const KnobGeometry decayGeometry    { 3504.0f, 696.0f,  460.0f, -150.0f, 158.0f };
    const KnobGeometry predelayGeometry { 3551.0f, 2123.0f, 400.0f, -170.0f, 170.0f };
    const KnobGeometry sizeGeometry     { 4602.0f, 2122.0f, 400.0f, -170.0f, 170.0f };
    const KnobGeometry wetGeometry      { 2897.0f, 595.0f,  280.0f, -150.0f, 150.0f };

    juce::Rectangle<float> centredDesignSquare (float centreX, float centreY, float side)
    {
        // For example, a centre of (3504, 696) with side 552 gives a square from (3228, 420).
        return { centreX - side * 0.5f, centreY - side * 0.5f, side, side };
    }

    juce::Rectangle<float> knobDesignBounds (const KnobGeometry& geometry)
    {
        // The square is 1.2 times the knob's diameter. For decay, 460 becomes 552 design units, or
        // 165.6 pixels at 0.3.
        return centredDesignSquare (geometry.centreX, geometry.centreY, geometry.diameter * 1.2f);
    }

    juce::Rectangle<int> toPixels (juce::Rectangle<float> design, float scale = galleryScale)
    {
        // Rounds outward to whole pixels, so a 165.6-pixel side becomes at least 166 and never
        // clips the fractional edge.
        return (design * scale).getSmallestIntegerContainer();
    }

    /** A knob bound to nothing, turned to a proportion of its range as the editor sets it up. */
    void setUpKnob (KnobSlider& knob, KnobLookAndFeel& lookAndFeel, const KnobGeometry& geometry, double proportion,
                    float scale = galleryScale)
    {
        const auto twoPi = juce::MathConstants<float>::twoPi;
        knob.setLookAndFeel (&lookAndFeel);
        // Adding a full turn keeps negative limits non-negative: -150 degrees becomes 210 degrees,
        // which points the same way. The final true makes the knob stop at its ends.
        knob.setRotaryParameters (geometry.startDegrees * juce::MathConstants<float>::pi / 180.0f + twoPi,
                                  geometry.endDegrees * juce::MathConstants<float>::pi / 180.0f + twoPi, true);
        // With a 0 to 1 range the proportion can be used directly as the value. No notification is
        // sent because nothing listens.
        knob.setRange (0.0, 1.0);
        knob.setValue (proportion, juce::dontSendNotification);
        // Only the size is set. addComponent paints at the component's current size, so the
        // position does not matter.
        const auto bounds = toPixels (knobDesignBounds (geometry), scale);
        knob.setSize (bounds.getWidth(), bounds.getHeight());
    }

    void settle (SwitchSlider& slider)
    {
        // Drives the glide by hand instead of waiting for the timer. The 100-tick cap keeps a
        // lever that never stops gliding from hanging the test.
        for (int tick = 0; tick < 100 && slider.isGliding(); ++tick)
            slider.timerCallback();
    }

    // Everything one lever switch needs: capX, rows and bounds are in design units, and rowNames
    // gives one caption per entry of rows.
    struct SwitchLayout
    {
        const char* parameterId;
        float capX;
        juce::Array<float> rows;
        juce::Rectangle<float> bounds;
        SwitchSlider::Highlight highlight;
        juce::StringArray rowNames;
    };

    class WidgetGallery
    {
    public:
        WidgetGallery()
            : panel (juce::ImageCache::getFromMemory (BinaryData::background_jpg, BinaryData::background_jpgSize))
        {
        }

        void addPanel()
        {
            gallery.addRow ("Panel picture (688 x 384)");
            // Rescaled to a fixed size so the first row stays small. The final size check in the
            // test compares against these numbers.
            gallery.addImage ("background", panel.rescaled (688, 384, juce::Graphics::highResamplingQuality));
        }

        void addKnobs()
        {
            const double positions[] = { 0.0, 0.25, 0.5, 0.75, 1.0 };

            gallery.addRow ("Big knob (decay range -150 to 158 degrees) and small knob (wet, -150 to 150)");

            for (const auto* geometry : { &decayGeometry, &wetGeometry })
            {
                for (const auto position : positions)
                {
                    // A fresh knob for each position. The decay geometry gets the big picture and
                    // the wet geometry gets the small one.
                    KnobSlider knob (geometry == &decayGeometry ? KnobSlider::bigPicture : KnobSlider::smallPicture);
                    setUpKnob (knob, lookAndFeel, *geometry, position);
                    // The crop uses the same design square that sized the knob, so the underlay
                    // lines up with the knob's face. Captions read like "at 0.25".
                    gallery.addComponent ("at " + juce::String (position), knob,
                                          cropPanel (panel, knobDesignBounds (*geometry), galleryScale));
                    // Clears the knob's pointer to the shared look-and-feel before the knob goes
                    // out of scope.
                    knob.setLookAndFeel (nullptr);
                }
            }
        }

        void addDialScales()
        {
            gallery.addRow ("Dial scales over their knobs (knobs at their defaults), largest editor size");

            const auto decayTicks = juce::Array<DialScale::Tick> (std::initializer_list<DialScale::Tick> { { 0.1f, "0.1" }, { 0.5f, "0.5" }, { 1.0f, "1" }, { 2.0f, "2" },
                                                                    { 5.0f, "5" }, { 10.0f, "10" }, { 20.0f, "20" },
                                                                    { 30.0f, "30", -3.0f, -24.0f } });
            const auto predelayTicks = juce::Array<DialScale::Tick> (std::initializer_list<DialScale::Tick> { { 0.0f, "0", 13.0f }, { 1.0f, "1" }, { 2.0f, "2" },
                                                                       { 5.0f, "5" }, { 10.0f, "10" }, { 50.0f, "50" },
                                                                       { 100.0f, "100" }, { 200.0f, "200", -13.0f } });
            const auto sizeTicks = juce::Array<DialScale::Tick> (std::initializer_list<DialScale::Tick> { { 0.25f, "25", 13.0f }, { 0.5f, "50" }, { 0.75f, "75" },
                                                                   { 1.5f, "150" }, { 2.0f, "200", -13.0f } });

            // Tick radius, label radius and label font size go straight to DialScale. The final
            // list holds unlabelled minor ticks.
            addDial ("decay", decayGeometry, 367.0f, 285.0f, 66.0f, decayTicks,
                     { 0.2f, 0.3f, 0.4f, 0.7f, 1.5f, 3.0f, 4.0f, 7.0f, 15.0f, 25.0f });
            addDial ("predelay", predelayGeometry, 303.0f, 232.0f, 56.0f, predelayTicks,
                     { 0.5f, 3.0f, 7.0f, 15.0f, 30.0f, 70.0f, 150.0f });
            addDial ("size", sizeGeometry, 302.0f, 232.0f, 56.0f, sizeTicks,
                     { 0.4f, 0.6f, 0.9f, 1.25f, 1.75f });
        }

        void addSwitches()
        {
            // Only "mode" carries a non-zero highlight. The other three pass all zeros.
            const SwitchLayout layouts[] = {
                { "mode",     4070.0f, { 2067.0f, 2172.0f, 2290.0f, 2397.0f }, { 3990.0f, 1960.0f, 310.0f, 510.0f },
                  { 4097.0f, 4282.0f, 76.0f }, { "ROOM", "HALL", "PLATE", "SPRING" } },
                { "scale",    4510.0f, { 476.0f, 650.0f },                     { 4450.0f, 406.0f, 240.0f, 314.0f },
                  { 0.0f, 0.0f, 0.0f }, { "LIN", "dB" } },
                { "view",     4789.0f, { 477.0f, 611.0f, 737.0f },             { 4729.0f, 407.0f, 270.0f, 400.0f },
                  { 0.0f, 0.0f, 0.0f }, { "DECAY", "WAVE", "X-Y" } },
                { "settings", 5069.0f, { 474.0f, 613.0f, 774.0f },             { 5009.0f, 404.0f, 321.0f, 440.0f },
                  { 0.0f, 0.0f, 0.0f }, { "UP", "DOWN", "ABOUT" } },
            };

            for (const auto& layout : layouts)
            {
                gallery.addRow (juce::String ("Lever switch \"") + layout.parameterId + "\" on each row");
                // The slider follows this processor parameter. Changing the parameter below is
                // what moves the lever.
                auto& parameter = processor->getParameterById (layout.parameterId);
                SwitchSlider slider (parameter, layout.capX, layout.rows, layout.bounds, layout.highlight);
                // Sized from the design bounds at the gallery scale, matching the crop passed as
                // the underlay.
                slider.setSize (juce::roundToInt (layout.bounds.getWidth() * galleryScale),
                                juce::roundToInt (layout.bounds.getHeight() * galleryScale));

                for (int row = 0; row < layout.rows.size(); ++row)
                {
                    // Turns the row index into the parameter's normalised value. For "mode", row 2
                    // is the third of four choices. The slider then glides there, and settle
                    // finishes the glide before the picture is taken.
                    parameter.setValueNotifyingHost (parameter.convertTo0to1 ((float) row));
                    settle (slider);
                    gallery.addComponent (layout.rowNames[row], slider, cropPanel (panel, layout.bounds, galleryScale));
                }

                // Half-way through a glide from the first row to the last.
                parameter.setValueNotifyingHost (parameter.convertTo0to1 (0.0f));
                settle (slider);
                // Only two timer ticks follow the jump to the last row, so the picture catches the
                // lever while it is moving.
                parameter.setValueNotifyingHost (parameter.convertTo0to1 ((float) (layout.rows.size() - 1)));
                slider.timerCallback();
                slider.timerCallback();
                gallery.addComponent ("gliding down", slider, cropPanel (panel, layout.bounds, galleryScale));
            }
        }

        void addButtons()
        {
            gallery.addRow ("Buttons (twice the gallery size): power and reset unlit and lit, at rest and pressed; A/B hot spot");

            // Design-unit rectangles of the given size centred on each button's spot. They are
            // used both to size the button and to crop its underlay.
            const auto powerArea = juce::Rectangle<float> (150.0f, 130.0f).withCentre ({ 2897.0f, 1690.0f });
            const auto resetArea = juce::Rectangle<float> (150.0f, 130.0f).withCentre ({ 2897.0f, 2290.0f });
            const auto abArea = juce::Rectangle<float> (139.0f, 130.0f).withCentre ({ 4073.0f, 2718.0f });

            // style and icon take the PanelButton constants used in the table below.
            struct Case { const char* caption; int style, icon; bool lit, pressed; juce::Rectangle<float> area; };
            const Case cases[] = {
                { "power",        PanelButton::bevelled, PanelButton::powerIcon, false, false, powerArea },
                { "pressed",      PanelButton::bevelled, PanelButton::powerIcon, false, true,  powerArea },
                { "lit",          PanelButton::bevelled, PanelButton::powerIcon, true,  false, powerArea },
                { "lit, pressed", PanelButton::bevelled, PanelButton::powerIcon, true,  true,  powerArea },
                { "reset",        PanelButton::bevelled, PanelButton::resetIcon, false, false, resetArea },
                { "pressed",      PanelButton::bevelled, PanelButton::resetIcon, false, true,  resetArea },
                { "lit",          PanelButton::bevelled, PanelButton::resetIcon, true,  false, resetArea },
                { "A/B hot spot", PanelButton::hotSpot,  PanelButton::noIcon,    false, false, abArea },
                { "pressed",      PanelButton::hotSpot,  PanelButton::noIcon,    false, true,  abArea },
            };

            for (const auto& c : cases)
            {
                PanelButton button (c.style, c.icon);
                button.lit = c.lit;
                // Double the gallery scale: 150 by 130 units becomes 90 by 78 pixels.
                button.setSize (juce::roundToInt (c.area.getWidth() * galleryScale * 2.0f),
                                juce::roundToInt (c.area.getHeight() * galleryScale * 2.0f));

                // A left-button press at the centre with no release leaves the button drawn in its
                // pressed state. The button is destroyed after painting.
                if (c.pressed)
                    button.mouseDown (makeMouseEvent (button, button.getLocalBounds().getCentre().toFloat(), leftButton));

                // The crop uses the same doubled scale so the underlay matches the button's size.
                gallery.addComponent (c.caption, button,
                                      cropPanel (panel, c.area, galleryScale * 2.0f));
            }
        }

        void addIndicators()
        {
            gallery.addRow ("Power lamp off and on, A/B marker on A and B, screen tint at 0, 0.5 and 1");

            // The lamp and its crop share this 387.2-unit square, which is about 116 pixels at
            // 0.3.
            const auto lampArea = centredDesignSquare (2894.0f, 1368.0f, 387.2f);

            for (const auto on : { false, true })
            {
                LedGlow lamp;
                lamp.on = on;
                lamp.setSize (juce::roundToInt (387.2f * galleryScale), juce::roundToInt (387.2f * galleryScale));
                gallery.addComponent (on ? "lamp on" : "lamp off", lamp, cropPanel (panel, lampArea, galleryScale));
            }

            const auto markerArea = juce::Rectangle<float> (4150.0f, 2650.0f, 190.0f, 136.0f);

            for (const auto slot : { 0, 1 })
            {
                AbIndicator marker;
                marker.slot = slot;
                // Doubled like the buttons: 190 by 136 units becomes 114 by about 82 pixels.
                marker.setSize (juce::roundToInt (190.0f * galleryScale * 2.0f), juce::roundToInt (136.0f * galleryScale * 2.0f));
                gallery.addComponent (slot == 0 ? "marker A (x2)" : "marker B (x2)", marker,
                                      cropPanel (panel, markerArea, galleryScale * 2.0f));
            }

            const auto tintArea = juce::Rectangle<float> (462.0f, 712.0f, 1910.0f, 1524.0f);
            // Half the gallery scale keeps the large screen area manageable: 1910 by 1524 units
            // becomes about 286 by 229 pixels.
            const auto tintScale = galleryScale * 0.5f;

            for (const auto intensity : { 0.0f, 0.5f, 1.0f })
            {
                ScreenTint tint;
                tint.intensity = intensity;
                tint.setSize (juce::roundToInt (1910.0f * tintScale), juce::roundToInt (1524.0f * tintScale));
                gallery.addComponent ("tint " + juce::String (intensity), tint, cropPanel (panel, tintArea, tintScale));
            }
        }

        // Lets the test write the sheet after all rows are added.
        GalleryBuilder& getBuilder()        { return gallery; }

    private:
        void addDial (const char* parameterId, const KnobGeometry& geometry, float tickRadius, float labelRadius,
                      float labelFontSize, const juce::Array<DialScale::Tick>& majorTicks, juce::Array<float> minorTicks)
        {
            auto& parameter = processor->getParameterById (parameterId);
            // Built from the parameter, the knob geometry and the tick lists. The minor ticks are
            // moved in.
            DialScale dial (parameter, geometry, tickRadius, labelRadius, labelFontSize, majorTicks, std::move (minorTicks));
            // The area comes from the scale's own side length, so the crop covers the whole scale
            // and not just the knob.
            const auto dialArea = centredDesignSquare (geometry.centreX, geometry.centreY, dial.getDesignSide());

            KnobSlider knob (KnobSlider::bigPicture);
            // getDefaultValue is a normalised 0 to 1 value, which fits the knob's 0 to 1 range.
            setUpKnob (knob, lookAndFeel, geometry, parameter.getDefaultValue(), dialScale);

            juce::Component holder;
            // The holder is a plain component that stacks the scale and the knob. Painting it with
            // addComponent draws both children over one underlay.
            holder.setSize (toPixels (dialArea, dialScale).getWidth(), toPixels (dialArea, dialScale).getHeight());
            holder.addAndMakeVisible (dial);
            holder.addAndMakeVisible (knob);
            // The scale fills the holder and the knob is centred in it, so the knob sits at the
            // centre of the scale.
            dial.setBounds (holder.getLocalBounds());
            knob.setCentrePosition (holder.getLocalBounds().getCentre());

            gallery.addComponent (parameterId, holder, cropPanel (panel, dialArea, dialScale));
            knob.setLookAndFeel (nullptr);
        }

        // Supplies the parameters that the lever switches and dial scales look up by id.
        std::unique_ptr<WidgetTestProcessor> processor = std::make_unique<WidgetTestProcessor>();
        KnobLookAndFeel lookAndFeel;
        juce::Image panel;
        GalleryBuilder gallery;
    };
}

//==============================================================================
TEST (Gallery, WritesTheWidgetSheet)
{
    // Skipped, not failed, when painting cannot run.
    if (! hasDisplay())
        GTEST_SKIP() << "the gallery is drawn where an X display is available (CI runs under xvfb)";

    WidgetGallery widgets;
    widgets.addPanel();
    widgets.addKnobs();
    widgets.addDialScales();
    widgets.addSwitches();
    widgets.addButtons();
    widgets.addIndicators();

    // The output folder comes from a build-time definition. writePng creates the folder if it is
    // missing.
    const auto file = juce::File (CORVANE_TEST_OUTPUT_DIR).getChildFile ("gallery.png");
    ASSERT_TRUE (widgets.getBuilder().writePng (file)) << file.getFullPathName();

    // Reloading the file confirms it is a readable PNG. It must exceed the 688 by 384 panel row,
    // which margins and the other rows guarantee.
    const auto written = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (written.isValid());
    EXPECT_GT (written.getWidth(), 688);
    EXPECT_GT (written.getHeight(), 384);
}
