#include "ParameterLayout.h"

#include <cmath>

namespace
{
    // Steepness of the pre-delay curve.
    constexpr float predelayCurve = 7.05f;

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
}

juce::String finiteValueText (const juce::AudioProcessorValueTreeState& state, const juce::String& parameterID)
{
    auto* parameter = state.getParameter (parameterID);
    auto* raw = state.getRawParameterValue (parameterID);

    if (parameter == nullptr || raw == nullptr)
        return {};

    return parameter->getText (parameter->convertTo0to1 (loadFinite (*raw, parameter->getNormalisableRange().start)), 0);
}

juce::StringArray parameterIdsOf (const juce::AudioProcessor& processor)
{
    juce::StringArray ids;

    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter))
            ids.add (ranged->paramID);

    return ids;
}

const juce::StringArray abSlotParameterIds { ParameterIds::decay, ParameterIds::predelay, ParameterIds::size, ParameterIds::wet, ParameterIds::highcut, ParameterIds::width, ParameterIds::mode };

//==============================================================================
float decayFrom0To1 (float start, float end, float proportion)
{
    return start * std::pow (end / start, proportion);
}

float decayTo0To1 (float start, float end, float value)
{
    return std::log (limitTo (start, end, value) / start) / std::log (end / start);
}

float predelayFrom0To1 (float, float end, float proportion)
{
    return end * (std::exp (predelayCurve * proportion) - 1.0f) / (std::exp (predelayCurve) - 1.0f);
}

float predelayTo0To1 (float, float end, float value)
{
    return std::log (1.0f + (std::exp (predelayCurve) - 1.0f) * limitTo (0.0f, end, value) / end) / predelayCurve;
}

//==============================================================================
juce::String formatSeconds (float value, int)
{
    return withDecimals (value, value < 10.0f ? 2 : 1) + " s";
}

juce::String formatMilliseconds (float value, int)
{
    if (value < 10.0f)
        return withDecimals (value, 1) + " ms";

    return roundedInteger (value) + " ms";
}

juce::String formatPercent (float value, int)
{
    return roundedInteger (value) + " %";
}

juce::String formatFrequency (float value, int)
{
    if (value >= 1000.0f)
        return withDecimals (value / 1000.0f, 1) + " kHz";

    return roundedInteger (value) + " Hz";
}

juce::String formatZoom (float value, int)
{
    if (value < 0.03f)
        return "AUTO";

    return roundedInteger (value * 100.0f) + " %";
}

//==============================================================================
float leadingDecimalNumber (const juce::String& text)
{
    // The framework's own parsing also reads "nan" and "inf", which would pass the
    // range limit as they are; only a text that starts with a number gives one.
    auto number = text.getCharPointer().findEndOfWhitespace();

    if (*number == '-' || *number == '+')
        ++number;

    if (! (number.isDigit() || *number == '.'))
        return 0.0f;

    return text.getFloatValue();
}

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using Attributes = juce::AudioParameterFloatAttributes;
    using ChoiceAttributes = juce::AudioParameterChoiceAttributes;

    auto floatParameter = [] (const char* id, const char* name, juce::NormalisableRange<float> range,
                              float defaultValue, Attributes attributes)
    {
        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                            range, defaultValue,
                                                            attributes.withValueFromStringFunction (leadingDecimalNumber));
    };

    juce::NormalisableRange<float> highcutRange (1000.0f, 20000.0f, 1.0f);
    highcutRange.setSkewForCentre (5000.0f);

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;

    parameters.push_back (floatParameter (ParameterIds::decay, "Decay",
                                          { 0.1f, 30.0f, decayFrom0To1, decayTo0To1 },
                                          2.7f, Attributes().withStringFromValueFunction (formatSeconds)));

    parameters.push_back (floatParameter (ParameterIds::predelay, "Pre-Delay",
                                          { 0.0f, 200.0f, predelayFrom0To1, predelayTo0To1 },
                                          20.0f, Attributes().withStringFromValueFunction (formatMilliseconds)));

    parameters.push_back (floatParameter (ParameterIds::size, "Size",
                                          { 0.25f, 2.0f, 0.001f, 0.4613f },
                                          1.0f, Attributes().withStringFromValueFunction ([] (float value, int maximumStringLength)
                                                                                          {
                                                                                              return formatPercent (value * 100.0f, maximumStringLength);
                                                                                          })));

    parameters.push_back (floatParameter (ParameterIds::wet, "Intensity (Wet)",
                                          { 0.0f, 100.0f, 0.1f, 1.0f },
                                          30.0f, Attributes().withStringFromValueFunction (formatPercent)));

    parameters.push_back (floatParameter (ParameterIds::highcut, "High-Cut",
                                          highcutRange,
                                          12000.0f, Attributes().withStringFromValueFunction (formatFrequency)));

    parameters.push_back (floatParameter (ParameterIds::width, "Stereo Width",
                                          { 0.0f, 200.0f, 0.1f, 1.0f },
                                          100.0f, Attributes().withStringFromValueFunction (formatPercent)));

    parameters.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ParameterIds::mode, 1 }, "Mode",
                                                                        juce::StringArray { "ROOM", "HALL", "PLATE", "SPRING" }, 2));

    parameters.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ParameterIds::power, 1 }, "Power", true));

    // The display parameters steer only the screen: hosts should not record them.
    parameters.push_back (floatParameter (ParameterIds::zoom, "Display Zoom",
                                          { 0.0f, 1.0f, 0.001f, 1.0f },
                                          0.0f, Attributes().withStringFromValueFunction (formatZoom)
                                                            .withAutomatable (false)));

    parameters.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ParameterIds::scale, 1 }, "Display Scale",
                                                                        juce::StringArray { "LIN", "dB" }, 0,
                                                                        ChoiceAttributes().withAutomatable (false)));

    parameters.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ParameterIds::view, 1 }, "Display View",
                                                                        juce::StringArray { "DECAY", "WAVE", "X-Y" }, 0,
                                                                        ChoiceAttributes().withAutomatable (false)));

    parameters.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ParameterIds::settings, 1 }, "Display Settings",
                                                                        juce::StringArray { "UP", "DOWN", "ABOUT" }, 0,
                                                                        ChoiceAttributes().withAutomatable (false)));

    return { parameters.begin(), parameters.end() };
}
