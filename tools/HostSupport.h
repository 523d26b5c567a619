#pragma once

#include <JuceHeader.h>

#include <string>

/*  Shared pieces of the `host` sub-commands: they load the built Corvane.vst3
    through JUCE's VST3 hosting, as a DAW does, and report every broken
    expectation instead of stopping at the first one.
*/
namespace host
{

//==============================================================================
/** Counts and prints the outcome of one command's checks. */
class CheckLog
{
public:
    explicit CheckLog (const juce::String& commandName);

    /** Records a failure with the given text when the condition is false. */
    bool expect (bool condition, const juce::String& failureText);

    /** Prints an informative line on stdout. */
    void note (const juce::String& line) const;

    /** Prints the summary and returns the process exit code. */
    int finish() const;

    int getNumFailures() const noexcept      { return numFailures; }

private:
    juce::String command;
    int numChecks = 0, numFailures = 0;

    JUCE_DECLARE_NON_COPYABLE (CheckLog)
};

//==============================================================================
/** The plug-in module, found and described by JUCE's VST3 format. */
class HostedModule
{
public:
    /** Scans the bundle; fails, logging why, unless it announces exactly one audio effect. */
    bool load (const juce::File& bundle, CheckLog& log);

    /** A new instance, or nullptr with the failure logged. */
    std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate, int blockSize, CheckLog& log);

    const juce::PluginDescription& getDescription() const noexcept   { return description; }
    const juce::File& getBundle() const noexcept                     { return bundleFile; }

private:
    juce::VST3PluginFormat format;
    juce::PluginDescription description;
    juce::File bundleFile;
};

//==============================================================================
/** Returns the hosted parameter with this display name, or nullptr. */
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance&, const juce::String& name);

/** A position of the "Mode" switch: its text and its normalised value. */
struct ModeSetting
{
    const char* name;
    float normalisedValue;
};

/** ROOM, HALL, PLATE and SPRING, in the switch's order. */
extern const ModeSetting modeSettings[4];

/** Moves a parameter the way a host's automation or generic controls do. */
void setParameter (juce::AudioProcessorParameter&, float normalisedValue);

/** Stereo test material: bursts of noise followed by impulses in silence, the
    same for every run with the same length and rate.
*/
juce::AudioBuffer<float> makeTestSignal (double sampleRate, int numSamples);

/** Steady noise on both channels, the same for every run of the same length. */
juce::AudioBuffer<float> makeNoise (int numSamples);

/** A copy of part of a longer signal. */
juce::AudioBuffer<float> copyPart (const juce::AudioBuffer<float>& signal, int start, int numSamples);

/** Feeds the input through the plug-in in blocks of the given size (the last
    one may be shorter) and returns what came out.
*/
juce::AudioBuffer<float> processInBlocks (juce::AudioPluginInstance&, const juce::AudioBuffer<float>& input,
                                          int blockSize);

bool allFinite (const juce::AudioBuffer<float>&);
int countNonFinite (const juce::AudioBuffer<float>&, int startSample = 0);

/** The first sample index at which the buffers differ (0 when their shapes
    differ), or -1 when every sample compares equal.
*/
int findFirstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

/** Both channels of the output and the input at one sample, for a failure report. */
juce::String describeDifference (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int index);

/** Lets the message loop run, so windows map and timers fire. */
void pumpMessages (int milliseconds);

//==============================================================================
/** The module's binary inside the bundle (an empty File when there is none). */
juce::File findModuleBinary (const juce::File& bundle);

/** The bytes that the plug-in's component wrote into a state that JUCE's
    VST3 host saved (the host wraps them in its own XML).
*/
bool extractComponentState (const juce::MemoryBlock& hostState, juce::MemoryBlock& componentState);

/** Puts component bytes into the host's state format, keeping the host's
    controller state.
*/
juce::MemoryBlock replaceComponentState (const juce::MemoryBlock& hostState, const juce::MemoryBlock& componentState);

/** The processor's own state blob, split into its parts. */
struct ProcessorBlob
{
    juce::MemoryBlock blob;                  // magic, length, XML text, zero byte
    std::unique_ptr<juce::XmlElement> xml;
};

/** Reads the processor blob from the start of the data and checks its layout;
    `blobSize` receives the blob's total size.
*/
bool parseProcessorBlob (const void* data, size_t size, ProcessorBlob& result, size_t& blobSize,
                         juce::String& error);

/** Checks the VST3 client's trailer (8 zero bytes, its private tree, the
    tree's size and the closing identifier) and reads its bypass flag.
*/
bool parseClientTrailer (const void* data, size_t size, bool& bypass, juce::String& error);

/** The processor's blob around a text, as the framework's binary XML writes it. */
juce::MemoryBlock blobAroundText (const std::string& text);

//==============================================================================
int runDescribe (const juce::File& bundle);
int runProcess (const juce::File& bundle);
int runState (const juce::File& bundle);
/** Sets each continuous parameter to NaN, by typed text and as a normalised
    value, and checks that the audio stays finite and recovers.
*/
int runNonFinite (const juce::File& bundle);
/** Feeds huge finite audio in every mode, prepares at unusable rates, and saves
    on one thread while others recall.
*/
int runExtreme (const juce::File& bundle);
/** Reads every continuous parameter's texts back through the controller, as a
    host's typed field does, and checks typed texts in each unit the texts use.
*/
int runTexts (const juce::File& bundle);
int runEditor (const juce::File& bundle, int numOpenings);
/** Checks the standalone program's settings file and, when one is given, a
    file that its "Save current state..." wrote.
*/
int runStandaloneSettings (const juce::File& settingsFile, const juce::File& savedStateFile);

/** Loads states through streams that read and write in pieces, fail or fill
    up, and states with damaged client trailers, straight through the module's
    VST3 interfaces.
*/
int runRawState (const juce::File& bundle);
/** Announces unusable maximum block sizes and sends blocks longer than the
    announced maximum, straight through the module's VST3 interfaces.
*/
int runRawProcess (const juce::File& bundle);
/** Gives the module's view unusable content scale factors, then a usable one,
    and opens it again.
*/
int runRawView (const juce::File& bundle);

/** Checks the factory of the module itself, below JUCE's hosting layer. */
void checkFactory (const juce::File& bundle, CheckLog& log);

} // namespace host
