/*
 * Renders the instrument's front panel into a fixed-size RGB image in three passes. First it fills
 * the panel colour and edits the pixels directly to add lighting and texture. Then it draws the
 * printed and moulded parts with juce::Graphics, in back-to-front order so later parts cover
 * earlier ones. Last it adds grain over the whole picture. Each Graphics context is scoped so it
 * is gone before BitmapData edits the pixels. The shared colours and shadowDirection keep every
 * part lit from the top left, and fixed random seeds give the same picture on every run.
 */
#include "ArtCommon.h"

namespace art
{
    namespace
    {
        // Base colour of the bare sheet; finishSheet later scales it per pixel, so the finished
        // sheet is only near this value.
        const juce::Colour panelPaint  { 0xffc9c8c1 };
        const juce::Colour ink         { 0xff1c1c1e };
        const juce::Colour windowInk   { 0xffd9d5ca };

        /** Light falls from the top left: every raised part throws its shadow down and right. */
        const juce::Point<float> shadowDirection { 0.45f, 1.0f };

        // Scales the shared light direction to a shadow length, so every shadow falls the same
        // way. For example, a length of 10 gives an offset of (4.5, 10): mostly down, a little to
        // the right.
        juce::Point<float> shadowOffset (float lengthInPixels)
        {
            return shadowDirection * lengthInPixels;
        }

        juce::Path roundedRect (juce::Rectangle<float> r, float corner)
        {
            juce::Path p;
            p.addRoundedRectangle (r, corner);
            return p;
        }

        // The ellipse's square box is centred on the point. For example, centre (100, 50) with
        // radius 10 gives a 20 by 20 box starting at (90, 40).
        juce::Path circle (juce::Point<float> centre, float radius)
        {
            juce::Path p;
            p.addEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre));
            return p;
        }

        /** A diagonal gradient from the lit top-left of an area to its shaded bottom-right. */
        juce::ColourGradient diagonal (juce::Rectangle<float> area, juce::Colour lit, juce::Colour shaded)
        {
            // The final false makes the gradient linear, not radial. Callers that swap lit and
            // shaded get a surface that faces away from the light, such as a recess or an inner
            // slope.
            return { lit, area.getTopLeft(), shaded, area.getBottomRight(), false };
        }

        //==============================================================================
        /** Smooth value noise on a lattice: the slow mottling of a powder-coated sheet. */
        class ValueNoise
        {
        public:
            // Each axis gets three extra lattice points beyond the whole cells, because at() also
            // reads the next point right and down. For example, width 1000 with cells of 180 gives
            // 1000 / 180 + 3 = 8 columns. The last pixel, x = 999, reads columns 5 and 6, which
            // lie within the 8.
            ValueNoise (int cellSize, int width, int height, juce::int64 seed)
                : cell (cellSize), columns (width / cellSize + 3), rows (height / cellSize + 3)
            {
                // A seeded generator fills the lattice with the same values on every run, each in
                // the range [-1, 1).
                juce::Random random (seed);
                values.resize ((size_t) (columns * rows));

                for (auto& v : values)
                    v = random.nextFloat() * 2.0f - 1.0f;
            }

            // Blends the four lattice values around the cell that holds (x, y), using smoothed
            // weights. For example, with cell 5 and x = 7: fx = 1.4, ix = 1, and the weight is
            // smooth(0.4) = 0.352, so the top value is 35.2% of the way from column 1 to column 2.
            // x and y must be non-negative and no greater than the size given to the constructor.
            float at (int x, int y) const
            {
                const auto fx = (float) x / (float) cell, fy = (float) y / (float) cell;
                const auto ix = (int) fx, iy = (int) fy;
                const auto tx = smooth (fx - (float) ix), ty = smooth (fy - (float) iy);
                const auto top    = juce::jmap (tx, value (ix, iy),     value (ix + 1, iy));
                const auto bottom = juce::jmap (tx, value (ix, iy + 1), value (ix + 1, iy + 1));
                return juce::jmap (ty, top, bottom);
            }

        private:
            // Smoothstep, 3t² − 2t³. Its slope is zero at 0 and 1, so neighbouring cells meet
            // without a visible crease. At the midpoint, smooth(0.5) = 0.5.
            static float smooth (float t)        { return t * t * (3.0f - 2.0f * t); }
            // Row-major index: row y starts at y * columns.
            float value (int x, int y) const     { return values[(size_t) (y * columns + x)]; }

            int cell, columns, rows;
            std::vector<float> values;
        };

        /** Lights the bare sheet and gives it its texture: a soft fall-off away from
            the light, slow mottling and the fine orange-peel grain of powder coat.
        */
        void finishSheet (juce::Image& image)
        {
            // Two noise fields at very different scales, 180-pixel cells for broad mottling and
            // 5-pixel cells for fine peel, plus independent noise for each pixel. Each has its own
            // fixed seed, so the texture never changes between runs.
            const ValueNoise slow (180, panelWidth, panelHeight, 0x636f7276);
            const ValueNoise peel (5, panelWidth, panelHeight, 0x7065656c);
            juce::Random grain (0x73686565);

            // Direct read-write access; the image must not be held by a Graphics context while
            // this is alive.
            const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

            for (int y = 0; y < pixels.height; ++y)
            {
                // ny and nx are normalised to the panel size (0 at the top or left edge, close to
                // 1 at the far edge), so the lighting does not depend on resolution.
                const auto ny = (float) y / (float) panelHeight;

                for (int x = 0; x < pixels.width; ++x)
                {
                    const auto nx = (float) x / (float) panelWidth;
                    // Brightness falls off with distance from a point above and to the left of the
                    // sheet, at (-0.15, -0.25), with the vertical distance compressed by 0.75. At
                    // the top-left pixel the distance is about 0.24, so light ≈ 1.051. At the
                    // bottom-right, dx = 1.15 and dy ≈ 0.94 give a distance of about 1.48, so
                    // light ≈ 0.877. The sheet therefore ranges from about 5% brighter to about
                    // 12% darker.
                    const auto dx = nx + 0.15f, dy = (ny + 0.25f) * 0.75f;
                    const auto light = 1.085f - 0.14f * std::sqrt (dx * dx + dy * dy);
                    // Texture amplitudes: mottling ±0.012, peel ±0.010 and grain ±0.006, so
                    // together they move the gain by at most ±0.028 around the light value.
                    const auto texture = 0.012f * slow.at (x, y) + 0.010f * peel.at (x, y)
                                       + 0.012f * (grain.nextFloat() - 0.5f);
                    const auto gain = light + texture;

                    auto* pixel = pixels.getPixelPointer (x, y);

                    // All three colour bytes take the same gain, so the hue stays the same and
                    // only the brightness changes. For example, 200 × 1.05 = 210. Results are
                    // rounded and clamped to 0–255.
                    for (int c = 0; c < 3; ++c)
                        pixel[c] = (juce::uint8) juce::jlimit (0, 255, juce::roundToInt ((float) pixel[c] * gain));
                }
            }
        }

        /** Camera grain over the finished picture, so every surface shares one photograph. */
        void addPhotographicGrain (juce::Image& image)
        {
            // Its seed differs from the sheet's grain, so the two noise patterns are not
            // correlated. This runs after all drawing, so the grain lies over printed and moulded
            // parts alike.
            juce::Random grain (0x6772616e);
            const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

            for (int y = 0; y < pixels.height; ++y)
            {
                for (int x = 0; x < pixels.width; ++x)
                {
                    // nextInt(5) gives 0–4, so delta is -2 to +2. It is added equally to all three
                    // channels and clamped at 0 and 255.
                    const auto delta = grain.nextInt (5) - 2;
                    auto* pixel = pixels.getPixelPointer (x, y);

                    for (int c = 0; c < 3; ++c)
                        pixel[c] = (juce::uint8) juce::jlimit (0, 255, (int) pixel[c] + delta);
                }
            }
        }

        //==============================================================================
        void drawText (juce::Graphics& g, const juce::Font& font, const juce::String& text,
                       juce::Point<float> anchor, juce::Justification justification, juce::Colour colour)
        {
            // A fixed 1200-pixel-wide box, 1.4 times the font height tall. The anchor means
            // different things by justification: the centre of the text when centred, its left end
            // for left, and its right end for right. For example, an anchor x of 500 with left
            // justification gives a box from 500 to 1700.
            constexpr float boxWidth = 1200.0f;
            const auto height = font.getHeight() * 1.4f;
            auto box = juce::Rectangle<float> (boxWidth, height).withCentre (anchor);

            if (justification.testFlags (juce::Justification::left))
                box.setX (anchor.x);
            else if (justification.testFlags (juce::Justification::right))
                box.setX (anchor.x - boxWidth);

            g.setColour (colour);
            g.setFont (font);
            g.drawText (text, box, justification, false);
        }

        /** A small cross-head screw, its slot turned to a fixed angle. */
        void drawScrew (juce::Graphics& g, juce::Point<float> centre, float radius, float slotDegrees)
        {
            // The soft shadow goes down first so that every later layer covers it, leaving only
            // the part that falls outside the screw.
            drawDropShadow (g, circle (centre, radius), radius * 0.35f, shadowOffset (radius * 0.18f), juce::Colours::black.withAlpha (0.55f));

            // Countersunk ring, then the domed head.
            g.setGradientFill (diagonal (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre),
                                         juce::Colour (0xff4c4c4e), juce::Colour (0xffe8e8e4)));
            g.fillPath (circle (centre, radius));

            // Radial gradient centred up and left of the middle. The extra stop at 0.55 sets a
            // mid-grey shoulder before the shaded rim.
            juce::ColourGradient head (juce::Colour (0xfff4f3ef), centre - juce::Point<float> (radius * 0.35f, radius * 0.45f),
                                       juce::Colour (0xff6a6a6c), centre + juce::Point<float> (radius * 0.55f, radius * 0.6f), true);
            head.addColour (0.55, juce::Colour (0xffb9b8b4));
            g.setGradientFill (head);
            g.fillPath (circle (centre, radius * 0.84f));

            // Cross recess: dark slot walls with a lit lower edge.
            juce::Path cross;
            const auto arm = radius * 0.56f, half = radius * 0.11f;
            // The arms are built around the origin so the rotation turns them about their own
            // centre. The transform rotates first and then moves the cross onto the screw.
            cross.addRectangle (-arm, -half, arm * 2.0f, half * 2.0f);
            cross.addRectangle (-half, -arm, half * 2.0f, arm * 2.0f);
            // Non-zero winding keeps the square where the two arms overlap filled. Even-odd
            // filling would leave it as a hole.
            cross.setUsingNonZeroWinding (true);
            const auto place = juce::AffineTransform::rotation (juce::degreesToRadians (slotDegrees)).translated (centre);

            // The light copy is offset down and right, and the dark cross is drawn over it, so
            // only a thin lit lower edge shows.
            g.setColour (juce::Colours::white.withAlpha (0.45f));
            g.fillPath (cross, place.translated (radius * 0.05f, radius * 0.07f));
            g.setColour (juce::Colour (0xff1e1e20));
            g.fillPath (cross, place);
        }

        //==============================================================================
        void drawSheetEdges (juce::Graphics& g)
        {
            // The folded edge is 2 pixels of highlight along the top and left and 3 pixels of
            // shade along the bottom and right, drawn straight in image pixels.
            const auto w = (float) panelWidth, h = (float) panelHeight;

            // The sheet's folded edge: lit along the top and left, in shade along the bottom and right.
            g.setColour (juce::Colours::white.withAlpha (0.35f));
            g.fillRect (0.0f, 0.0f, w, 2.0f);
            g.fillRect (0.0f, 0.0f, 2.0f, h);
            g.setColour (juce::Colours::black.withAlpha (0.35f));
            g.fillRect (0.0f, h - 3.0f, w, 3.0f);
            g.fillRect (w - 3.0f, 0.0f, 3.0f, h);

            // Four corner screws, each 92 design units in from both edges with a radius of 30.
            // Each has its own fixed slot angle, so they don't look identically turned.
            const float inset = px (92.0f);
            const float angles[] = { 17.0f, 61.0f, 38.0f, 79.0f };
            const juce::Point<float> corners[] = { { inset, inset }, { w - inset, inset }, { inset, h - inset }, { w - inset, h - inset } };

            for (int i = 0; i < 4; ++i)
                drawScrew (g, corners[i], px (30.0f), angles[i]);
        }

        //==============================================================================
        void drawGraticule (juce::Graphics& g)
        {
            // stepX and stepY are the sizes of one division. The full lines use only the interior
            // indices 1 to n − 1, because the outer border comes from drawRect at the end.
            const auto area = px (layout::screen.getX(), layout::screen.getY(), layout::screen.getWidth(), layout::screen.getHeight());
            const auto stepX = area.getWidth() / (float) layout::screenDivisionsAcross;
            const auto stepY = area.getHeight() / (float) layout::screenDivisionsDown;
            const juce::Colour line (0xff9cc2b2);

            g.setColour (line.withAlpha (0.17f));

            for (int i = 1; i < layout::screenDivisionsAcross; ++i)
                g.fillRect (juce::Rectangle<float> (1.1f, area.getHeight()).withCentre ({ area.getX() + stepX * (float) i, area.getCentreY() }));

            for (int j = 1; j < layout::screenDivisionsDown; ++j)
                g.fillRect (juce::Rectangle<float> (area.getWidth(), 1.1f).withCentre ({ area.getCentreX(), area.getY() + stepY * (float) j }));

            // Fifth-division ticks along both centre lines, as on a measuring screen.
            g.setColour (line.withAlpha (0.24f));
            const auto tick = px (13.0f);

            // Five ticks to a division along the horizontal centre line. Indices that are
            // multiples of 5 fall on a full grid line and are skipped. For example, with 10
            // divisions across, i runs from 1 to 49 and draws 40 ticks.
            for (int i = 1; i < layout::screenDivisionsAcross * 5; ++i)
                if (i % 5 != 0)
                    g.fillRect (juce::Rectangle<float> (1.1f, tick * 2.0f).withCentre ({ area.getX() + stepX * (float) i / 5.0f, area.getCentreY() }));

            for (int j = 1; j < layout::screenDivisionsDown * 5; ++j)
                if (j % 5 != 0)
                    g.fillRect (juce::Rectangle<float> (tick * 2.0f, 1.1f).withCentre ({ area.getCentreX(), area.getY() + stepY * (float) j / 5.0f }));

            g.setColour (line.withAlpha (0.28f));
            g.drawRect (area, 1.4f);
        }

        void drawScreen (juce::Graphics& g)
        {
            // The bezel extends 84 design units beyond the glass, and its corner radius grows by
            // the same amount, so its outline stays concentric with the glass.
            const auto glass = px (layout::screenGlass.getX(), layout::screenGlass.getY(), layout::screenGlass.getWidth(), layout::screenGlass.getHeight());
            const auto glassCorner = px (layout::screenGlassCorner);
            const auto bezel = glass.expanded (px (84.0f));
            const auto bezelCorner = glassCorner + px (84.0f);
            const auto bezelShape = roundedRect (bezel, bezelCorner);

            // A broad soft shadow and a tight, dark contact shadow together make the bezel look
            // raised.
            drawDropShadow (g, bezelShape, 22.0f, shadowOffset (13.0f), juce::Colours::black.withAlpha (0.42f));
            drawDropShadow (g, bezelShape, 4.0f, shadowOffset (3.0f), juce::Colours::black.withAlpha (0.45f));

            // Moulded black bezel with a satin top, lighter toward the light.
            g.setGradientFill (diagonal (bezel, juce::Colour (0xff3b3b3e), juce::Colour (0xff18181a)));
            g.fillPath (bezelShape);

            {
                // Its rounded outer lip: a highlight on the lit side, shade on the other.
                juce::Graphics::ScopedSaveState clip (g);
                // The stroke is clipped to the bezel itself, so only the inner half of the 7-pixel
                // line shows. Its gradient fades from white, through transparent at the midpoint,
                // to black.
                g.reduceClipRegion (bezelShape);
                juce::ColourGradient lip (juce::Colours::white.withAlpha (0.30f), bezel.getTopLeft(),
                                          juce::Colours::black.withAlpha (0.55f), bezel.getBottomRight(), false);
                lip.addColour (0.5, juce::Colours::transparentWhite);
                g.setGradientFill (lip);
                g.strokePath (bezelShape, juce::PathStrokeType (7.0f));
            }

            // Chamfer sloping down to the glass: the lower side faces the light.
            const auto chamfer = glass.expanded (px (22.0f));
            // The chamfer is a 22-unit band around the glass. It is dark at the top-left and
            // lighter at the bottom-right, because it slopes inward.
            juce::ColourGradient slope (juce::Colour (0xff0b0b0c), chamfer.getTopLeft(), juce::Colour (0xff55555a), chamfer.getBottomRight(), false);
            slope.addColour (0.45, juce::Colour (0xff1e1e20));
            g.setGradientFill (slope);
            g.fillPath (roundedRect (chamfer, glassCorner + px (22.0f)));

            // The dark phosphor face behind the glass, faintly lighter in the middle.
            const auto glassShape = roundedRect (glass, glassCorner);
            // Radial fill from the glass centre out to 62% of its width, with a mid stop at 0.55
            // that keeps the middle faintly lit.
            juce::ColourGradient face (juce::Colour (0xff1c2a25), glass.getCentre(),
                                       juce::Colour (0xff070d0b), glass.getCentre() + juce::Point<float> (glass.getWidth() * 0.62f, 0.0f), true);
            face.addColour (0.55, juce::Colour (0xff121d1a));
            g.setGradientFill (face);
            g.fillPath (glassShape);

            // The graticule goes on before the inner shadow and the sheen so that both lie over
            // its lines, as they would behind real glass.
            drawGraticule (g);

            drawInnerShadow (g, glassShape, 16.0f, shadowOffset (7.0f), juce::Colours::black.withAlpha (0.8f));

            {
                // Reflection of the room on the glass: a broad soft sheen from the upper left.
                const auto sheenCentre = glass.getTopLeft() + juce::Point<float> (glass.getWidth() * 0.18f, glass.getHeight() * 0.12f);
                g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.06f), sheenCentre,
                                                         juce::Colours::transparentWhite, sheenCentre + juce::Point<float> (glass.getWidth() * 0.6f, 0.0f), true));
                g.fillRect (glass);

                // The glass edge catches the light along its lower rim.
                g.setColour (juce::Colours::white.withAlpha (0.10f));
                g.strokePath (roundedRect (glass.reduced (1.5f), glassCorner), juce::PathStrokeType (1.2f));
            }

            // Bezel screws sit 64 design units in from each bezel corner, with radius 17 and
            // individual slot angles.
            const auto screwInset = px (64.0f);
            drawScrew (g, bezel.getTopLeft()     + juce::Point<float> ( screwInset,  screwInset), px (17.0f), 23.0f);
            drawScrew (g, bezel.getTopRight()    + juce::Point<float> (-screwInset,  screwInset), px (17.0f), 71.0f);
            drawScrew (g, bezel.getBottomLeft()  + juce::Point<float> ( screwInset, -screwInset), px (17.0f), 52.0f);
            drawScrew (g, bezel.getBottomRight() + juce::Point<float> (-screwInset, -screwInset), px (17.0f), 8.0f);
        }

        //==============================================================================
        /** The printed outline of a dial: an arc just outside the dial scale's ticks,
            over the knob's travel, with a stop mark at each end.
        */
        void drawDialOutline (juce::Graphics& g, const KnobPlace& knob, float outlineRadius)
        {
            // The stroke radius is the caller's outline radius. drawFrontPanel passes each dial's
            // tick radius plus 16 design units.
            const auto centre = px (knob.centreX, knob.centreY);
            const auto r = px (outlineRadius);

            juce::Path arc;
            arc.addCentredArc (centre.x, centre.y, r, r, 0.0f,
                               juce::degreesToRadians (knob.startDegrees), juce::degreesToRadians (knob.endDegrees), true);

            // A separate subpath for each end, so each stop mark is a straight radial line from r
            // out to r + 30. That is exactly the radius of the outer frame, so each mark joins
            // both rings.
            for (const auto degrees : { knob.startDegrees, knob.endDegrees })
            {
                arc.startNewSubPath (pointOnCircle (centre, r, degrees));
                arc.lineTo (pointOnCircle (centre, r + px (30.0f), degrees));
            }

            g.setColour (ink);
            // Butt caps end the stop marks flush at the two rings instead of running past them.
            g.strokePath (arc, juce::PathStrokeType (px (6.0f), juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

            // A finer second ring outside it frames the dial like a printed scale plate.
            const auto outer = r + px (30.0f);
            juce::Path frame;
            frame.addCentredArc (centre.x, centre.y, outer, outer, 0.0f,
                                 juce::degreesToRadians (knob.startDegrees), juce::degreesToRadians (knob.endDegrees), true);
            g.setColour (ink.withAlpha (0.75f));
            g.strokePath (frame, juce::PathStrokeType (px (3.0f)));
        }

        //==============================================================================
        /** The slot a lever rides in: a dark channel in a bright metal escutcheon,
            running the cap's full travel.
        */
        void drawLeverSlot (juce::Graphics& g, const SwitchPlace& lever)
        {
            // The slot runs from half a cap height plus 10 design units above the first row to the
            // same distance below the last row. This assumes rowsY is not empty and runs from top
            // to bottom.
            const auto top    = lever.rowsY.front() - layout::capHeight * 0.5f - 10.0f;
            const auto bottom = lever.rowsY.back()  + layout::capHeight * 0.5f + 10.0f;
            // The channel is 32 units wide, centred on the cap's x. The rim extends 9 units beyond
            // it on every side. Corner radii of half the width give both shapes fully rounded
            // ends.
            const auto channel = px (lever.capX - 16.0f, top, 32.0f, bottom - top);
            const auto rim = channel.expanded (px (9.0f));

            const auto rimShape = roundedRect (rim, rim.getWidth() * 0.5f);
            drawDropShadow (g, rimShape, 3.0f, shadowOffset (2.0f), juce::Colours::black.withAlpha (0.45f));
            g.setGradientFill (diagonal (rim, juce::Colour (0xfff1f0ec), juce::Colour (0xff77777a)));
            g.fillPath (rimShape);

            const auto channelShape = roundedRect (channel, channel.getWidth() * 0.5f);
            g.setColour (juce::Colour (0xff0c0c0d));
            g.fillPath (channelShape);
            drawInnerShadow (g, channelShape, 4.0f, shadowOffset (2.5f), juce::Colours::black);

            // The far wall of the channel catches a little light.
            juce::Graphics::ScopedSaveState clip (g);
            g.reduceClipRegion (channelShape);
            g.setColour (juce::Colours::white.withAlpha (0.12f));
            g.strokePath (roundedRect (channel.translated (-1.5f, -2.0f), channel.getWidth() * 0.5f), juce::PathStrokeType (1.5f));
        }

        /** Row labels printed on the sheet to the right of the lever, each with a detent mark. */
        void drawLeverLabels (juce::Graphics& g, const SwitchPlace& lever, const juce::Font& font)
        {
            // labels is indexed by row, so it needs at least as many entries as rowsY. Each detent
            // mark starts 44 units right of the cap and is 20 units long and 2.5 pixels thick. The
            // label starts 76 units right of the cap.
            for (size_t i = 0; i < lever.rowsY.size(); ++i)
            {
                const auto y = lever.rowsY[i];
                g.setColour (ink);
                g.fillRect (juce::Rectangle<float> (px (lever.capX + 44.0f), px (y) - 1.25f, px (20.0f), 2.5f));
                drawText (g, font, lever.labels[i], px (lever.capX + 76.0f, y), juce::Justification::centredLeft, ink);
            }
        }

        /** The mode names sit in a dark recessed window; the editor lights the selected row. */
        void drawModeWindow (juce::Graphics& g, const juce::Font& font)
        {
            const auto& lever = layout::modeSwitch;
            // The window spans the lit range horizontally and reaches 56 design units above the
            // first row and 56 below the last.
            const auto window = px (layout::modeLitLeft, lever.rowsY.front() - 56.0f,
                                    layout::modeLitRight - layout::modeLitLeft, lever.rowsY.back() - lever.rowsY.front() + 112.0f);
            const auto shape = roundedRect (window, px (14.0f));

            // Lip of the cut-out: lit below and right, in shade above and left.
            g.setGradientFill (diagonal (window.expanded (2.5f), juce::Colours::black.withAlpha (0.35f), juce::Colours::white.withAlpha (0.55f)));
            g.fillPath (roundedRect (window.expanded (2.5f), px (14.0f) + 2.5f));

            g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff19191b), window.getY(), juce::Colour (0xff222225), window.getBottom()));
            g.fillPath (shape);
            drawInnerShadow (g, shape, 6.0f, shadowOffset (3.5f), juce::Colours::black.withAlpha (0.9f));

            // Each mode name is centred between modeLitLeft and modeLitRight on its row, in the
            // pale window ink.
            for (size_t i = 0; i < lever.rowsY.size(); ++i)
                drawText (g, font, lever.labels[i], px ((layout::modeLitLeft + layout::modeLitRight) * 0.5f, lever.rowsY[i]),
                          juce::Justification::centred, windowInk.withAlpha (0.88f));
        }

        //==============================================================================
        /** The hole a push button sits in. */
        void drawButtonWell (juce::Graphics& g, juce::Rectangle<float> designBounds)
        {
            // The hole is the button's bounds shrunk by 3 design units. The lip around it is 3
            // image pixels wider and is shaded the opposite way to a raised part, so the hole
            // looks recessed.
            const auto hole = px (designBounds.getX(), designBounds.getY(), designBounds.getWidth(), designBounds.getHeight()).reduced (px (3.0f));
            const auto corner = px (26.0f);

            const auto lipArea = hole.expanded (3.0f);
            g.setGradientFill (diagonal (lipArea, juce::Colours::black.withAlpha (0.30f), juce::Colours::white.withAlpha (0.60f)));
            g.fillPath (roundedRect (lipArea, corner + 3.0f));

            const auto shape = roundedRect (hole, corner);
            g.setColour (juce::Colour (0xff111112));
            g.fillPath (shape);
            drawInnerShadow (g, shape, 6.0f, shadowOffset (4.0f), juce::Colours::black);
        }

        /** The A/B push button, printed in the same make as the buttons the editor draws. */
        void drawPrintedButton (juce::Graphics& g, juce::Rectangle<float> designBounds)
        {
            // All sizes scale with the button. For example, an area 200 pixels wide gives an inset
            // of 14, a body of 172 and a corner of about 20.6. The outline width is 1.8% of the
            // body width but never under 1 pixel.
            const auto area = px (designBounds.getX(), designBounds.getY(), designBounds.getWidth(), designBounds.getHeight());
            const auto inset = 0.07f * area.getWidth();
            const auto body = area.reduced (inset);
            const auto corner = 0.12f * body.getWidth();

            // A translucent black copy shifted down by 7% of the body height serves as the
            // button's shadow.
            g.setColour (juce::Colour (0x52000000));
            g.fillRoundedRectangle (body.translated (0.0f, body.getHeight() * 0.07f), corner);

            g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff6c6c6e), body.getY(), juce::Colour (0xff262628), body.getBottom()));
            g.fillRoundedRectangle (body, corner);

            // The face is inset by one corner radius, and its corner is 0.7 times as large. The
            // highlight line runs 1 pixel below the face's top and stops one corner radius short
            // of each end.
            const auto face = body.reduced (corner);
            g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff59595c), face.getY(), juce::Colour (0xff2e2e31), face.getBottom()));
            g.fillRoundedRectangle (face, corner * 0.7f);

            g.setColour (juce::Colour (0xd9000000));
            g.drawRoundedRectangle (body, corner, juce::jmax (0.018f * body.getWidth(), 1.0f));

            g.setColour (juce::Colour (0x2effffff));
            g.drawLine (face.getX() + corner, face.getY() + 1.0f, face.getRight() - corner, face.getY() + 1.0f,
                        juce::jmax (0.012f * body.getWidth(), 1.0f));
        }

        /** Printed rows under the A/B marker: the marker covers the active letter. */
        void drawAbRows (juce::Graphics& g, const juce::Font& font)
        {
            // The frame encloses both marker rows, from the top of row A to the bottom of row B,
            // using row A's x and width, with a 9-unit margin. This assumes row B lies below row
            // A.
            const auto frame = px (layout::abMarkerRowA.getX(), layout::abMarkerRowA.getY(),
                                   layout::abMarkerRowA.getWidth(), layout::abMarkerRowB.getBottom() - layout::abMarkerRowA.getY())
                                 .expanded (px (9.0f));

            g.setColour (ink);
            g.drawRoundedRectangle (frame, px (13.0f), px (4.0f));
            // The divider is 20 pixels shorter than the frame. It is centred midway between the
            // bottom of row A and the top of row B.
            g.fillRect (juce::Rectangle<float> (frame.getWidth() - px (20.0f), px (3.0f))
                            .withCentre (px (layout::abMarkerRowA.getCentreX(), (layout::abMarkerRowA.getBottom() + layout::abMarkerRowB.getY()) * 0.5f)));

            drawText (g, font, "A", px (layout::abMarkerRowA.getCentreX(), layout::abMarkerRowA.getCentreY()), juce::Justification::centred, ink.withAlpha (0.8f));
            drawText (g, font, "B", px (layout::abMarkerRowB.getCentreX(), layout::abMarkerRowB.getCentreY()), juce::Justification::centred, ink.withAlpha (0.8f));
        }

        //==============================================================================
        /** Red lens in a bright bezel under the power lamp's glow. */
        void drawLampLens (juce::Graphics& g)
        {
            const auto centre = px (layout::powerLamp.x, layout::powerLamp.y);
            // Three concentric discs: a bezel of radius 68, a seat of 56 and a lens of 46 design
            // units. The box lambda gives each disc's square bounds, which serve as its gradient
            // end points.
            const auto bezelRadius = px (68.0f), seatRadius = px (56.0f), lensRadius = px (46.0f);
            const auto box = [&] (float r) { return juce::Rectangle<float> (r * 2.0f, r * 2.0f).withCentre (centre); };

            drawDropShadow (g, circle (centre, bezelRadius), 5.0f, shadowOffset (4.0f), juce::Colours::black.withAlpha (0.5f));

            g.setGradientFill (diagonal (box (bezelRadius), juce::Colour (0xfff7f6f2), juce::Colour (0xff55555a)));
            g.fillPath (circle (centre, bezelRadius));

            // The bezel's inner slope faces the other way.
            g.setGradientFill (diagonal (box (seatRadius), juce::Colour (0xff4a4a4e), juce::Colour (0xffe2e1dc)));
            g.fillPath (circle (centre, seatRadius));

            // Radial fill from up and left of the centre out to 0.8 radius down and right. The
            // dark red end gives the lens its depth.
            juce::ColourGradient lens (juce::Colour (0xffa32a1c), centre - juce::Point<float> (lensRadius * 0.25f, lensRadius * 0.3f),
                                       juce::Colour (0xff2a0403), centre + juce::Point<float> (lensRadius * 0.8f, lensRadius * 0.8f), true);
            lens.addColour (0.45, juce::Colour (0xff6e1009));
            g.setGradientFill (lens);
            g.fillPath (circle (centre, lensRadius));
            drawInnerShadow (g, circle (centre, lensRadius), 4.0f, shadowOffset (2.5f), juce::Colours::black.withAlpha (0.75f));

            // Dome highlight and the light coming back through the lower rim.
            g.setColour (juce::Colours::white.withAlpha (0.55f));
            g.fillEllipse (juce::Rectangle<float> (lensRadius * 0.55f, lensRadius * 0.36f)
                               .withCentre (centre - juce::Point<float> (lensRadius * 0.34f, lensRadius * 0.46f)));
            juce::Path crescent;
            // JUCE measures arc angles clockwise from twelve o'clock, so 110° to 200° runs from
            // the lower right to just past the bottom.
            crescent.addCentredArc (centre.x, centre.y, lensRadius * 0.78f, lensRadius * 0.78f, 0.0f,
                                    juce::degreesToRadians (110.0f), juce::degreesToRadians (200.0f), true);
            g.setColour (juce::Colour (0x66ff7a5a));
            g.strokePath (crescent, juce::PathStrokeType (lensRadius * 0.12f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }

        //==============================================================================
        /** A printed frame that groups the display controls, its name set into the top line. */
        void drawGroupFrame (juce::Graphics& g, juce::Rectangle<float> designArea, const juce::String& name, const juce::Font& font)
        {
            const auto area = px (designArea.getX(), designArea.getY(), designArea.getWidth(), designArea.getHeight());
            // The gap in the top line is the text width plus 44 design units, so the line stops
            // short of the name on both sides.
            const auto nameWidth = juce::GlyphArrangement::getStringWidth (font, name) + px (44.0f);

            {
                juce::Graphics::ScopedSaveState gap (g);
                // excludeClipRegion takes an integer rectangle, so the gap is rounded outward. The
                // saved state limits the exclusion to this stroke, and the name is then drawn
                // centred on the top edge where the gap is.
                g.excludeClipRegion (juce::Rectangle<float> (nameWidth, font.getHeight()).withCentre ({ area.getCentreX(), area.getY() }).getSmallestIntegerContainer());
                g.setColour (ink.withAlpha (0.8f));
                g.drawRoundedRectangle (area, px (26.0f), px (4.0f));
            }

            drawText (g, font, name, { area.getCentreX(), area.getY() }, juce::Justification::centred, ink);
        }

        //==============================================================================
        void drawCaptions (juce::Graphics& g, juce::Typeface::Ptr face)
        {
            // One caption font serves all the control names. The name plate uses its own larger
            // fonts.
            const auto caption = makeCaptionFont (face, px (46.0f), 0.08f);
            const auto centred = juce::Justification::centred;
            const auto left = juce::Justification::centredLeft;

            // Upper row of captions on one line; the second row sits between the small knobs.
            constexpr float upperRow = 382.0f, secondRow = 815.0f;
            drawText (g, caption, "WET",      px (layout::wet.centreX, upperRow), centred, ink);
            drawText (g, caption, "ZOOM",     px (layout::zoom.centreX, upperRow), centred, ink);
            // Switch captions are left-aligned, starting 25 design units left of the cap, so each
            // begins over its lever.
            drawText (g, caption, "SCALE",    px (layout::scaleSwitch.capX - 25.0f, upperRow), left, ink);
            drawText (g, caption, "VIEW",     px (layout::viewSwitch.capX - 25.0f, upperRow), left, ink);
            drawText (g, caption, "SOURCE / SETTINGS", px (layout::settingsSwitch.capX - 25.0f, upperRow), left, ink);
            drawText (g, caption, "HIGH-CUT", px (layout::highcut.centreX, secondRow), centred, ink);
            drawText (g, caption, "WIDTH",    px (layout::width.centreX, secondRow + 108.0f), centred, ink);

            // The big dials carry their names below, in the gap of the scale.
            drawText (g, caption, "DECAY",     px (layout::decay.centreX, layout::decay.centreY + 430.0f), centred, ink);
            drawText (g, caption, "PRE-DELAY", px (layout::predelay.centreX, layout::predelay.centreY + 372.0f), centred, ink);
            drawText (g, caption, "SIZE",      px (layout::size.centreX, layout::size.centreY + 372.0f), centred, ink);

            drawText (g, caption, "POWER", px (layout::powerButton.getCentreX(), layout::powerButton.getY() - 62.0f), centred, ink);
            drawText (g, caption, "RESET", px (layout::resetButton.getCentreX(), layout::resetButton.getY() - 62.0f), centred, ink);
            drawText (g, caption, "MODE",  px (layout::modeSwitch.capX - 25.0f, layout::modeSwitch.rowsY.front() - 130.0f), left, ink);
            drawText (g, caption, "A/B",   px (layout::abButton.getCentreX(), layout::abButton.getY() - 62.0f), centred, ink);

            // Name plate: product above the screen, maker below it.
            const auto bezelLeft = layout::screenGlass.getX() - 84.0f;
            const auto bezelRight = layout::screenGlass.getRight() + 84.0f;
            drawText (g, makeCaptionFont (face, px (150.0f), 0.32f), "CORVANE", px (bezelLeft - 6.0f, 500.0f), left, ink);
            drawText (g, makeCaptionFont (face, px (50.0f), 0.30f), "STEREO REVERB", px (bezelRight, 528.0f), juce::Justification::centredRight, ink.withAlpha (0.85f));
            drawText (g, makeCaptionFont (face, px (84.0f), 0.45f), "MORWICK", px (bezelLeft - 4.0f, 2520.0f), left, ink);
        }
    }

    //==============================================================================
    juce::Image drawFrontPanel (juce::Typeface::Ptr captionFace)
    {
        // The final true clears the new image before it is painted.
        juce::Image image (juce::Image::RGB, panelWidth, panelHeight, true);

        {
            // This context is destroyed at the closing brace, before finishSheet edits the pixels
            // directly.
            juce::Graphics g (image);
            g.fillAll (panelPaint);
        }

        finishSheet (image);

        {
            juce::Graphics g (image);
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

            drawSheetEdges (g);
            drawScreen (g);

            // Each dial outline sits 16 design units outside that dial's scale ticks.
            drawDialOutline (g, layout::decay, layout::decayTickRadius + 16.0f);
            drawDialOutline (g, layout::predelay, layout::predelayTickRadius + 16.0f);
            drawDialOutline (g, layout::size, layout::sizeTickRadius + 16.0f);

            const auto rowFont = makeCaptionFont (captionFace, px (42.0f), 0.06f);

            // Every lever gets a slot, but the mode lever is left out of the printed labels below,
            // because its names appear in the mode window.
            for (const auto* lever : { &layout::modeSwitch, &layout::scaleSwitch, &layout::viewSwitch, &layout::settingsSwitch })
                drawLeverSlot (g, *lever);

            drawModeWindow (g, rowFont);

            for (const auto* lever : { &layout::scaleSwitch, &layout::viewSwitch, &layout::settingsSwitch })
                drawLeverLabels (g, *lever, rowFont);

            // All three buttons get a well, but only the A/B button is drawn here, inside its own
            // well.
            drawButtonWell (g, layout::powerButton);
            drawButtonWell (g, layout::resetButton);
            drawButtonWell (g, layout::abButton);
            drawPrintedButton (g, layout::abButton);
            drawAbRows (g, makeCaptionFont (captionFace, px (44.0f), 0.0f));
            drawLampLens (g);

            // The DISPLAY frame uses fixed design coordinates rather than a layout entry, so
            // moving the display controls means changing these numbers too.
            drawGroupFrame (g, { 4010.0f, 296.0f, 1440.0f, 566.0f }, "DISPLAY", makeCaptionFont (captionFace, px (40.0f), 0.35f));
            drawCaptions (g, captionFace);
        }

        // Grain goes on after the drawing context is destroyed, so it covers every drawn part.
        addPhotographicGrain (image);
        return image;
    }
}
