#pragma once

#include <JuceHeader.h>

//==============================================================================
/** Draws rotary sliders as a soft drop shadow under a knob picture turned to the
    slider's angle. Everything else keeps the LookAndFeel_V4 defaults.

    The owner must clear this look-and-feel from its sliders before deleting it.
*/
class KnobLookAndFeel  : public juce::LookAndFeel_V4
{
public:
    KnobLookAndFeel();
    ~KnobLookAndFeel() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;

private:
    juce::Image bigKnobImage;
    juce::Image smallKnobImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobLookAndFeel)
};
