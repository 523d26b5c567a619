#include "HostSupport.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wconversion", "-Wshadow", "-Wsign-conversion", "-Wnon-virtual-dtor",
                                     "-Wdelete-non-virtual-dtor", "-Wzero-as-null-pointer-constant",
                                     "-Wextra-semi", "-Wunused-parameter", "-Wfloat-equal", "-Wcast-align")
#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/common/memorystream.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

/*  What hostile hosts do to the module: audio near the largest float, sample rates
    that no device runs at, and saves on one thread while others recall.
*/
namespace host
{

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    int samplesFor (double seconds)
    {
        return juce::roundToInt (sampleRate * seconds);
    }

    juce::AudioBuffer<float> makeSilence (int numSamples)
    {
        juce::AudioBuffer<float> silence (2, numSamples);
        silence.clear();
        return silence;
    }

    /** A square wave with a period of 100 samples; the right channel in phase with the left or opposite. */
    void writeSquare (juce::AudioBuffer<float>& buffer, int start, int numSamples, float peak, bool inPhase)
    {
        for (int i = start; i < start + numSamples; ++i)
        {
            const auto left = (i % 100) < 50 ? peak : -peak;
            buffer.setSample (0, i, left);
            buffer.setSample (1, i, inPhase ? left : -left);
        }
    }

    /** Parts of one long run fed through the plug-in in turn, each reported when
        any of its output is not finite.
    */
    struct Run
    {
        juce::AudioPluginInstance& instance;
        CheckLog& log;
        juce::String where;
        int numNonFinite = 0;

        juce::AudioBuffer<float> feed (const juce::String& part, const juce::AudioBuffer<float>& input)
        {
            auto output = processInBlocks (instance, input, blockSize);
            const auto count = countNonFinite (output);

            numNonFinite += count;

            log.expect (count == 0, where + part + ", " + juce::String (count) + " of "
                                      + juce::String (output.getNumChannels() * output.getNumSamples())
                                      + " output samples are not finite");
            return output;
        }
    };

    struct HugeInput
    {
        const char* name;
        float peak;
        bool isSquare;        // for its first 0.1 s; otherwise one sample
        bool inPhase;
    };

    // Finite, yet each large enough to overflow the engines' sums: 3.4e38 sits just
    // below the largest float.
    const HugeInput hugeInputs[]
    {
        { "one sample of 3.4e38",                        3.4e38f, false, true  },
        { "0.1 s of a +-1e38 square, L and R opposite",  1.0e38f, true,  false },
        { "0.1 s of a +-1e38 square, L and R in phase",  1.0e38f, true,  true  },
        { "0.1 s of a +-2e38 square, L and R opposite",  2.0e38f, true,  false },
        { "0.1 s of a +-2e38 square, L and R in phase",  2.0e38f, true,  true  },
    };

    /** One huge input in one mode, then the tail, noise, the power switched off and
        on, and a mode switch there and back, all after a single prepare: the plug-in
        must get over it by itself. Returns the number of output samples not finite.
    */
    int checkHugeInput (HostedModule& module, int modeIndex, const HugeInput& hugeInput, CheckLog& log)
    {
        const auto& setting = modeSettings[modeIndex];
        const auto& other = modeSettings[(modeIndex + 1) % 4];

        auto instance = module.createInstance (sampleRate, blockSize, log);

        if (instance == nullptr)
            return 0;

        auto* mode = findParameter (*instance, "Mode");
        auto* power = findParameter (*instance, "Power");

        if (! log.expect (mode != nullptr && power != nullptr, "the plug-in has no \"Mode\" or no \"Power\" parameter"))
            return 0;

        instance->prepareToPlay (sampleRate, blockSize);
        setParameter (*mode, setting.normalisedValue);

        Run run { *instance, log, juce::String (setting.name) + ", " + hugeInput.name + ": " };

        auto input = makeSilence (samplesFor (0.1));

        if (hugeInput.isSquare)
        {
            writeSquare (input, 0, input.getNumSamples(), hugeInput.peak, hugeInput.inPhase);
        }
        else
        {
            input.setSample (0, 0, hugeInput.peak);
            input.setSample (1, 0, hugeInput.peak);
        }

        run.feed ("the input", input);
        run.feed ("the 3 s tail", makeSilence (samplesFor (3.0)));

        const auto noise = makeNoise (samplesFor (1.0));
        log.expect (findFirstDifference (noise, run.feed ("1 s of noise", noise)) >= 0,
                    run.where + "noise after the huge input comes out without reverb");

        // With the power off the engines run on behind the mix, here fed a huge square
        // as well; once the fade is over the output is the input, sample for sample.
        setParameter (*power, 0.0f);

        auto powerOff = makeNoise (samplesFor (0.5));
        writeSquare (powerOff, samplesFor (0.2), samplesFor (0.1), 2.0e38f, false);

        const auto fadeLength = samplesFor (0.05);
        run.feed ("the power fading out", copyPart (powerOff, 0, fadeLength));

        const auto afterFade = copyPart (powerOff, fadeLength, powerOff.getNumSamples() - fadeLength);
        const auto afterFadeOutput = run.feed ("the power off", afterFade);
        const auto difference = findFirstDifference (afterFade, afterFadeOutput);

        log.expect (difference < 0, run.where + "with the power off, output "
                                      + (difference < 0 ? juce::String() : describeDifference (afterFade, afterFadeOutput, difference)));

        setParameter (*power, 1.0f);
        run.feed ("the power back on", makeNoise (samplesFor (0.2)));

        setParameter (*mode, other.normalisedValue);
        run.feed (juce::String ("a switch to ") + other.name, makeNoise (samplesFor (0.2)));

        setParameter (*mode, setting.normalisedValue);
        const auto back = makeNoise (samplesFor (0.5));
        log.expect (findFirstDifference (back, run.feed ("the switch back", back)) >= 0,
                    run.where + "after the switch back, noise comes out without reverb");

        instance->releaseResources();
        return run.numNonFinite;
    }

    void checkHugeInputs (HostedModule& module, CheckLog& log)
    {
        for (int modeIndex = 0; modeIndex < 4; ++modeIndex)
        {
            juce::StringArray counts;

            for (const auto& hugeInput : hugeInputs)
                counts.add (juce::String (checkHugeInput (module, modeIndex, hugeInput, log)));

            log.note (juce::String (modeSettings[modeIndex].name) + ": output samples not finite after each huge input "
                      "(and its tail, noise, power off and on, mode switches): " + counts.joinIntoString (" / "));
        }
    }

    //==============================================================================
    /** Prepares at rates the reverb cannot run at: the audio must pass through
        untouched, and the next usable rate must bring the reverb back.
    */
    void checkUnusableRates (HostedModule& module, CheckLog& log)
    {
        auto created = module.createInstance (sampleRate, blockSize, log);

        if (created == nullptr)
            return;

        auto& instance = *created;
        const auto failuresBefore = log.getNumFailures();
        const auto input = makeTestSignal (sampleRate, samplesFor (0.2));

        for (auto rate : { 0.0, -sampleRate, std::numeric_limits<double>::quiet_NaN() })
        {
            const auto where = "prepared at " + juce::String (rate) + " Hz: ";

            instance.releaseResources();
            instance.prepareToPlay (rate, blockSize);

            const auto dry = processInBlocks (instance, input, blockSize);
            const auto difference = findFirstDifference (input, dry);

            log.expect (difference < 0, where + "the audio does not pass through, "
                                          + (difference < 0 ? juce::String() : describeDifference (input, dry, difference)));

            instance.releaseResources();
            instance.prepareToPlay (sampleRate, blockSize);

            const auto wet = processInBlocks (instance, input, blockSize);
            const auto finite = allFinite (wet);

            log.expect (finite, where + "then at 48000 Hz, the output holds a value that is not finite");
            log.expect (finite && findFirstDifference (input, wet) >= 0,
                        where + "then at 48000 Hz, the output is the input: no reverb");
        }

        log.note ("prepared at 0, -48000 and NaN Hz, each time followed by 48000 Hz: "
                  + juce::String (log.getNumFailures() - failuresBefore) + " failures");
        instance.releaseResources();
    }

    //==============================================================================
    /** The module's component, which a host saves and recalls from whichever thread it likes. */
    Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance& instance)
    {
        struct Visitor  : public juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override   { component = client.getIComponentPtr(); }

            Steinberg::Vst::IComponent* component = nullptr;
        };

        Visitor visitor;
        instance.getExtensions (visitor);
        return visitor.component;
    }

    juce::MemoryBlock saveComponent (Steinberg::Vst::IComponent& component)
    {
        auto* stream = new Steinberg::MemoryStream();
        juce::MemoryBlock state;

        if (component.getState (stream) == Steinberg::kResultOk)
            state = juce::MemoryBlock (stream->getData(), (size_t) stream->getSize());

        stream->release();
        return state;
    }

    void loadComponent (Steinberg::Vst::IComponent& component, const juce::MemoryBlock& state)
    {
        auto* stream = new Steinberg::MemoryStream();
        stream->write (const_cast<void*> (state.getData()), (Steinberg::int32) state.getSize(), nullptr);
        stream->seek (0, Steinberg::IBStream::kIBSeekSet, nullptr);
        component.setState (stream);
        stream->release();
    }

    /** A state apart from the others in every sound parameter, in the active slot
        and in the text of the inactive one, made by setting parameters and saving.
    */
    juce::MemoryBlock makeRecalledState (HostedModule& module, int index, CheckLog& log)
    {
        auto source = module.createInstance (sampleRate, blockSize, log);
        auto* component = source != nullptr ? componentOf (*source) : nullptr;

        if (! log.expect (component != nullptr, "the instance has no VST3 component"))
            return {};

        // The first seven in host order are the sound parameters that the slots hold.
        const auto& parameters = source->getParameters();

        for (int i = 0; i < juce::jmin (7, parameters.size()); ++i)
            setParameter (*parameters[i], (float) ((index + i) % 4 + 1) * 0.2f);

        const auto first = saveComponent (*component);
        ProcessorBlob processor;
        size_t blobSize = 0;
        juce::String error;

        if (! log.expect (parseProcessorBlob (first.getData(), first.getSize(), processor, blobSize, error), error))
            return {};

        juce::StringArray slotValues;

        for (int i = 0; i < 7; ++i)
            slotValues.add (juce::String ((index + 1) * 0.1 + i * 0.01, 6));

        const auto active = index % 2;
        processor.xml->setAttribute ("abActive", active);
        processor.xml->setAttribute (active == 0 ? "slotB" : "slotA", slotValues.joinIntoString (" "));

        juce::MemoryBlock edited;
        juce::AudioProcessor::copyXmlToBinary (*processor.xml, edited);
        edited.append (static_cast<const char*> (first.getData()) + blobSize, first.getSize() - blobSize);

        loadComponent (*component, edited);
        return saveComponent (*component);
    }

    /** What a fresh instance saves after loading the state, as a host reopening a project sees it. */
    juce::MemoryBlock resave (HostedModule& module, const juce::MemoryBlock& state, CheckLog& log)
    {
        auto instance = module.createInstance (sampleRate, blockSize, log);
        auto* component = instance != nullptr ? componentOf (*instance) : nullptr;

        if (component == nullptr)
            return {};

        loadComponent (*component, state);
        return saveComponent (*component);
    }

    /** One thread saves while two recall four different states in turn, for two
        seconds; every state saved must reopen as one of the four, whole.
    */
    void checkSaveWhileRecalling (HostedModule& module, CheckLog& log)
    {
        std::vector<juce::MemoryBlock> recalled, allowed;

        for (int i = 0; i < 4; ++i)
        {
            recalled.push_back (makeRecalledState (module, i, log));
            allowed.push_back (resave (module, recalled.back(), log));
        }

        auto instance = module.createInstance (sampleRate, blockSize, log);
        auto* component = instance != nullptr ? componentOf (*instance) : nullptr;

        if (! log.expect (component != nullptr, "the instance has no VST3 component"))
            return;

        for (size_t i = 0; i < allowed.size(); ++i)
            if (! log.expect (! allowed[i].isEmpty() && std::count (allowed.begin(), allowed.end(), allowed[i]) == 1,
                              "the recalled state " + juce::String ((int) i) + " is empty or the same as another"))
                return;

        loadComponent (*component, recalled[0]);

        std::atomic<bool> stop { false };
        std::atomic<int> numRecalls { 0 };
        std::vector<juce::MemoryBlock> saved;
        int numSaves = 0;

        auto recallInTurn = [&] (int offset)
        {
            for (int i = offset; ! stop.load(); ++i, ++numRecalls)
                loadComponent (*component, recalled[(size_t) i % 4]);
        };

        std::thread recaller1 (recallInTurn, 0), recaller2 (recallInTurn, 3);
        std::thread saver ([&]
        {
            for (; ! stop.load(); ++numSaves)
            {
                auto state = saveComponent (*component);

                if (std::find (saved.begin(), saved.end(), state) == saved.end())
                    saved.push_back (std::move (state));
            }
        });

        // The message loop runs meanwhile, as a host's does.
        pumpMessages (2000);
        stop.store (true);
        recaller1.join();
        recaller2.join();
        saver.join();

        log.note ("saves on one thread, recalls on two: " + juce::String (numSaves) + " saves, "
                  + juce::String (numRecalls.load()) + " recalls, " + juce::String ((int) saved.size())
                  + " different states saved");
        log.expect (numSaves > 0 && numRecalls.load() > 0, "the threads made no saves or no recalls");

        // A save that mixed two states shows up as one more state: report a few, not thousands.
        constexpr size_t maxReopened = 12;
        int numMixed = 0;

        for (size_t i = 0; i < juce::jmin (saved.size(), maxReopened); ++i)
        {
            const auto reopened = resave (module, saved[i], log);
            const auto found = std::find (allowed.begin(), allowed.end(), reopened) != allowed.end();
            numMixed += found ? 0 : 1;

            log.expect (found, "saved state " + juce::String ((int) i) + " of " + juce::String ((int) saved.size())
                                 + " reopens as none of the four recalled states");
        }

        log.expect (saved.size() <= maxReopened,
                    juce::String ((int) saved.size()) + " different states were saved while four were recalled");
        log.note ("saved states that reopen as none of the four: " + juce::String (numMixed));
    }
}

//==============================================================================
int runExtreme (const juce::File& bundle)
{
    CheckLog log ("extreme");

    HostedModule module;

    if (! module.load (bundle, log))
        return log.finish();

    checkHugeInputs (module, log);
    checkUnusableRates (module, log);
    checkSaveWhileRecalling (module, log);
    return log.finish();
}

} // namespace host
