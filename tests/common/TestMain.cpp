#include <JuceHeader.h>

#include <gtest/gtest.h>

// One message manager for the whole run: parameter trees, attachments and
// components need it, and JUCE expects it to live on the main thread.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
