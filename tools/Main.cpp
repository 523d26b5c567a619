#include <JuceHeader.h>

#include "ToolCommands.h"

//==============================================================================
/**
    Runs one sub-command and quits with its exit code. A JUCEApplication, not a
    console program, so JUCE installs its X error handlers for the commands
    that open windows under a bare X server.
*/
class CorvaneToolApplication  : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override       { return "CorvaneTool"; }
    const juce::String getApplicationVersion() override    { return "0.2.3"; }
    bool moreThanOneInstanceAllowed() override             { return true; }

    void initialise (const juce::String&) override
    {
        auto args = getCommandLineParameterArray();
        const auto command = args.isEmpty() ? juce::String() : args[0];
        args.remove (0);

        int result = 2;

        if (command == "render-art")
            result = runRenderArt (args);
        else if (command == "host")
            result = runHost (args);
        else if (command == "settings-values")
            result = runSettingsValues (args);
        else
            std::fprintf (stderr, "usage: CorvaneTool render-art <folder> | host <command> ... | settings-values <Corvane.settings>\n");

        setApplicationReturnValue (result);
        quit();
    }

    void shutdown() override {}
    void systemRequestedQuit() override                    { quit(); }
};

START_JUCE_APPLICATION (CorvaneToolApplication)
