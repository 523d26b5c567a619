#pragma once

#include <JuceHeader.h>

//==============================================================================
/** Writes an A/B slot as its state text: each value with six decimals,
    separated by single spaces; an empty slot gives an empty text.
*/
juce::String slotValuesToText (const juce::Array<float>& values);

/** Reads an A/B slot back from its state text. Tokens are split at spaces;
    blank tokens are skipped; each remaining token gives its leading number,
    0 when it has none or when that number is not finite.
*/
juce::Array<float> slotValuesFromText (const juce::String& text);

/** True when the bytes, up to the first zero byte or numBytes, are well-formed
    UTF-8: no stray continuation bytes, no truncated, overlong or surrogate
    sequences, nothing above U+10FFFF.
*/
bool isWellFormedUtf8 (const char* text, size_t numBytes) noexcept;
