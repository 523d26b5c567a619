#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int sourceLength = 48000;

    /** One second of deterministic stereo noise at -12 dB. */
    juce::AudioBuffer<float> makeSource()
    {
        juce::AudioBuffer<float> source (2, sourceLength);
        juce::Random random (1234);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < sourceLength; ++i)
                source.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * 0.25f);

        return source;
    }

    /** An engine that answers with silence: what remains is the processor's own cost. */
    struct SilentEngine  : public corvane::EngineBase
    {
        void prepare (double) override {}
        void reset() override {}
        void setParameters (float, float) override {}

        void process (const float*, const float*, float* outLeft, float* outRight, int numSamples) override
        {
            std::fill_n (outLeft, numSamples, 0.0f);
            std::fill_n (outRight, numSamples, 0.0f);
        }
    };

    /** processBlock at 48 kHz in blocks of 256, per mode; the time per stereo sample is
        reported as "per_sample". With fadingEngines set, the three other engines are
        held mid-fade, the worst case after quick mode changes.
    */
    void processBlockCost (benchmark::State& state, int mode, bool fadingEngines, bool silentEngines = false)
    {
        auto processor = std::make_unique<CorvaneAudioProcessor>();

        if (silentEngines)
            for (auto& engine : processor->audioPath.reverb.engines)
                engine = std::make_unique<SilentEngine>();

        auto* modeParameter = processor->apvts.getParameter ("mode");
        modeParameter->setValueNotifyingHost (modeParameter->convertTo0to1 ((float) mode));
        processor->prepareToPlay (sampleRate, blockSize);

        const auto source = makeSource();
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        int position = 0;

        auto nextBlock = [&]
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, source, ch, position, blockSize);

            position = (position + blockSize) % (sourceLength - blockSize);

            if (fadingEngines)
            {
                for (int k = 0; k < ReverbCore::numEngines; ++k)
                    if (k != mode)
                        processor->audioPath.reverb.modeWeights[k] = 0.5f;
            }

            processor->processBlock (buffer, midi);
        };

        // Two seconds first, so the tail and the glides are in their steady state.
        for (int i = 0; i < (int) (2.0 * sampleRate) / blockSize; ++i)
            nextBlock();

        for (auto _ : state)
        {
            nextBlock();
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        state.SetItemsProcessed (state.iterations() * blockSize);
        state.counters["per_sample"] = benchmark::Counter ((double) blockSize,
                                                           benchmark::Counter::kIsIterationInvariantRate
                                                             | benchmark::Counter::kInvert);
    }
}

BENCHMARK_CAPTURE (processBlockCost, Room, 0, false);
BENCHMARK_CAPTURE (processBlockCost, Hall, 1, false);
BENCHMARK_CAPTURE (processBlockCost, Plate, 2, false);
BENCHMARK_CAPTURE (processBlockCost, Spring, 3, false);
BENCHMARK_CAPTURE (processBlockCost, PlateWithAllOthersFading, 2, true);
BENCHMARK_CAPTURE (processBlockCost, SilentEnginesOnly, 2, false, true);

namespace
{
    /** A fresh save with the given number of empty attributes of another program, a0, a1
        and so on, added to its root.
    */
    juce::MemoryBlock stateWithForeignAttributes (int numAttributes)
    {
        juce::MemoryBlock fresh;
        CorvaneAudioProcessor().getStateInformation (fresh);
        juce::String text (static_cast<const char*> (fresh.getData()) + 8);

        juce::MemoryOutputStream attributes;

        for (int i = 0; i < numAttributes; ++i)
            attributes << " a" << i << "=\"\"";

        text = text.replaceFirstOccurrenceOf ("<CORVANE", "<CORVANE" + attributes.toString());

        juce::MemoryBlock blob;
        juce::MemoryOutputStream out (blob, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out << text;
        out.writeByte (0);
        return blob;
    }

    /** setStateInformation with a state of many attributes; the time per byte of the
        state is reported as "per_byte", and stays flat as the state grows when a load
        takes time in proportion to its size.
    */
    void loadStateWithForeignAttributes (benchmark::State& state)
    {
        auto processor = std::make_unique<CorvaneAudioProcessor>();
        const auto blob = stateWithForeignAttributes ((int) state.range (0));

        for (auto _ : state)
            processor->setStateInformation (blob.getData(), (int) blob.getSize());

        if (! processor->apvts.state.hasProperty ("a0"))
            state.SkipWithError ("the state was refused");

        state.SetBytesProcessed (state.iterations() * (int64_t) blob.getSize());
        state.counters["state_bytes"] = (double) blob.getSize();
        state.counters["per_byte"] = benchmark::Counter ((double) blob.getSize(),
                                                         benchmark::Counter::kIsIterationInvariantRate
                                                           | benchmark::Counter::kInvert);
    }

    /** getStateInformation after loading a state of many attributes, reported per byte
        of the save as "per_byte".
    */
    void saveStateWithForeignAttributes (benchmark::State& state)
    {
        auto processor = std::make_unique<CorvaneAudioProcessor>();
        const auto blob = stateWithForeignAttributes ((int) state.range (0));
        processor->setStateInformation (blob.getData(), (int) blob.getSize());
        juce::MemoryBlock saved;

        for (auto _ : state)
            processor->getStateInformation (saved);

        state.counters["state_bytes"] = (double) saved.getSize();
        state.counters["per_byte"] = benchmark::Counter ((double) saved.getSize(),
                                                         benchmark::Counter::kIsIterationInvariantRate
                                                           | benchmark::Counter::kInvert);
    }
}

BENCHMARK (loadStateWithForeignAttributes)->Arg (1000)->Arg (10000)->Arg (95000)->Unit (benchmark::kMillisecond);
BENCHMARK (saveStateWithForeignAttributes)->Arg (1000)->Arg (10000)->Arg (95000)->Unit (benchmark::kMillisecond);
