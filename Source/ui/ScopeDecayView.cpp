#include "ScopeDisplay.h"

#include "DisplayFont.h"
#include "PluginProcessor.h"

#include <cmath>

namespace
{
    constexpr int minimumCaptureLength = 20;
    constexpr int maximumCaptureLength = 12000;

    // A reader further behind than this (or ahead of the writer) resumes 2048 points
    // behind it, well clear of the 8192-point ring's slots the writer is refilling.
    constexpr juce::uint32 maximumLevelLag = 8128;
    constexpr juce::uint32 catchUpLag = 2048;

    constexpr juce::uint32 inputTraceColour = 0xfffff0b0;
    constexpr juce::uint32 referenceCurveColour = 0x6bffffff;
}

//==============================================================================
void ScopeDisplay::updateDecayCapture()
{
    const auto sampleRate = loadSampleRate();
    // The processor's own spacing of level points.
    const auto samplesPerPoint = DisplayCapture::levelSamplesPerPointFor ((double) sampleRate);
    pointRate = sampleRate / (float) samplesPerPoint;

    const auto window = getDecayWindowSeconds();

    if (std::abs (window - captureWindowSeconds) > window * 0.000001 || captureLength == 0)
    {
        captureWindowSeconds = window;
        captureLength = juce::jlimit (minimumCaptureLength, maximumCaptureLength,
                                      (int) std::llround ((double) pointRate * window));

        captureInput.clearQuick();
        captureInput.insertMultiple (0, 0.0f, captureLength);
        captureLevel.clearQuick();
        captureLevel.insertMultiple (0, 0.0f, captureLength);

        captureIndex = 0;
        capturing = false;
        pointsSinceCapture = 100000;
    }

    const auto written = processor.levelWriteCount.load (std::memory_order_acquire);

    if (written - levelReadCount > maximumLevelLag)
        levelReadCount = written - catchUpLag;

    while (levelReadCount != written)
    {
        const auto point = processor.readLevelPoint (levelReadCount);
        pushLevelPoint (point.inputRms, sourceOut ? point.outputRms : point.wetRms);
        ++levelReadCount;
    }
}

int ScopeDisplay::getFreeRunLimit() const
{
    return (int) ((double) pointRate * juce::jmax (0.25 * captureWindowSeconds, 0.4));
}

void ScopeDisplay::pushLevelPoint (float triggerLevel, float sourceLevel)
{
    // A NaN or infinite level counts as silence: it must neither pin the envelope at infinity
    // nor leave a previous level that no threshold test can pass.
    const auto level = finiteOrZero (triggerLevel);

    // Peak envelope: rises at once, falls with a 2 s time constant.
    triggerEnvelope = juce::jmax (triggerEnvelope * std::exp (-1.0f / (2.0f * pointRate)), level);

    const auto threshold = juce::jmax (0.4f * triggerEnvelope, 0.003f);
    const auto risingEdge = level > threshold && previousTriggerLevel <= threshold;
    previousTriggerLevel = level;

    // An edge in the first half of a capture is part of the same sound: keep recording its decay.
    if (risingEdge && (! capturing || captureIndex >= captureLength / 2))
        startCapture();

    if (capturing)
    {
        captureInput.set (captureIndex, triggerLevel);
        captureLevel.set (captureIndex, sourceLevel);

        if (++captureIndex >= captureLength)
        {
            capturing = false;
            pointsSinceCapture = 0;
        }

        return;
    }

    if (++pointsSinceCapture > getFreeRunLimit())
        startCapture();
}

void ScopeDisplay::startCapture()
{
    capturing = true;
    captureIndex = 0;
    pointsSinceCapture = 0;
}

//==============================================================================
float ScopeDisplay::normaliseLevel (float level, float referenceLevel) const
{
    if (dbScale)
        return juce::jlimit (0.0f, 1.0f, 1.0f + 20.0f * std::log10 (juce::jmax (level, 0.000000001f) / referenceLevel) / 60.0f);

    return juce::jmin (level / referenceLevel * 0.9f, 1.12f);
}

float ScopeDisplay::getDecayLevelY (float normalisedLevel) const
{
    return (2024.0f - 1112.0f * normalisedLevel - 730.0f) * getScale();
}

juce::Path ScopeDisplay::makeDecayPath (const juce::Array<float>& series, float referenceLevel) const
{
    const auto count = captureIndex;
    const auto width = (float) getWidth();
    // A zero-width screen would divide by zero: one point per captured point is as good as any.
    const auto pointsPerStep = width > 0.0f ? (float) count / (width * 1.2f) : 1.0f;
    const auto curveStep = juce::jmax (1, (int) pointsPerStep);
    const auto lastIndex = (float) (captureLength - 1);

    juce::Path path;

    for (int index = 0; index < count; index += curveStep)
    {
        const auto x = (float) index / lastIndex * width;
        const auto y = getDecayLevelY (normaliseLevel (finiteOrZero (series.getUnchecked (index)), referenceLevel));

        if (index == 0)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
    }

    return path;
}

void ScopeDisplay::drawDecayReferenceCurve (juce::Graphics& g)
{
    const auto s = getScale();
    const auto decay = readRawValue (rawDecay);
    const auto predelay = readRawValue (rawPredelay) * 0.001f;

    // The dashed outline depends only on these, which rarely change: dashing it again every frame
    // would cost more than filling it.
    const ReferenceCurveKey key { decay, predelay, pointRate, s, (float) getWidth(), captureLength, dbScale };

    if (! (key == referenceCurveKey))
    {
        referenceCurveKey = key;
        referenceCurveDashes.clear();

        const auto width = (float) getWidth();
        const auto lastIndex = (float) (captureLength - 1);
        const auto step = juce::jmax (1, captureLength / 400);

        juce::Path curve;
        auto started = false;

        for (int i = 0; i < captureLength; i += step)
        {
            const auto t = (float) i / pointRate;

            if (t < predelay)
                continue;

            const auto u = t - predelay;
            const auto v = dbScale ? juce::jmax (1.0f - u / decay, 0.0f)
                                   : 0.9f * std::pow (10.0f, -3.0f * u / decay);
            const auto x = (float) i / lastIndex * width;

            if (! started)
            {
                // Rise from the bottom line where the pre-delay ends.
                curve.startNewSubPath (x, 1294.0f * s);
                started = true;
            }

            curve.lineTo (x, getDecayLevelY (v));
        }

        // Without any width the dash lengths would be zero, and dashing would never advance along the curve.
        if (started && s > 0.0f)
        {
            const float dashes[] = { 14.0f * s, 12.0f * s };
            juce::PathStrokeType (juce::jmax (5.0f * s, 1.0f), juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
                .createDashedStroke (referenceCurveDashes, curve, dashes, 2, juce::AffineTransform(), 1.0f);
        }
    }

    if (referenceCurveDashes.isEmpty())
        return;

    g.setColour (juce::Colour (referenceCurveColour));
    g.fillPath (referenceCurveDashes);
}

void ScopeDisplay::drawDecayView (juce::Graphics& g)
{
    if (captureLength < 2)
        return;

    drawDecayReferenceCurve (g);

    const auto count = captureIndex;

    if (count < 2)
        return;

    // Each curve is scaled to its own maximum so far.
    auto referenceInput = 0.002f;
    auto referenceLevel = 0.002f;

    for (int i = 0; i < count; ++i)
    {
        referenceInput = juce::jmax (referenceInput, finiteOrZero (captureInput.getUnchecked (i)));
        referenceLevel = juce::jmax (referenceLevel, finiteOrZero (captureLevel.getUnchecked (i)));
    }

    const auto s = getScale();
    const auto thickness = juce::jmax (9.0f * s, 1.4f);

    strokeGlow (g, makeDecayPath (captureInput, referenceInput), juce::Colour (inputTraceColour), 0.75f * thickness, 0.8f);
    strokeGlow (g, makeDecayPath (captureLevel, referenceLevel), juce::Colour (ScreenPalette::phosphorPale), thickness, 1.0f);

    if (capturing)
    {
        const auto head = count - 1;
        const auto x = (float) head / (float) (captureLength - 1) * (float) getWidth();
        const auto y = getDecayLevelY (normaliseLevel (finiteOrZero (captureLevel.getUnchecked (head)), referenceLevel));
        const auto diameter = 2.8f * thickness;

        g.setColour (juce::Colour (ScreenPalette::phosphorPale));
        g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre ({ x, y }));
    }
}
