/*
 * Drives the plug-in's audio processor through raw VST3 calls with maximum block sizes and block
 * lengths that a careless host might pass. It checks whether setupProcessing accepts the maximum,
 * how much peak memory it takes, and whether the output comes back silent or processed.
 * runRawProcess opens one module and one watchdog for all cases. checkCase builds a fresh
 * RawPlugin per case, activates its buses, and runs setup, activation and four blocks under the
 * watchdog. It then compares the results with the case's row in the table.
 */
#include "HostRaw.h"

#include <cmath>

namespace host
{

using namespace raw;
using namespace Steinberg;

namespace
{
    constexpr int secondsAllowed = 20;
    constexpr double memoryAllowedMB = 64.0;
    constexpr double sampleRate = 48000.0;
    constexpr int numBlocks = 4;

    // Written into the host's output before each block, so an untouched output shows.
    constexpr float untouched = 7.0f;

    /** Host-side buffers for one stereo block, in and out. */
    struct HostBlock
    {
        // A negative size gives empty buffers while data.numSamples keeps the raw value, e.g. -1.
        explicit HostBlock (int numSamples)
            : length ((size_t) juce::jmax (0, numSamples)),
              input (2, std::vector<float> (length)), output (2, std::vector<float> (length, untouched))
        {
            // Seeded with the block size, so each size gets the same input on every run, with
            // samples in [-0.25, 0.25).
            juce::Random random (numSamples);

            for (auto& channel : input)
                for (auto& sample : channel)
                    sample = random.nextFloat() * 0.5f - 0.25f;

            // data points at this object's own pointer arrays, so a HostBlock is used where it was
            // built.
            for (size_t i = 0; i < 2; ++i)
            {
                inputPointers[i] = input[i].data();
                outputPointers[i] = output[i].data();
            }

            inputBus.numChannels = outputBus.numChannels = 2;
            inputBus.channelBuffers32 = inputPointers;
            outputBus.channelBuffers32 = outputPointers;

            // Realtime, 32-bit, one stereo bus each way; no parameter changes or events are
            // passed.
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = numSamples;
            data.numInputs = data.numOutputs = 1;
            data.inputs = &inputBus;
            data.outputs = &outputBus;
        }

        // Requires exactly zero everywhere, so an untouched output of 7.0 is not silent, while an
        // empty block counts as silent.
        bool isSilent() const
        {
            for (const auto& channel : output)
                for (auto sample : channel)
                    if (! juce::exactlyEqual (sample, 0.0f))
                        return false;

            return true;
        }

        // Written, finite, not silent, and not the input passed through.
        bool isProcessed() const
        {
            // E.g. an output left at 7.0 has nothing changed, and an output equal to the input has
            // nothing unlike it; either fails, and so does an empty block.
            bool anyChanged = false, anyUnlikeInput = false;

            for (size_t channel = 0; channel < output.size(); ++channel)
                for (size_t i = 0; i < length; ++i)
                {
                    const auto sample = output[channel][i];

                    if (! std::isfinite (sample))
                        return false;

                    anyChanged = anyChanged || (! juce::exactlyEqual (sample, untouched) && ! juce::exactlyEqual (sample, 0.0f));
                    anyUnlikeInput = anyUnlikeInput || ! juce::exactlyEqual (sample, input[channel][i]);
                }

            return anyChanged && anyUnlikeInput;
        }

        size_t length;
        std::vector<std::vector<float>> input, output;
        float* inputPointers[2] {};
        float* outputPointers[2] {};
        Vst::AudioBusBuffers inputBus {}, outputBus {};
        Vst::ProcessData data {};
    };

    // none leaves the output unchecked.
    enum class Outcome { silent, processed, none };

    struct Case
    {
        const char* name;
        int32 maxSamplesPerBlock;
        // Whether setupProcessing must return kResultOk for this maximum.
        bool setupAccepted;
        int32 blockSize;
        Outcome outcome;
    };

    constexpr int32 largestMaximum = std::numeric_limits<int32>::max();

    // A maximum above what the client prepares for (2^20 samples) is legal: blocks up
    // to the prepared length are processed, only longer ones are silenced.
    const Case cases[]
    {
        { "a maximum of 64, then 4096-sample blocks",          64,              true,  4096,          Outcome::silent },
        { "a maximum of 64, then 64-sample blocks",            64,              true,  64,            Outcome::processed },
        { "a maximum of 0, then 512-sample blocks",            0,               false, 512,           Outcome::processed },
        { "a maximum of 2^30, then 512-sample blocks",         1 << 30,         true,  512,           Outcome::processed },
        { "a maximum of -1, then 512-sample blocks",           -1,              false, 512,           Outcome::processed },
        { "a maximum of 512, then blocks of -1",               512,             true,  -1,            Outcome::none },
        { "a maximum of 2^20 + 1, then 4096-sample blocks",    (1 << 20) + 1,   true,  4096,          Outcome::processed },
        { "a maximum of 2^22, then 4096-sample blocks",        1 << 22,         true,  4096,          Outcome::processed },
        { "a maximum of 2^31 - 1, then 4096-sample blocks",    largestMaximum,  true,  4096,          Outcome::processed },
        { "a maximum of 2^31 - 1, then blocks of 2^20 + 1",    largestMaximum,  true,  (1 << 20) + 1, Outcome::silent },
    };

    void checkCase (RawModule& module, const Case& c, Watchdog& watchdog, CheckLog& log)
    {
        const auto where = juce::String (c.name) + ": ";
        // A fresh instance per case, so a refused setup cannot leak into the next case.
        RawPlugin plugin;
        juce::String error;

        if (! log.expect (plugin.create (module, error), where + error))
            return;

        auto* component = plugin.getComponent();
        auto* processor = plugin.getProcessor();
        // The buses are activated before setup, as a host does.
        component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);

        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, c.maxSamplesPerBlock, sampleRate };

        // The peak is reset just before setupProcessing and read right after it, so memoryUsed
        // counts the setup alone.
        resetPeakMemory();
        const auto memoryBefore = readPeakMemoryMB();
        // The watchdog spans setup, every block and deactivation.
        watchdog.start (c.name);

        const auto setupResult = processor->setupProcessing (setup);
        const auto memoryUsed = readPeakMemoryMB() - memoryBefore;
        // Activation and processing follow even when setup was refused, so the processor is also
        // exercised after a refusal.
        component->setActive (true);
        processor->setProcessing (true);

        bool allSilent = true, allProcessed = true;

        for (int i = 0; i < numBlocks; ++i)
        {
            HostBlock block (c.blockSize);
            processor->process (block.data);
            // One block that falls short clears the flag for the whole case.
            allSilent = allSilent && block.isSilent();
            allProcessed = allProcessed && block.isProcessed();
        }

        processor->setProcessing (false);
        component->setActive (false);
        watchdog.stop();

        log.note (where + "setupProcessing gives " + juce::String (setupResult) + " (peak memory +"
                  + juce::String (memoryUsed, 1) + " MB), output "
                  + (allSilent ? "silent" : allProcessed ? "processed" : "neither silent nor processed"));

        // Symmetric: an unexpected acceptance fails just as an unexpected refusal does.
        log.expect ((setupResult == kResultOk) == c.setupAccepted,
                    where + "setupProcessing " + (c.setupAccepted ? "refuses" : "accepts") + " the maximum");
        log.expect (memoryUsed < memoryAllowedMB, where + "setupProcessing took " + juce::String (memoryUsed, 1) + " MB");

        // For Outcome::none only the setup result and the memory are checked.
        if (c.outcome == Outcome::silent)
            log.expect (allSilent, where + "the output is not silent");
        else if (c.outcome == Outcome::processed)
            log.expect (allProcessed, where + "the blocks were not processed");
    }
}

//==============================================================================
int runRawProcess (const juce::File& bundle)
{
    CheckLog log ("raw-process");
    Watchdog watchdog (secondsAllowed);
    RawModule module;
    juce::String error;

    if (! log.expect (module.open (bundle, error), error))
        return log.finish();

    for (const auto& c : cases)
        if (isCaseSelected (c.name))
            checkCase (module, c, watchdog, log);

    return log.finish();
}

} // namespace host
