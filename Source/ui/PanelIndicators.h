#pragma once

#include <JuceHeader.h>

//==============================================================================
/** The red glow of the power lamp, drawn over the lens on the panel picture.
    The owner gives it a square; the glow is a circle as wide as the component.
*/
class LedGlow  : public juce::Component
{
public:
    LedGlow();
    ~LedGlow() override;

    /** Repaint after changing it. */
    bool on = false;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LedGlow)
};

//==============================================================================
/** The marker over the printed A and B rows that shows the active slot. Its
    design size is 190 units wide, its top at design y 2650.
*/
class AbIndicator  : public juce::Component
{
public:
    AbIndicator();
    ~AbIndicator() override;

    /** 0 = slot A, any other value = slot B. Repaint after changing it. */
    int slot = 0;

    /** The marker's rectangle for the current slot, in component pixels. */
    juce::Rectangle<float> getMarkerBounds() const;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AbIndicator)
};

//==============================================================================
/** A dark green vignette over the screen glass that follows the screen's
    brightness: lightest in the middle, darkest at the edges. Its design size
    is 1910 units wide with a corner radius of 60.
*/
class ScreenTint  : public juce::Component
{
public:
    ScreenTint();
    ~ScreenTint() override;

    /** Scales the tint's opacity; 0 or less draws nothing. Repaint after changing it. */
    float intensity = 1.0f;

    /** The alpha bytes of the vignette's centre and rim at the current intensity. */
    juce::uint8 getCentreAlpha() const noexcept;
    juce::uint8 getRimAlpha() const noexcept;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScreenTint)
};
