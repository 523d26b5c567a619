#pragma once

#include <JuceHeader.h>

//==============================================================================
/** Collects pictures of the interface into one contact sheet: rows of captioned
    cells under a heading, stacked top to bottom. A row wraps when it gets wider
    than the sheet's maximum width.

    Typical use:
        GalleryBuilder gallery;
        gallery.addRow ("Knobs");
        gallery.addComponent ("decay at 0", knob, underlay);
        gallery.writePng (file);
*/
class GalleryBuilder
{
public:
    explicit GalleryBuilder (int maximumWidthToUse = 1800)
        : maximumWidth (maximumWidthToUse)
    {
    }

    /** Starts a new row; the following cells go into it. */
    void addRow (const juce::String& heading)
    {
        rows.push_back ({ heading, {} });
    }

    /** Adds a picture, drawn at its own size. */
    void addImage (const juce::String& caption, const juce::Image& image)
    {
        if (rows.empty())
            addRow ({});

        rows.back().cells.push_back ({ caption, image });
    }

    /** Paints a component at its current size, over an underlay (for example the
        part of the panel picture that lies behind it) stretched to that size.
    */
    void addComponent (const juce::String& caption, juce::Component& component, const juce::Image& underlay = {})
    {
        juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);

        {
            juce::Graphics g (image);

            if (underlay.isValid())
                g.drawImage (underlay, image.getBounds().toFloat());

            component.paintEntireComponent (g, false);
        }

        addImage (caption, image);
    }

    /** The whole sheet. */
    juce::Image build() const
    {
        struct Placed { const Cell* cell; juce::Point<int> position; };
        std::vector<Placed> placed;
        std::vector<std::pair<juce::String, int>> headings;

        auto y = margin;
        auto sheetWidth = 2 * margin;

        for (const auto& row : rows)
        {
            headings.push_back ({ row.heading, y });
            y += headingHeight;

            auto x = margin;
            auto rowHeight = 0;

            for (const auto& cell : row.cells)
            {
                const auto cellWidth = juce::jmax (cell.image.getWidth(), minimumCellWidth);

                if (x > margin && x + cellWidth > maximumWidth - margin)
                {
                    x = margin;
                    y += rowHeight + captionHeight + gap;
                    rowHeight = 0;
                }

                placed.push_back ({ &cell, { x, y } });
                x += cellWidth + gap;
                rowHeight = juce::jmax (rowHeight, cell.image.getHeight());
                sheetWidth = juce::jmax (sheetWidth, x - gap + margin);
            }

            y += rowHeight + captionHeight + gap;
        }

        juce::Image sheet (juce::Image::RGB, juce::jmax (sheetWidth, 200), y + margin, true);
        juce::Graphics g (sheet);
        g.fillAll (juce::Colour (0xff2a2a2e));

        g.setColour (juce::Colours::white);
        g.setFont (juce::FontOptions (18.0f, juce::Font::bold));

        for (const auto& heading : headings)
            g.drawText (heading.first, margin, heading.second, sheet.getWidth() - 2 * margin, headingHeight - 6,
                        juce::Justification::bottomLeft, false);

        g.setFont (juce::FontOptions (13.0f));

        for (const auto& p : placed)
        {
            const auto& image = p.cell->image;
            const auto bounds = juce::Rectangle<int> (p.position.x, p.position.y, image.getWidth(), image.getHeight());

            // A checkerboard shows which parts of a cell are transparent.
            for (int cy = 0; cy < bounds.getHeight(); cy += 8)
                for (int cx = 0; cx < bounds.getWidth(); cx += 8)
                {
                    g.setColour (((cx + cy) / 8) % 2 == 0 ? juce::Colour (0xff8a8a8e) : juce::Colour (0xff6a6a6e));
                    g.fillRect (bounds.getX() + cx, bounds.getY() + cy,
                                juce::jmin (8, bounds.getWidth() - cx), juce::jmin (8, bounds.getHeight() - cy));
                }

            g.drawImageAt (image, bounds.getX(), bounds.getY());

            g.setColour (juce::Colour (0xffd0d0d4));
            g.drawText (p.cell->caption, bounds.getX(), bounds.getBottom() + 2,
                        juce::jmax (bounds.getWidth(), minimumCellWidth), captionHeight - 4,
                        juce::Justification::topLeft, true);
        }

        return sheet;
    }

    /** Writes the sheet as a PNG, making the folder if needed. */
    bool writePng (const juce::File& file) const
    {
        if (! file.getParentDirectory().createDirectory())
            return false;

        file.deleteFile();
        juce::FileOutputStream stream (file);

        if (! stream.openedOk())
            return false;

        juce::PNGImageFormat png;
        return png.writeImageToStream (build(), stream);
    }

private:
    struct Cell
    {
        juce::String caption;
        juce::Image image;
    };

    struct Row
    {
        juce::String heading;
        std::vector<Cell> cells;
    };

    static constexpr int margin = 16;
    static constexpr int gap = 14;
    static constexpr int headingHeight = 34;
    static constexpr int captionHeight = 22;
    static constexpr int minimumCellWidth = 90;

    const int maximumWidth;
    std::vector<Row> rows;
};

//==============================================================================
/** The part of the panel picture under a rectangle of the editor's design space,
    at the given pixels per design unit. The picture has one pixel per two units.
*/
inline juce::Image cropPanel (const juce::Image& panel, juce::Rectangle<float> designArea, float scale)
{
    if (! panel.isValid())
        return {};

    const auto width = juce::jmax (1, juce::roundToInt (designArea.getWidth() * scale));
    const auto height = juce::jmax (1, juce::roundToInt (designArea.getHeight() * scale));
    const auto source = (designArea / 2.0f).getSmallestIntegerContainer().getIntersection (panel.getBounds());

    juce::Image result (juce::Image::ARGB, width, height, true);
    juce::Graphics g (result);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (panel, 0, 0, width, height, source.getX(), source.getY(), source.getWidth(), source.getHeight());
    return result;
}
