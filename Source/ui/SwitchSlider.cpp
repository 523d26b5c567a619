/*
 * Implements a lever switch that keeps its row in a parameter and draws a cap gliding toward that
 * row. Every change, from the mouse or from elsewhere, comes back through the attachment into
 * parameterChanged, which sets targetIndex and starts the timer. timerCallback then eases
 * displayedPosition toward targetIndex, and paint draws the cap at that fractional row. A press
 * opens a gesture and selects the nearest row, a drag keeps selecting, and a release or the
 * destructor closes the gesture.
 */
#include "SwitchSlider.h"

namespace
{
    // About sixty glide steps per second.
    constexpr int glideIntervalMs = 16;
}

SwitchSlider::SwitchSlider (juce::RangedAudioParameter& parameter,
                            float capXToUse,
                            juce::Array<float> rowPositionsY,
                            juce::Rectangle<float> designBounds,
                            Highlight highlightToDraw)
    : capX (capXToUse),
      positionsY (std::move (rowPositionsY)),
      boundsDesign (designBounds),
      highlight (highlightToDraw),
      attachment (parameter, [this] (float value) { parameterChanged (value); }, nullptr)
{
    // paint interpolates between a row and the next, so it needs two rows.
    jassert (positionsY.size() >= 2);

    // This sets targetIndex through parameterChanged and starts the timer. The next line puts the
    // cap on the row, so the first tick finds no distance and stops.
    attachment.sendInitialUpdate();

    // A new switch shows its lever at rest on the current row, without a glide.
    displayedPosition = (float) targetIndex;
}

SwitchSlider::~SwitchSlider()
{
    stopTimer();

    // Closed in the middle of a drag: the host must not be left with a gesture that never ends.
    if (gestureActive)
        attachment.endGesture();
}

void SwitchSlider::parameterChanged (float value)
{
    // Nearest row, clamped: 1.6 selects row 2, and 7 with three rows selects row 2.
    const auto rounded = std::round (value);
    const auto lastIndex = positionsY.size() - 1;

    // Written so that a NaN, a negative value or a huge one still lands on a real row.
    targetIndex = rounded > 0.0f ? (rounded < (float) lastIndex ? (int) rounded : lastIndex) : 0;

    startTimer (glideIntervalMs);
    repaint();
}

void SwitchSlider::mouseDown (const juce::MouseEvent& e)
{
    // Other buttons neither open a gesture nor move the lever.
    if (! e.mods.isLeftButtonDown())
        return;

    // A second press before the release (another pointer) stays inside the gesture already open.
    if (! gestureActive)
    {
        gestureActive = true;
        attachment.beginGesture();
    }

    // The press alone already selects a row; no drag is needed.
    setFromMouse (e);
}

void SwitchSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (gestureActive)
        setFromMouse (e);
}

void SwitchSlider::mouseUp (const juce::MouseEvent&)
{
    if (! gestureActive)
        return;

    gestureActive = false;
    attachment.endGesture();
}

void SwitchSlider::setFromMouse (const juce::MouseEvent& e)
{
    // Pixels back to design units: a 100-unit design width drawn 50 px wide gives a scale of 0.5,
    // so a mouse y of 20 lies 40 units below the bounds' top.
    const auto scale = (float) getWidth() / boundsDesign.getWidth();
    const auto designY = (float) e.y / scale + boundsDesign.getY();

    auto bestDistance = 1.0e9f;
    auto bestIndex = 0;

    // Strictly smaller: a tie keeps the upper row.
    for (int i = 0; i < positionsY.size(); ++i)
    {
        const auto distance = std::abs (designY - positionsY.getUnchecked (i));

        if (distance < bestDistance)
        {
            bestDistance = distance;
            bestIndex = i;
        }
    }

    // Dragging within one row writes nothing and calls onChange once per actual change.
    if (bestIndex == targetIndex)
        return;

    // On the message thread this calls parameterChanged before it returns.
    attachment.setValueAsPartOfGesture ((float) bestIndex);

    // Only mouse changes reach onChange; automation and loaded state go through parameterChanged
    // alone.
    if (onChange != nullptr)
        onChange (bestIndex);
}

void SwitchSlider::timerCallback()
{
    const auto target = (float) targetIndex;
    // Each step closes 35% of the gap: a one-row move falls under 0.003 after 14 steps, about 224
    // ms.
    displayedPosition += (target - displayedPosition) * 0.35f;

    // Snap and stop, so the timer does not run on with ever smaller steps.
    if (std::abs (target - displayedPosition) < 0.003f)
    {
        displayedPosition = target;
        stopTimer();
    }

    repaint();
}

void SwitchSlider::paint (juce::Graphics& g)
{
    const auto scale = (float) getWidth() / boundsDesign.getWidth();
    const auto lastIndex = positionsY.size() - 1;

    // The highlight follows targetIndex, not the gliding cap, so it jumps at once.
    if (highlight.height > 0.0f)
    {
        g.setColour (juce::Colour (0x42ffefc0));
        g.fillRoundedRectangle ((highlight.x1 - boundsDesign.getX()) * scale,
                                (positionsY[targetIndex] - boundsDesign.getY()) * scale - highlight.height * 0.5f * scale,
                                (highlight.x2 - highlight.x1) * scale,
                                highlight.height * scale,
                                10.0f * scale);
    }

    // The cap's row position, between two neighbouring rows while it glides.
    const auto lowerRow = juce::jlimit (0, lastIndex - 1, (int) std::floor (displayedPosition));
    // lowerRow stops at lastIndex − 1, so lowerRow + 1 always exists; on the last row the fraction
    // is 1. A position of 1.4 lies 40% of the way from row 1 to row 2.
    const auto fraction = juce::jlimit (0.0f, 1.0f, displayedPosition - (float) lowerRow);
    const auto rowY = positionsY[lowerRow] + (positionsY[lowerRow + 1] - positionsY[lowerRow]) * fraction;

    const auto capWidth = 62.0f * scale;
    const auto capHeight = 66.0f * scale;
    const auto left = (capX - boundsDesign.getX()) * scale - capWidth / 2.0f;
    const auto top = (rowY - boundsDesign.getY()) * scale - capHeight / 2.0f;
    const auto corner = 8.0f * scale;
    const juce::Rectangle<float> cap (left, top, capWidth, capHeight);

    g.setColour (juce::Colour (0x59000000));
    // Drop shadow, offset down and a little right.
    g.fillRoundedRectangle (cap.translated (2.0f * scale, 7.0f * scale), corner);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff6e6e70), left, top,
                                             juce::Colour (0xff2b2b2d), left, top + capHeight, false));
    g.fillRoundedRectangle (cap, corner);

    const auto grooveThickness = juce::jmax (2.0f * scale, 1.0f);
    const auto grooveLeft = left + 0.12f * capWidth;
    const auto grooveRight = left + capWidth - 0.12f * capWidth;

    const auto drawGrooves = [&] (float offsetY, float thickness)
    {
        for (int k = -2; k <= 2; ++k)
        {
            // Five grooves centred on the cap, 13% of its height apart.
            const auto y = top + capHeight / 2.0f + (float) k * capHeight * 0.13f + offsetY;
            g.drawLine (grooveLeft, y, grooveRight, y, thickness);
        }
    };

    g.setColour (juce::Colour (0x73000000));
    drawGrooves (0.0f, grooveThickness);

    g.setColour (juce::Colour (0x1fffffff));
    // Light lines one groove thickness below the dark ones.
    drawGrooves (grooveThickness, juce::jmax (1.5f * scale, 1.0f));

    g.setColour (juce::Colour (0xbfffffff));
    g.fillRect (left + capWidth - 0.26f * capWidth, top + capHeight / 2.0f - 2.0f * scale, 0.2f * capWidth, 4.0f * scale);

    g.setColour (juce::Colour (0xd9000000));
    g.drawRoundedRectangle (cap, corner, juce::jmax (2.5f * scale, 1.0f));

    g.setColour (juce::Colour (0x38ffffff));
    g.drawLine (left + corner, top + 2.0f * scale, left + capWidth - corner, top + 2.0f * scale,
                juce::jmax (2.0f * scale, 1.0f));
}
