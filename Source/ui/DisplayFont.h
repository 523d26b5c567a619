#pragma once

#include <JuceHeader.h>

/** The nominal size of the display font is scaled by this to get its height. */
constexpr float displayFontHeightFactor = 1.18f;

/** The one typeface of the screen and the dial scales, made from the embedded
    font on first use and shared by every editor of the process.
*/
juce::Typeface::Ptr getDisplayTypeface();

/** The display font at size x 1.18. Callers pass sizes already multiplied by
    their own layout scale.
*/
juce::Font makeDisplayFont (float size);

//==============================================================================
/** Colours of the scope screen. */
namespace ScreenPalette
{
    constexpr juce::uint32 phosphorPale   = 0xffe6fff0;
    constexpr juce::uint32 phosphorGreen  = 0xff58f0a0;
    constexpr juce::uint32 phosphorShadow = 0xff0b2a22;
    constexpr juce::uint32 referenceWhite = 0xffffffff;
    constexpr juce::uint32 amber          = 0xffffc04a;
}
