#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>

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
    /** A fresh save's XML text. */
    std::string freshStateText()
    {
        juce::MemoryBlock fresh;
        CorvaneAudioProcessor().getStateInformation (fresh);
        return { static_cast<const char*> (fresh.getData()) + 8, fresh.getSize() - 9 };
    }

    /** A state blob around an XML text. */
    juce::MemoryBlock blobAroundText (const std::string& text)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) text.size());
        out.write (text.data(), text.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    /** A fresh save with the given number of empty attributes of another program, a0, a1
        and so on, added to its root.
    */
    juce::MemoryBlock stateWithForeignAttributes (int numAttributes)
    {
        std::string attributes;

        for (int i = 0; i < numAttributes; ++i)
            attributes += " a" + std::to_string (i) + "=\"\"";

        auto text = freshStateText();
        return blobAroundText (text.insert (text.find ("<CORVANE") + std::strlen ("<CORVANE"), attributes));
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

namespace
{
    /** A fresh save with text of one shape inside its root, or in its root's tag, repeated
        until the whole text is about 1 MiB: each shape is timed against the others at the
        same size.
    */
    struct TextShape
    {
        const char* opening;     // once, before the repeats
        const char* repeated;
        const char* closing;     // once, after them
        bool inRootTag;
        bool accepted;
    };

    const TextShape textShapes[] =
    {
        { "", " x=\"\"", "", true, true },                                      // 0: the plain state: empty attributes (x0, x1, ...)
        { " long=\"", "x", "\"", true, true },                                   // 1: one long attribute
        { " escaped=\"", "&lt;&amp;", "\"", true, true },                        // 2: one attribute of escapes
        { "", "&", "", false, true },                                            // 3: bare '&' in text
        { "", "<a/>", "", false, true },                                         // 4: empty sibling elements
        { "", "<a b=\"1\" c=\"2\"/>", "", false, true },                         // 5: sibling elements with attributes
        { "", "<a><a><a><a><a><a><a><a></a></a></a></a></a></a></a></a>", "", false, true },   // 6: small trees
        { "<!-->", "</a>", "--><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a>", false, false },   // 7: levels hidden behind a comment
        { "", "<a>", "", false, false },                                         // 8: nesting as deep as fits
        { "", " x=\"\"", " x0=\"\"", true, false },                               // 9: empty attributes, the first named again last
    };

    juce::MemoryBlock stateOfShape (const TextShape& shape)
    {
        const auto text = freshStateText();
        const auto numbered = shape.repeated == std::string (" x=\"\"");

        std::string inside = shape.opening;

        for (int i = 0; inside.size() + text.size() + 16 < ((size_t) 1 << 20); ++i)
            inside += numbered ? " x" + std::to_string (i) + "=\"\"" : std::string (shape.repeated);

        inside += shape.closing;

        auto shaped = text;

        if (shape.inRootTag)
            shaped.insert (shaped.find ("<CORVANE") + std::strlen ("<CORVANE"), inside);
        else
            shaped.insert (shaped.rfind ("</CORVANE>"), inside);

        return blobAroundText (shaped);
    }

    /** setStateInformation with a state of about 1 MiB of one shape, reported per byte as
        "per_byte": no shape should cost much more than the plain one (shape 0).
    */
    void loadStateOfShape (benchmark::State& state)
    {
        const auto& shape = textShapes[state.range (0)];
        auto processor = std::make_unique<CorvaneAudioProcessor>();
        const auto blob = stateOfShape (shape);

        // The framework pools every name it has seen: the first load of a state of many new
        // names pays once for pooling them, so each shape is timed as it loads again.
        processor->setStateInformation (blob.getData(), (int) blob.getSize());

        // Every load starts from a tree without "abActive", which only an accepted one brings.
        for (auto _ : state)
        {
            state.PauseTiming();
            processor->apvts.state.removeProperty ("abActive", nullptr);
            state.ResumeTiming();
            processor->setStateInformation (blob.getData(), (int) blob.getSize());
        }

        if (processor->apvts.state.hasProperty ("abActive") != shape.accepted)
            state.SkipWithError (shape.accepted ? "the state was refused" : "the state was accepted");

        state.counters["state_bytes"] = (double) blob.getSize();
        state.counters["per_byte"] = benchmark::Counter ((double) blob.getSize(),
                                                         benchmark::Counter::kIsIterationInvariantRate
                                                           | benchmark::Counter::kInvert);
    }
}

BENCHMARK (loadStateOfShape)->DenseRange (0, (int) std::size (textShapes) - 1)->Unit (benchmark::kMillisecond);
