/*
 * Shared helpers for the processor tests: builders for plain and prepared processors, and
 * parameter access by ID in plain units. They also provide a recording engine that can replace the
 * reverb core's engines, plus deterministic stereo buffers with block-by-block processing. Buffers
 * come from a generator of channel and sample index, and the firstSample offset lets consecutive
 * blocks continue one signal.
 */
#pragma once

#include <PluginProcessor.h>
#include <EngineBase.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace processor_test
{

inline std::unique_ptr<CorvaneAudioProcessor> makeProcessor()
{
    return std::make_unique<CorvaneAudioProcessor>();
}

inline std::unique_ptr<CorvaneAudioProcessor> makePreparedProcessor (double sampleRate, int blockSize = 512)
{
    auto processor = makeProcessor();
    // Blocks are 512 samples unless a size is given.
    processor->prepareToPlay (sampleRate, blockSize);
    return processor;
}

inline juce::RangedAudioParameter& parameter (CorvaneAudioProcessor& processor, const juce::String& id)
{
    auto* p = processor.apvts.getParameter (id);
    // The ID is streamed into the failure message so a misspelt parameter is named.
    EXPECT_NE (p, nullptr) << id;
    return *p;
}

/** Sets a parameter the way a control does, from a plain value. */
inline void setPlain (CorvaneAudioProcessor& processor, const juce::String& id, float plainValue)
{
    auto& p = parameter (processor, id);
    // convertTo0to1 maps the plain value into the parameter's normalised range, and
    // setValueNotifyingHost passes it on to the host and every listener.
    p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
}

inline float rawValue (CorvaneAudioProcessor& processor, const juce::String& id)
{
    // Reads the plain value as the audio thread sees it, through the tree's atomic.
    return processor.apvts.getRawParameterValue (id)->load();
}

//==============================================================================
/** A stand-in engine: counts its calls, keeps what it was given, and answers
    with a fixed multiple of its input (0 = silent).
*/
struct RecordingEngine  : public corvane::EngineBase
{
    explicit RecordingEngine (float gainToUse = 0.0f, const CorvaneAudioProcessor* owner = nullptr)
        : gain (gainToUse), processor (owner) {}

    void prepare (double) override          { ++prepareCalls; }
    void reset() override                   { ++resetCalls; }
    void setParameters (float decay, float size) override
    {
        ++setParameterCalls;
        lastDecay = decay;
        lastSize = size;
    }

    void process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int numSamples) override
    {
        // One entry per call gives the block sizes the core handed over, in order.
        callSizes.push_back (numSamples);

        // With an owner attached, the capture write position at each call is logged as well.
        if (processor != nullptr)
            publishedPositions.push_back (processor->captureWritePos.load());

        for (int i = 0; i < numSamples; ++i)
        {
            // Inputs are stored only when keepInput is set, so long runs do not grow these vectors
            // unless asked.
            if (keepInput)
            {
                receivedLeft.push_back (inLeft[i]);
                receivedRight.push_back (inRight[i]);
            }

            outLeft[i] = inLeft[i] * gain;
            outRight[i] = inRight[i] * gain;
        }
    }

    float gain;
    const CorvaneAudioProcessor* processor;
    bool keepInput = false;
    int prepareCalls = 0, resetCalls = 0, setParameterCalls = 0;
    float lastDecay = 0.0f, lastSize = 0.0f;
    std::vector<int> callSizes;
    std::vector<uint32_t> publishedPositions;
    std::vector<float> receivedLeft, receivedRight;
};

/** Puts recording engines in all four slots and returns them by engine index. */
inline std::vector<RecordingEngine*> installRecordingEngines (CorvaneAudioProcessor& processor, float gain = 0.0f)
{
    std::vector<RecordingEngine*> engines;

    // Each slot's unique_ptr takes ownership of a new engine; the returned raw pointers stay valid
    // only while the processor keeps those engines.
    for (auto& slot : processor.audioPath.reverb.engines)
    {
        auto engine = std::make_unique<RecordingEngine> (gain, &processor);
        engines.push_back (engine.get());
        slot = std::move (engine);
    }

    return engines;
}

//==============================================================================
/** A stereo buffer filled by a generator f (channel, sampleIndex). */
template <typename Generator>
juce::AudioBuffer<float> makeBuffer (int numChannels, int numSamples, Generator&& f, int firstSample = 0)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, f (ch, firstSample + i));

    return buffer;
}

/** A deterministic test signal in -0.5..0.5, different per channel. */
inline float testSignal (int channel, int index)
{
    // Index and channel are mixed by a multiplication and a shift, then reduced modulo 10000,
    // giving steps of 0.0001 from -0.5 up to 0.4999.
    auto x = (uint32_t) (index * 2 + channel + 1) * 2654435761u;
    x ^= x >> 13;
    return (float) (x % 10000u) / 10000.0f - 0.5f;
}

inline void process (CorvaneAudioProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

/** Runs numSamples of silence-free test signal through in blocks of blockSize. */
inline void run (CorvaneAudioProcessor& processor, int numSamples, int blockSize, int firstSample = 0)
{
    // The last block takes what is left: 1000 samples in blocks of 256 run as 256, 256, 256 and
    // 232.
    for (int done = 0; done < numSamples; done += blockSize)
    {
        const auto n = juce::jmin (blockSize, numSamples - done);
        // Passing firstSample + done keeps the generator's index running across blocks.
        auto buffer = makeBuffer (2, n, testSignal, firstSample + done);
        process (processor, buffer);
    }
}

} // namespace processor_test
