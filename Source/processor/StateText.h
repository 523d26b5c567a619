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

/** False when the XML text inside a binary state blob is damaged: malformed
    UTF-8 (the framework's text decoding can run past the end of it) or a text
    cut short before the end of a tag. Such a blob must be turned away before
    it is parsed.
*/
bool stateBlobTextIsIntact (const void* data, int sizeInBytes) noexcept;

/** The longest XML text a state blob may hold; a state is about 1 KB. */
constexpr size_t maxStateTextBytes = 1 << 20;

/** True when a state tree, written as a blob's XML text, leaves room below
    maxStateTextBytes for what a save adds to it (the parameters' own elements and
    values, full slots). A load must refuse a state that fails this: its next save
    would be one that no load accepts.
*/
bool stateTreeFitsASave (const juce::ValueTree& state);

/** False when the XML text inside a binary state blob is far larger, or nests
    its elements far deeper, than any state of this plug-in (about 1 KB, two
    levels). The framework's XML parser recurses once per level, so a deep
    document would exhaust the stack of the thread that restores it: such a
    blob must be turned away before it is parsed.
*/
bool stateBlobTextFitsAState (const void* data, int sizeInBytes) noexcept;
