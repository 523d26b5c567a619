/*
 * Renders a preview of the plug-in panel by painting dial scales, knob images, switch caps,
 * buttons, the screen tint, the power lamp glow and the A marker onto the panel picture.
 * Design-unit positions come from the layout namespace and are turned into pixels with px and
 * pixelsPerUnit. drawPanelPreview drives everything in a fixed order: dial ticks first, so knob
 * shadows and bodies cover their inner ends, then the overlays. The optional keep-clear outlines
 * come last so they sit above every painted element.
 */
#include "ArtCommon.h"

namespace art
{
    namespace
    {
        /** Normalised knob positions of the default settings, and the dial values with their mapping. */
        struct DialPreview
        {
            // Points at one of the layout knobs without owning it. Centre, diameter and sweep
            // angles are read from it.
            const KnobPlace* knob;
            // All three are in design units and go through px when drawn. Ticks hang inward from
            // tickRadius, and labels are centred on a circle of labelRadius.
            float tickRadius, labelRadius, labelSize;
            // Maps a dial value in its own units to the 0..1 knob travel that knobDegrees expects,
            // so ticks line up with where the knob points for that value.
            std::function<float (float)> toNormalised;
            // The offsets shift a single label in degrees and design units without moving its
            // tick. The sweep-end labels use them.
            struct Label { float value; juce::String text; float angleOffset = 0.0f, radiusOffset = 0.0f; };
            std::vector<Label> labelled;
            // Values that get a short, thin tick and no text.
            std::vector<float> plain;
        };

        // A logarithmic map from 0.1 s (0) to 30 s (1): 2.7 gives ln 27 / ln 300 ≈ 0.5778, the
        // decay knob position used below. Inputs outside the range are clamped first, so the
        // result stays in 0..1.
        float decayToNormalised (float v)       { return std::log (juce::jlimit (0.1f, 30.0f, v) / 0.1f) / std::log (300.0f); }
        // Exponential warp of 0..200 ms onto 0..1 that spreads out small delays. At 200 the
        // argument is exp(7.05), giving 1. At 20 it is ln(1 + (e^7.05 − 1)·0.1)/7.05 ≈ 0.6745, the
        // predelay knob position below.
        float predelayToNormalised (float v)    { return std::log (1.0f + (std::exp (7.05f) - 1.0f) * juce::jlimit (0.0f, 200.0f, v) / 200.0f) / 7.05f; }
        // A power curve over the clamped range 0.25..2. At 1.0 it gives (0.75/1.75)^0.4613 ≈
        // 0.6765, the size knob position below.
        float sizeToNormalised (float v)        { return std::pow ((juce::jlimit (0.25f, 2.0f, v) - 0.25f) / 1.75f, 0.4613f); }

        // Linear between the knob's start and end angles, so 0 gives startDegrees and 0.5 gives
        // the midpoint. Values outside 0..1 are not clamped here.
        float knobDegrees (const KnobPlace& k, float normalised)
        {
            return k.startDegrees + (k.endDegrees - k.startDegrees) * normalised;
        }

        void drawKnob (juce::Graphics& g, const KnobPlace& k, const juce::Image& picture, float normalised)
        {
            // d is the knob diameter in pixels and r its radius. The shadow centre s is pushed
            // right by 1.5 % and down by 4.5 % of d.
            const auto d = px (k.diameter), r = d * 0.5f;
            const auto c = px (k.centreX, k.centreY);
            const auto s = c + juce::Point<float> (0.015f * d, 0.045f * d);

            // A radial fade of radius 1.12r. The ellipse below has diameter 2.24r, so the fade
            // reaches full transparency exactly at its rim.
            juce::ColourGradient shadow (juce::Colour (0x8c000000), s, juce::Colour (0x00000000), s + juce::Point<float> (1.12f * r, 0.0f), true);
            shadow.addColour (0.866, juce::Colour (0x80000000));
            g.setGradientFill (shadow);
            g.fillEllipse (juce::Rectangle<float> (2.24f * r, 2.24f * r).withCentre (s));

            // The picture is scaled so its width equals the knob diameter. It is first moved so
            // its centre is at the origin, which makes the rotation turn it about its own middle
            // before it is placed at c.
            const auto k2 = d / (float) picture.getWidth();
            g.drawImageTransformed (picture, juce::AffineTransform::translation (-(float) picture.getWidth() * 0.5f, -(float) picture.getHeight() * 0.5f)
                                                .scaled (k2).rotated (juce::degreesToRadians (knobDegrees (k, normalised))).translated (c));
        }

        void drawDial (juce::Graphics& g, const DialPreview& dial, juce::Typeface::Ptr face)
        {
            // at gives the pixel point for a dial value at a design radius, along the same angle
            // the knob would point for that value.
            const auto c = px (dial.knob->centreX, dial.knob->centreY);
            const auto at = [&] (float value, float radius) { return pointOnCircle (c, px (radius), knobDegrees (*dial.knob, dial.toNormalised (value))); };

            g.setColour (juce::Colour (0xff18181a));

            // Plain ticks run from 14 to 30 units inside tickRadius. Labelled ticks below reach 44
            // units in and use a thicker line.
            for (auto v : dial.plain)
                g.drawLine ({ at (v, dial.tickRadius - 14.0f), at (v, dial.tickRadius - 30.0f) }, px (5.0f));

            g.setFont (makeCaptionFont (face, px (dial.labelSize * 1.18f), 0.0f));

            for (auto& label : dial.labelled)
            {
                g.drawLine ({ at (label.value, dial.tickRadius - 14.0f), at (label.value, dial.tickRadius - 44.0f) }, px (7.0f));
                // The label angle adds angleOffset on top of the value's angle, so the tick stays
                // put while the text is nudged clear.
                const auto p = pointOnCircle (c, px (dial.labelRadius + label.radiusOffset),
                                              knobDegrees (*dial.knob, dial.toNormalised (label.value)) + label.angleOffset);
                // The text box is 4 × labelSize wide and 1.5 × labelSize high, centred on the
                // label point. Ellipsis is off, so text that is too long is not shortened with
                // dots.
                g.drawText (label.text, juce::Rectangle<float> (px (dial.labelSize * 4.0f), px (dial.labelSize * 1.5f)).withCentre (p), juce::Justification::centred, false);
            }
        }

        void drawCap (juce::Graphics& g, const SwitchPlace& lever, size_t row, bool lit)
        {
            // Scale factor for sizes given in design units that are not passed through px.
            const auto s = pixelsPerUnit;

            // A lit row gets a translucent band across the full mode column, drawn before the cap
            // so the cap sits on it.
            if (lit)
            {
                g.setColour (juce::Colour (0x42ffefc0));
                g.fillRoundedRectangle (px (layout::modeLitLeft, lever.rowsY[row] - layout::modeLitHeight * 0.5f,
                                            layout::modeLitRight - layout::modeLitLeft, layout::modeLitHeight), 10.0f * s);
            }

            const auto cw = layout::capWidth * s, ch = layout::capHeight * s, cr = 8.0f * s;
            const auto cap = juce::Rectangle<float> (cw, ch).withCentre (px (lever.capX, lever.rowsY[row]));

            g.setColour (juce::Colour (0x59000000));
            // Offset drop shadow, then the gradient body, grip lines, the light indicator bar and
            // finally the outline, each painted over the last.
            g.fillRoundedRectangle (cap.translated (2.0f * s, 7.0f * s), cr);
            g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff6e6e70), cap.getY(), juce::Colour (0xff2b2b2d), cap.getBottom()));
            g.fillRoundedRectangle (cap, cr);

            // Five grip lines centred on the cap, spaced 13 % of the cap height apart. jmax keeps
            // them at least one pixel wide at small scales.
            for (int k = -2; k <= 2; ++k)
            {
                const auto y = cap.getCentreY() + (float) k * ch * 0.13f;
                g.setColour (juce::Colour (0x73000000));
                g.drawLine (cap.getX() + 0.12f * cw, y, cap.getRight() - 0.12f * cw, y, juce::jmax (2.0f * s, 1.0f));
            }

            g.setColour (juce::Colour (0xbfffffff));
            // The bright bar covers 74 % to 94 % of the cap width and is centred vertically.
            g.fillRect (cap.getX() + cw - 0.26f * cw, cap.getCentreY() - 2.0f * s, 0.2f * cw, 4.0f * s);
            g.setColour (juce::Colour (0xd9000000));
            g.drawRoundedRectangle (cap, cr, juce::jmax (2.5f * s, 1.0f));
        }

        void drawButton (juce::Graphics& g, juce::Rectangle<float> designBounds, bool lit)
        {
            const auto area = px (designBounds.getX(), designBounds.getY(), designBounds.getWidth(), designBounds.getHeight());
            // The body is inset by 7 % of the area width on every side, and c is both its corner
            // radius and the inset of the inner face.
            const auto i = 0.07f * area.getWidth();
            const auto body = area.reduced (i);
            const auto c = 0.12f * body.getWidth();
            // A lit button reads as pressed: the body drops by 3 % of its height and its shadow
            // offset shrinks from 7 % to 2.5 %.
            const auto p = lit ? 0.03f * body.getHeight() : 0.0f;

            g.setColour (juce::Colour (0x52000000));
            g.fillRoundedRectangle (body.translated (0.0f, body.getHeight() * (lit ? 0.025f : 0.07f)), c);
            g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff6c6c6e), body.getY(), juce::Colour (0xff262628), body.getBottom()));
            g.fillRoundedRectangle (body.translated (0.0f, p), c);
            const auto face = body.translated (0.0f, p).reduced (c);
            g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (lit ? 0xff39393b : 0xff59595c), face.getY(),
                                                               juce::Colour (lit ? 0xff4a4a4d : 0xff2e2e31), face.getBottom()));
            g.fillRoundedRectangle (face, c * 0.7f);
            g.setColour (juce::Colour (0xd9000000));
            g.drawRoundedRectangle (body.translated (0.0f, p), c, juce::jmax (0.018f * body.getWidth(), 1.0f));

            juce::Path icon;
            const auto R = 0.26f * face.getHeight();
            // An open arc around the face centre. The final true starts it as a new sub-path, so
            // no line joins it to anything earlier.
            icon.addCentredArc (face.getCentreX(), face.getCentreY(), R, R, 0.0f, 0.6981317f, 5.5850534f, true);
            g.setColour (juce::Colour (lit ? 0xd9ff7f6f : 0xd9d8d8d8));
            g.strokePath (icon, juce::PathStrokeType (juce::jmax (0.075f * face.getHeight(), 1.5f), juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }

        void outlineKeepClear (juce::Graphics& g)
        {
            g.setColour (juce::Colours::magenta.withAlpha (0.8f));

            // Draws a one-pixel circle whose centre and radius are given in design units.
            const auto ring = [&] (juce::Point<float> c, float r)
            {
                g.drawEllipse (juce::Rectangle<float> (px (r * 2.0f), px (r * 2.0f)).withCentre (px (c.x, c.y)), 1.0f);
            };

            for (const auto* k : { &layout::decay, &layout::predelay, &layout::size, &layout::wet, &layout::highcut, &layout::width, &layout::zoom })
            {
                ring ({ k->centreX, k->centreY }, k->diameter * 0.5f);
                // This second ring traces the shadow disc drawn by drawKnob: same offset centre
                // and a radius of 0.56 × diameter, which equals 1.12r.
                ring ({ k->centreX + 0.015f * k->diameter, k->centreY + 0.045f * k->diameter }, k->diameter * 0.56f);
            }

            // Only the three big dials have tick rings. Their radii come from layout and are
            // separate from the tickRadius values given in dials.
            ring ({ layout::decay.centreX, layout::decay.centreY }, layout::decayTickRadius);
            ring ({ layout::predelay.centreX, layout::predelay.centreY }, layout::predelayTickRadius);
            ring ({ layout::size.centreX, layout::size.centreY }, layout::sizeTickRadius);

            g.setColour (juce::Colours::cyan.withAlpha (0.8f));

            for (const auto* lever : { &layout::modeSwitch, &layout::scaleSwitch, &layout::viewSwitch, &layout::settingsSwitch })
            {
                const auto b = lever->bounds;
                g.drawRect (px (b.getX(), b.getY(), b.getWidth(), b.getHeight()), 1.0f);
                // The second rectangle spans from the top of the cap on the first row to the
                // bottom of the cap on the last row, over the whole travel of the lever.
                const auto top = lever->rowsY.front() - layout::capHeight * 0.5f;
                g.drawRect (px (lever->capX - layout::capWidth * 0.5f, top, layout::capWidth, lever->rowsY.back() + layout::capHeight * 0.5f - top), 1.0f);
            }

            for (auto r : { layout::screen, layout::screenGlass, layout::powerButton, layout::resetButton, layout::abButton, layout::abMarkerRowA, layout::abMarkerRowB })
                g.drawRect (px (r.getX(), r.getY(), r.getWidth(), r.getHeight()), 1.0f);

            ring ({ layout::powerLamp.x, layout::powerLamp.y }, 81.0f);
        }
    }

    juce::Image drawPanelPreview (const juce::Image& panel, const juce::Image& bigKnob,
                                  const juce::Image& smallKnob, juce::Typeface::Ptr face, bool outlineKeepClearAreas)
    {
        // ARGB gives an alpha channel for the translucent shadows, tints and glows drawn on top.
        auto preview = panel.convertedToFormat (juce::Image::ARGB);
        juce::Graphics g (preview);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

        // The three big dials in the order decay, pre-delay, size, each with its mapping, major
        // labels and minor ticks in the dial's own units.
        const std::vector<DialPreview> dials {
            { &layout::decay, 367.0f, 285.0f, 66.0f, decayToNormalised,
              { { 0.1f, "0.1" }, { 0.5f, "0.5" }, { 1.0f, "1" }, { 2.0f, "2" }, { 5.0f, "5" }, { 10.0f, "10" }, { 20.0f, "20" }, { 30.0f, "30", -3.0f, -24.0f } },
              { 0.2f, 0.3f, 0.4f, 0.7f, 1.5f, 3.0f, 4.0f, 7.0f, 15.0f, 25.0f } },
            { &layout::predelay, 303.0f, 232.0f, 56.0f, predelayToNormalised,
              { { 0.0f, "0", 13.0f }, { 1.0f, "1" }, { 2.0f, "2" }, { 5.0f, "5" }, { 10.0f, "10" }, { 50.0f, "50" }, { 100.0f, "100" }, { 200.0f, "200", -13.0f } },
              { 0.5f, 3.0f, 7.0f, 15.0f, 30.0f, 70.0f, 150.0f } },
            { &layout::size, 302.0f, 232.0f, 56.0f, sizeToNormalised,
              { { 0.25f, "25", 13.0f }, { 0.5f, "50" }, { 0.75f, "75" }, { 1.5f, "150" }, { 2.0f, "200", -13.0f } },
              { 0.4f, 0.6f, 0.9f, 1.25f, 1.75f } } };

        for (auto& dial : dials)
            drawDial (g, dial, face);

        // The first three positions are the mapping functions applied to 2.7 s, 20 ms and 1.0, so
        // the knobs point at the matching scale marks.
        drawKnob (g, layout::decay, bigKnob, 0.5778f);
        drawKnob (g, layout::predelay, bigKnob, 0.6745f);
        drawKnob (g, layout::size, bigKnob, 0.6765f);
        drawKnob (g, layout::wet, smallKnob, 0.3f);
        drawKnob (g, layout::highcut, smallKnob, 0.784f);
        drawKnob (g, layout::width, smallKnob, 0.5f);
        drawKnob (g, layout::zoom, smallKnob, 0.0f);

        // Screen tint at full power.
        {
            const auto tint = px (layout::screenGlass.getX(), layout::screenGlass.getY(), layout::screenGlass.getWidth(), layout::screenGlass.getHeight());
            // A radial gradient from the glass centre out to 0.62 of its width, growing more
            // opaque toward the edges.
            juce::ColourGradient gradient (juce::Colour (0x330c2923), tint.getCentre(), juce::Colour (0x660c2923),
                                           tint.getCentre() + juce::Point<float> (0.62f * tint.getWidth(), 0.0f), true);
            g.setGradientFill (gradient);
            g.fillRoundedRectangle (tint, px (layout::screenGlassCorner));
        }

        // The mode lever is shown on its third row, lit. The other levers rest on their first row,
        // unlit.
        drawCap (g, layout::modeSwitch, 2, true);
        drawCap (g, layout::scaleSwitch, 0, false);
        drawCap (g, layout::viewSwitch, 0, false);
        drawCap (g, layout::settingsSwitch, 0, false);

        drawButton (g, layout::powerButton, true);
        drawButton (g, layout::resetButton, false);

        {
            const auto glow = juce::Rectangle<float> (px (layout::powerLampGlowSize), px (layout::powerLampGlowSize)).withCentre (px (layout::powerLamp.x, layout::powerLamp.y));
            // Colour stops at 0.16, 0.42 and 0.55 shape the falloff. The end colour is fully
            // transparent at half the glow width, so the disc has no visible rim.
            juce::ColourGradient gradient (juce::Colour (0xf2ffd7be), glow.getCentre(), juce::Colour (0x00ff281e), glow.getCentre() + juce::Point<float> (glow.getWidth() * 0.5f, 0.0f), true);
            gradient.addColour (0.16, juce::Colour (0xebff4637));
            gradient.addColour (0.42, juce::Colour (0x9eeb1414));
            gradient.addColour (0.55, juce::Colour (0x29ff1e1e));
            g.setGradientFill (gradient);
            g.fillEllipse (glow);
        }

        {
            // Only row A of the A/B marker is filled and labelled.
            g.setColour (juce::Colour (0xf52c4650));
            g.fillRoundedRectangle (px (layout::abMarkerRowA.getX(), layout::abMarkerRowA.getY(), layout::abMarkerRowA.getWidth(), layout::abMarkerRowA.getHeight()), px (9.0f));
            g.setColour (juce::Colour (0xffeaf6f3));
            g.setFont (juce::FontOptions (px (42.0f), juce::Font::bold));
            g.drawText ("A", px (layout::abMarkerRowA.getX(), layout::abMarkerRowA.getY(), layout::abMarkerRowA.getWidth(), layout::abMarkerRowA.getHeight()),
                        juce::Justification::centred, false);
        }

        if (outlineKeepClearAreas)
            outlineKeepClear (g);

        return preview;
    }
}
