#pragma once

#include <JuceHeader.h>

#include <cmath>

#if JUCE_LINUX
 #include <dlfcn.h>
#endif

#include "ParameterLayout.h"

//==============================================================================
/** The product's parameters on the smallest processor that gives them a home
    (gestures need one); the widgets need only their ranges.
*/
class WidgetTestProcessor  : public juce::AudioProcessor
{
public:
    WidgetTestProcessor()
        : apvts (*this, nullptr, "CORVANE", createParameterLayout())
    {
    }

    juce::RangedAudioParameter& getParameterById (const juce::String& id)
    {
        auto* parameter = apvts.getParameter (id);
        jassert (parameter != nullptr);
        return *parameter;
    }

    const juce::String getName() const override                     { return "WidgetTest"; }
    void prepareToPlay (double, int) override                       {}
    void releaseResources() override                                {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using AudioProcessor::processBlock;
    double getTailLengthSeconds() const override                    { return 0.0; }
    bool acceptsMidi() const override                               { return false; }
    bool producesMidi() const override                              { return false; }
    juce::AudioProcessorEditor* createEditor() override             { return nullptr; }
    bool hasEditor() const override                                 { return false; }
    int getNumPrograms() override                                   { return 1; }
    int getCurrentProgram() override                                { return 0; }
    void setCurrentProgram (int) override                           {}
    const juce::String getProgramName (int) override                { return {}; }
    void changeProgramName (int, const juce::String&) override      {}
    void getStateInformation (juce::MemoryBlock&) override          {}
    void setStateInformation (const void*, int) override            {}

    juce::AudioProcessorValueTreeState apvts;
};

//==============================================================================
/** True when an X display is there to put components on the desktop.

    JUCE installs its X error handlers only in a JUCEApplication; in a plain test
    program Xlib's default handler would end the run on the first harmless error
    (a bare Xvfb without a window manager lacks some atoms). So, like JUCE's own
    handler, ignore X errors once a display is found.
*/
inline bool hasDisplay()
{
    const auto available = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;

   #if JUCE_LINUX
    static const bool handlerInstalled = [available]
    {
        if (! available)
            return false;

        using ErrorHandler = int (*) (void*, void*);
        using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

        if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
            if (auto* setErrorHandler = reinterpret_cast<SetErrorHandler> (dlsym (x11, "XSetErrorHandler")))
            {
                setErrorHandler ([] (void*, void*) { return 0; });
                return true;
            }

        return false;
    }();
    juce::ignoreUnused (handlerInstalled);
   #endif

    return available;
}

/** A mouse event at a position in the component's own coordinates. */
inline juce::MouseEvent makeMouseEvent (juce::Component& component, juce::Point<float> position,
                                        juce::ModifierKeys modifiers, bool wasDragged = false)
{
    const auto now = juce::Time();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, 1,
                             wasDragged);
}

inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };
inline const juce::ModifierKeys middleButton { juce::ModifierKeys::middleButtonModifier };
inline const juce::ModifierKeys noButton {};

/** Paints a component (with its children) into a transparent ARGB image of its size. */
inline juce::Image renderComponent (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

/** Number of pixels whose ARGB values differ. */
inline int countDifferentPixels (const juce::Image& a, const juce::Image& b)
{
    jassert (a.getBounds() == b.getBounds());
    int count = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                ++count;

    return count;
}

/** The largest alpha inside a rectangle (clipped to the image). */
inline int maxAlphaIn (const juce::Image& image, juce::Rectangle<int> area)
{
    int result = 0;
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            result = juce::jmax (result, (int) image.getPixelAt (x, y).getAlpha());

    return result;
}
