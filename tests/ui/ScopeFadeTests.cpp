/*
 * Checks two things the scope keeps between frames. First, the per-tick fade of the trace image
 * must equal JUCE's multiplyAllAlphas with a persistence chosen by the view. Second, the dashed
 * reference curve must be rebuilt whenever a setting it depends on, or the size, changes. Each
 * screen after a change is compared with one from a freshly built scope set up with the new
 * values.
 */
#include "ScopeTestFixture.h"

namespace
{
    /** Premultiplied pixels of every alpha, from a fixed pseudo-random sequence. */
    void fillRowsWithPattern (juce::Image& image, int numRows)
    {
        // Write-only access is enough because every pixel of the chosen rows is overwritten.
        juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
        juce::uint32 state = 12345;

        const auto next = [&state]
        {
            // A linear congruential step; the top 8 bits of the state give each value from 0 to
            // 255.
            state = state * 1664525u + 1013904223u;
            return state >> 24;
        };

        for (int y = 0; y < numRows; ++y)
        {
            for (int x = 0; x < data.width; ++x)
            {
                const auto alpha = (juce::uint8) next();
                // next() × (alpha + 1) >> 8 is at most 255 × (alpha + 1) / 256, which is below
                // alpha + 1. So no channel exceeds its alpha, as premultiplied pixels require.
                const auto channel = [&] { return (juce::uint8) (next() * (alpha + 1u) >> 8); };
                auto* pixel = reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y));
                pixel->setARGB (alpha, channel(), channel(), channel());
            }
        }
    }

    using scope_test::imagesAreIdentical;
    using scope_test::rowsAreIdentical;
}

//==============================================================================
// The top rows of a silent screen receive no trace, so they show the fade alone.
TEST_F (ScopeTest, FadeMatchesMultiplyAllAlphasInEveryView)
{
    constexpr int patternRows = 12;
    // Persistence is 0.55 for DECAY, 0.70 for WAVE and 0.80 for X-Y.
    const std::pair<float, float> viewsAndPersistence[] = { { 0.0f, 0.55f }, { 1.0f, 0.70f }, { 2.0f, 0.80f } };

    for (const auto& [view, persistence] : viewsAndPersistence)
    {
        setParameter ("view", view);
        tick();

        fillRowsWithPattern (scope->traceImage, patternRows);
        auto expected = scope->traceImage.createCopy();
        // The expected frame is the copy scaled with the library's own alpha multiply.
        expected.multiplyAllAlphas (persistence);

        tick();
        EXPECT_TRUE (rowsAreIdentical (scope->traceImage, expected, patternRows)) << "view " << view;
    }
}

// The dashed reference curve is kept between frames: any setting it is made from must renew it.
TEST_F (ScopeTest, ReferenceCurveFollowsEverySettingItIsMadeFrom)
{
    struct Change { const char* parameterID; float value; };
    const Change changes[] = { { "decay", 2.5f }, { "predelay", 100.0f }, { "scale", 1.0f }, { "zoom", 0.6f } };

    for (const auto& change : changes)
    {
        // Every round starts from the same base values on a new scope, so only the one change
        // differs.
        setParameter ("decay", 2.0f);
        setParameter ("predelay", 20.0f);
        setParameter ("scale", 0.0f);
        setParameter ("zoom", 0.0f);
        makeScope (916, 740);
        tick();

        setParameter (change.parameterID, change.value);
        tick();
        // Clearing the image leaves the next tick's picture made of what it draws fresh, including
        // the kept curve.
        scope->traceImage.clear (scope->traceImage.getBounds());
        tick();
        const auto afterChange = scope->traceImage.createCopy();

        makeScope (916, 740);
        tick();

        EXPECT_TRUE (hasVisiblePixels (afterChange)) << change.parameterID;
        EXPECT_TRUE (imagesAreIdentical (afterChange, scope->traceImage)) << change.parameterID;
    }

    // A new size too.
    makeScope (916, 740);
    tick();
    scope->setSize (458, 370);
    tick();
    const auto resizedScreen = scope->traceImage.createCopy();

    makeScope (458, 370);
    tick();
    EXPECT_TRUE (imagesAreIdentical (resizedScreen, scope->traceImage));
}
