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

/** The IDs of a processor's parameters, in host order. */
juce::StringArray parameterIdsOf (const juce::AudioProcessor& processor);

/** The seven sound parameters kept in the A/B slots and returned to their
    defaults by RESET, in slot order.
*/
extern const juce::StringArray abSlotParameterIds;

/** A parameter's raw value as the audio path and the screen read it. A host can
    send NaN, which every range limit lets through: a non-finite value reads as
    the start of the parameter's range.
*/
inline float loadFinite (const std::atomic<float>& value, float rangeStart) noexcept
{
    const auto x = value.load();
    return std::isfinite (x) ? x : rangeStart;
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

/** Typed text for the float parameters: the leading decimal number of the text,
    0 when it has none ("nan" and "inf" included); the range limits it afterwards.
*/
float leadingDecimalNumber (const juce::String& text);
