/*
 * Renders the scope screen in several views and sizes and writes them as one PNG gallery for
 * people to look at; nothing in it is compared against expected pixels. A synthetic stereo pluck
 * is fed in blocks, and the scope's clock is moved on by hand before each tick, so every picture
 * shows the display after a set stretch of audio time. The `show` helper sets the view, scale and
 * settings parameters, `run` then drives the audio and ticks, and only then does the test add the
 * current screen to the gallery. The cropped panel background is passed in as the underlay so each
 * screen sits on its part of the panel.
 */
#include "ScopeTestFixture.h"

#include <BinaryData.h>

#include "Gallery.h"

#include <cmath>

namespace
{
    // The screen at the largest editor size: 0.5 pixels per design unit.
    constexpr float screenScale = 0.5f;
    // Panel region behind the screen, in design units; `cropPanel` scales it by 0.5 here and by
    // 0.125 for the smallest editor.
    const juce::Rectangle<float> screenDesignArea { 504.0f, 730.0f, 1832.0f, 1480.0f };

    /** A plucked string every 2.5 s: a noisy attack over two decaying partials,
        a little wider on the right.
    */
    struct PluckedSignal
    {
        // The time `t` wraps every 120000 samples (2.5 s at 48 kHz), so the pluck restarts there;
        // for example, index 130000 gives t = 10000 / 48000 ≈ 0.21 s into the second pluck.
        float sample (int index, bool right)
        {
            const auto t = (float) (index % 120000) / 48000.0f;
            const auto envelope = std::exp (-4.0f * t);
            // Noise that fades about fifteen times faster than the tone, so it only colours the
            // first few milliseconds.
            const auto attack = std::exp (-60.0f * t) * (random.nextFloat() * 2.0f - 1.0f);
            const auto twoPi = juce::MathConstants<float>::twoPi;
            // The right channel's 0.6 rad phase shift is what separates the channels in the X-Y
            // view.
            const auto tone = std::sin (twoPi * 196.0f * t + (right ? 0.6f : 0.0f))
                            + 0.4f * std::sin (twoPi * 392.5f * t);

            return 0.45f * (envelope * tone + 0.5f * attack);
        }

        // The fixed seed makes the noise, and so every gallery image, the same on each run.
        juce::Random random { 11 };
    };
}

class ScreenGalleryTest  : public ScopeTest
{
protected:
    /** Runs the screen for the given time on the plucked signal, one tick per 33 ms of audio. */
    void run (double seconds)
    {
        // 1584 samples is 33 ms at 48 kHz, which matches the 33 ms added to `nowMs` for each tick.
        constexpr int samplesPerTick = 1584;

        // At 48 kHz, 3.0 s is 144000 samples, which this loop covers in 91 blocks because the last
        // block runs past the end.
        for (int done = 0; done < (int) (seconds * defaultRate); done += samplesPerTick)
        {
            feed (samplesPerTick,
                  [this] (int i) { return pluck.sample (position + i, false); },
                  [this] (int i) { return pluck.sample (position + i, true); });
            position += samplesPerTick;
            scope->nowMs += 33;
            tick();
        }
    }

    void show (float view, float scale, float settings)
    {
        setParameter ("view", view);
        setParameter ("scale", scale);
        setParameter ("settings", settings);
    }

    PluckedSignal pluck;
    int position = 0;
};

TEST_F (ScreenGalleryTest, WritesTheScreenSheet)
{
    const auto panel = juce::ImageCache::getFromMemory (BinaryData::background_jpg, BinaryData::background_jpgSize);
    const auto underlay = cropPanel (panel, screenDesignArea, screenScale);

    makeScope (916, 740);
    setParameter ("decay", 1.2f);

    GalleryBuilder gallery (1900);

    gallery.addRow ("Screen after a few seconds of a plucked signal (largest editor size)");

    show (0.0f, 0.0f, 0.0f);
    run (3.0);
    gallery.addComponent ("DECAY  LIN  WET", *scope, underlay);

    show (0.0f, 1.0f, 1.0f);
    run (3.0);
    gallery.addComponent ("DECAY  dB  OUT", *scope, underlay);

    show (1.0f, 0.0f, 0.0f);
    run (2.0);
    scope->showMessage ("DECAY  1.20 s");
    gallery.addComponent ("WAVE  WET, with a read-out", *scope, underlay);

    show (2.0f, 0.0f, 0.0f);
    run (2.2);
    gallery.addComponent ("X-Y  WET", *scope, underlay);

    show (2.0f, 0.0f, 2.0f);
    // Moves to the next multiple of 3125 ms and then 1300 ms on; for example, 10000 becomes 12500
    // + 1300 = 13800. A clock already on a multiple moves a full 3125 ms.
    scope->nowMs += 3125 - scope->nowMs % 3125 + 1300;   // the about page's wave a little before the middle
    // No audio or tick follows the clock jump, so the parameters are pulled in directly.
    scope->syncParameters();
    gallery.addComponent ("ABOUT", *scope, underlay);

    gallery.addRow ("Smallest editor size");
    makeScope (229, 185);

    for (auto [view, settings] : { std::pair (0.0f, 0.0f), std::pair (1.0f, 0.0f), std::pair (2.0f, 0.0f), std::pair (0.0f, 2.0f) })
    {
        show (view, 1.0f, settings);
        run (1.5);
        // The caption comes from the scope's own header, with the settings value 2 marked as the
        // about page.
        gallery.addComponent (scope->getHeaderText() + (settings > 1.0f ? "  (ABOUT)" : ""), *scope,
                              cropPanel (panel, screenDesignArea, 0.125f));
    }

    const auto file = juce::File (CORVANE_TEST_OUTPUT_DIR).getChildFile ("screen-gallery.png");
    ASSERT_TRUE (gallery.writePng (file)) << file.getFullPathName();
}
