#pragma once

#include <JuceHeader.h>

#include <optional>

//==============================================================================
/** The root attributes that hold slots A and B, in slot order. */
constexpr const char* slotPropertyNames[] { "slotA", "slotB" };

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

/** The deepest a state's elements may nest, the root counting as the first level.
    A state has two levels.
*/
constexpr int maxStateDepth = 32;

//==============================================================================
/** What a state blob restores: the tree for the parameters, which keeps whatever else
    the state held, and the two A/B slots, each cut to one value per slotted parameter.
*/
struct RestorableState
{
    juce::ValueTree tree;
    juce::Array<float> slots[2];
};

/** Reads a state blob: the framework's binary XML form, a header and a UTF-8 text.

    The text is parsed once, by a reader that neither recurses per level nor expands
    anything but the predefined entities and character references, and the tree is
    built from it without recursion, in time proportional to the text. The framework's
    own XML parser never sees the bytes.

    Gives nothing for a blob that must be refused whole: a header the framework would
    turn away, text that is not well-formed UTF-8 or well-formed XML, a root whose tag
    is not stateType (letter case aside), elements nested deeper than maxStateDepth, a
    document type, an attribute named twice in one element, an attribute the value tree
    would decode as a block ("base64:..."), an entity or character reference that names
    no character, or a state whose longest save would not fit maxStateTextBytes.

    A "value" that is not a number is dropped, so that its parameter takes its default.
    The slot attributes are rewritten as the slots were read.
*/
std::optional<RestorableState> readStateBlob (const void* data, int sizeInBytes,
                                              const juce::String& stateType,
                                              const juce::StringArray& parameterIds);

/** The length of the XML text that saving this tree, once loaded, can come to at most:
    every parameter's value at its longest, both slots captured or kept as they are, and
    the parameter elements and root attributes a load or a save adds, as the framework's
    writer writes them.
*/
size_t longestSaveOf (const juce::ValueTree& state, const juce::StringArray& parameterIds);
