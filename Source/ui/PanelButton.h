#pragma once

#include <JuceHeader.h>

//==============================================================================
/** A push button of the front panel: a bevelled button drawn in code (POWER,
    RESET) or an invisible hot spot over a button printed on the panel picture
    (A/B), which only darkens while pressed.

    It clicks on a left-button release inside the button; a release outside
    does nothing. Sizes follow the component's width and height.
*/
class PanelButton  : public juce::Component
{
public:
    enum Style
    {
        bevelled = 0,
        hotSpot  = 1       // any value other than 1 draws as bevelled
    };

    enum Icon
    {
        noIcon    = 0,
        powerIcon = 1,
        resetIcon = 2      // any non-zero value other than 1 draws the reset arrow
    };

    PanelButton (int style, int icon);
    ~PanelButton() override;

    /** Called on a completed click. */
    std::function<void()> onClick;

    /** The owner's on state: a lit button is drawn pushed in, with a warm icon.
        Repaint after changing it.
    */
    bool lit = false;

    /** True between a left-button press on the button and its release. */
    bool isPressed() const noexcept     { return pressed; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void paintHotSpot (juce::Graphics&);
    void paintBevelled (juce::Graphics&);

    const int style;
    const int icon;
    bool pressed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelButton)
};
