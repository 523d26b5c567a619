/*
 * Draws soft shadows for the panel art. A shape is filled white into a single-channel mask that is
 * padded for the blur. The mask is blurred by repeated separable box passes, then stamped through
 * Graphics in the requested colour. Drop shadows move the whole stamp by shifting the origin.
 * Inner shadows fill everything around the shape and clip to it, so only the blurred rim lands
 * inside.
 */
#include "ArtCommon.h"

namespace art
{
    namespace
    {
        /** One box pass along rows (or columns) of an 8-bit channel, with the edges clamped. */
        void boxPass (juce::uint8* data, int count, int stride, int radius, std::vector<int>& line)
        {
            // The samples are copied out first so the sliding window reads the original values
            // while data is being overwritten in place.
            line.resize ((size_t) count);

            for (int i = 0; i < count; ++i)
                line[(size_t) i] = data[i * stride];

            const int window = radius * 2 + 1;
            int sum = 0;

            // Primes the sum for the window centred on index 0, with indices off the edge clamped
            // to it. For radius 2 this sums line[0] three times, then line[1] and line[2].
            for (int i = -radius; i <= radius; ++i)
                sum += line[(size_t) juce::jlimit (0, count - 1, i)];

            for (int i = 0; i < count; ++i)
            {
                // Adding half the window before dividing rounds to the nearest value: a sum of 12
                // over a window of 5 gives (12 + 2) / 5 = 2.
                data[i * stride] = (juce::uint8) ((sum + window / 2) / window);
                // Slides the window one step: the entering sample is clamped to the last index and
                // the leaving one to the first, so the window size stays constant.
                sum += line[(size_t) juce::jmin (count - 1, i + radius + 1)];
                sum -= line[(size_t) juce::jmax (0, i - radius)];
            }
        }

        juce::Rectangle<int> maskArea (const juce::Path& shape, float blurRadius, juce::Point<float> offset)
        {
            // Leaves room for about three blur radii plus the offset, plus 2 pixels. For blur 4
            // and offset (3, -2): ceil(12 + 3 + 2) + 2 = 19.
            const auto margin = (int) std::ceil (blurRadius * 3.0f + std::abs (offset.x) + std::abs (offset.y)) + 2;
            return shape.getBounds().getSmallestIntegerContainer().expanded (margin);
        }

        void drawMask (juce::Graphics& g, const juce::Image& mask, juce::Point<int> topLeft, juce::Colour colour)
        {
            g.setColour (colour);
            g.drawImageAt (mask, topLeft.x, topLeft.y, true);
        }
    }

    void blurMask (juce::Image& mask, int radius)
    {
        if (radius <= 0 || ! mask.isValid())
            return;

        jassert (mask.getFormat() == juce::Image::SingleChannel);

        const juce::Image::BitmapData pixels (mask, juce::Image::BitmapData::readWrite);
        std::vector<int> line;

        // Each round blurs every row, then every column.
        for (int pass = 0; pass < 3; ++pass)
        {
            for (int y = 0; y < pixels.height; ++y)
                boxPass (pixels.getLinePointer (y), pixels.width, pixels.pixelStride, radius, line);

            for (int x = 0; x < pixels.width; ++x)
                boxPass (pixels.getPixelPointer (x, 0), pixels.height, pixels.lineStride, radius, line);
        }
    }

    void drawDropShadow (juce::Graphics& g, const juce::Path& shape, float blurRadius,
                         juce::Point<float> offset, juce::Colour colour)
    {
        // Zero offset here, because the offset is applied later through setOrigin instead.
        const auto area = maskArea (shape, blurRadius, {});
        juce::Image mask (juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true);

        {
            juce::Graphics mg (mask);
            mg.setColour (juce::Colours::white);
            mg.fillPath (shape, juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()));
        }

        // Each box pass spreads by its radius; three passes of r/1.7 come close to a Gaussian of about r.
        blurMask (mask, juce::roundToInt (blurRadius / 1.7f));

        g.saveState();
        g.setOrigin (juce::Point<float> (offset.x, offset.y).roundToInt());
        drawMask (g, mask, area.getTopLeft(), colour);
        g.restoreState();
    }

    void drawInnerShadow (juce::Graphics& g, const juce::Path& shape, float blurRadius,
                          juce::Point<float> offset, juce::Colour colour)
    {
        const auto area = maskArea (shape, blurRadius, offset);
        juce::Image mask (juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true);

        {
            // Everything but the shape, so the rim around it throws the shadow inwards.
            juce::Path outside;
            outside.addRectangle (area.toFloat());
            outside.addPath (shape);
            // Even-odd filling turns the shape into a hole cut out of the rectangle.
            outside.setUsingNonZeroWinding (false);

            juce::Graphics mg (mask);
            mg.setColour (juce::Colours::white);
            mg.fillPath (outside, juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()));
        }

        blurMask (mask, juce::roundToInt (blurRadius / 1.7f));

        g.saveState();
        // Clipping keeps only the part of the blurred surround that falls inside the shape.
        g.reduceClipRegion (shape);
        drawMask (g, mask, area.getTopLeft() + juce::Point<float> (offset.x, offset.y).roundToInt(), colour);
        g.restoreState();
    }

    juce::Font makeCaptionFont (juce::Typeface::Ptr face, float heightInPixels, float tracking)
    {
        // A null face falls back to default font options.
        const auto options = face != nullptr ? juce::FontOptions (face) : juce::FontOptions();
        return juce::Font (options.withHeight (heightInPixels).withKerningFactor (tracking));
    }
}
