/*
 * Checks the processor's lifecycle as a host sees it: what it reports about itself, its single
 * fixed program, which bus layouts it accepts, and how its tail length follows decay and
 * pre-delay. It also covers the values a freshly built instance holds, and shows that audio passes
 * through unchanged until prepareToPlay gets a usable sample rate. Every test builds its own
 * instance through the helpers in ProcessorTestSupport.h, so no state carries from one test to the
 * next.
 */
#include "ProcessorTestSupport.h"
#include "FloatBits.h"

#include <limits>

using namespace processor_test;
using float_bits::bitsOf;

TEST (ProcessorLifecycle, DescribesItselfToTheHost)
{
    // The host-facing factory is used here rather than makeProcessor, so the cast below checks
    // that it builds this processor class.
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    ASSERT_NE (dynamic_cast<CorvaneAudioProcessor*> (processor.get()), nullptr);

    EXPECT_EQ (processor->getName(), juce::String ("Corvane"));
    EXPECT_FALSE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_TRUE (processor->hasEditor());
    EXPECT_FALSE (processor->supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor->getLatencySamples(), 0);
    EXPECT_EQ (processor->getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (processor->getBus (true, 0)->getName(), juce::String ("Input"));
    EXPECT_EQ (processor->getBus (false, 0)->getName(), juce::String ("Output"));
}

TEST (ProcessorLifecycle, OneNamedProgramThatNothingChanges)
{
    auto processor = makeProcessor();

    // Both calls must be ignored: program 3 does not exist and the one program keeps its name, so
    // the reads below still see index 0 and "Default".
    processor->setCurrentProgram (3);
    processor->changeProgramName (0, "Renamed");

    EXPECT_EQ (processor->getNumPrograms(), 1);
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_EQ (processor->getProgramName (0), juce::String ("Default"));
    // An index beyond the single program gives an empty name rather than failing.
    EXPECT_EQ (processor->getProgramName (5), juce::String());
}

TEST (ProcessorLifecycle, OnlyStereoInAndStereoOutIsSupported)
{
    using Set = juce::AudioChannelSet;

    struct LayoutCase { const char* name; juce::Array<Set> inputs, outputs; bool supported; };

    const LayoutCase cases[] =
    {
        { "stereo / stereo",   { Set::stereo() },     { Set::stereo() }, true },
        { "mono / stereo",     { Set::mono() },       { Set::stereo() }, false },
        { "stereo / mono",     { Set::stereo() },     { Set::mono() },   false },
        { "no input bus",      {},                    { Set::stereo() }, false },
        { "no output bus",     { Set::stereo() },     {},                false },
        { "disabled input",    { Set::disabled() },   { Set::stereo() }, false },
        { "quad / stereo",     { Set::quadraphonic() }, { Set::stereo() }, false },
    };

    auto processor = makeProcessor();

    // One processor serves all cases; the case name tags any failing expectation.
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = c.inputs;
        layout.outputBuses = c.outputs;
        EXPECT_EQ (processor->isBusesLayoutSupported (layout), c.supported) << c.name;
    }
}

TEST (ProcessorLifecycle, TailCoversOneAndAHalfDecaysAfterThePreDelay)
{
    struct TailCase { float decay, predelay; double tail; };

    // Expected tail is 1.5 × decay in seconds plus pre-delay in milliseconds over 1000, e.g. 2.7 s
    // and 20 ms give 4.05 + 0.02 = 4.07 s, and 0.1 s with 200 ms gives 0.15 + 0.2 = 0.35 s.
    const TailCase cases[] =
    {
        { 2.7f,  20.0f,  4.07 },
        { 30.0f, 0.0f,   45.0 },
        { 0.1f,  0.0f,   0.15 },
        { 0.1f,  200.0f, 0.35 },
    };

    auto processor = makeProcessor();

    for (const auto& c : cases)
    {
        // Each case writes both parameters, so nothing left from the previous case affects its
        // result.
        setPlain (*processor, "decay", c.decay);
        setPlain (*processor, "predelay", c.predelay);
        EXPECT_NEAR (processor->getTailLengthSeconds(), c.tail, 1.0e-5) << c.decay << " s, " << c.predelay << " ms";
    }

    // With decayParam cleared, the tail no longer reads the parameter and falls back to a fixed 3
    // s.
    processor->decayParam = nullptr;
    EXPECT_EQ (processor->getTailLengthSeconds(), 3.0);
}

TEST (ProcessorLifecycle, FreshProcessorHoldsItsInitialValues)
{
    auto processor = makeProcessor();
    const auto& p = *processor;

    EXPECT_EQ (p.currentSampleRate.load(), 48000.0f);
    // 240 samples per level point is 5 ms at the initial 48 kHz; no samples have been counted into
    // a point yet.
    EXPECT_EQ (p.audioPath.levelSamplesPerPoint, 240);
    EXPECT_EQ (p.audioPath.levelSampleCount, 0);
    EXPECT_EQ (p.captureWritePos.load(), 0u);
    EXPECT_EQ (p.levelWriteCount.load(), 0u);
    EXPECT_EQ (p.abActive, 0);
    EXPECT_TRUE (p.abSlots[0].isEmpty());
    EXPECT_TRUE (p.abSlots[1].isEmpty());
    EXPECT_FALSE (p.audioPath.wetMix.isSmoothing());
    EXPECT_EQ (p.audioPath.wetMix.getCurrentValue(), 0.0f);
    EXPECT_EQ (p.audioPath.powerFade.getCurrentValue(), 0.0f);

    // A single flag gathers every capture cell and every level point, so one expectation covers
    // all rings and the whole history.
    bool allZero = true;

    for (int ring = 0; ring < DisplayCapture::numRings; ++ring)
        for (uint32_t i = 0; i < (uint32_t) DisplayCapture::ringSize; ++i)
            allZero = allZero && juce::exactlyEqual (p.readCaptureCell (ring, i), 0.0f);

    for (uint32_t i = 0; i < (uint32_t) DisplayCapture::historySize; ++i)
    {
        const auto point = p.readLevelPoint (i);
        allZero = allZero && juce::exactlyEqual (point.inputRms, 0.0f) && juce::exactlyEqual (point.wetRms, 0.0f)
                           && juce::exactlyEqual (point.outputRms, 0.0f);
    }

    EXPECT_TRUE (allZero);

    // The reverb core as constructed: PLATE selected, nothing prepared yet.
    EXPECT_EQ (p.audioPath.reverb.modeIndex, 2);
    EXPECT_TRUE (p.audioPath.reverb.predelayLines[0].buffer.empty());

    // Every engine exists and counts as active from construction, while all mode weights start at
    // 0.
    for (int k = 0; k < ReverbCore::numEngines; ++k)
    {
        EXPECT_EQ (p.audioPath.reverb.modeWeights[k], 0.0f);
        EXPECT_TRUE (p.audioPath.reverb.engineActive[k]);
        EXPECT_NE (p.audioPath.reverb.engines[k], nullptr);
    }

    // All eight cached parameter pointers must be bound once construction finishes.
    for (auto* raw : { p.decayParam, p.predelayParam, p.sizeParam, p.wetParam,
                       p.highcutParam, p.widthParam, p.modeParam, p.powerParam })
        EXPECT_NE (raw, nullptr);
}

TEST (ProcessorLifecycle, BlocksPassThroughUntilAPrepareAtAUsableRate)
{
    // Before any prepare, and after one at a rate the reverb cannot run at (a host's
    // 0, a negative or NaN rate, or one beyond any audio rate), the input passes
    // through untouched and nothing is captured; the next usable prepare brings
    // the reverb back.
    const double unusableRates[] { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity(), 999.0, 1536001.0, 1.0e12 };

    // Returns true only if every sample keeps its exact bit pattern, so even a sign change on zero
    // counts as processing, and captureWritePos has not moved, so nothing reached the display
    // capture.
    auto passesThroughUntouched = [] (CorvaneAudioProcessor& processor)
    {
        const auto before = processor.captureWritePos.load();
        auto buffer = makeBuffer (2, 300, testSignal);
        const auto original = makeBuffer (2, 300, testSignal);

        process (processor, buffer);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 300; ++i)
                if (bitsOf (buffer.getSample (ch, i)) != bitsOf (original.getSample (ch, i)))
                    return false;

        return processor.captureWritePos.load() == before;
    };

    {
        auto processor = makeProcessor();
        EXPECT_TRUE (passesThroughUntouched (*processor));
        EXPECT_EQ (processor->captureWritePos.load(), 0u);
        EXPECT_EQ (processor->audioPath.levelSampleCount, 0);
    }

    for (auto rate : unusableRates)
    {
        SCOPED_TRACE (rate);

        for (auto preparedFirst : { false, true })
        {
            auto processor = makeProcessor();

            if (preparedFirst)
                processor->prepareToPlay (48000.0, 512);

            // An unusable rate must leave the processor passing audio through even when an earlier
            // prepare at 48 kHz had made it run, and the rate in use still reads 48000.
            processor->prepareToPlay (rate, 512);
            EXPECT_TRUE (passesThroughUntouched (*processor));
            EXPECT_EQ (processor->currentSampleRate.load(), 48000.0f);

            // A later usable prepare restores processing and adopts the new rate, so the same
            // check must now fail.
            processor->prepareToPlay (44100.0, 512);
            EXPECT_FALSE (passesThroughUntouched (*processor));
            EXPECT_EQ (processor->currentSampleRate.load(), 44100.0f);
        }
    }

    // Both ends of the usable range run, and become the rate in use.
    for (auto rate : { 1000.0, 1536000.0 })
    {
        SCOPED_TRACE (rate);
        auto processor = makePreparedProcessor (rate);
        EXPECT_FALSE (passesThroughUntouched (*processor));
        EXPECT_EQ (processor->currentSampleRate.load(), (float) rate);
        EXPECT_EQ (processor->audioPath.reverb.sampleRate, (float) rate);
    }
}
