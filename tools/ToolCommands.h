#pragma once

#include <JuceHeader.h>

/** Draws the front panel and the two knob pictures into a folder. */
int runRenderArt (const juce::StringArray& args);

/** Loads a built Corvane.vst3 like a DAW does and checks it. */
int runHost (const juce::StringArray& args);

/** Prints the parameter values and A/B state that the standalone program saved
    in its settings file, one "name=value" line each.
*/
int runSettingsValues (const juce::StringArray& args);
