#include "ToolCommands.h"

namespace
{
    bool writeImage (const juce::Image& image, juce::ImageFileFormat& format, const juce::File& file)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        return out.openedOk() && format.writeImageToStream (image, out);
    }

    juce::Image drawPanel()
    {
        juce::Image image (juce::Image::RGB, 2752, 1536, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff8d9196));
        return image;
    }

    juce::Image drawKnob (juce::Colour cap)
    {
        juce::Image image (juce::Image::ARGB, 512, 512, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::black);
        g.fillEllipse (0.0f, 0.0f, 512.0f, 512.0f);
        g.setColour (cap);
        g.fillEllipse (156.0f, 156.0f, 200.0f, 200.0f);
        g.setColour (juce::Colours::white);
        g.fillRect (250.0f, 8.0f, 12.0f, 140.0f);
        return image;
    }
}

// First cut of the panel art: plain shapes at the right sizes.
int runRenderArt (const juce::StringArray& args)
{
    if (args.isEmpty())
        return 2;

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (args[0]));
    folder.createDirectory();

    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (0.92f);
    juce::PNGImageFormat png;

    const bool ok = writeImage (drawPanel(), jpeg, folder.getChildFile ("background.jpg"))
                 && writeImage (drawKnob (juce::Colour (0xffc0281e)), png, folder.getChildFile ("knob.png"))
                 && writeImage (drawKnob (juce::Colours::black), png, folder.getChildFile ("small_knob.png"));
    return ok ? 0 : 1;
}
