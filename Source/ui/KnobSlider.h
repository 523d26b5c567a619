#pragma once

#include <JuceHeader.h>

#include "KnobGeometry.h"

//==============================================================================
/** A rotary slider drawn as a knob picture by KnobLookAndFeel.

    Only the knob's disc takes mouse presses: the corners of its square and the
    shadow around the disc let clicks through to whatever lies behind.
*/
class KnobSlider  : public juce::Slider
{
public:
    /** Which of the two knob pictures to draw; any value other than bigPicture
        draws the small one.
    */
    enum Style : juce::uint8
    {
        bigPicture   = 0,
        smallPicture = 1
    };

    explicit KnobSlider (Style knobStyle);
    ~KnobSlider() override;

    Style getStyle() const noexcept         { return style; }

    bool hitTest (int x, int y) override;

    /** Ends a mouse drag still in progress as its release would, so the slider's
        listeners (its parameter attachment) close the host's gesture. Does nothing
        when no drag is in progress.

        The owner calls it before it destroys the attachment: a drag cut short by
        the closing editor never sees its release.
    */
    void endDragInProgress();

private:
    const Style style;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobSlider)
};
