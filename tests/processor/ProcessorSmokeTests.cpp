/*
 * Smallest end-to-end check: a fresh processor prepared at 48 kHz takes a 64-sample ramp, positive
 * on the left and negative on the right, and must hand back the last sample of each channel
 * unchanged.
 */
#include <PluginProcessor.h>

#include <gtest/gtest.h>

TEST (ProcessorSmoke, PassesAudioThrough)
{
    auto processor = std::make_unique<CorvaneAudioProcessor>();
    EXPECT_EQ (processor->getName(), juce::String ("Corvane"));

    processor->prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;

    for (int i = 0; i < 64; ++i)
    {
        buffer.setSample (0, i, (float) i);
        buffer.setSample (1, i, (float) -i);
    }

    processor->processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 63), 63.0f);
    EXPECT_EQ (buffer.getSample (1, 63), -63.0f);
}
