#include "StateText.h"

#include <cmath>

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

bool stateBlobTextIsIntact (const void* data, int sizeInBytes) noexcept
{
    // The same bytes that AudioProcessor::getXmlFromBinary reads as its text; a blob
    // that it turns away anyway passes here.
    if (data == nullptr || sizeInBytes <= 8)
        return true;

    const auto storedLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (storedLength <= 0)
        return true;

    const auto* text = static_cast<const char*> (data) + 8;
    const auto numBytes = (size_t) juce::jmin (sizeInBytes - 8, storedLength);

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
