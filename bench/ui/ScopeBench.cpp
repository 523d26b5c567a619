#include "PluginProcessor.h"
#include "ScopeDisplay.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <utility>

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

    /** A screen that paints only when its timer asks, as the message loop would. */
    class Screen  : public ScopeDisplay
    {
    public:
        using ScopeDisplay::ScopeDisplay;

        bool takeRepaintRequest() noexcept     { return std::exchange (repaintRequested, false); }

    protected:
        void requestRepaint() override          { repaintRequested = true; }

    private:
        bool repaintRequested = false;
    };

    /** A plucked, decaying stereo tone, continued block by block. */
    class ToneSource
    {
    public:
        void feed (CorvaneAudioProcessor& processor)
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

    private:
        juce::AudioBuffer<float> buffer { 2, 512 };
        juce::MidiBuffer midi;
        int sample = 0;
    };

    /** Frames of one view; with audio, each frame has a new block to show (fed outside the
        timing), without it the screen has nothing new to draw after its first frames.
    */
    void frameInView (benchmark::State& state, float view, float settings, bool audioRuns)
    {
        auto processor = std::make_unique<CorvaneAudioProcessor>();
        setParameter (*processor, "view", view);
        setParameter (*processor, "settings", settings);
        processor->prepareToPlay (48000.0, 512);

        // The whole capture ring filled.
        ToneSource tone;

        for (int block = 0; block < 160; ++block)
            tone.feed (*processor);

        Screen screen (*processor);
        screen.stopTimer();
        screen.setSize (screenWidth, screenHeight);

        juce::Image target (juce::Image::ARGB, screenWidth, screenHeight, true);

        for (int i = 0; i < (audioRuns ? 10 : 500); ++i)
            screen.timerCallback();

        for (auto _ : state)
        {
            if (audioRuns)
            {
                state.PauseTiming();
                tone.feed (*processor);
                state.ResumeTiming();
            }

            screen.timerCallback();

            if (screen.takeRepaintRequest())
            {
                juce::Graphics g (target);
                screen.paint (g);
            }

            benchmark::ClobberMemory();
        }
    }
}

static void BM_ScreenFrameDecay (benchmark::State& state)  { frameInView (state, 0.0f, 0.0f, true); }
static void BM_ScreenFrameWave (benchmark::State& state)   { frameInView (state, 1.0f, 0.0f, true); }
static void BM_ScreenFrameXY (benchmark::State& state)     { frameInView (state, 2.0f, 0.0f, true); }
static void BM_ScreenFrameAbout (benchmark::State& state)  { frameInView (state, 0.0f, 2.0f, true); }

// No audio: the standalone program on a machine without input, or a host that has stopped.
static void BM_ScreenFrameDecayIdle (benchmark::State& state)  { frameInView (state, 0.0f, 0.0f, false); }
static void BM_ScreenFrameWaveIdle (benchmark::State& state)   { frameInView (state, 1.0f, 0.0f, false); }
static void BM_ScreenFrameXYIdle (benchmark::State& state)     { frameInView (state, 2.0f, 0.0f, false); }

BENCHMARK (BM_ScreenFrameDecay)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ScreenFrameWave)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ScreenFrameXY)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ScreenFrameAbout)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ScreenFrameDecayIdle)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ScreenFrameWaveIdle)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ScreenFrameXYIdle)->Unit (benchmark::kMillisecond);
