#pragma once

#include <JuceHeader.h>

#include "KnobSlider.h"

//==============================================================================
/** The printed scale around a big knob: plain ticks, labelled ticks and their
    numerals, drawn in one ink on top of the panel picture.

    Every tick is placed through the knob parameter's own mapping, so it lies
    exactly where the knob points when the parameter holds that value. The scale
    is static print: it never follows the parameter and never takes the mouse.

    The component's design size is a square of side 2 x (tickRadius + 40) units,
    centred on its knob; all inner sizes follow from its width.
*/
class DialScale  : public juce::Component
{
public:
    /** A labelled tick. A null or empty label draws the long stroke only. */
    struct Tick
    {
        float value;                    // in the parameter's own units
        const char* label;              // not owned: must outlive the scale
        float labelAngleOffset = 0.0f;  // degrees, positive = clockwise; numeral only
        float labelRadiusOffset = 0.0f; // design units, negative = nearer the centre
    };

    DialScale (juce::RangedAudioParameter& parameter,
               const KnobGeometry& knobGeometry,
               float tickRadius,
               float labelRadius,
               float labelFontSize,
               juce::Array<Tick> majorTicks,
               juce::Array<float> minorTicks);

    ~DialScale() override;

    /** The angle of a value on this dial, in degrees clockwise from straight up.
        Values outside the parameter's range land on the nearer end.
    */
    float getDegreesForValue (float value) const;

    /** The design size of the square component: 2 x (tickRadius + 40). */
    float getDesignSide() const noexcept        { return (tickRadius + 40.0f) * 2.0f; }

    /** What the scale prints, as its owner gave it. */
    float getTickRadius() const noexcept                        { return tickRadius; }
    float getLabelRadius() const noexcept                       { return labelRadius; }
    float getLabelFontSize() const noexcept                     { return labelFontSize; }
    const juce::Array<Tick>& getMajorTicks() const noexcept     { return majorTicks; }
    const juce::Array<float>& getMinorTicks() const noexcept    { return minorTicks; }

    void paint (juce::Graphics&) override;

private:
    juce::RangedAudioParameter& parameter;
    const KnobGeometry geometry;
    const float tickRadius;
    const float labelRadius;
    const float labelFontSize;
    const juce::Array<Tick> majorTicks;
    const juce::Array<float> minorTicks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialScale)
};
