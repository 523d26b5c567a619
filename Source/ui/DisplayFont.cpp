#include "DisplayFont.h"

#include <BinaryData.h>

juce::Typeface::Ptr getDisplayTypeface()
{
    // A function-local static is made exactly once, even on a first use from two threads.
    static const juce::Typeface::Ptr typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::BarlowSemiCondensedMedium_ttf,
                                                                                        (size_t) BinaryData::BarlowSemiCondensedMedium_ttfSize);
    return typeface;
}

juce::Font makeDisplayFont (float size)
{
    const auto typeface = getDisplayTypeface();

    if (typeface == nullptr)
        return juce::Font (juce::FontOptions (size * displayFontHeightFactor));

    return juce::Font (juce::FontOptions (typeface).withHeight (size * displayFontHeightFactor));
}
