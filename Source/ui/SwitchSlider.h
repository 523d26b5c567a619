#pragma once

#include <JuceHeader.h>

//==============================================================================
/** A vertical lever switch bound to a choice parameter.

    Draws only the lever cap (and, when asked, a lit slot behind the selected
    row) over the slot printed on the panel picture. The cap glides to the
    selected row; a press or a drag moves the parameter to the row nearest the
    mouse. Host automation, saved state and the editor's own changes all arrive
    through the parameter attachment.

    Sizes are in the editor's design units; the component takes its scale from
    its pixel width alone.
*/
class SwitchSlider  : public juce::Component,
                      private juce::Timer
{
public:
    /** A lit slot behind the selected row; a height of 0 or less draws none. */
    struct Highlight
    {
        float x1;
        float x2;
        float height;
    };

    /** positionsY holds the design y of each row, row 0 (the parameter's first
        choice) first; it needs at least two rows.
    */
    SwitchSlider (juce::RangedAudioParameter& parameter,
                  float capX,
                  juce::Array<float> positionsY,
                  juce::Rectangle<float> boundsDesign,
                  Highlight highlight);

    ~SwitchSlider() override;

    /** Called with the new row after a change made with the mouse only. */
    std::function<void (int)> onChange;

    /** The row the parameter selects. */
    int getTargetIndex() const noexcept             { return targetIndex; }

    /** Where the cap is drawn, in rows (1.5 = halfway between rows 1 and 2). */
    float getDisplayedPosition() const noexcept     { return displayedPosition; }

    /** True while the cap is still on its way to the selected row. */
    bool isGliding() const noexcept                 { return isTimerRunning(); }

    /** The attachment's callback, with the parameter's plain value (the choice index). */
    void parameterChanged (float value);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** One step of the glide; the timer calls it every 16 ms until the cap arrives. */
    void timerCallback() override;

private:
    void setFromMouse (const juce::MouseEvent&);

    const float capX;
    const juce::Array<float> positionsY;
    const juce::Rectangle<float> boundsDesign;
    const Highlight highlight;
    int targetIndex = 0;
    float displayedPosition = 0.0f;

    // Only a press that began a gesture may move the parameter or end the gesture.
    bool gestureActive = false;

    // Last, so it is destroyed first and no callback reaches a half-destroyed switch.
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SwitchSlider)
};
