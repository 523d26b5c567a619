/*
 * Builds and strokes the traces of the wave view and the XY view from the capture rings, read
 * through readCaptureSample. The wave view sizes its window from the timebase, triggers on a
 * rising zero crossing of the dry input, and draws the dry input above and the wet or output left
 * channel below, both from the same start. Each trace has its own auto-gain, kept in a member
 * across frames. The XY view turns the latest left and right samples by 45 degrees and scales them
 * by an auto-gain or a fixed zoom. Both views go through strokeGlow, which lays three wide
 * translucent strokes under the trace.
 */
#include "ScopeDisplay.h"

#include "DisplayFont.h"
#include "PluginProcessor.h"

#include <cmath>

namespace
{
    constexpr juce::uint32 inputTraceColour = 0xfffff0b0;

    // Fewest samples the wave view shows, however short the timebase.
    constexpr int minimumWaveSamples = 32;
    // Leaves room behind the shown samples for the trigger search within the 65,536-sample ring.
    constexpr int maximumWaveSamples = 56536;
    // How many positions back from the latest start the trigger search may look.
    constexpr int triggerSearchLength = 6000;

    // The peak estimate reads about this many samples: 30,000 shown samples are sampled every
    // 20th.
    constexpr int peakSearchPoints = 1500;
}

//==============================================================================
void strokeGlow (juce::Graphics& g, const juce::Path& path, juce::Colour colour,
                 float thickness, float glowScale)
{
    // Green glow under the pale phosphor colour, amber under any other colour, such as the input
    // trace's.
    const auto glow = juce::Colour (colour.getARGB() == ScreenPalette::phosphorPale ? ScreenPalette::phosphorGreen
                                                                                     : ScreenPalette::amber);

    const auto strokePass = [&] (juce::Colour passColour, float width)
    {
        g.setColour (passColour);
        g.strokePath (path, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };

    // Widest first, so each narrower pass lands on top and the trace itself ends at full strength.
    // glowScale widens only the two outer passes.
    strokePass (juce::Colour (ScreenPalette::phosphorShadow).withAlpha ((juce::uint8) 0x47), thickness * 3.4f * glowScale);
    strokePass (glow.withAlpha ((juce::uint8) 0x33), thickness * 3.0f * glowScale);
    strokePass (glow.withAlpha ((juce::uint8) 0x73), thickness * 1.7f);
    strokePass (colour, thickness);
}

//==============================================================================
int ScopeDisplay::getWaveSampleCount() const
{
    // Ten divisions of the timebase: 5 ms at 48 kHz gives 2400 samples. llround yields a long
    // long, so a huge product is clamped before it reaches int.
    const auto samples = std::llround (getWaveTimebaseMs() * 0.001 * 10.0 * (double) loadSampleRate());
    return (int) juce::jlimit ((long long) minimumWaveSamples, (long long) maximumWaveSamples, samples);
}

juce::uint32 ScopeDisplay::findWaveTriggerStart (juce::uint32 writePosition, int numSamples) const
{
    // Positions are unsigned and wrap instead of going negative, so subtracting past zero still
    // gives a ring position.
    const auto latestStart = writePosition - (juce::uint32) numSamples;

    // The latest rising zero crossing of the input at or before the latest start.
    for (juce::uint32 i = 0; i < (juce::uint32) triggerSearchLength; ++i)
    {
        const auto p = latestStart - i;

        // A crossing means the previous sample is below zero and this one is at or above zero.
        if (readCaptureSample (DisplayCapture::dryMono, p - 1) < 0.0f && readCaptureSample (DisplayCapture::dryMono, p) >= 0.0f)
            return p;
    }

    // No crossing within the search (silence or a steady offset): the trace runs free from the
    // latest start.
    return latestStart;
}

juce::Path ScopeDisplay::makeWaveTracePath (int ring, int numSamples, juce::uint32 start,
                                            float& gain, float baseline)
{
    const auto width = (float) getWidth();
    const auto scaleY = 185.0f * getScale();

    // With this floor, silence gives a target of 1.5 / 0.003 = 500, the same as the upper gain
    // limit.
    auto peak = 0.003f;
    const auto peakStep = juce::jmax (1, numSamples / peakSearchPoints);

    for (int k = 0; k < numSamples; k += peakStep)
        peak = juce::jmax (peak, std::abs (readCaptureSample (ring, start + (juce::uint32) k)));

    const auto target = 1.5f / peak;
    // Gain falls fast and rises slowly, so a loud onset shrinks the trace at once. From a gain of
    // 10 toward a target of 2: 10 − 8 · 0.6 = 5.2.
    const auto rate = gain > target ? 0.6f : 0.08f;
    gain = juce::jlimit (1.0f, 500.0f, gain + (target - gain) * rate);

    // At least two columns, so the column loop always makes a path even at zero width.
    const auto columns = juce::jmax (2, getWidth());
    juce::Path path;

    // More samples than pixels: each column gets one point. Otherwise each sample gets one point,
    // spread across the width.
    if (numSamples > columns)
    {
        // One point per pixel column: the sample of largest magnitude, keeping its sign.
        for (int c = 0; c < columns; ++c)
        {
            // 64-bit products, because column × sample count can exceed int. The samples split
            // evenly: 2400 samples over 800 columns gives 3 per column. end is at least first + 1,
            // so every column reads one sample.
            const auto first = (int) ((juce::int64) c * numSamples / columns);
            const auto end = juce::jmax ((int) ((juce::int64) (c + 1) * numSamples / columns), first + 1);

            auto v = 0.0f;

            for (int i = first; i < end; ++i)
            {
                const auto sample = readCaptureSample (ring, start + (juce::uint32) i);

                // Ties go to the later sample; v starts at zero, so an all-zero column stays zero.
                if (std::abs (sample) >= std::abs (v))
                    v = sample;
            }

            const auto point = juce::Point<float> ((float) c, baseline - v * gain * scaleY);

            if (c == 0)
                path.startNewSubPath (point);
            else
                path.lineTo (point);
        }

        return path;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        // Dividing by numSamples − 1 puts the first sample at x = 0 and the last at the full
        // width. numSamples is at least 32, so the divisor is never zero.
        const auto point = juce::Point<float> ((float) i / (float) (numSamples - 1) * width,
                                               baseline - gain * readCaptureSample (ring, start + (juce::uint32) i) * scaleY);

        if (i == 0)
            path.startNewSubPath (point);
        else
            path.lineTo (point);
    }

    return path;
}

void ScopeDisplay::drawWaveTrace (juce::Graphics& g, int ring, int numSamples, juce::uint32 start, float& gain,
                                  float baseline, juce::Colour colour, float thickness)
{
    strokeGlow (g, makeWaveTracePath (ring, numSamples, start, gain, baseline), colour, thickness, 1.0f);
}

void ScopeDisplay::drawWaveTraces (juce::Graphics& g)
{
    const auto s = getScale();
    const auto scaleY = 185.0f * s;
    const auto height = (float) getHeight();
    const auto thickness = juce::jmax (9.0f * s, 1.4f);

    const auto numSamples = getWaveSampleCount();
    // One start for both traces keeps them time-aligned.
    const auto start = findWaveTriggerStart (loadCaptureWritePosition(), numSamples);

    // Input above, the left channel of the wet signal or the output below, time-aligned.
    drawWaveTrace (g, DisplayCapture::dryMono, numSamples, start, waveGainInput,
                   height * 0.5f - 2.0f * scaleY, juce::Colour (inputTraceColour), 0.85f * thickness);
    // Baselines 2 · 185 = 370 design units above and below the centre, where the IN and WET/OUT
    // labels are placed.
    drawWaveTrace (g, sourceOut ? DisplayCapture::outputLeft : DisplayCapture::wetLeft, numSamples, start, waveGainSource,
                   height * 0.5f + 2.0f * scaleY, juce::Colour (ScreenPalette::phosphorPale), thickness);
}

//==============================================================================
int ScopeDisplay::getXYPointCount() const
{
    // 40 ms of samples, clamped: 48 kHz gives 1920 points.
    return juce::jlimit (256, 3000, (int) (loadSampleRate() * 0.04f));
}

juce::Path ScopeDisplay::makeXYPath()
{
    const auto s = getScale();
    const auto scaleY = 185.0f * s;
    const auto centreX = (float) getWidth() * 0.5f;
    const auto centreY = (float) getHeight() * 0.5f;

    const auto count = getXYPointCount();
    const auto leftRing = sourceOut ? DisplayCapture::outputLeft : DisplayCapture::wetLeft;
    const auto rightRing = sourceOut ? DisplayCapture::outputRight : DisplayCapture::wetRight;
    // Starts count samples behind the write position, so the path ends on the newest sample.
    const auto first = loadCaptureWritePosition() - (juce::uint32) count;

    // Turned by 45 degrees: mono stands vertical, side content lies horizontal.
    std::vector<juce::Point<float>> points ((size_t) count);
    // The floor keeps the target finite on silence; the 800 limit below then bounds the gain.
    auto peak = 0.004f;

    for (int j = 0; j < count; ++j)
    {
        const auto position = first + (juce::uint32) j;
        const auto left = readCaptureSample (leftRing, position);
        const auto right = readCaptureSample (rightRing, position);
        // Scaling by 1/√2 turns the pair without changing its length: L = R = 0.5 gives x = 0 and
        // y ≈ 0.707, straight up.
        const auto x = (left - right) * 0.70710677f;
        const auto y = (left + right) * 0.70710677f;

        points[(size_t) j] = { x, y };
        peak = juce::jmax (peak, std::hypot (x, y));
    }

    // Same 0.03 threshold and same 10^(2·zoom) law as the readout, so the shown gain matches the
    // drawn one.
    if (zoomValue < 0.03f)
    {
        const auto target = 3.3f / peak;
        // Falls at 60% of the gap per frame and rises at 5%.
        const auto rate = xyGain > target ? 0.6f : 0.05f;
        xyGain = juce::jlimit (1.0f, 800.0f, xyGain + (target - xyGain) * rate);
    }
    else
    {
        xyGain = std::pow (10.0f, 2.0f * zoomValue);
    }

    juce::Path path;
    // Room is reserved up front, so the path need not grow while the loop adds count points.
    path.preallocateSpace (count * 3 + 3);

    for (size_t j = 0; j < points.size(); ++j)
    {
        // Screen y grows downward, so positive y is subtracted to point up.
        const auto point = juce::Point<float> (centreX + xyGain * points[j].x * scaleY,
                                               centreY - xyGain * points[j].y * scaleY);

        if (j == 0)
            path.startNewSubPath (point);
        else
            path.lineTo (point);
    }

    return path;
}

void ScopeDisplay::drawXYTrace (juce::Graphics& g)
{
    const auto s = getScale();
    strokeGlow (g, makeXYPath(), juce::Colour (ScreenPalette::phosphorPale), juce::jmax (7.0f * s, 1.2f), 0.9f);
}
