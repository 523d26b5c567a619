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

/** The longest text a parameter's value is saved with: a float as the framework's
    value tree writes it, at most a sign, "0." and twenty decimals.
*/
constexpr size_t longestValueText = 23;

/** The longest text of a captured slot: seven values of 0..1 with six decimals (a
    negative zero keeps its sign), with single spaces between them.
*/
constexpr size_t longestCapturedSlotText = 7 * 9 + 6;

/** The longest XML text a state blob may hold, and the longest that the save of an
    accepted state may come to, so that every save loads again. A state is about 1 KB.
    The 1 KB above 1 MiB is room for what loading and saving again adds to a save of
    1 MiB: twelve values at their longest where it held none and both slots full where
    it held empty ones, 522 bytes at most.
*/
constexpr size_t maxStateTextBytes = (1 << 20) + 1024;

/** The length of the XML text that saving this state, once loaded, can come to at
    most: each parameter's value at its longest, both slots captured or kept as they
    are, the parameter elements and root attributes a load or a save adds, and all else
    as the framework writes it, less the text between elements, which its value tree
    keeps none of. Takes time in proportion to the state's text.

    The largest size_t for a state that the framework's value tree would not read as
    written: an attribute named "base64:..." is decoded into a block of the size its
    text claims, gigabytes for a few bytes, before anything else could check it.
*/
size_t longestSaveOf (const juce::XmlElement& state, const juce::StringArray& parameterIds);

/** False when the XML text inside a binary state blob is far larger, or nests
    its elements far deeper, than any state of this plug-in (about 1 KB, two
    levels), or declares a document type. The framework's XML parser recurses once
    per level, so a deep document would exhaust the stack of the thread that
    restores it; and it expands the entities a document type declares, each one
    searched for through the declaration and each one as often as it is named, and
    parses an expansion that starts with '<' as elements, nested as deep as it
    likes. Such a blob must be turned away before it is parsed.
*/
bool stateBlobTextFitsAState (const void* data, int sizeInBytes) noexcept;
