/*
 * A front-panel push button that tracks a left-button press in the pressed flag and fires onClick
 * only when that press is released inside the button. Painting branches on the style number. A hot
 * spot draws nothing until pressed, then a dark rounded patch. Any other style draws a bevelled
 * body with shadow, face, outline and highlight, moved down while pressed or lit, plus a power or
 * reset symbol unless the icon is noIcon. Only the mouse handlers change pressed; lit is read as
 * it stands at paint time.
 */
#include "PanelButton.h"

PanelButton::PanelButton (int buttonStyle, int buttonIcon)
    : style (buttonStyle),
      icon (buttonIcon)
{
}

PanelButton::~PanelButton() = default;

void PanelButton::mouseDown (const juce::MouseEvent& e)
{
    // Presses of other buttons are ignored, so they never arm a click.
    if (! e.mods.isLeftButtonDown())
        return;

    pressed = true;
    repaint();
}

void PanelButton::mouseUp (const juce::MouseEvent& e)
{
    // The flag is read before it is cleared, so the release still knows whether a left press
    // started it. Clearing it on every release means the darkening never sticks.
    const auto wasPressed = pressed;
    pressed = false;
    repaint();

    // Releasing outside the button's area cancels the click, even after a valid press.
    if (wasPressed && contains (e.getPosition().toFloat()) && onClick != nullptr)
        onClick();
}

void PanelButton::paint (juce::Graphics& g)
{
    // The style is an int: only 1 selects the hot spot, and any other number paints bevelled.
    if (style == hotSpot)
        paintHotSpot (g);
    else
        paintBevelled (g);
}

void PanelButton::paintHotSpot (juce::Graphics& g)
{
    if (! pressed)
        return;

    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    // The patch is inset by 5 % of the width on all four sides. jmax keeps its size from going
    // negative on a tiny component.
    const auto margin = 0.05f * width;

    g.setColour (juce::Colour (0x4c000000));
    g.fillRoundedRectangle (margin, margin,
                            juce::jmax (width - 2.0f * margin, 0.0f),
                            juce::jmax (height - 2.0f * margin, 0.0f),
                            0.08f * width);
}

void PanelButton::paintBevelled (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    // Lit and pressed draw the same way, so a lit button looks held in.
    const auto active = pressed || lit;

    // The width's fraction sets the vertical inset too, so the bevel looks even on all sides.
    const auto inset = 0.07f * width;
    const auto bodyWidth = juce::jmax (width - 2.0f * inset, 0.0f);
    const auto bodyHeight = juce::jmax (height - 2.0f * inset, 0.0f);
    // For example, at width 100 the inset is 7, the body is 86 wide and the corner is 10.32. When
    // active, the body moves down by 3 % of its height.
    const auto corner = 0.12f * bodyWidth;
    const auto pushOffset = active ? 0.03f * bodyHeight : 0.0f;

    // A pushed-in button casts less shadow.
    g.setColour (juce::Colour (0x52000000));
    // The shadow is offset down by 7 % of the body height at rest but only 2.5 % when active,
    // which is what shortens it.
    g.fillRoundedRectangle (inset, inset + bodyHeight * (active ? 0.025f : 0.07f), bodyWidth, bodyHeight, corner);

    // The bevel's gradient stays anchored to the resting body while the body moves in.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff6c6c6e), 0.0f, inset,
                                             juce::Colour (0xff262628), 0.0f, inset + bodyHeight, false));
    g.fillRoundedRectangle (inset, inset + pushOffset, bodyWidth, bodyHeight, corner);

    // The face sits one corner radius inside the body on every side and moves down with the push
    // offset.
    const auto faceX = inset + corner;
    const auto faceY = inset + corner + pushOffset;
    const auto faceWidth = juce::jmax (bodyWidth - 2.0f * corner, 0.0f);
    const auto faceHeight = juce::jmax (bodyHeight - 2.0f * corner, 0.0f);

    // Concave when pushed in, convex at rest.
    g.setGradientFill (juce::ColourGradient (juce::Colour (active ? 0xff39393b : 0xff59595c), 0.0f, faceY,
                                             juce::Colour (active ? 0xff4a4a4d : 0xff2e2e31), 0.0f, faceY + faceHeight,
                                             false));
    g.fillRoundedRectangle (faceX, faceY, faceWidth, faceHeight, 0.7f * corner);

    g.setColour (juce::Colour (0xd9000000));
    // The outline follows the moved body, and its width never drops below one pixel.
    g.drawRoundedRectangle (inset, inset + pushOffset, bodyWidth, bodyHeight, corner,
                            juce::jmax (0.018f * bodyWidth, 1.0f));

    g.setColour (juce::Colour (active ? 0x0dffffff : 0x2effffff));
    // A highlight one pixel below the face's top edge, trimmed by one corner at each end, fainter
    // when active.
    g.drawLine (faceX + corner, faceY + 1.0f, faceX + faceWidth - corner, faceY + 1.0f,
                juce::jmax (0.012f * bodyWidth, 1.0f));

    // Hot spots never reach this point; bevelled buttons with noIcon stop after the body.
    if (icon == noIcon)
        return;

    const auto centreX = faceX + faceWidth * 0.5f;
    const auto centreY = faceY + faceHeight * 0.5f;
    // The symbol's radius is 26 % of the face height, so it scales with the button.
    const auto radius = 0.26f * faceHeight;
    juce::Path symbol;

    if (icon == powerIcon)
    {
        // A ring open at the top with a bar through the gap.
        symbol.addCentredArc (centreX, centreY + 0.1f * radius, radius, radius, 0.0f, 0.6108652f, 5.6723199f, true);
        // The bar starts above the top of the ring, whose centre sits 0.1 radius lower, and ends
        // just above the centre, crossing the gap.
        symbol.startNewSubPath (centreX, centreY - 1.15f * radius);
        symbol.lineTo (centreX, centreY - 0.1f * radius);
    }
    else
    {
        // A ring open at the top with an arrow head at its end.
        symbol.addCentredArc (centreX, centreY, radius, radius, 0.0f, 0.6981317f, 5.5850534f, true);
        // The arrow head is placed relative to where the arc ended, so it stays at the ring's open
        // end whatever the radius.
        const auto end = symbol.getCurrentPosition();
        symbol.startNewSubPath (end.x - 0.55f * radius, end.y - 0.2f * radius);
        symbol.lineTo (end.x + 0.45f * radius, end.y - 0.55f * radius);
        symbol.lineTo (end.x + 0.15f * radius, end.y + 0.5f * radius);
        // Closing the subpath makes the head a stroked triangle.
        symbol.closeSubPath();
    }

    g.setColour (juce::Colour (lit ? 0xd9ff7f6f : 0xd9d8d8d8));
    // The stroke width is 7.5 % of the face height but never less than 1.5 pixels.
    g.strokePath (symbol, juce::PathStrokeType (juce::jmax (0.075f * faceHeight, 1.5f),
                                                juce::PathStrokeType::curved,
                                                juce::PathStrokeType::rounded));
}
