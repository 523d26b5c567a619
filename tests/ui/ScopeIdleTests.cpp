/*
 * Checks that the scope stops asking for repaints once nothing it draws from changes, and starts
 * again on the very next tick after any change. settle() runs the clock in 10-tick runs until a
 * whole run requests no repaint. Each change is applied to a settled screen and must cost exactly
 * one repaint. A message or header highlight repaints every tick while it shows. A second screen
 * that never skips a frame proves the skipped frames lose nothing from the picture.
 */
#include "ScopeTestFixture.h"

#include <cmath>
#include <functional>

namespace
{
    using scope_test::imagesAreIdentical;

    // A sine of amplitude 0.4 that decays slowly: after 4800 samples it is about 0.4 × e^−0.96 ≈
    // 0.15.
    float tone (int i)  { return 0.4f * std::exp (-0.0002f * (float) i) * std::sin ((float) i * 0.031f); }
}

//==============================================================================
class ScopeIdleTest  : public ScopeTest
{
protected:
    /** Ticks (the clock running with them) until a whole run of frames asks for no repaint. */
    bool settle()
    {
        // 2000 runs of 10 ticks at 33 ms is about 11 minutes of simulated time. False means the
        // screen never settled in that time.
        for (int i = 0; i < 2000; ++i)
        {
            const auto before = scope->repaintRequests;
            advance (10);

            if (scope->repaintRequests == before)
                return true;
        }

        return false;
    }

    void advance (int numTicks)
    {
        for (int i = 0; i < numTicks; ++i)
        {
            // 33 ms per tick keeps nowMs moving with the frames, so timed messages and highlights
            // expire.
            scope->nowMs += 33;
            tick();
        }
    }
};

TEST_F (ScopeIdleTest, AnIdleScreenStopsRepaintingAndResumesWhenSomethingChanges)
{
    struct Change { const char* name; std::function<void()> apply; };
    const Change changes[] = {
        { "a new level point",   [this] { feedLevelPoints ({ 0.2f }); } },
        { "new audio",           [this] { feed (256, tone, tone); } },
        { "the decay",           [this] { setParameter ("decay", 5.0f); } },
        { "the pre-delay",       [this]
          {
              // Inside the same automatic window: only the DECAY view's reference curve moves.
              setParameter ("predelay", 100.0f);
              EXPECT_EQ (scope->getDecayWindowSeconds(), scope->captureWindowSeconds);
          } },
        { "the zoom",            [this] { setParameter ("zoom", 0.6f); } },
        { "the scale",           [this] { setParameter ("scale", 1.0f); } },
        { "a message",           [this] { scope->showMessage ("SIZE  100 %"); } },
        { "the size",            [this] { scope->setSize (600, 484); } },
        { "the sample rate",     [this] { prepare (96000.0); } },     // level points still come at 200 a second
        { "the source switch",   [this] { setParameter ("settings", 1.0f); } },
        { "the power",           [this] { setParameter ("power", 0.0f); } },    // last: a dark screen stays dark
    };

    for (auto view : { 0, 1, 2 })
    {
        // Each view starts from a fresh processor, so levels and settings from the previous view
        // do not carry over.
        scope.reset();
        processor = std::make_unique<CorvaneAudioProcessor>();
        prepare (defaultRate);
        setParameter ("view", (float) view);
        feed (4800, tone, tone);
        makeScope (458, 370);

        for (const auto& change : changes)
        {
            SCOPED_TRACE (juce::String (change.name) + " in view " + juce::String (view));

            // Changes are applied in order, each on a screen that has settled after the last one.
            ASSERT_TRUE (settle());
            const auto settledPicture = scope->traceImage.createCopy();
            const auto repaints = scope->repaintRequests;

            advance (30);
            EXPECT_EQ (scope->repaintRequests, repaints);
            // Thirty more idle ticks must neither repaint nor alter the picture.
            EXPECT_TRUE (imagesAreIdentical (scope->traceImage, settledPicture));

            change.apply();
            advance (1);
            // Exactly one repaint on the first tick after the change.
            EXPECT_EQ (scope->repaintRequests, repaints + 1);
        }
    }
}

//==============================================================================
TEST_F (ScopeIdleTest, AMessageRepaintsUntilItHasGoneAndTheHeaderUntilItDims)
{
    makeScope (458, 370);
    ASSERT_TRUE (settle());

    for (auto start : { std::function<void()> ([this] { scope->showMessage ("RESET"); }),
                        std::function<void()> ([this] { setParameter ("scale", scope->dbScale ? 0.0f : 1.0f); scope->syncParameters(); }) })
    {
        start();
        const auto repaints = scope->repaintRequests;
        const auto showingAtNextTick = [this]
        {
            const auto next = scope->nowMs + 33;
            // Something is still showing at the next tick if the message has any alpha or the
            // header is above its dim 0.38.
            return scope->getMessageAlpha (next) > 0.0f || scope->getHeaderAlpha (next) > 0.38f;
        };

        int ticksWhileShowing = 0;

        for (; showingAtNextTick(); ++ticksWhileShowing)
            advance (1);

        // The highlight lasts 1600 ms, about 48.5 ticks of 33 ms, and the message 1700 ms, so
        // either shows for at least 48 ticks.
        EXPECT_GE (ticksWhileShowing, 48);

        // Every frame while it shows, and the first one after it has gone.
        advance (1);
        // One repaint for each tick while it showed, plus one that draws it gone.
        EXPECT_EQ (scope->repaintRequests, repaints + ticksWhileShowing + 1);

        EXPECT_TRUE (settle());
        const auto settledRepaints = scope->repaintRequests;
        advance (20);
        EXPECT_EQ (scope->repaintRequests, settledRepaints);
    }
}

//==============================================================================
/** A second processor and screen fed the same, whose frames never settle: something each frame
    reads changes every time, but nothing the view draws from.
*/
TEST_F (ScopeIdleTest, EveryFrameMatchesAScreenThatNeverSkipsOne)
{
    for (auto view : { 0, 1, 2 })
    {
        SCOPED_TRACE (view);

        auto otherProcessor = std::make_unique<CorvaneAudioProcessor>();
        otherProcessor->prepareToPlay (defaultRate, blockSize);

        // The fixture helpers act on `processor`, so swapping the pointers applies each action to
        // both processors in turn.
        const auto bothProcessors = [&] (const std::function<void()>& action)
        {
            action();
            std::swap (processor, otherProcessor);
            action();
            std::swap (processor, otherProcessor);
        };

        scope.reset();
        processor = std::make_unique<CorvaneAudioProcessor>();
        prepare (defaultRate);
        bothProcessors ([&] { setParameter ("view", (float) view); feed (9600, tone, tone); });

        makeScope (458, 370);
        // The busy screen reads the second processor, with its timer stopped so frames run only
        // when called.
        ClockedScope busyScope (*otherProcessor);
        busyScope.stopTimer();
        busyScope.setSize (458, 370);

        auto skipped = 0;

        for (int frame = 0; frame < 600; ++frame)
        {
            // New audio and parameter changes part-way through make both screens draw again after
            // idling.
            if (frame == 400)
                bothProcessors ([&] { feed (2400, tone, tone); });

            if (frame == 450)
                bothProcessors ([&] { setParameter ("decay", 1.0f); setParameter ("zoom", 0.7f); });

            const auto repaints = scope->repaintRequests;
            tick();
            // Counts the frames on which the main screen skipped its repaint.
            skipped += scope->repaintRequests == repaints ? 1 : 0;

            // The DECAY view does not read the rings, WAVE and X-Y do not read the level history.
            if (view == 0)
                otherProcessor->captureWritePos.store (otherProcessor->captureWritePos.load() + 1);
            else
                otherProcessor->levelWriteCount.store (otherProcessor->levelWriteCount.load() + 1);

            // Drives the busy screen's frame directly, in step with the main one.
            busyScope.timerCallback();

            ASSERT_TRUE (imagesAreIdentical (scope->traceImage, busyScope.traceImage)) << "frame " << frame;
        }

        // The counter bumped each frame makes the busy screen repaint on all 600 frames.
        EXPECT_EQ (busyScope.repaintRequests, 600);
        // The main screen must have skipped enough frames for the comparison to cover idle
        // stretches.
        EXPECT_GT (skipped, 100);
    }
}
