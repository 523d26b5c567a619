/*
 * Prints the state the standalone program saved in its settings XML. It finds the "filterState"
 * value, decodes it from base64 into bytes, and then reads those bytes as JUCE processor XML. A
 * missing file gives exit code 2, and an unreadable layer gives 1.
 */
#include "ToolCommands.h"

/*  Reads back what the standalone program saved when it quit, so that scripts
    driving its window can check what their clicks and drags did.
*/
int runSettingsValues (const juce::StringArray& args)
{
    const auto settingsFile = args.isEmpty() ? juce::File()
                                             : juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);

    if (! settingsFile.existsAsFile())
    {
        std::fprintf (stderr, "usage: CorvaneTool settings-values <Corvane.settings>\n");
        return 2;
    }

    const auto settings = juce::parseXML (settingsFile);

    if (settings == nullptr)
    {
        std::fprintf (stderr, "%s is not a settings file\n", settingsFile.getFullPathName().toRawUTF8());
        return 1;
    }

    juce::String encodedState;

    // If several VALUE entries are named filterState, the last one wins.
    for (auto* value : settings->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == "filterState")
            encodedState = value->getStringAttribute ("val");

    juce::MemoryBlock blob;

    if (encodedState.isEmpty() || ! blob.fromBase64Encoding (encodedState))
    {
        std::fprintf (stderr, "the settings hold no readable \"filterState\"\n");
        return 1;
    }

    // The blob must be in the format copyXmlToBinary writes; any other bytes yield null here.
    const auto state = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());

    if (state == nullptr)
    {
        std::fprintf (stderr, "\"filterState\" holds no processor state\n");
        return 1;
    }

    // A missing attribute still prints its line, with nothing after "=".
    for (auto* attribute : { "abActive", "slotA", "slotB" })
        std::printf ("%s=%s\n", attribute, state->getStringAttribute (attribute).toRawUTF8());

    for (auto* parameter : state->getChildWithTagNameIterator ("PARAM"))
        std::printf ("%s=%s\n", parameter->getStringAttribute ("id").toRawUTF8(),
                     parameter->getStringAttribute ("value").toRawUTF8());

    return 0;
}
