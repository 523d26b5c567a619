/*
 * Checks, through JUCE's hosting layer, the texts the plug-in shows for its continuous parameters.
 * It loads the module and creates one instance. For each listed parameter it sweeps evenly spaced
 * normalised values and requires each shown text to convert back to a value that shows the same
 * text. It also checks what NaN and both infinities display as. It then feeds each listed typed
 * text through getValueForText and compares the text shown for the result. Every mismatch goes
 * into the CheckLog instead of stopping the run, and the log's summary is the exit code.
 */
#include "HostSupport.h"

#include <limits>

namespace host
{

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    // The sweep runs from step 0 to 400 inclusive, so it tests 401 values spaced 0.0025 apart,
    // including both range ends.
    constexpr int numSteps = 400;

    // The continuous parameters, by the names the host shows, and the text of each range start.
    struct ContinuousParameter
    {
        const char* name;
        const char* startText;
    };

    // startText is the expected display for NaN and for -inf. The expected display for +inf is
    // read from the parameter at 1.0 instead of being listed.
    const ContinuousParameter continuousParameters[]
    {
        { "Decay", "0.10 s" },        { "Pre-Delay", "0.0 ms" },  { "Size", "25 %" },        { "Intensity (Wet)", "0 %" },
        { "High-Cut", "1.0 kHz" },    { "Stereo Width", "0 %" },  { "Display Zoom", "AUTO" },
    };

    // A text typed into a host's field, and the text the value it gives is shown as.
    struct TypedText
    {
        const char* name;
        const char* typed;
        const char* shown;
    };

    // Each row pairs a typed entry with the display of the value it converts to. Some rows convert
    // units, for example Decay "3000 ms" shows "3.00 s" and Pre-Delay "0.05 s" shows "50 ms". The
    // last row expects unreadable text to land on Decay's range start.
    const TypedText typedTexts[]
    {
        { "Decay", "3000 ms", "3.00 s" },       { "Decay", "12 s", "12.0 s" },         { "Decay", "10.00 s", "10.00 s" },
        { "Pre-Delay", "0.05 s", "50 ms" },     { "Pre-Delay", "75 ms", "75 ms" },     { "Size", "80 %", "80 %" },
        { "Size", "1.5", "150 %" },             { "Intensity (Wet)", "45 %", "45 %" }, { "Stereo Width", "150 %", "150 %" },
        { "High-Cut", "8.0 kHz", "8.0 kHz" },   { "High-Cut", "8k", "8.0 kHz" },       { "High-Cut", "4500 Hz", "4.5 kHz" },
        { "High-Cut", "5", "1.0 kHz" },         { "High-Cut", "5000", "5.0 kHz" },     { "Display Zoom", "AUTO", "AUTO" },
        { "Display Zoom", "50 %", "50 %" },     { "Decay", "abc", "0.10 s" },
    };

    juce::String quoted (const juce::String& text)
    {
        return "\"" + text + "\"";
    }

    /** The text the host shows for a normalised value, read through the plug-in's controller. */
    juce::String textOf (juce::AudioProcessorParameter& parameter, float normalisedValue)
    {
        // 1024 is the maximum string length passed to getText, large enough that no display text
        // should be cut short.
        return parameter.getText (normalisedValue, 1024);
    }
}

//==============================================================================
int runTexts (const juce::File& bundle)
{
    CheckLog log ("texts");

    HostedModule module;

    if (! module.load (bundle, log))
        return log.finish();

    auto instance = module.createInstance (sampleRate, blockSize, log);

    if (instance == nullptr)
        return log.finish();

    // A failure is logged on every lookup. A missing parameter is therefore reported once in the
    // sweep and again for each typed text that names it.
    const auto find = [&] (const char* name)
    {
        auto* parameter = findParameter (*instance, name);
        log.expect (parameter != nullptr, juce::String ("the plug-in has no \"") + name + "\" parameter");
        return parameter;
    };

    for (const auto& c : continuousParameters)
    {
        auto* parameter = find (c.name);

        if (parameter == nullptr)
            continue;

        // A host fills a typed field with the current text: the text must read back as its value.
        int numFailures = 0;

        for (int step = 0; step <= numSteps; ++step)
        {
            const auto text = textOf (*parameter, (float) step / numSteps);
            const auto readBack = textOf (*parameter, parameter->getValueForText (text));

            // The short-circuit increments numFailures only for mismatches, and only the first
            // three are logged one by one. With 10 mismatches, three detail lines appear plus the
            // summary check below.
            if (text != readBack && ++numFailures <= 3)
                log.expect (false, juce::String (c.name) + ": " + quoted (text) + " reads back as " + quoted (readBack));
        }

        log.expect (numFailures == 0, juce::String (c.name) + ": " + juce::String (numFailures) + " of "
                                        + juce::String (numSteps + 1) + " texts do not read back as their values");

        // The audio path hears a NaN as the range start; a host's infinities are limited to the range.
        const auto infinity = std::numeric_limits<float>::infinity();
        // NaN and -inf must show the range start, and +inf must show the same text as normalised
        // 1.0, its range end.
        const struct { const char* label; float value; juce::String expected; } nonFinite[]
        {
            { "NaN", std::numeric_limits<float>::quiet_NaN(), c.startText },
            { "+inf", infinity, textOf (*parameter, 1.0f) },
            { "-inf", -infinity, c.startText },
        };

        for (const auto& n : nonFinite)
        {
            const auto text = textOf (*parameter, n.value);
            log.expect (text == n.expected, juce::String (c.name) + " at " + n.label + " shows " + quoted (text)
                                              + ", not " + quoted (n.expected));
        }
    }

    for (const auto& t : typedTexts)
    {
        auto* parameter = find (t.name);

        if (parameter == nullptr)
            continue;

        // The typed text goes to a normalised value through the plug-in, then back to the text a
        // host would display for that value.
        const auto shown = textOf (*parameter, parameter->getValueForText (t.typed));
        log.expect (shown == t.shown, juce::String (t.name) + ": typed " + quoted (t.typed) + " shows "
                                        + quoted (shown) + ", not " + quoted (t.shown));
    }

    // With the current tables this reports 7 parameters, 401 texts each and 17 typed texts.
    log.note (juce::String ((int) std::size (continuousParameters)) + " parameters: " + juce::String (numSteps + 1)
              + " texts each read back, the texts of NaN and infinities, "
              + juce::String ((int) std::size (typedTexts)) + " typed texts");

    instance->releaseResources();
    return log.finish();
}

} // namespace host
