#pragma once

#include <JuceHeader.h>

//==============================================================================
/** Where a knob sits on the panel and how far it turns.

    Positions and the diameter are in the editor's design units; the angles are
    degrees clockwise from straight up (negative to the left of the top). The
    knob component is a square of diameter x 1.2 around the centre, leaving room
    for the drop shadow.
*/
struct KnobGeometry
{
    float centreX;
    float centreY;
    float diameter;
    float startDegrees;
    float endDegrees;
};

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

private:
    const Style style;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobSlider)
};
