#include "ToolCommands.h"

// The test host arrives with the processor it checks.
int runHost (const juce::StringArray&)
{
    return 1;
}
