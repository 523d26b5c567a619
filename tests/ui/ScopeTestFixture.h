#pragma once

#include "HangWatchdog.h"
#include "PluginProcessor.h"
#include "ScopeDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

//==============================================================================
/** A screen whose clock and repaints the test controls and counts. */
class ClockedScope  : public ScopeDisplay
{
public:
    explicit ClockedScope (CorvaneAudioProcessor& processorToShow, juce::uint32 startMs = 100000)
        : ScopeDisplay (processorToShow, startMs),
          nowMs (startMs)
    {
    }

    juce::uint32 nowMs;
    int repaintRequests = 0;

protected:
    juce::uint32 getCurrentMillis() const override   { return nowMs; }
    void requestRepaint() override                  { ++repaintRequests; }
};

//==============================================================================
/** A prepared processor fed through processBlock, and a screen on it whose
    timer is stopped: the tests call timerCallback() themselves.
*/
class ScopeTest  : public ::testing::Test
{
protected:
    static constexpr double defaultRate = 48000.0;
    static constexpr int blockSize = 512;

    void SetUp() override
    {
        prepare (defaultRate);
        makeScope();
    }

    void prepare (double sampleRate)
    {
        processor->prepareToPlay (sampleRate, blockSize);
    }

    void makeScope (int width = 1832, int height = 1480)
    {
        scope.reset();
        scope = std::make_unique<ClockedScope> (*processor);
        scope->stopTimer();
        scope->setSize (width, height);
    }

    void setParameter (const juce::String& id, float plainValue)
    {
        auto* parameter = processor->apvts.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    /** Stores a value straight into the parameter's raw value, where a host's NaN ends up: past
        every range limit, without the parameter object or any listener hearing of it.
    */
    void setRawValue (const juce::String& id, float value)
    {
        auto* raw = processor->apvts.getRawParameterValue (id);
        ASSERT_NE (raw, nullptr) << id;
        raw->store (value);
    }

    float rawValue (const juce::String& id) const
    {
        return processor->apvts.getRawParameterValue (id)->load();
    }

    float rangeStart (const juce::String& id) const
    {
        return processor->apvts.getParameterRange (id).start;
    }

    void tick (int count = 1)
    {
        for (int i = 0; i < count; ++i)
            scope->timerCallback();
    }

    /** tick(), for frames that might never return: those fail the run instead of hanging it. */
    void tickOrFail (int count, const std::string& what)
    {
        const HangWatchdog watchdog (what);
        tick (count);
    }

    /** Feeds numSamples of stereo input, sample i of the run given by the two functions. */
    void feed (int numSamples, const std::function<float (int)>& left, const std::function<float (int)>& right)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int done = 0; done < numSamples;)
        {
            const auto count = juce::jmin (blockSize, numSamples - done);
            buffer.setSize (2, count, false, false, true);

            for (int i = 0; i < count; ++i)
            {
                buffer.setSample (0, i, left (done + i));
                buffer.setSample (1, i, right (done + i));
            }

            processor->processBlock (buffer, midi);
            done += count;
        }
    }

    void feedMono (const std::vector<float>& samples)
    {
        feed ((int) samples.size(),
              [&] (int i) { return samples[(size_t) i]; },
              [&] (int i) { return samples[(size_t) i]; });
    }

    /** One level point per value: a constant input whose RMS is that value. */
    void feedLevelPoints (const std::vector<float>& levels, int samplesPerPoint = 240)
    {
        feed ((int) levels.size() * samplesPerPoint,
              [&] (int i) { return levels[(size_t) (i / samplesPerPoint)]; },
              [&] (int i) { return levels[(size_t) (i / samplesPerPoint)]; });
    }

    juce::uint32 writePosition() const   { return processor->captureWritePos.load(); }

    std::unique_ptr<CorvaneAudioProcessor> processor = std::make_unique<CorvaneAudioProcessor>();
    std::unique_ptr<ClockedScope> scope;
};

/** The points of a path, in order. */
inline std::vector<juce::Point<float>> pathPoints (const juce::Path& path)
{
    std::vector<juce::Point<float>> points;

    for (juce::Path::Iterator it (path); it.next();)
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            points.push_back ({ it.x1, it.y1 });

    return points;
}

/** What the screen's paint() shows, at least 1 x 1. */
inline juce::Image renderScreen (ScopeDisplay& screen)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, screen.getWidth()), juce::jmax (1, screen.getHeight()), true);
    juce::Graphics g (image);
    screen.paint (g);
    return image;
}

/** True when any pixel of the image is not fully transparent. */
inline bool hasVisiblePixels (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
            if (data.getPixelColour (x, y).getAlpha() != 0)
                return true;

    return false;
}

//==============================================================================
namespace scope_test
{

/** True when the first numRows rows of two images of one size hold the same bytes. */
inline bool rowsAreIdentical (const juce::Image& a, const juce::Image& b, int numRows)
{
    const juce::Image::BitmapData dataA (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData dataB (b, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < numRows; ++y)
        if (std::memcmp (dataA.getLinePointer (y), dataB.getLinePointer (y), (size_t) dataA.width * sizeof (juce::PixelARGB)) != 0)
            return false;

    return true;
}

/** True when two images have the same size and every pixel the same bytes. */
inline bool imagesAreIdentical (const juce::Image& a, const juce::Image& b)
{
    return a.getBounds() == b.getBounds() && rowsAreIdentical (a, b, a.getHeight());
}

} // namespace scope_test
