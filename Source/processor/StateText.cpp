#include "StateText.h"

#include <cmath>
#include <cstring>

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

    /** Skips from just after a '<' past the end of a comment, processing instruction,
        CDATA section or declaration, which nest nothing.
    */
    size_t skipMarkup (const char* text, size_t i, size_t end) noexcept
    {
        const auto startsWith = [&] (const char* s)
        {
            for (size_t k = 0; s[k] != 0; ++k)
                if (i + k >= end || text[i + k] != s[k])
                    return false;

            return true;
        };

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

        if (startsWith ("!--"))       return skipPast ("-->");
        if (startsWith ("![CDATA["))  return skipPast ("]]>");
        if (startsWith ("?"))         return skipPast ("?>");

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

bool stateTreeFitsASave (const juce::ValueTree& state)
{
    // Room for twelve parameter elements with long value texts and two slots of seven
    // of the longest values, many times over.
    constexpr size_t roomForASave = 16 * 1024;

    const auto xml = state.createXml();

    if (xml == nullptr)
        return false;

    // Written as a save writes it: attribute values can come out longer than they were
    // read, since every character outside plain ASCII is written as an entity.
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    return blob.getSize() + roomForASave <= maxStateTextBytes;
}

bool stateBlobTextFitsAState (const void* data, int sizeInBytes) noexcept
{
    // A state is about 1 KB of text, two levels deep.
    constexpr auto maxTextBytes = maxStateTextBytes;
    constexpr int maxDepth = 32;

    const char* text = nullptr;
    size_t numBytes = 0;

    if (! findBlobText (data, sizeInBytes, text, numBytes))
        return true;

    if (numBytes > maxTextBytes)
    {
        // Only the text up to a zero byte is parsed.
        if (std::memchr (text, 0, maxTextBytes + 1) == nullptr)
            return false;
    }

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
