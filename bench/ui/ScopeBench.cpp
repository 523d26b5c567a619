#include "PluginProcessor.h"
#include "ScopeDisplay.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
    // The screen at the largest editor size: 1832 x 1480 design units at scale 0.5.
    constexpr int screenWidth = 916;
    constexpr int screenHeight = 740;

    void setParameter (CorvaneAudioProcessor& processor, const juce::String& id, float plainValue)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    /** Fills the whole capture ring with a plucked, decaying stereo tone. */
    void fillRings (CorvaneAudioProcessor& processor)
    {
        processor.prepareToPlay (48000.0, 512);

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        int sample = 0;

        for (int block = 0; block < 160; ++block)
        {
            for (int i = 0; i < 512; ++i, ++sample)
            {
                const auto t = (float) (sample % 24000) / 48000.0f;
                const auto envelope = std::exp (-6.0f * t);
                buffer.setSample (0, i, 0.6f * envelope * std::sin (2.0f * juce::MathConstants<float>::pi * 220.0f * t));
                buffer.setSample (1, i, 0.6f * envelope * std::sin (2.0f * juce::MathConstants<float>::pi * 330.0f * t));
            }

            processor.processBlock (buffer, midi);
        }
    }

    void frameInView (benchmark::State& state, float view, float settings)
    {
        auto processor = std::make_unique<CorvaneAudioProcessor>();
        setParameter (*processor, "view", view);
        setParameter (*processor, "settings", settings);
        fillRings (*processor);

        ScopeDisplay screen (*processor);
        screen.stopTimer();
        screen.setSize (screenWidth, screenHeight);

        juce::Image target (juce::Image::ARGB, screenWidth, screenHeight, true);

        for (int i = 0; i < 10; ++i)
            screen.timerCallback();

        for (auto _ : state)
        {
            screen.timerCallback();

            juce::Graphics g (target);
            screen.paint (g);
            benchmark::ClobberMemory();
        }
    }
}

static void BM_ScreenFrameDecay (benchmark::State& state)  { frameInView (state, 0.0f, 0.0f); }
static void BM_ScreenFrameWave (benchmark::State& state)   { frameInView (state, 1.0f, 0.0f); }
static void BM_ScreenFrameXY (benchmark::State& state)     { frameInView (state, 2.0f, 0.0f); }
static void BM_ScreenFrameAbout (benchmark::State& state)  { frameInView (state, 0.0f, 2.0f); }

BENCHMARK (BM_ScreenFrameDecay)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ScreenFrameWave)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ScreenFrameXY)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ScreenFrameAbout)->Unit (benchmark::kMillisecond);
