/*
 * Provides a shared toolkit for test-hosting a plug-in. A check log counts expectations and turns
 * them into an exit code. A loader requires exactly one effect class in a bundle and instantiates
 * it; createInstance relies on the description stored by a successful load. Signal helpers build
 * seeded stereo test material, run it through an instance block by block, and compare buffers
 * sample by sample. State helpers take apart and rebuild saved state: the host's XML wrapper
 * around a base64 component state, a length-prefixed XML blob, and a trailer made of zero bytes, a
 * serialised tree and an identifier.
 */
#include "HostSupport.h"

#include <cmath>
#include <cstring>

namespace host
{

//==============================================================================
CheckLog::CheckLog (const juce::String& commandName)
    : command (commandName)
{
}

bool CheckLog::expect (bool condition, const juce::String& failureText)
{
    // Every call is counted, pass or fail, so finish can report how many of all checks failed.
    ++numChecks;

    if (! condition)
    {
        ++numFailures;
        // Failures are flushed at once, so the message is already written if the process dies
        // during a later check.
        std::fprintf (stderr, "FAIL: %s\n", failureText.toRawUTF8());
        std::fflush (stderr);
    }

    return condition;
}

void CheckLog::note (const juce::String& line) const
{
    std::printf ("%s\n", line.toRawUTF8());
    std::fflush (stdout);
}

int CheckLog::finish() const
{
    // Returns 0 when no expectation failed and 1 otherwise, which matches the usual process
    // exit-status convention.
    if (numFailures == 0)
    {
        std::printf ("host %s: all %d checks passed\n", command.toRawUTF8(), numChecks);
        std::fflush (stdout);
        return 0;
    }

    std::fprintf (stderr, "host %s: %d of %d checks failed\n", command.toRawUTF8(), numFailures, numChecks);
    std::fflush (stderr);
    return 1;
}

//==============================================================================
bool HostedModule::load (const juce::File& bundle, CheckLog& log)
{
    // The bundle path is recorded even when the checks below fail.
    bundleFile = bundle;

    if (! log.expect (bundle.exists(), "no plug-in bundle at " + bundle.getFullPathName()))
        return false;

    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    // Both zero classes and several classes fail here, and description is then left as it was.
    if (! log.expect (types.size() == 1, "expected one audio effect class in " + bundle.getFullPathName()
                                           + ", found " + juce::String (types.size())))
        return false;

    description = *types.getFirst();
    return true;
}

std::unique_ptr<juce::AudioPluginInstance> HostedModule::createInstance (double sampleRate, int blockSize, CheckLog& log)
{
    juce::String error;
    auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);

    // The failure is logged but the null pointer is still returned, so callers must test it. An
    // empty error string from the format is replaced by a generic message.
    log.expect (instance != nullptr, "instantiation failed: " + (error.isEmpty() ? juce::String ("the plug-in could not be instantiated") : error));
    return instance;
}

//==============================================================================
const ModeSetting modeSettings[4] { { "ROOM", 0.0f }, { "HALL", 1.0f / 3.0f }, { "PLATE", 2.0f / 3.0f }, { "SPRING", 1.0f } };

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    // Linear search by display name, truncated to 1024 characters. It returns the first match, or
    // nullptr when no name matches.
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (1024) == name)
            return parameter;

    return nullptr;
}

void setParameter (juce::AudioProcessorParameter& parameter, float normalisedValue)
{
    // The value change is wrapped in a gesture, so the host sees a complete begin/set/end sequence
    // as for a user edit.
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalisedValue);
    parameter.endChangeGesture();
}

juce::AudioBuffer<float> makeTestSignal (double sampleRate, int numSamples)
{
    juce::AudioBuffer<float> signal (2, numSamples);
    signal.clear();

    // A fixed seed keeps every run and every failure report reproducible.
    juce::Random random (0x436f7276);

    // The pattern repeats every half second, and jmax keeps cycle at least 1 so the modulo below
    // never divides by zero. At 48000 Hz the cycle is 24000 samples: noise on samples 0 to 4799, a
    // stereo impulse at 9600, a left impulse at 14400, a right impulse at 19200, and silence
    // elsewhere.
    const auto cycle      = juce::jmax (1, juce::roundToInt (sampleRate * 0.5));
    const auto noiseEnd   = juce::roundToInt (sampleRate * 0.1);
    const auto impulseAt1 = juce::roundToInt (sampleRate * 0.2);
    const auto impulseAt2 = juce::roundToInt (sampleRate * 0.3);
    const auto impulseAt3 = juce::roundToInt (sampleRate * 0.4);

    auto* left  = signal.getWritePointer (0);
    auto* right = signal.getWritePointer (1);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto phase = i % cycle;

        if (phase < noiseEnd)
        {
            // Each noise sample lies in [-0.5, 0.5), drawn separately for left and right.
            left[i]  = (random.nextFloat() * 2.0f - 1.0f) * 0.5f;
            right[i] = (random.nextFloat() * 2.0f - 1.0f) * 0.5f;
        }
        else if (phase == impulseAt1)
        {
            left[i]  = 0.9f;
            right[i] = 0.9f;
        }
        else if (phase == impulseAt2)
        {
            left[i] = -0.7f;
        }
        else if (phase == impulseAt3)
        {
            right[i] = 0.8f;
        }
    }

    return signal;
}

// A second fixed seed keeps this noise reproducible and different from the test signal. Both
// channels lie in [-0.5, 0.5).
juce::AudioBuffer<float> makeNoise (int numSamples)
{
    juce::AudioBuffer<float> noise (2, numSamples);
    juce::Random random (0x6e616e21);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < numSamples; ++i)
            noise.setSample (channel, i, (random.nextFloat() * 2.0f - 1.0f) * 0.5f);

    return noise;
}

juce::AudioBuffer<float> copyPart (const juce::AudioBuffer<float>& signal, int start, int numSamples)
{
    // start + numSamples must lie within signal, and the copy keeps the source's channel count.
    juce::AudioBuffer<float> part (signal.getNumChannels(), numSamples);

    for (int channel = 0; channel < signal.getNumChannels(); ++channel)
        part.copyFrom (channel, 0, signal, channel, start, numSamples);

    return part;
}

juce::AudioBuffer<float> processInBlocks (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input,
                                          int blockSize)
{
    // The output starts as a copy of the input and is processed in place. Each block refers to a
    // slice of output's own memory, so processBlock writes straight into the result. For 1000
    // samples with blockSize 256 the blocks are 256, 256, 256 and 232. blockSize must be positive,
    // or start never advances.
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;

    const auto numSamples = output.getNumSamples();

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const auto count = juce::jmin (blockSize, numSamples - start);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, count);

        // Cleared every block, so any MIDI the plug-in writes is not fed back into the next block.
        midi.clear();
        instance.processBlock (block, midi);
    }

    return output;
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (samples[i]))
                return false;
    }

    return true;
}

// Starting at startSample lets callers skip early samples. Each channel counts separately, so one
// stereo NaN frame adds 2.
int countNonFinite (const juce::AudioBuffer<float>& buffer, int startSample)
{
    int count = 0;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = startSample; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (channel, i)))
                ++count;

    return count;
}

// Returns -1 when the buffers are identical. A shape mismatch also returns 0, the same as a
// difference at the first sample. The time index is the outer loop, so the earliest differing
// frame across all channels is the one reported. Because exactlyEqual compares with ==, a NaN at
// the same place in both buffers still counts as a difference.
int findFirstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return 0;

    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int channel = 0; channel < a.getNumChannels(); ++channel)
            if (! juce::exactlyEqual (a.getSample (channel, i), b.getSample (channel, i)))
                return i;

    return -1;
}

juce::String describeDifference (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int index)
{
    // Needs at least two channels in both buffers and a valid index. Nine decimal places show
    // differences too small for the default formatting.
    return "sample " + juce::String (index) + " reads "
             + juce::String (output.getSample (0, index), 9) + " / " + juce::String (output.getSample (1, index), 9)
             + " for the input " + juce::String (input.getSample (0, index), 9) + " / "
             + juce::String (input.getSample (1, index), 9);
}

void pumpMessages (int milliseconds)
{
    // Runs the message loop for the given time so that queued asynchronous messages get delivered.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

//==============================================================================
juce::File findModuleBinary (const juce::File& bundle)
{
    for (const auto& folder : bundle.getChildFile ("Contents").findChildFiles (juce::File::findDirectories, false, "*-linux"))
        for (const auto& binary : folder.findChildFiles (juce::File::findFiles, false, "*.so"))
            return binary;

    return {};
}

//==============================================================================
bool extractComponentState (const juce::MemoryBlock& hostState, juce::MemoryBlock& componentState)
{
    // Expects a binary-wrapped XML whose root is VST3PluginState and whose IComponent child holds
    // base64 text.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

    if (xml == nullptr || ! xml->hasTagName ("VST3PluginState"))
        return false;

    const auto* component = xml->getChildByName ("IComponent");

    // Reset before decoding, so componentState is empty whenever the IComponent child is missing.
    componentState.reset();
    return component != nullptr && componentState.fromBase64Encoding (component->getAllSubText());
}

juce::MemoryBlock replaceComponentState (const juce::MemoryBlock& hostState, const juce::MemoryBlock& componentState)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

    // Unparsable host state gets a fresh root, while other children of a parsed root are kept and
    // only IComponent is replaced.
    if (xml == nullptr)
        xml = std::make_unique<juce::XmlElement> ("VST3PluginState");

    if (auto* old = xml->getChildByName ("IComponent"))
        xml->removeChildElement (old, true);

    xml->createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return result;
}

bool parseProcessorBlob (const void* data, size_t size, ProcessorBlob& result, size_t& blobSize,
                         juce::String& error)
{
    const auto* bytes = static_cast<const uint8_t*> (data);

    // Layout: 4 magic bytes, a 4-byte little-endian text length, the text, then a zero byte. Nine
    // bytes is the smallest size that could hold the header and the terminator.
    if (size < 9 || std::memcmp (bytes, "VC2!", 4) != 0)
    {
        error = "the state does not begin with the magic bytes VC2!";
        return false;
    }

    const auto textLength = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);

    // An empty text is rejected. The text length 100 needs at least 8 + 100 + 1 = 109 bytes.
    if (textLength == 0 || 8 + textLength + 1 > size)
    {
        error = "the blob's stored text length " + juce::String ((juce::int64) textLength)
                  + " does not fit the " + juce::String ((juce::int64) size) + " bytes";
        return false;
    }

    if (bytes[8 + textLength] != 0)
    {
        error = "the blob's XML text is not followed by a zero byte";
        return false;
    }

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), (int) textLength);

    // The text must start with an XML declaration and contain no carriage return or line feed.
    if (! text.startsWith ("<?xml") || text.containsAnyOf ("\r\n"))
    {
        error = "the blob's XML is not a single line with an XML declaration";
        return false;
    }

    result.xml = juce::parseXML (text);

    if (result.xml == nullptr)
    {
        error = "the blob's text does not parse as XML";
        return false;
    }

    // blobSize tells the caller where any data after the blob begins; a 100-byte text gives 109.
    blobSize = 8 + textLength + 1;
    result.blob = juce::MemoryBlock (data, blobSize);
    return true;
}

bool parseClientTrailer (const void* data, size_t size, bool& bypass, juce::String& error)
{
    static constexpr char identifier[] = "JUCEPrivateData";
    constexpr size_t identifierLength = sizeof (identifier) - 1;
    constexpr size_t sizeField = 8;

    const auto* bytes = static_cast<const uint8_t*> (data);

    // Trailer layout: 8 zero bytes, the serialised tree, its 8-byte little-endian size, then the
    // 15-character identifier without a terminator. data must be exactly the trailer, and at least
    // 31 bytes long.
    if (size < sizeField + sizeField + identifierLength
         || std::memcmp (bytes + size - identifierLength, identifier, identifierLength) != 0)
    {
        error = "the state does not end with JUCEPrivateData";
        return false;
    }

    const auto treeSize = (size_t) juce::ByteOrder::littleEndianInt64 (bytes + size - identifierLength - sizeField);

    // The sizes must add up exactly: a 40-byte tree needs 8 + 40 + 8 + 15 = 71 bytes.
    if (sizeField + treeSize + sizeField + identifierLength != size)
    {
        error = "the client trailer's stored size " + juce::String ((juce::int64) treeSize)
                  + " does not match its " + juce::String ((juce::int64) size) + " bytes";
        return false;
    }

    for (size_t i = 0; i < sizeField; ++i)
    {
        if (bytes[i] != 0)
        {
            error = "the client trailer does not start with 8 zero bytes";
            return false;
        }
    }

    const auto tree = juce::ValueTree::readFromData (bytes + sizeField, treeSize);

    if (! tree.hasType ("JUCEPrivateData") || ! tree.hasProperty ("Bypass"))
    {
        error = "the client trailer holds no JUCEPrivateData tree with a Bypass property";
        return false;
    }

    // The stored Bypass property is converted to bool.
    bypass = (bool) tree.getProperty ("Bypass");
    return true;
}

juce::MemoryBlock blobAroundText (const std::string& text)
{
    juce::MemoryOutputStream out;
    // Writes a header word, the text length, the text and a zero byte, with the stream writing
    // ints little-endian. The text is not checked for the single-line or declaration rules, so
    // tests can build malformed blobs with it.
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

} // namespace host
