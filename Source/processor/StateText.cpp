#include "StateText.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

juce::String slotValuesToText (const juce::Array<float>& values)
{
    juce::StringArray tokens;

    for (auto value : values)
        tokens.add (juce::String ((double) value, 6));

    return tokens.joinIntoString (" ");
}

juce::Array<float> slotValuesFromText (const juce::String& text)
{
    juce::StringArray tokens;
    tokens.addTokens (text, " ", "");

    juce::Array<float> values;

    for (const auto& token : tokens)
    {
        if (token.trim().isEmpty())
            continue;

        // "nan" and "inf" parse as numbers, but no parameter can take them.
        const auto value = token.getFloatValue();
        values.add (std::isfinite (value) ? value : 0.0f);
    }

    return values;
}

//==============================================================================
bool isWellFormedUtf8 (const char* text, size_t numBytes) noexcept
{
    const auto* bytes = reinterpret_cast<const uint8_t*> (text);
    size_t i = 0;

    auto isContinuation = [&] (size_t index) { return index < numBytes && (bytes[index] & 0xc0) == 0x80; };

    while (i < numBytes)
    {
        const auto lead = bytes[i];

        if (lead == 0)
            return true;

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        int numExtra = 0;
        uint8_t lowestSecond = 0x80, highestSecond = 0xbf;

        if (lead >= 0xc2 && lead <= 0xdf)       numExtra = 1;
        else if (lead == 0xe0)                  { numExtra = 2; lowestSecond = 0xa0; }   // no overlong forms
        else if (lead == 0xed)                  { numExtra = 2; highestSecond = 0x9f; }  // no surrogates
        else if (lead >= 0xe1 && lead <= 0xef)  numExtra = 2;
        else if (lead == 0xf0)                  { numExtra = 3; lowestSecond = 0x90; }
        else if (lead >= 0xf1 && lead <= 0xf3)  numExtra = 3;
        else if (lead == 0xf4)                  { numExtra = 3; highestSecond = 0x8f; }  // nothing above U+10FFFF
        else                                    return false;

        if (i + 1 >= numBytes || bytes[i + 1] < lowestSecond || bytes[i + 1] > highestSecond)
            return false;

        for (int extra = 2; extra <= numExtra; ++extra)
            if (! isContinuation (i + (size_t) extra))
                return false;

        i += (size_t) numExtra + 1;
    }

    return true;
}

namespace
{
    /** The bytes that AudioProcessor::getXmlFromBinary reads as its text; false for
        a blob that it turns away anyway.
    */
    bool findBlobText (const void* data, int sizeInBytes, const char*& text, size_t& numBytes) noexcept
    {
        if (data == nullptr || sizeInBytes <= 8)
            return false;

        const auto storedLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

        if (storedLength <= 0)
            return false;

        text = static_cast<const char*> (data) + 8;
        numBytes = (size_t) juce::jmin (sizeInBytes - 8, storedLength);
        return true;
    }

    bool textStartsWith (const char* text, size_t i, size_t end, const char* s) noexcept
    {
        for (size_t k = 0; s[k] != 0; ++k)
            if (i + k >= end || text[i + k] != s[k])
                return false;

        return true;
    }

    /** From just after a '<': a declaration, such as a document type, rather than a
        comment or a CDATA section.
    */
    bool isDeclaration (const char* text, size_t i, size_t end) noexcept
    {
        return textStartsWith (text, i, end, "!")
            && ! textStartsWith (text, i, end, "!--")
            && ! textStartsWith (text, i, end, "![CDATA[");
    }

    /** Skips from just after a '<' past the end of a comment, processing instruction,
        CDATA section or declaration, which nest nothing.
    */
    size_t skipMarkup (const char* text, size_t i, size_t end) noexcept
    {
        const auto skipPast = [&] (const char* closing)
        {
            for (; i < end; ++i)
            {
                size_t k = 0;

                while (closing[k] != 0 && i + k < end && text[i + k] == closing[k])
                    ++k;

                if (closing[k] == 0)
                    return i + k;
            }

            return end;
        };

        if (textStartsWith (text, i, end, "!--"))       return skipPast ("-->");
        if (textStartsWith (text, i, end, "![CDATA["))  return skipPast ("]]>");
        if (textStartsWith (text, i, end, "?"))         return skipPast ("?>");

        return skipPast (">");
    }
}

bool stateBlobTextIsIntact (const void* data, int sizeInBytes) noexcept
{
    const char* text = nullptr;
    size_t numBytes = 0;

    if (! findBlobText (data, sizeInBytes, text, numBytes))
        return true;

    if (! isWellFormedUtf8 (text, numBytes))
        return false;

    // A text cut inside the root's opening tag still parses, as a root with no
    // parameters, which would reset every one of them: a whole document ends with '>'.
    auto end = numBytes;

    for (size_t i = 0; i < numBytes; ++i)
    {
        if (text[i] == 0)
        {
            end = i;
            break;
        }
    }

    while (end > 0 && juce::CharacterFunctions::isWhitespace (text[end - 1]))
        --end;

    return end > 0 && text[end - 1] == '>';
}

namespace
{
    /** Reads the text the framework's XML writer makes of a parsed state. That text
        writes every value and text with its quotes and '<' as entities, so a raw quote
        only ever opens or closes an attribute value and a raw '<' only ever opens a tag.
    */
    class WrittenStateReader
    {
    public:
        WrittenStateReader (const char* text, size_t numBytes) noexcept
            : end (text + numBytes), position (text) {}

        bool isFinished() const noexcept               { return position >= end; }
        char peek (size_t offset = 0) const noexcept   { return position + offset < end ? position[offset] : 0; }

        /** Moves on to the next '<', or to the end; returns the number of bytes passed. */
        size_t skipToTag() noexcept
        {
            const auto* start = position;

            while (position < end && *position != '<')
                ++position;

            return (size_t) (position - start);
        }

        /** Moves on past the next occurrence of the character. */
        void skipPast (char c) noexcept
        {
            while (position < end && *position++ != c) {}
        }

        /** Reads a tag or attribute name: everything up to a space, '=', '/' or '>'. */
        std::string_view readName() noexcept
        {
            const auto* start = position;

            while (position < end && *position != ' ' && *position != '=' && *position != '/' && *position != '>')
                ++position;

            return { start, (size_t) (position - start) };
        }

        /** Reads a quoted attribute value from its '=', as written. */
        std::string_view readValue() noexcept
        {
            skipPast ('"');
            const auto* start = position;
            skipPast ('"');
            return { start, (size_t) (position - start - 1) };
        }

    private:
        const char* end;
        const char* position;
    };

    constexpr size_t lengthOf (const char* text) noexcept  { return std::char_traits<char>::length (text); }

    /** The bytes an attribute adds to a tag when written with a value of the given length. */
    constexpr size_t attributeLength (const char* name, size_t valueLength) noexcept
    {
        return lengthOf (" =\"\"") + lengthOf (name) + valueLength;
    }

    /** What a load adds for the parameters that have no element: one each, and the
        root's closing tag if it had none.
    */
    size_t addedParameterElementsLength (const juce::StringArray& parameterIds, const std::vector<bool>& hasElement,
                                         size_t rootNameLength, bool rootHoldsElements)
    {
        size_t added = 0;

        for (int i = 0; i < parameterIds.size(); ++i)
            if (! hasElement[(size_t) i])
                added += lengthOf ("<PARAM/>") + attributeLength ("id", (size_t) parameterIds[i].getNumBytesAsUTF8())
                                               + attributeLength ("value", longestValueText);

        if (added > 0 && ! rootHoldsElements)
            added += rootNameLength + 2;     // "/>" becomes "></name>"

        return added;
    }

    /** An opening tag as a save would write it, read from just before its '<'. */
    struct OpeningTag
    {
        size_t nameLength = 0;
        bool isEmpty = false;           // written as "<name .../>"
        int parameter = -1;             // the parameter that its first "id" names, at depth 1
        juce::int64 growth = 0;         // what a load or a save can add to its attributes
        bool readsAsWritten = true;     // false for an attribute the framework decodes
    };

    OpeningTag readOpeningTag (WrittenStateReader& reader, size_t depth, const juce::StringArray& parameterIds)
    {
        OpeningTag tag;
        reader.skipPast ('<');
        tag.nameLength = reader.readName().size();

        // Every save writes the root's own attributes; an element's "value" is written
        // by a load or a save when its first "id" names a parameter.
        constexpr std::string_view rootNames[] { "abActive", "slotA", "slotB" };
        bool rootSeen[3] {};
        bool idSeen = false, valueSeen = false;
        juce::int64 valueGrowth = 0;

        while (reader.peek() == ' ')
        {
            reader.skipPast (' ');
            const auto name = reader.readName();

            if (name.substr (0, 7) == "base64:")
                tag.readsAsWritten = false;

            const auto value = reader.readValue();

            if (depth == 0)
            {
                for (int k = 0; k < 3; ++k)
                {
                    if (name == rootNames[k] && ! rootSeen[k])
                    {
                        rootSeen[k] = true;
                        const auto longest = k == 0 ? (size_t) 1 : juce::jmax (value.size(), longestCapturedSlotText);
                        tag.growth += (juce::int64) longest - (juce::int64) value.size();
                    }
                }
            }
            else if (depth == 1 && name == "id" && ! idSeen)
            {
                idSeen = true;
                tag.parameter = parameterIds.indexOf (juce::String (value.data(), value.size()));
            }
            else if (depth == 1 && name == "value")
            {
                valueSeen = true;
                valueGrowth += (juce::int64) juce::jmax (value.size(), longestValueText) - (juce::int64) value.size();
            }
        }

        if (depth == 0)
            tag.growth += (juce::int64) ((rootSeen[0] ? 0 : attributeLength ("abActive", 1))
                                       + (rootSeen[1] ? 0 : attributeLength ("slotA", longestCapturedSlotText))
                                       + (rootSeen[2] ? 0 : attributeLength ("slotB", longestCapturedSlotText)));

        if (tag.parameter >= 0)
            tag.growth += valueSeen ? valueGrowth : (juce::int64) attributeLength ("value", longestValueText);

        tag.isEmpty = reader.peek() == '/';
        reader.skipPast ('>');
        return tag;
    }
}

size_t longestSaveOf (const juce::XmlElement& state, const juce::StringArray& parameterIds)
{
    juce::MemoryOutputStream written;
    state.writeTo (written, juce::XmlElement::TextFormat().singleLine());

    // The framework writes the state just as it writes this parsed form of it, apart from
    // what is counted here: it differs only where a load or a save writes a value.
    auto length = (juce::int64) written.getDataSize();
    WrittenStateReader reader (static_cast<const char*> (written.getData()), written.getDataSize());

    // The elements open around the reader: each one's name and whether it holds elements.
    struct OpenElement { size_t nameLength; bool holdsElements; };
    std::vector<OpenElement> open;

    std::vector<bool> parameterHasElement ((size_t) parameterIds.size(), false);
    size_t rootNameLength = 0;
    bool rootHoldsElements = false;

    while (! reader.isFinished())
    {
        const auto passed = reader.skipToTag();

        // The value tree keeps no text: an element that held only text is written empty.
        if (! open.empty())
            length -= (juce::int64) passed;

        if (reader.isFinished())
            break;

        if (reader.peek (1) == '?')
        {
            reader.skipPast ('>');
            continue;
        }

        if (reader.peek (1) == '/')
        {
            reader.skipPast ('>');

            if (open.empty())
                break;

            const auto closed = open.back();
            open.pop_back();

            if (! closed.holdsElements)
                length -= (juce::int64) closed.nameLength + 2;    // ">" and "</name>" become "/>"

            if (open.empty())
                rootHoldsElements = closed.holdsElements;

            continue;
        }

        if (! open.empty())
            open.back().holdsElements = true;

        const auto tag = readOpeningTag (reader, open.size(), parameterIds);

        if (! tag.readsAsWritten)
            return std::numeric_limits<size_t>::max();

        if (open.empty())
            rootNameLength = tag.nameLength;

        if (tag.parameter >= 0)
            parameterHasElement[(size_t) tag.parameter] = true;

        length += tag.growth;

        if (! tag.isEmpty)
            open.push_back ({ tag.nameLength, false });
    }

    length += (juce::int64) addedParameterElementsLength (parameterIds, parameterHasElement, rootNameLength, rootHoldsElements);
    return (size_t) juce::jmax ((juce::int64) 0, length);
}

bool stateBlobTextFitsAState (const void* data, int sizeInBytes) noexcept
{
    // A state is about 1 KB of text, two levels deep.
    constexpr int maxDepth = 32;

    const char* text = nullptr;
    size_t numBytes = 0;

    if (! findBlobText (data, sizeInBytes, text, numBytes))
        return true;

    // Only the text up to a zero byte is parsed.
    if (numBytes > maxStateTextBytes && std::memchr (text, 0, maxStateTextBytes + 1) == nullptr)
        return false;

    // Counts as the parser nests: an element opens at '<' and a name (or a stray
    // character, counted to be safe), closes at "</" or "/>"; quoted attribute
    // values, comments, CDATA and processing instructions nest nothing.
    int depth = 0;
    char quote = 0;
    bool inTag = false, afterEquals = false;

    for (size_t i = 0; i < numBytes && text[i] != 0; ++i)
    {
        const auto c = text[i];

        if (quote != 0)
        {
            if (c == quote)
                quote = 0;

            continue;
        }

        if (inTag && c != '<')
        {
            if ((c == '"' || c == '\'') && afterEquals)
                quote = c;
            else if (c == '>')
                inTag = false;
            else if (c == '/' && i + 1 < numBytes && text[i + 1] == '>')
                --depth;

            if (! juce::CharacterFunctions::isWhitespace (c))
                afterEquals = (c == '=');

            continue;
        }

        if (c != '<')
            continue;

        inTag = false;
        const auto next = i + 1 < numBytes ? text[i + 1] : 0;

        if (next == '/')
        {
            --depth;
        }
        else if (next == '!' || next == '?')
        {
            // No state declares a document type, and the parser expands what one declares.
            if (isDeclaration (text, i + 1, numBytes))
                return false;

            i = skipMarkup (text, i + 1, numBytes) - 1;
        }
        else
        {
            inTag = true;
            afterEquals = false;

            if (++depth > maxDepth)
                return false;
        }
    }

    return true;
}
