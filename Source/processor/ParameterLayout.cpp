/*
 * Builds the processor's parameter layout and the value functions behind it: the decay and
 * pre-delay curves that map between plain values and the 0..1 knob position, the value texts, and
 * the readers that turn typed texts back into plain values. Every reader starts from
 * readTypedNumber, which splits a text into its leading number and the word after it. inPlainUnits
 * then scales that number when the word names the other unit. readTime also takes back the one
 * text just below 10 that rounds up to 10. createParameterLayout wraps each float parameter's text
 * function so that a non-finite value shows the text of its range start.
 */
#include "ParameterLayout.h"

#include <cmath>

namespace
{
    // Steepness of the pre-delay curve.
    constexpr float predelayCurve = 7.05f;

    // From here on the time texts carry one decimal fewer.
    constexpr float fewerDecimalsFrom = 10.0f;

    // Clamps into start..end; a NaN fails both comparisons and comes back unchanged.
    float limitTo (float start, float end, float value)
    {
        return value < start ? start : (end < value ? end : value);
    }

    juce::String withDecimals (float value, int numDecimals)
    {
        return juce::String ((double) value, numDecimals);
    }

    juce::String roundedInteger (float value)
    {
        return juce::String (juce::roundToInt (value));
    }

    //==============================================================================
    /** A typed text split into its leading decimal number and the word after it. */
    struct TypedNumber
    {
        double value = 0.0;
        int numDecimals = 0;
        juce::String unit;
    };

    // Example: "-3e2Hz" gives value -300, no decimals and unit "Hz"; "12.50 ms" gives 12.5, two
    // decimals and "ms"; "5e" gives 5 with unit "e".
    TypedNumber readTypedNumber (const juce::String& text)
    {
        // The framework's own parsing also reads "nan" and "inf", which would pass the
        // range limit as they are; only a text that starts with a number gives one.
        TypedNumber typed;
        const auto start = text.getCharPointer().findEndOfWhitespace();
        auto end = start;

        if (*end == '-' || *end == '+')
            ++end;

        // A bare sign, or a word such as "nan", returns the default: value 0, no decimals, empty
        // unit.
        if (! (end.isDigit() || *end == '.'))
            return typed;

        while (end.isDigit())
            ++end;

        // Only digits after the point are counted, so "1.50e1" has two decimals even though its
        // value is 15.
        if (*end == '.')
            for (++end; end.isDigit(); ++end)
                ++typed.numDecimals;

        // An exponent only when digits follow, so that a word such as "e" stays a word.
        auto exponent = end;

        if (*exponent == 'e' || *exponent == 'E')
        {
            ++exponent;

            if (*exponent == '-' || *exponent == '+')
                ++exponent;

            if (exponent.isDigit())
            {
                while (exponent.isDigit())
                    ++exponent;

                end = exponent;
            }
        }

        // Only the scanned characters are parsed, so a trailing word never reaches getDoubleValue.
        typed.value = juce::String (start, end).getDoubleValue();
        // The rest is trimmed, so "12ms" and "12 ms" both give the unit "ms".
        typed.unit = juce::String (end).trim();
        return typed;
    }

    /** The number in plain units: scaled when its word names the unit, as it is otherwise. */
    float inPlainUnits (const TypedNumber& typed, std::initializer_list<const char*> unitWords, double plainUnitsPerUnit)
    {
        // Example for readFrequency: "2.5 k" gives 2500, while "2.5 Hz" and "2.5 foo" both give
        // 2.5 in plain hertz.
        for (auto* word : unitWords)
            if (typed.unit.equalsIgnoreCase (word))
                return (float) (typed.value * plainUnitsPerUnit);

        return (float) typed.value;
    }

    /** A value just below 10 is written as "10.00 s" or "10.0 ms", with the decimal that
        the texts from 10 on drop. In plain units such a text reads as the middle of its
        rounding below 10, where it came from, not as 10, whose text has one decimal fewer.
    */
    float readTime (const juce::String& text, const char* otherUnit, double plainUnitsPerOtherUnit,
                    int decimalsBelowTen)
    {
        const auto typed = readTypedNumber (text);
        const auto limit = (double) fewerDecimalsFrom;

        // Example for readSeconds: "10.00 s" has value 10 with two decimals, so it returns 10 -
        // 0.25 * 0.01 = 9.9975. That is the middle of 9.995..10, which formatSeconds also writes
        // as "10.00 s". "10.0 s" has one decimal and reads as 10. "10.00 ms" is scaled to 0.01 s
        // instead.
        if (juce::exactlyEqual (typed.value, limit) && typed.numDecimals >= decimalsBelowTen
              && ! typed.unit.equalsIgnoreCase (otherUnit))
            return (float) (limit - 0.25 * std::pow (10.0, -typed.numDecimals));

        return inPlainUnits (typed, { otherUnit }, plainUnitsPerOtherUnit);
    }
}

// Example: a NaN raw decay counts as 0.1, its range start, and reads as "0.10 s".
juce::String finiteValueText (const juce::AudioProcessorValueTreeState& state, const juce::String& parameterID)
{
    auto* parameter = state.getParameter (parameterID);
    auto* raw = state.getRawParameterValue (parameterID);

    if (parameter == nullptr || raw == nullptr)
        return {};

    return parameter->getText (parameter->convertTo0to1 (loadFinite (*raw, parameter->getNormalisableRange().start)), 0);
}

const juce::StringArray abSlotParameterIds { ParameterIds::decay, ParameterIds::predelay, ParameterIds::size, ParameterIds::wet, ParameterIds::highcut, ParameterIds::width, ParameterIds::mode };

//==============================================================================
float decayFrom0To1 (float start, float end, float proportion)
{
    // Geometric between the ends: with 0.1 and 30 s, proportion 0.5 gives 0.1 * sqrt(300), about
    // 1.73 s.
    return start * std::pow (end / start, proportion);
}

float decayTo0To1 (float start, float end, float value)
{
    // The value is clamped first, so the ratio stays at least 1 and the result stays within 0..1
    // for any finite value.
    return std::log (limitTo (start, end, value) / start) / std::log (end / start);
}

float predelayFrom0To1 (float, float end, float proportion)
{
    // Proportion 0 gives exactly 0 ms and proportion 1 gives exactly end, whatever the curve's
    // steepness.
    return end * (std::exp (predelayCurve * proportion) - 1.0f) / (std::exp (predelayCurve) - 1.0f);
}

float predelayTo0To1 (float, float end, float value)
{
    // This is the inverse of predelayFrom0To1, applied to the value after it is clamped to 0..end.
    return std::log (1.0f + (std::exp (predelayCurve) - 1.0f) * limitTo (0.0f, end, value) / end) / predelayCurve;
}

//==============================================================================
juce::String formatSeconds (float value, int)
{
    // Example: 2.7 gives "2.70 s" and 12 gives "12.0 s"; 9.999 gives "10.00 s", the case readTime
    // undoes.
    return withDecimals (value, value < fewerDecimalsFrom ? 2 : 1) + " s";
}

juce::String formatMilliseconds (float value, int)
{
    if (value < fewerDecimalsFrom)
        return withDecimals (value, 1) + " ms";

    // Values from 10 up are rounded to whole milliseconds: 20.4 gives "20 ms".
    return roundedInteger (value) + " ms";
}

juce::String formatPercent (float value, int)
{
    return roundedInteger (value) + " %";
}

juce::String formatFrequency (float value, int)
{
    // Example: 12000 gives "12.0 kHz"; 999.6 rounds to "1000 Hz" because it is below the kHz
    // threshold.
    if (value >= 1000.0f)
        return withDecimals (value / 1000.0f, 1) + " kHz";

    return roundedInteger (value) + " Hz";
}

juce::String formatZoom (float value, int)
{
    // Values below 0.03 show "AUTO", and readZoom reads "AUTO" back as 0; 0.5 shows "50 %".
    if (value < 0.03f)
        return "AUTO";

    return roundedInteger (value * 100.0f) + " %";
}

//==============================================================================
float leadingDecimalNumber (const juce::String& text)
{
    // Used for wet and width, whose plain unit is already percent, so "50 %" and "50" both read as
    // 50.
    return (float) readTypedNumber (text).value;
}

float readSeconds (const juce::String& text)
{
    return readTime (text, "ms", 0.001, 2);
}

float readMilliseconds (const juce::String& text)
{
    return readTime (text, "s", 1000.0, 1);
}

float readFactor (const juce::String& text)
{
    // Example: "50 %" gives 0.5 and "0.5" gives 0.5, matching size's percentage text.
    return inPlainUnits (readTypedNumber (text), { "%" }, 0.01);
}

float readFrequency (const juce::String& text)
{
    return inPlainUnits (readTypedNumber (text), { "kHz", "k" }, 1000.0);
}

float readZoom (const juce::String& text)
{
    // Checked before the number, because "AUTO" has no leading number and would otherwise read as
    // 0 through the default path.
    if (text.trim().equalsIgnoreCase ("AUTO"))
        return 0.0f;

    return readFactor (text);
}

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using Attributes = juce::AudioParameterFloatAttributes;
    using ChoiceAttributes = juce::AudioParameterChoiceAttributes;
    using TextFunction = std::function<juce::String (float, int)>;
    using ReadFunction = float (*) (const juce::String&);

    // The typed-text reader is passed as it is, so its result is clamped by the range afterwards;
    // every parameter ID uses version 1.
    auto floatParameter = [] (const char* id, const char* name, juce::NormalisableRange<float> range,
                              float defaultValue, TextFunction text, ReadFunction read, Attributes attributes = {})
    {
        // A host may ask for the text of a NaN: it gets the text of the value the audio path hears.
        auto finiteText = [text = std::move (text), start = range.start] (float value, int maximumStringLength)
        {
            // Before formatting, a non-finite value is replaced by the range start.
            return text (finiteOrRangeStart (value, start), maximumStringLength);
        };

        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                            range, defaultValue,
                                                            attributes.withStringFromValueFunction (std::move (finiteText))
                                                                      .withValueFromStringFunction (read));
    };

    juce::NormalisableRange<float> highcutRange (1000.0f, 20000.0f, 1.0f);
    // The range moves in 1 Hz steps, and the skew puts 5000 Hz at the middle of the travel.
    highcutRange.setSkewForCentre (5000.0f);

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;

    parameters.push_back (floatParameter (ParameterIds::decay, "Decay",
                                          { 0.1f, 30.0f, decayFrom0To1, decayTo0To1 },
                                          2.7f, formatSeconds, readSeconds));

    parameters.push_back (floatParameter (ParameterIds::predelay, "Pre-Delay",
                                          { 0.0f, 200.0f, predelayFrom0To1, predelayTo0To1 },
                                          20.0f, formatMilliseconds, readMilliseconds));

    parameters.push_back (floatParameter (ParameterIds::size, "Size",
                                          { 0.25f, 2.0f, 0.001f, 0.4613f },
                                          1.0f, [] (float value, int maximumStringLength)
                                                {
                                                    // The factor is shown as a percentage, 1.0 as "100
                                                    // %", and readFactor reads "100 %" back as 1.0.
                                                    return formatPercent (value * 100.0f, maximumStringLength);
                                                },
                                          readFactor));

    parameters.push_back (floatParameter (ParameterIds::wet, "Intensity (Wet)",
                                          { 0.0f, 100.0f, 0.1f, 1.0f },
                                          30.0f, formatPercent, leadingDecimalNumber));

    parameters.push_back (floatParameter (ParameterIds::highcut, "High-Cut",
                                          highcutRange,
                                          12000.0f, formatFrequency, readFrequency));

    parameters.push_back (floatParameter (ParameterIds::width, "Stereo Width",
                                          { 0.0f, 200.0f, 0.1f, 1.0f },
                                          100.0f, formatPercent, leadingDecimalNumber));

    // Default index 2 is "PLATE", the same choice as the audio path's default mode value of 2.
    parameters.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ParameterIds::mode, 1 }, "Mode",
                                                                        juce::StringArray { "ROOM", "HALL", "PLATE", "SPRING" }, 2));

    parameters.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ParameterIds::power, 1 }, "Power", true));

    // The display parameters steer only the screen: hosts should not record them.
    parameters.push_back (floatParameter (ParameterIds::zoom, "Display Zoom",
                                          { 0.0f, 1.0f, 0.001f, 1.0f },
                                          0.0f, formatZoom, readZoom, Attributes().withAutomatable (false)));

    parameters.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ParameterIds::scale, 1 }, "Display Scale",
                                                                        juce::StringArray { "LIN", "dB" }, 0,
                                                                        ChoiceAttributes().withAutomatable (false)));

    parameters.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ParameterIds::view, 1 }, "Display View",
                                                                        juce::StringArray { "DECAY", "WAVE", "X-Y" }, 0,
                                                                        ChoiceAttributes().withAutomatable (false)));

    parameters.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ParameterIds::settings, 1 }, "Display Settings",
                                                                        juce::StringArray { "UP", "DOWN", "ABOUT" }, 0,
                                                                        ChoiceAttributes().withAutomatable (false)));

    // The push order here is the parameter order hosts see.
    return { parameters.begin(), parameters.end() };
}
