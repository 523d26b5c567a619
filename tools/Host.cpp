/*
 * Runs checks against a built VST3 bundle and dispatches the tool's host subcommands. runDescribe
 * loads the module through HostedModule, compares its description, parameters, buses, MIDI flags,
 * latency and tail with fixed expectations, and records each result in a CheckLog. The value of
 * log.finish() becomes the return value. Parameter expectations live in one table in host order,
 * and the expected VST3 IDs are recomputed from the string IDs rather than stored. runHost turns
 * the command-line path into a bundle and picks the subcommand, or prints usage and returns 2.
 */
#include "ToolCommands.h"
#include "HostSupport.h"

namespace host
{

namespace
{
    struct ExpectedParameter
    {
        // A null id marks the bypass entry, which has a fixed ID instead of a hashed one.
        const char* id;
        const char* name;
        // Compared with getCurrentValueAsText on a fresh instance, so it must match the exact text
        // the plug-in shows, units included.
        const char* defaultText;
        bool automatable;
    };

    // Host order: the processor's twelve, then the bypass that the VST3 client adds.
    const ExpectedParameter expectedParameters[]
    {
        { "decay",    "Decay",            "2.70 s",   true  },
        { "predelay", "Pre-Delay",        "20 ms",    true  },
        { "size",     "Size",             "100 %",    true  },
        { "wet",      "Intensity (Wet)",  "30 %",     true  },
        { "highcut",  "High-Cut",         "12.0 kHz", true  },
        { "width",    "Stereo Width",     "100 %",    true  },
        { "mode",     "Mode",             "PLATE",    true  },
        { "power",    "Power",            "On",       true  },
        { "zoom",     "Display Zoom",     "AUTO",     false },
        { "scale",    "Display Scale",    "LIN",      false },
        { "view",     "Display View",     "DECAY",    false },
        { "settings", "Display Settings", "UP",       false },
        { nullptr,    "Bypass",           "Off",      true  },
    };

    constexpr juce::uint32 bypassParameterId = 0x62797073; // "byps"

    /** The VST3 ID that JUCE's client derives from a parameter ID string. */
    juce::uint32 expectedVst3ParameterId (const char* parameterId)
    {
        if (parameterId == nullptr)
            return bypassParameterId;

        // A 31-multiplier rolling hash over the bytes, kept to 31 bits. For example, "a" gives 97
        // and "ab" gives 31·97 + 98 = 3105 (0xc21).
        juce::uint32 hash = 0;

        for (auto* c = parameterId; *c != 0; ++c)
            hash = 31u * hash + (juce::uint32) (unsigned char) *c;

        return hash & 0x7fffffffu;
    }

    juce::String hex (juce::uint32 value)
    {
        // Zero-padded to eight hex digits so both sides of a comparison have the same form: 97
        // becomes "0x00000061".
        return "0x" + juce::String::toHexString ((juce::int64) value).paddedLeft ('0', 8);
    }

    void checkBus (host::CheckLog& log, juce::AudioPluginInstance& instance, bool isInput, const juce::String& expectedName)
    {
        const auto direction = juce::String (isInput ? "input" : "output");

        // Returning here keeps getBus (isInput, 0) from being used when the bus count is anything
        // but one.
        if (! log.expect (instance.getBusCount (isInput) == 1,
                          "expected one " + direction + " bus, found " + juce::String (instance.getBusCount (isInput))))
            return;

        auto* bus = instance.getBus (isInput, 0);
        log.note ((direction + " bus:").paddedRight (' ', 12) + "\"" + bus->getName() + "\", "
                  + bus->getCurrentLayout().getDescription());

        log.expect (bus->getName() == expectedName,
                    "the " + direction + " bus is named \"" + bus->getName() + "\", expected \"" + expectedName + "\"");
        log.expect (bus->getCurrentLayout() == juce::AudioChannelSet::stereo(),
                    "the " + direction + " bus is " + bus->getCurrentLayout().getDescription() + ", expected stereo");
    }
}

//==============================================================================
int runDescribe (const juce::File& bundle)
{
    CheckLog log ("describe");

    checkFactory (bundle, log);

    HostedModule module;

    // A failed load or instance creation ends the run at once, with whatever the log holds so far.
    if (! module.load (bundle, log))
        return log.finish();

    const auto& description = module.getDescription();

    log.note ("name:       " + description.name);
    log.note ("vendor:     " + description.manufacturerName);
    log.note ("version:    " + description.version);
    log.note ("category:   " + description.category);

    log.expect (description.name == "Corvane", "name is \"" + description.name + "\", expected \"Corvane\"");
    log.expect (description.manufacturerName == "MORWICK",
                "vendor is \"" + description.manufacturerName + "\", expected \"MORWICK\"");
    log.expect (description.version == "0.2.3", "version is \"" + description.version + "\", expected \"0.2.3\"");
    log.expect (description.category == "Fx|Reverb",
                "category is \"" + description.category + "\", expected \"Fx|Reverb\"");
    log.expect (! description.isInstrument, "the plug-in is listed as an instrument");

    constexpr double sampleRate = 44100.0;
    // A block size of 512 is used again in prepareToPlay below, so the instance is prepared with
    // the same settings it was created with.
    auto instance = module.createInstance (sampleRate, 512, log);

    if (instance == nullptr)
        return log.finish();

    log.expect (instance->getName() == "Corvane", "the instance is named \"" + instance->getName() + "\"");

    const auto& parameters = instance->getParameters();
    const auto expectedCount = (int) std::size (expectedParameters);

    log.note ("parameters: " + juce::String (parameters.size()));

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = parameters[i];
        // 1024 is the longest name allowed, so names are not shortened before they are compared.
        const auto name = parameter->getName (1024);
        const auto text = parameter->getCurrentValueAsText();

        juce::String vst3Id;

        // Only hosted parameters carry a VST3 ID. For others vst3Id stays empty, and the ID check
        // below fails.
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            vst3Id = hex ((juce::uint32) hosted->getParameterID().getLargeIntValue());

        log.note ("  " + juce::String (i).paddedLeft (' ', 2) + "  " + name.paddedRight (' ', 18)
                  + text.paddedRight (' ', 10) + vst3Id
                  + (parameter->isAutomatable() ? "" : "  (not automatable)"));

        // Parameters past the table are still listed, but only the count check after the loop
        // reports them.
        if (i >= expectedCount)
            continue;

        const auto& expected = expectedParameters[i];

        log.expect (name == expected.name,
                    "parameter " + juce::String (i) + " is \"" + name + "\", expected \"" + expected.name + "\"");
        log.expect (text == expected.defaultText,
                    "parameter \"" + name + "\" starts at \"" + text + "\", expected \"" + expected.defaultText + "\"");
        log.expect (parameter->isAutomatable() == expected.automatable,
                    "parameter \"" + name + "\" is " + (parameter->isAutomatable() ? "" : "not ") + "automatable");

        // The host's ID string is read as a decimal integer and cast to 32 bits, then both sides
        // are formatted with hex so they compare as text.
        const auto wantedId = hex (expectedVst3ParameterId (expected.id));
        log.expect (vst3Id == wantedId,
                    "parameter \"" + name + "\" has the VST3 ID " + vst3Id + ", expected " + wantedId);
    }

    log.expect (parameters.size() == expectedCount,
                "the host sees " + juce::String (parameters.size()) + " parameters, expected "
                  + juce::String (expectedCount) + " (twelve and \"Bypass\")");

    auto* bypass = instance->getBypassParameter();
    // Pointer equality with the last entry checks both that a bypass exists and that it sits in
    // the last slot.
    log.expect (bypass != nullptr && bypass == parameters.getLast(),
                "the last parameter is not the client's bypass parameter");

    checkBus (log, *instance, true, "Input");
    checkBus (log, *instance, false, "Output");
    log.expect (! instance->acceptsMidi(), "the plug-in takes MIDI input");
    log.expect (! instance->producesMidi(), "the plug-in produces MIDI output");

    // Latency and tail are read only after the instance is prepared at 44.1 kHz.
    instance->prepareToPlay (sampleRate, 512);

    const auto tail = instance->getTailLengthSeconds();
    log.note ("latency:    " + juce::String (instance->getLatencySamples()) + " samples");
    log.note ("tail:       " + juce::String (tail, 4) + " s");

    log.expect (instance->getLatencySamples() == 0,
                "latency is " + juce::String (instance->getLatencySamples()) + " samples, expected 0");
    // 1.5 times the default decay of 2.7 s plus the default pre-delay of 20 ms,
    // passed on in whole samples.
    log.expect (std::abs (tail - 4.07) < 1.0 / sampleRate,
                "tail is " + juce::String (tail, 6) + " s, expected 4.07 s");

    instance->releaseResources();
    return log.finish();
}

} // namespace host

//==============================================================================
namespace
{
    /** The .vst3 bundle, also when given a file inside it such as the module's
        binary (which is what a build system's target file names).
    */
    juce::File findBundle (const juce::File& file)
    {
        // Climbs toward the root and stops where a directory is its own parent. For example,
        // Corvane.vst3/Contents/x86_64-linux/Corvane.so rises three levels to Corvane.vst3.
        for (auto candidate = file; candidate != candidate.getParentDirectory(); candidate = candidate.getParentDirectory())
            if (candidate.hasFileExtension (".vst3") && candidate.isDirectory())
                return candidate;

        // With no .vst3 directory above it, the path is passed on unchanged, and the subcommand's
        // load reports the failure.
        return file;
    }
}

int runHost (const juce::StringArray& args)
{
    // StringArray indexing past the end gives an empty string, so args[0] and args[1] can be read
    // before the size check.
    const auto command = args[0];
    const auto resolve = [] (const juce::String& path)
    {
        // An empty argument gives a default File instead of the working directory itself.
        return path.isNotEmpty() ? juce::File::getCurrentWorkingDirectory().getChildFile (path) : juce::File();
    };

    const auto target = resolve (args[1]);
    const auto bundle = findBundle (target);

    if (command.isNotEmpty() && args.size() >= 2)
    {
        if (command == "describe")             return host::runDescribe (bundle);
        if (command == "process")              return host::runProcess (bundle);
        if (command == "state")                return host::runState (bundle);
        if (command == "nonfinite")            return host::runNonFinite (bundle);
        if (command == "extreme")              return host::runExtreme (bundle);
        if (command == "texts")                return host::runTexts (bundle);
        if (command == "raw-state")            return host::runRawState (bundle);
        if (command == "raw-process")          return host::runRawProcess (bundle);
        if (command == "raw-view")             return host::runRawView (bundle);
        // This subcommand takes the resolved path as given, not the bundle, plus an optional
        // second file.
        if (command == "standalone-settings")
            return host::runStandaloneSettings (target, args.size() >= 3 ? resolve (args[2]) : juce::File());

        if (command == "editor")
        {
            // A missing count means one opening. A count that is zero, negative or not a number
            // falls through to the usage text.
            const auto numOpenings = args.size() >= 3 ? args[2].getIntValue() : 1;

            if (numOpenings > 0)
                return host::runEditor (bundle, numOpenings);
        }
    }

    std::fprintf (stderr,
                  "usage: CorvaneTool host describe|process|state|nonfinite|extreme|texts|raw-state|raw-process|raw-view\n"
                  "                       <Corvane.vst3 or a file inside it>\n"
                  "       CorvaneTool host editor <Corvane.vst3 or a file inside it> <number of openings>\n"
                  "       CorvaneTool host standalone-settings <Corvane.settings> [<saved state file>]\n");
    return 2;
}
