/*
 * Converts A/B slot values between float arrays and space-separated text, and checks that a byte
 * range is well-formed UTF-8. The two slot functions are a pair: the six-decimal tokens the writer
 * joins with single spaces are split back at those spaces by the reader. The UTF-8 check walks the
 * bytes once, using each lead byte to decide how many continuation bytes follow and what range the
 * second byte must fall in.
 */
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
        // Two spaces in a row leave a blank token. Skipping it means "0.5  0.25" still gives two
        // values, not three.
        if (token.trim().isEmpty())
            continue;

        // "nan" and "inf" parse as numbers, but no parameter can take them.
        const auto value = token.getFloatValue();
        // A non-finite value is replaced by 0 rather than dropped, so every later token keeps its
        // place in the slot.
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

        // A zero byte ends the text early, and nothing after it is checked.
        if (lead == 0)
            return true;

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // The second-byte bounds narrow for leads whose sequences could otherwise be overlong, a
        // surrogate or above U+10FFFF. For example, E0 80 80 is refused because 0x80 is below
        // 0xa0.
        int numExtra = 0;
        uint8_t lowestSecond = 0x80, highestSecond = 0xbf;

        // Leads 0xc0 and 0xc1 fall through to the refusal, as do lone continuation bytes
        // 0x80..0xbf and leads 0xf5 and above.
        if (lead >= 0xc2 && lead <= 0xdf)       numExtra = 1;
        else if (lead == 0xe0)                  { numExtra = 2; lowestSecond = 0xa0; }   // no overlong forms
        else if (lead == 0xed)                  { numExtra = 2; highestSecond = 0x9f; }  // no surrogates
        else if (lead >= 0xe1 && lead <= 0xef)  numExtra = 2;
        else if (lead == 0xf0)                  { numExtra = 3; lowestSecond = 0x90; }
        else if (lead >= 0xf1 && lead <= 0xf3)  numExtra = 3;
        else if (lead == 0xf4)                  { numExtra = 3; highestSecond = 0x8f; }  // nothing above U+10FFFF
        else                                    return false;

        // The first test catches a lead byte that is the last byte of the range.
        if (i + 1 >= numBytes || bytes[i + 1] < lowestSecond || bytes[i + 1] > highestSecond)
            return false;

        // The third and fourth bytes need only be continuation bytes. isContinuation also refuses
        // an index at or past numBytes.
        for (int extra = 2; extra <= numExtra; ++extra)
            if (! isContinuation (i + (size_t) extra))
                return false;

        i += (size_t) numExtra + 1;
    }

    return true;
}
