#include "KnobLookAndFeel.h"

#include "KnobSlider.h"

#include <BinaryData.h>

#include <cmath>

KnobLookAndFeel::KnobLookAndFeel()
    : bigKnobImage (juce::ImageCache::getFromMemory (BinaryData::knob_png, BinaryData::knob_pngSize)),
      smallKnobImage (juce::ImageCache::getFromMemory (BinaryData::small_knob_png, BinaryData::small_knob_pngSize))
{
}

KnobLookAndFeel::~KnobLookAndFeel() = default;

void KnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                        float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                                        juce::Slider& slider)
{
    // The component leaves a 20 % margin around the picture for the shadow.
    const auto diameter = (float) juce::jmin (width, height) / 1.2f;
    const auto radius = diameter * 0.5f;
    const auto centreX = (float) width * 0.5f + (float) x;
    const auto centreY = (float) height * 0.5f + (float) y;

    // Light from above and slightly left: the shadow falls down and a little right.
    const auto shadowX = centreX + 0.015f * diameter;
    const auto shadowY = centreY + 0.045f * diameter;
    const auto shadowRadius = 1.12f * radius;

    juce::ColourGradient shadow (juce::Colour (0x8c000000), shadowX, shadowY,
                                 juce::Colour (0x00000000), shadowX + shadowRadius, shadowY, true);
    shadow.addColour (0.866, juce::Colour (0x80000000));
    g.setGradientFill (shadow);
    g.fillEllipse (shadowX - shadowRadius, shadowY - shadowRadius, 2.24f * radius, 2.24f * radius);

    const auto* knob = dynamic_cast<const KnobSlider*> (&slider);
    const auto& image = (knob != nullptr && knob->getStyle() != KnobSlider::bigPicture) ? smallKnobImage
                                                                                        : bigKnobImage;
    if (! image.isValid())
        return;

    // The picture points straight up at rest, so turning it by the angle makes it read the value.
    // A host's NaN reaches the slider as it is: the knob then points at the start of its range,
    // as the audio path hears it, rather than vanishing under a NaN turn.
    const auto position = std::isfinite (sliderPos) ? sliderPos : 0.0f;
    const auto angle = (rotaryEndAngle - rotaryStartAngle) * position + rotaryStartAngle;
    const auto imageScale = diameter / (float) image.getWidth();

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImageTransformed (image,
                            juce::AffineTransform::translation ((float) -image.getWidth() * 0.5f,
                                                                (float) -image.getHeight() * 0.5f)
                                .scaled (imageScale)
                                .rotated (angle)
                                .translated (centreX, centreY));
}
