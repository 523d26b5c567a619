#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <cmath>

//==============================================================================
/** The parameters' IDs, as hosts, saved states and the panel know them. */
namespace ParameterIds
{
    inline constexpr const char* decay    = "decay";
    inline constexpr const char* predelay = "predelay";
    inline constexpr const char* size     = "size";
    inline constexpr const char* wet      = "wet";
    inline constexpr const char* highcut  = "highcut";
    inline constexpr const char* width    = "width";
    inline constexpr const char* mode     = "mode";
    inline constexpr const char* power    = "power";
    inline constexpr const char* zoom     = "zoom";
    inline constexpr const char* scale    = "scale";
    inline constexpr const char* view     = "view";
    inline constexpr const char* settings = "settings";
}

/** The twelve parameters of the processor's tree, in host order. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** The seven sound parameters kept in the A/B slots and returned to their
    defaults by RESET, in slot order.
*/
extern const juce::StringArray abSlotParameterIds;

/** A host can send NaN, which every range limit lets through: a non-finite plain
    value counts as the start of the parameter's range, for the audio path, the
    screen and the value texts alike.
*/
inline float finiteOrRangeStart (float value, float rangeStart) noexcept
{
    return std::isfinite (value) ? value : rangeStart;
}

/** A parameter's raw value as the audio path and the screen read it. */
inline float loadFinite (const std::atomic<float>& value, float rangeStart) noexcept
{
    return finiteOrRangeStart (value.load(), rangeStart);
}

/** A parameter's value text for the panel's read-outs, of its raw value read by
    loadFinite; empty for an unknown ID.
*/
juce::String finiteValueText (const juce::AudioProcessorValueTreeState& state, const juce::String& parameterID);

//==============================================================================
// Remaps between plain values and the normalised 0..1 position, in the shape
// juce::NormalisableRange expects (rangeStart, rangeEnd, value).

/** Exponential decay curve: equal knob travel per factor of time. */
float decayFrom0To1 (float start, float end, float proportion);
float decayTo0To1 (float start, float end, float value);

/** Exponential curve with an offset, so the range starts at exactly 0 ms and
    most of the travel goes to short delays.
*/
float predelayFrom0To1 (float start, float end, float proportion);
float predelayTo0To1 (float start, float end, float value);

//==============================================================================
// Value texts. Each ignores the maximum length a host asks for: a clipped
// text such as "12.0" without its unit would be misleading.

juce::String formatSeconds (float value, int maximumStringLength);
juce::String formatMilliseconds (float value, int maximumStringLength);
juce::String formatPercent (float value, int maximumStringLength);
juce::String formatFrequency (float value, int maximumStringLength);
juce::String formatZoom (float value, int maximumStringLength);

//==============================================================================
// Typed texts. Each reads the leading decimal number of the text, 0 when it has
// none ("nan" and "inf" included), in the unit the word after it names (any case,
// spaces allowed); without a known unit word the number is taken in the
// parameter's plain units. The range limits the result afterwards.

/** The leading decimal number alone, in plain units. */
float leadingDecimalNumber (const juce::String& text);

/** Seconds; "ms" for milliseconds. */
float readSeconds (const juce::String& text);

/** Milliseconds; "s" for seconds. */
float readMilliseconds (const juce::String& text);

/** A factor; "%" for a percentage of it. */
float readFactor (const juce::String& text);

/** Hertz; "kHz" or "k" for kilohertz. */
float readFrequency (const juce::String& text);

/** The zoom's 0..1; "%" for a percentage of it, "AUTO" for 0. */
float readZoom (const juce::String& text);
