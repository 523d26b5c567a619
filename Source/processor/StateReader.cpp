#include "StateReader.h"

#include "ParameterLayout.h"
#include "StateText.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace
{
    /** The text AudioProcessor::getXmlFromBinary would parse: from offset 8, the stored
        length or what is there, up to the first zero byte. False for a blob it turns away.
    */
    bool findBlobText (const void* data, int sizeInBytes, const char*& text, size_t& numBytes) noexcept
    {
        constexpr uint32_t magicXmlNumber = 0x21324356;

        if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
            return false;

        const auto storedLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

        if (storedLength <= 0)
            return false;

        text = static_cast<const char*> (data) + 8;
        const auto available = (size_t) juce::jmin (sizeInBytes - 8, storedLength);

        // Past the limit the text is refused anyway, so the search for its end stops there.
        const auto* zero = static_cast<const char*> (std::memchr (text, 0, juce::jmin (available, maxStateTextBytes + 1)));
        numBytes = zero != nullptr ? (size_t) (zero - text) : available;
        return true;
    }

    //==============================================================================
    /** The characters XML allows a character reference to name. */
    bool isXmlCharacter (uint32_t c) noexcept
    {
        return c == 0x9 || c == 0xa || c == 0xd
            || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd) || (c >= 0x10000 && c <= 0x10ffff);
    }

    void appendUtf8 (std::string& text, uint32_t c)
    {
        if (c < 0x80)
        {
            text += (char) c;
        }
        else if (c < 0x800)
        {
            text += (char) (0xc0 | (c >> 6));
            text += (char) (0x80 | (c & 0x3f));
        }
        else if (c < 0x10000)
        {
            text += (char) (0xe0 | (c >> 12));
            text += (char) (0x80 | ((c >> 6) & 0x3f));
            text += (char) (0x80 | (c & 0x3f));
        }
        else
        {
            text += (char) (0xf0 | (c >> 18));
            text += (char) (0x80 | ((c >> 12) & 0x3f));
            text += (char) (0x80 | ((c >> 6) & 0x3f));
            text += (char) (0x80 | (c & 0x3f));
        }
    }

    /** Reads one reference from just after its '&' and appends what it names; false for
        anything but a predefined entity or a reference to a character XML allows.
    */
    bool appendReference (const char*& p, std::string& text)
    {
        struct Entity { const char* name; char character; };
        constexpr Entity predefined[] { { "amp;", '&' }, { "lt;", '<' }, { "gt;", '>' }, { "quot;", '"' }, { "apos;", '\'' } };

        for (const auto& entity : predefined)
        {
            const auto length = std::strlen (entity.name);

            if (std::strncmp (p, entity.name, length) == 0)
            {
                text += entity.character;
                p += length;
                return true;
            }
        }

        if (*p++ != '#')
            return false;

        const auto hex = *p == 'x';
        p += hex ? 1 : 0;
        uint32_t code = 0;
        int numDigits = 0;

        for (; *p != ';'; ++p, ++numDigits)
        {
            const auto digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (uint8_t) *p)
                                   : (*p >= '0' && *p <= '9' ? *p - '0' : -1);

            // Stops before the number could outgrow every character.
            if (digit < 0 || code > 0x10ffff)
                return false;

            code = code * (hex ? 16u : 10u) + (uint32_t) digit;
        }

        ++p;

        if (numDigits == 0 || ! isXmlCharacter (code))
            return false;

        appendUtf8 (text, code);
        return true;
    }

    /** An attribute's value as written in the text, with its references expanded. */
    bool decodeValue (const char* raw, juce::String& value)
    {
        if (std::strchr (raw, '&') == nullptr)
        {
            value = juce::String::fromUTF8 (raw);
            return true;
        }

        std::string text;
        text.reserve (std::strlen (raw));   // every reference is longer than what it names

        for (auto* p = raw; *p != 0;)
        {
            if (*p != '&')
                text += *p++;
            else if (! appendReference (++p, text))
                return false;
        }

        value = juce::String::fromUTF8 (text.data(), (int) text.size());
        return true;
    }

    //==============================================================================
    pugi::xml_node elementFrom (pugi::xml_node node)
    {
        while (node != nullptr && node.type() != pugi::node_element)
            node = node.next_sibling();

        return node;
    }

    pugi::xml_node firstElementIn (pugi::xml_node node)     { return elementFrom (node.first_child()); }
    pugi::xml_node nextElementAfter (pugi::xml_node node)   { return elementFrom (node.next_sibling()); }

    /** Builds the restorable state from a parsed document, one element at a time. */
    class TreeBuilder
    {
    public:
        explicit TreeBuilder (RestorableState& stateToFill) : state (stateToFill) {}

        /** The tree of one element: its attributes, none of its text. Invalid where the
            element must be refused. The root is at depth 0.
        */
        juce::ValueTree treeOf (pugi::xml_node element, int depth)
        {
            if (element.first_attribute() == nullptr)
                return juce::ValueTree (element.name());

            if (! namesAreUnique (element))
                return {};

            poolNamesInOrder();

            // Set from the last attribute to the first: each goes in front, with no search.
            juce::XmlElement attributes (element.name());

            for (auto attribute = element.last_attribute(); attribute != nullptr; attribute = attribute.previous_attribute())
            {
                const std::string_view name (attribute.name());
                juce::String value;

                if (name.substr (0, 7) == "base64:" || ! decodeValue (attribute.value(), value))
                    return {};

                // A "nan" would pass every range limit: treated as missing, the parameter takes its default.
                if (depth == 1 && name == "value" && std::isnan (value.getFloatValue()))
                    continue;

                if (depth == 0)
                    value = readIfSlot (name, value);

                attributes.prependAttributeOfUniqueName (attribute.name(), value);
            }

            return juce::ValueTree::fromXml (attributes);
        }

    private:
        /** A slot keeps one value per slotted parameter, which is all that applying it uses:
            a long slot text would otherwise come back from the next save several times longer.
        */
        juce::String readIfSlot (std::string_view name, const juce::String& value)
        {
            for (int slot = 0; slot < 2; ++slot)
            {
                if (name == slotPropertyNames[slot])
                {
                    state.slots[slot] = slotValuesFromText (value);
                    state.slots[slot].removeRange (abSlotParameterIds.size(), state.slots[slot].size());
                    return slotValuesToText (state.slots[slot]);
                }
            }

            return value;
        }

        bool namesAreUnique (pugi::xml_node element)
        {
            names.clear();

            for (auto attribute : element.attributes())
                names.emplace_back (attribute.name());

            std::sort (names.begin(), names.end());
            return std::adjacent_find (names.begin(), names.end()) == names.end();
        }

        /** The framework pools every name in one sorted array, moving those after a new one
            to make room: pooled in order, no name of the element is moved again.
        */
        void poolNamesInOrder()
        {
            pooledNames.clear();

            for (auto name : names)
                pooledNames.emplace_back (name.data());
        }

        RestorableState& state;
        std::vector<std::string_view> names;
        std::vector<juce::Identifier> pooledNames;
    };

    /** Builds the tree of the root and every element in it, walking the document in
        order with no recursion; false where anything must be refused.
    */
    bool buildTree (pugi::xml_node root, RestorableState& state)
    {
        TreeBuilder builder (state);
        state.tree = builder.treeOf (root, 0);

        if (! state.tree.isValid())
            return false;

        // The trees of the element the walk stands on and of those around it, root first.
        std::vector<juce::ValueTree> open { state.tree };
        auto element = root;

        for (;;)
        {
            auto next = firstElementIn (element);

            if (next != nullptr)
            {
                if ((int) open.size() >= maxStateDepth)
                    return false;
            }
            else
            {
                // Closes elements until one has a next sibling, or the root closes.
                while (element != root && (next = nextElementAfter (element)) == nullptr)
                {
                    element = element.parent();
                    open.pop_back();
                }

                if (element == root)
                    return true;

                open.pop_back();
            }

            const auto tree = builder.treeOf (next, (int) open.size());

            if (! tree.isValid())
                return false;

            open.back().appendChild (tree, nullptr);
            open.push_back (tree);
            element = next;
        }
    }

    //==============================================================================
    /** Counts the bytes written to it, and keeps none. */
    class ByteCounter  : public juce::OutputStream
    {
    public:
        void flush() override                                   {}
        bool setPosition (juce::int64) override                 { return false; }
        juce::int64 getPosition() override                      { return count; }
        bool write (const void*, size_t numBytes) override      { count += (juce::int64) numBytes; return true; }

        juce::int64 count = 0;
    };

    /** The length the framework's writer gives a text as an attribute's value. */
    size_t writtenLength (const juce::String& text)
    {
        juce::XmlElement probe ("p");
        probe.setAttribute ("v", text);
        return probe.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).getNumBytesAsUTF8()
                 - std::strlen ("<p v=\"\"/>");
    }
}

//==============================================================================
size_t longestSaveOf (const juce::ValueTree& state, const juce::StringArray& parameterIds)
{
    auto xml = state.createXml();

    if (xml == nullptr)
        return 0;

    // A save writes the active slot's number, and each slot as it was read or as captured.
    xml->setAttribute ("abActive", "0");

    for (const auto* name : slotPropertyNames)
    {
        const auto length = juce::jmax ((size_t) xml->getStringAttribute (name).length(), longestCapturedSlotText);
        xml->setAttribute (name, juce::String::repeatedString ("0", (int) length));
    }

    // Each parameter has the first child whose "id" names it, or a new one at the end. A
    // value the parameter reads back as its own may be saved as it stands, and any other
    // is saved as the parameter writes it.
    for (const auto& id : parameterIds)
    {
        auto* element = xml->getChildByAttribute ("id", id);

        if (element == nullptr)
        {
            element = xml->createNewChildElement ("PARAM");
            element->setAttribute ("id", id);
        }

        if (writtenLength (element->getStringAttribute ("value")) < longestValueText)
            element->setAttribute ("value", juce::String::repeatedString ("0", (int) longestValueText));
    }

    ByteCounter counter;
    xml->writeTo (counter, juce::XmlElement::TextFormat().singleLine());
    return (size_t) counter.count;
}

std::optional<RestorableState> readStateBlob (const void* data, int sizeInBytes,
                                              const juce::String& stateType,
                                              const juce::StringArray& parameterIds)
{
    const char* text = nullptr;
    size_t numBytes = 0;

    // A text longer than any save may be is refused unread, and so is malformed UTF-8,
    // which the framework's strings read past its end.
    if (! findBlobText (data, sizeInBytes, text, numBytes)
        || numBytes > maxStateTextBytes
        || ! isWellFormedUtf8 (text, numBytes))
        return {};

    // References are expanded by decodeValue, which refuses what names no character; the
    // document type is read only to be refused, since no state declares one.
    pugi::xml_document document;

    if (! document.load_buffer (text, numBytes, pugi::parse_doctype, pugi::encoding_utf8))
        return {};

    pugi::xml_node root;

    for (auto node : document.children())
    {
        if (node.type() == pugi::node_doctype)
            return {};

        if (node.type() == pugi::node_element && root == nullptr)
            root = node;
    }

    if (root == nullptr || ! juce::String::fromUTF8 (root.name()).equalsIgnoreCase (stateType))
        return {};

    RestorableState state;

    if (! buildTree (root, state) || longestSaveOf (state.tree, parameterIds) > maxStateTextBytes)
        return {};

    return state;
}
