/*
 * Paints the scope screen's text layer over the trace image: a header naming the view and the
 * source, a readout for the current view, dB labels in the DECAY view, IN and OUT or WET labels in
 * the wave view, and a message that fades out. paint wraps everything in one transparency layer at
 * the screen's brightness and draws nothing when the brightness is zero. The about panel takes the
 * place of both the trace image and the view text, but the message is still drawn over it. Each
 * label goes through drawTextWithShadow, and all timing compares millisecond deadlines against one
 * reading of getCurrentMillis.
 */
#include "ScopeDisplay.h"

#include "DisplayFont.h"

#include <cmath>

//==============================================================================
void drawTextWithShadow (juce::Graphics& g, const juce::String& text,
                         juce::Rectangle<float> box, juce::Justification justification,
                         float alpha)
{
    // The shadow, drawn first and one pixel down and right at 35% of the text's alpha, so the text
    // itself covers most of it.
    g.setColour (juce::Colour (ScreenPalette::phosphorShadow).withAlpha (0.35f * alpha));
    g.drawText (text, box.translated (1.0f, 1.0f), justification, false);

    g.setColour (juce::Colour (ScreenPalette::phosphorPale).withAlpha (alpha));
    g.drawText (text, box, justification, false);
}

//==============================================================================
juce::String ScopeDisplay::getHeaderText() const
{
    // Only the DECAY view follows the scale switch.
    return getViewName()
         + (viewIndex == 0 && dbScale ? "  dB" : "")
         + (sourceOut ? "  OUT" : "  WET");
}

juce::String ScopeDisplay::getReadoutText() const
{
    // Ten divisions across the capture window: a 2 s window reads as 0.2 s per division.
    if (viewIndex == 0)
        return formatPerDivision (captureWindowSeconds / 10.0);

    // The timebase is already per division, in milliseconds, so it only needs converting to
    // seconds.
    if (viewIndex == 1)
        return formatPerDivision (getWaveTimebaseMs() * 0.001);

    // Below 0.03 the gain follows the signal. Above it the gain is 10^(2·zoom): a zoom of 0.5
    // reads "GAIN  x10.0" and a zoom of 1 reads "GAIN  x100.0".
    if (zoomValue < 0.03f)
        return "GAIN  AUTO";

    return "GAIN  x" + juce::String (std::pow (10.0, 2.0 * (double) zoomValue), 1);
}

float ScopeDisplay::getHeaderAlpha (juce::uint32 now) const
{
    // Bright while the mode highlight deadline has not passed, dim otherwise.
    return isBeforeDeadline (modeHighlightUntilMs, now) ? 0.95f : 0.38f;
}

float ScopeDisplay::getMessageAlpha (juce::uint32 now) const
{
    if (! isBeforeDeadline (messageUntilMs, now))
        return 0.0f;

    // Full strength, then a linear fade over the last 680 ms.
    const auto remaining = messageUntilMs - now;
    // With 340 ms left: 2.5 · 340 / 1700 = 0.5, times 0.95 gives 0.475.
    return juce::jmin (2.5f * (float) remaining / 1700.0f, 1.0f) * 0.95f;
}

void ScopeDisplay::paint (juce::Graphics& g)
{
    // At zero brightness nothing is drawn, not even the message.
    if (brightness <= 0.0f)
        return;

    // One layer, so the brightness dims the image and all text together instead of stacking each
    // element's own alpha.
    g.beginTransparencyLayer (brightness);

    if (aboutMode)
        paintAboutPanel (g);
    else if (traceImage.isValid())
        g.drawImageAt (traceImage, 0, 0);

    // Read once, so the header and the message are judged against the same time.
    const auto now = getCurrentMillis();

    if (! aboutMode)
        paintViewText (g, now);

    paintMessage (g, now);

    g.endTransparencyLayer();
}

void ScopeDisplay::paintViewText (juce::Graphics& g, juce::uint32 now)
{
    const auto s = getScale();
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const auto margin = 24.0f * s;
    // Rows and fonts never shrink below a few pixels, however small the scale.
    const auto rowHeight = juce::jmax (64.0f * s, 11.0f);
    const auto headerFont = makeDisplayFont (juce::jmax (52.0f * s, 9.0f));

    g.setFont (headerFont);

    drawTextWithShadow (g, getHeaderText(), { margin, margin, 520.0f * s, rowHeight },
                        juce::Justification::centredLeft, getHeaderAlpha (now));

    drawTextWithShadow (g, getReadoutText(), { width - 400.0f * s - margin, margin, 400.0f * s, rowHeight },
                        juce::Justification::centredRight, 0.4f);

    if (viewIndex == 0 && dbScale)
    {
        g.setFont (makeDisplayFont (juce::jmax (44.0f * s, 8.0f)));

        for (int i = 0; i <= 6; ++i)
        {
            // Evenly spaced rows: i = 0 (0 dB) lies at 182 design units and i = 6 (-60) at 1294,
            // about 185 units apart. Each label box is then raised by half a row plus 22 units.
            const auto lineY = (2024.0f - (1.0f - (float) i / 6.0f) * 1112.0f - 730.0f) * s;
            const auto label = i == 0 ? juce::String ("0 dB") : juce::String (-10 * i);

            drawTextWithShadow (g, label, { width - 190.0f * s - margin, lineY - rowHeight / 2.0f - 22.0f * s, 190.0f * s, rowHeight },
                                juce::Justification::centredRight, 0.55f);
        }

        g.setFont (headerFont);
    }

    if (viewIndex == 1)
    {
        // Each label's centre stands 111 units above its trace's baseline, 370 units off the centre.
        const auto labelTop = [&] (float baselineOffset)
        {
            return height / 2.0f + baselineOffset * s - rowHeight / 2.0f - 111.0f * s;
        };

        drawTextWithShadow (g, "IN", { margin, labelTop (-370.0f), 200.0f * s, rowHeight },
                            juce::Justification::centredLeft, 0.45f);
        // The lower label follows the same source switch as the header.
        drawTextWithShadow (g, sourceOut ? "OUT" : "WET", { margin, labelTop (370.0f), 200.0f * s, rowHeight },
                            juce::Justification::centredLeft, 0.45f);
    }
}

void ScopeDisplay::paintMessage (juce::Graphics& g, juce::uint32 now)
{
    const auto alpha = getMessageAlpha (now);

    if (alpha <= 0.0f)
        return;

    const auto s = getScale();
    const auto margin = 24.0f * s;
    const auto rowHeight = juce::jmax (64.0f * s, 11.0f);

    g.setFont (makeDisplayFont (juce::jmax (56.0f * s, 9.0f)));
    // The bottom row, spanning the full width inside the margins.
    drawTextWithShadow (g, messageText,
                        { margin, (float) getHeight() - margin - rowHeight, (float) getWidth() - 2.0f * margin, rowHeight },
                        juce::Justification::centredLeft, alpha);
}
