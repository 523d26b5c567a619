#include "KnobSlider.h"

KnobSlider::KnobSlider (Style knobStyle)
    : style (knobStyle)
{
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
}

KnobSlider::~KnobSlider() = default;

bool KnobSlider::hitTest (int x, int y)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto distance = std::hypot ((float) x - w * 0.5f, (float) y - h * 0.5f);

    // The picture is drawn at the smaller side / 1.2; accept its radius plus 5 %.
    return distance <= juce::jmin (w, h) * 0.5f / 1.2f * 1.05f;
}

void KnobSlider::endDragInProgress()
{
    if (getThumbBeingDragged() < 0)
        return;

    // The slider ends its drag only on a release, and reads nothing from that event.
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent release (juce::Desktop::getInstance().getMainMouseSource(), {}, {},
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                    juce::MouseInputSource::defaultTiltY, this, this, now, {}, now, 1, true);
    Slider::mouseUp (release);
}
