/*
 * Implements render-art. It resolves the output folder and an optional font file against the
 * working directory, then draws the panel and both knobs through the art functions. It writes the
 * panel as JPEG and the knobs as PNG. With --preview it also writes two overlay pictures built
 * from the same images. Exit codes are 2 for usage, 1 for any folder, font or write failure, and 0
 * otherwise.
 */
#include "ToolCommands.h"
#include "ArtCommon.h"

namespace
{
    bool writeImage (const juce::Image& image, juce::ImageFileFormat& format, const juce::File& file)
    {
        // JUCE's FileOutputStream appends to an existing file. Deleting first keeps an earlier
        // render's bytes from staying in front of the new image.
        file.deleteFile();
        juce::FileOutputStream out (file);
        return out.openedOk() && format.writeImageToStream (image, out);
    }

    juce::Typeface::Ptr loadTypeface (const juce::File& file)
    {
        juce::MemoryBlock data;

        // An unreadable or empty file yields a null pointer, which the caller reports as a font
        // that cannot be loaded.
        if (! file.loadFileAsData (data) || data.isEmpty())
            return {};

        return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
    }
}

/** render-art <folder> [<font.ttf>] [--preview]

    Writes background.jpg, knob.png and small_knob.png into the folder. The
    captions use the given font (the display face), else the default sans-serif.
    --preview also writes preview.png and layout.png, the panel with the
    editor's controls drawn over it, for checking the art by eye (not shipped).
*/
int runRenderArt (const juce::StringArray& args)
{
    if (args.isEmpty())
    {
        std::fprintf (stderr, "usage: CorvaneTool render-art <folder> [<font.ttf>] [--preview]\n");
        return 2;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto folder = cwd.getChildFile (args[0]);

    // This also succeeds when the folder already exists, so re-rendering into the same folder
    // works.
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "render-art: cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    juce::Typeface::Ptr face;
    bool preview = false;

    // Every argument other than --preview is loaded as a font and must load. When several are
    // given, the last one is used.
    for (int i = 1; i < args.size(); ++i)
    {
        if (args[i] == "--preview")
        {
            preview = true;
            continue;
        }

        face = loadTypeface (cwd.getChildFile (args[i]));

        if (face == nullptr)
        {
            std::fprintf (stderr, "render-art: cannot load the font %s\n", args[i].toRawUTF8());
            return 1;
        }
    }

    const auto panel = art::drawFrontPanel (face);
    const auto bigKnob = art::drawBigKnob();
    const auto smallKnob = art::drawSmallKnob();

    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (0.92f);
    juce::PNGImageFormat png;

    // The && chain stops at the first failed write, so later pictures are not written.
    bool ok = writeImage (panel, jpeg, folder.getChildFile ("background.jpg"))
           && writeImage (bigKnob, png, folder.getChildFile ("knob.png"))
           && writeImage (smallKnob, png, folder.getChildFile ("small_knob.png"));

    // The two previews differ only in the last flag passed to drawPanelPreview.
    if (ok && preview)
        ok = writeImage (art::drawPanelPreview (panel, bigKnob, smallKnob, face, false), png, folder.getChildFile ("preview.png"))
          && writeImage (art::drawPanelPreview (panel, bigKnob, smallKnob, face, true), png, folder.getChildFile ("layout.png"));

    if (! ok)
        std::fprintf (stderr, "render-art: cannot write the pictures into %s\n", folder.getFullPathName().toRawUTF8());

    return ok ? 0 : 1;
}
