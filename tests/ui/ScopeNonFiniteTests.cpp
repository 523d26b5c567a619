/*
 * Feeds NaN and infinite values to the scope screen by writing them straight into the processor's
 * capture rings, level history and raw parameter values. It checks that each view draws them as
 * silence, that the decay trigger and the reference curve recover, and that no reading or text
 * turns non-finite. writeCapture fills the rings and history with a sine and a decay whose bad
 * runs hold either non-finite values or zeros, so a hostile capture and a silent one can be drawn
 * and compared pixel for pixel. ScreenReading takes a snapshot of a screen after its frames, so
 * screens opened on a bad value, on the range start and on the finite value can be compared.
 * Frames that might never return run under a watchdog through tickOrFail.
 */
#include "ScopeTestFixture.h"

#include <cmath>
#include <limits>

namespace
{
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();

    /** Runs of NaN, +Inf and -Inf between stretches of real signal; 0 in their place when not hostile. */
    float badValueAt (int index, bool hostile)
    {
        if (! hostile)
            return 0.0f;

        // Each stretch of 40 indices takes the next of the three kinds: index 120 gives 120 / 40 =
        // 3 and 3 % 3 = 0, so NaN; 160 gives 4 % 3 = 1, so +Inf; 320 gives 8 % 3 = 2, so -Inf.
        static constexpr float runs[] = { notANumber, infinity, -infinity };
        return runs[(index / 40) % 3];
    }

    // Indices 120 to 199 of each 200 are bad, so 120 real samples are followed by 80 bad ones, and
    // those 80 hold two kinds of 40 each.
    bool isInBadRun (int index)    { return index % 200 >= 120; }

    bool allFinite (const std::vector<juce::Point<float>>& points)
    {
        for (const auto& p : points)
            if (! std::isfinite (p.x) || ! std::isfinite (p.y))
                return false;

        // An empty list counts as not finite, so a path that drew nothing fails the check instead
        // of passing it.
        return ! points.empty();
    }

    using scope_test::imagesAreIdentical;
}

//==============================================================================
/** A capture written straight into the processor's rings and level history, as a host's
    NaN or infinite input would leave it.
*/
class ScopeNonFiniteTest  : public ScopeTest
{
protected:
    // Writes the same layout whether hostile or not, so the two captures differ only in the bad
    // runs, which hold NaN or infinities when hostile and 0 otherwise.
    void writeCapture (bool hostile)
    {
        for (juce::uint32 p = 0; p < (juce::uint32) DisplayCapture::ringSize; ++p)
        {
            const auto i = (int) p;

            for (int ring = 0; ring < DisplayCapture::numRings; ++ring)
            {
                // Shifting the index by 40 per ring gives each ring a different kind at the same
                // index: at index 120, ring 0 reads NaN, ring 1 reads +Inf and ring 2 reads -Inf.
                const auto sample = isInBadRun (i) ? badValueAt (i + ring * 40, hostile)
                                                   : 0.5f * std::sin ((float) i * 0.05f + (float) ring);
                processor->captureRings[ring][p & DisplayCapture::ringMask].store (sample);
            }
        }

        // Putting the write position exactly one ring past the first cell makes the ring count as
        // filled from its start.
        processor->captureWritePos.store ((juce::uint32) DisplayCapture::ringSize);

        // An onset, then a decay with bad runs in the input and in both sources.
        constexpr int numPoints = 300;

        for (int i = 0; i < numPoints; ++i)
        {
            const auto level = 0.5f * std::exp (-0.01f * (float) i);
            // The three values are shifted by 0, 40 and 80, so the input and both sources hold
            // different kinds of bad value at the same point.
            const auto bad = i > 0 && isInBadRun (i);
            processor->levelHistory[(juce::uint32) i & DisplayCapture::historyMask]
                .store ({ bad ? badValueAt (i, hostile) : level,
                          bad ? badValueAt (i + 40, hostile) : 0.8f * level,
                          bad ? badValueAt (i + 80, hostile) : 0.9f * level });
        }

        // The count of 300 tells the screen how many level points have been written.
        processor->levelWriteCount.store ((juce::uint32) numPoints);
    }

    /** The trace image after a few frames of the current view on a new screen. */
    juce::Image drawFrames()
    {
        // A new screen carries no gain, trigger or image from an earlier draw, so the hostile and
        // silent pictures start from the same state.
        makeScope (916, 740);
        tick (3);
        // Copied because later ticks draw into the same traceImage.
        return scope->traceImage.createCopy();
    }
};

TEST_F (ScopeNonFiniteTest, EveryViewDrawsNonFiniteSamplesAsSilence)
{
    // view picks DECAY, WAVE or X-Y, and the other three values are plain parameter values set
    // before each capture.
    struct Case { const char* name; int view; float scale; float settings; float zoom; };
    const Case cases[] = {
        { "DECAY LIN", 0, 0.0f, 0.0f, 0.0f },     { "DECAY dB OUT", 0, 1.0f, 1.0f, 0.0f },
        { "WAVE per column", 1, 0.0f, 0.0f, 0.0f }, { "WAVE every sample", 1, 0.0f, 1.0f, 1.0f },
        { "X-Y auto", 2, 0.0f, 0.0f, 0.0f },      { "X-Y manual OUT", 2, 0.0f, 1.0f, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setParameter ("view", (float) c.view);
        setParameter ("scale", c.scale);
        setParameter ("settings", c.settings);
        setParameter ("zoom", c.zoom);

        writeCapture (true);
        const auto hostilePicture = drawFrames();

        // The paths themselves hold finite points only.
        if (c.view == 0)
        {
            // Stops the case unless the decay capture holds at least two points, so the path
            // checks below run on a path that was built.
            ASSERT_GE (scope->captureIndex, 2);
            EXPECT_TRUE (allFinite (pathPoints (scope->makeDecayPath (scope->captureInput, 0.5f))));
            EXPECT_TRUE (allFinite (pathPoints (scope->makeDecayPath (scope->captureLevel, 0.5f))));
        }
        else if (c.view == 1)
        {
            const auto numSamples = scope->getWaveSampleCount();
            // The trigger search runs over the hostile rings, so its start is part of what must
            // stay finite.
            const auto start = scope->findWaveTriggerStart (writePosition(), numSamples);

            for (auto ring : { (int) DisplayCapture::dryMono, (int) DisplayCapture::wetLeft, (int) DisplayCapture::outputLeft })
            {
                // The gain is passed by reference and updated by the call; 370 is half of the
                // 740-pixel screen height.
                auto gain = 1.0f;
                EXPECT_TRUE (allFinite (pathPoints (scope->makeWaveTracePath (ring, numSamples, start, gain, 370.0f))));
                EXPECT_TRUE (std::isfinite (gain));
            }
        }
        else
        {
            EXPECT_TRUE (allFinite (pathPoints (scope->makeXYPath())));
            // The X-Y auto gain must stay finite as well as the points it scales.
            EXPECT_TRUE (std::isfinite (scope->xyGain));
        }

        // Drawn exactly as if those samples had been silent.
        writeCapture (false);
        const auto silentPicture = drawFrames();

        // Without the visibility check, two empty pictures would count as identical and the case
        // would pass while drawing nothing.
        EXPECT_TRUE (hasVisiblePixels (hostilePicture));
        EXPECT_TRUE (imagesAreIdentical (hostilePicture, silentPicture));
    }
}

TEST_F (ScopeNonFiniteTest, DecayTriggerCatchesTheFirstRealEdgeAfterNonFiniteLevels)
{
    tick();
    // One tick sets the decay capture to 400 points, which the trigger steps below assume.
    ASSERT_EQ (scope->captureLength, 400);

    for (auto bad : { notANumber, infinity, -infinity })
    {
        SCOPED_TRACE (bad);

        // Idle after a finished capture, with the envelope long decayed.
        scope->capturing = false;
        // Resets the trigger state to idle by hand, so each bad kind starts from the same state.
        scope->pointsSinceCapture = 0;
        scope->triggerEnvelope = 0.0f;
        scope->previousTriggerLevel = 0.0f;

        // Five bad points in a row give the envelope time to take up a non-finite value if it were
        // going to.
        for (int i = 0; i < 5; ++i)
            scope->pushLevelPoint (bad, bad);

        EXPECT_FALSE (scope->capturing) << "a non-finite level is below any threshold";
        EXPECT_TRUE (std::isfinite (scope->triggerEnvelope));
        EXPECT_TRUE (std::isfinite (scope->previousTriggerLevel));

        // The first real level starts a capture, and its input and source values become point 0,
        // leaving the index at 1.
        scope->pushLevelPoint (0.5f, 0.4f);

        EXPECT_TRUE (scope->capturing);
        EXPECT_EQ (scope->captureIndex, 1);
        EXPECT_EQ (scope->captureInput[0], 0.5f);
        EXPECT_EQ (scope->captureLevel[0], 0.4f);
    }
}

//==============================================================================
namespace
{
    /** Everything of a screen that a parameter reaches, after its frames. */
    struct ScreenReading
    {
        int viewIndex = 0;
        bool aboutMode = false, sourceOut = false, dbScale = false;
        float zoomValue = 0.0f, brightness = 0.0f;
        double captureWindowSeconds = 0.0;
        int captureLength = 0;
        float xyGain = 0.0f, waveGainInput = 0.0f, waveGainSource = 0.0f;
        std::vector<std::string> texts;
        juce::Image trace, screen;

        // Reads every member after the frames have run, and renderScreen paints the whole screen
        // into an image at least 1 x 1.
        explicit ScreenReading (ScopeDisplay& scope)
            : viewIndex (scope.viewIndex), aboutMode (scope.aboutMode), sourceOut (scope.sourceOut), dbScale (scope.dbScale),
              zoomValue (scope.zoomValue), brightness (scope.brightness),
              captureWindowSeconds (scope.captureWindowSeconds), captureLength (scope.captureLength),
              xyGain (scope.xyGain), waveGainInput (scope.waveGainInput), waveGainSource (scope.waveGainSource),
              trace (scope.traceImage.createCopy()), screen (renderScreen (scope))
        {
            for (const auto& text : { scope.getHeaderText(), scope.getReadoutText(), scope.getModeSummaryText(),
                                      scope.getShapeSummaryText(), scope.getZoomDescription() })
                texts.push_back (text.toStdString());
        }

        /** The state the parameters set, which a screen that has seen other values reaches again. */
        void expectSameSettingsAs (const ScreenReading& other) const
        {
            EXPECT_EQ (viewIndex, other.viewIndex);
            EXPECT_EQ (aboutMode, other.aboutMode);
            EXPECT_EQ (sourceOut, other.sourceOut);
            EXPECT_EQ (dbScale, other.dbScale);
            EXPECT_EQ (zoomValue, other.zoomValue);
            EXPECT_EQ (captureWindowSeconds, other.captureWindowSeconds);
            EXPECT_EQ (captureLength, other.captureLength);
            EXPECT_EQ (texts, other.texts);
        }

        void expectSameAs (const ScreenReading& other) const
        {
            expectSameSettingsAs (other);
            EXPECT_EQ (brightness, other.brightness);
            EXPECT_EQ (xyGain, other.xyGain);
            EXPECT_EQ (waveGainInput, other.waveGainInput);
            EXPECT_EQ (waveGainSource, other.waveGainSource);
            EXPECT_TRUE (imagesAreIdentical (trace, other.trace));
            EXPECT_TRUE (imagesAreIdentical (screen, other.screen));
        }

        void expectFinite() const
        {
            // Widened to double so that the float readings and the capture window go through one
            // check.
            for (auto value : { (double) zoomValue, (double) brightness, captureWindowSeconds,
                                (double) xyGain, (double) waveGainInput, (double) waveGainSource })
                EXPECT_TRUE (std::isfinite (value)) << value;

            // No spelling of a NaN or an infinity, nor what rounding one to an integer gives.
            for (const auto& text : texts)
                for (auto garbage : { "nan", "inf", "-2147483648", "-9223372036854775808" })
                    EXPECT_FALSE (juce::String (text).containsIgnoreCase (garbage)) << text;
        }
    };
}

// A host can leave NaN in a parameter's raw value, past every range limit. The screen reads it,
// and any other non-finite value, as the audio path does: as the start of the parameter's range.
// Once the value is finite again the screen follows it as if it had never seen another.
TEST_F (ScopeNonFiniteTest, EveryParameterTheScreenReadsTakesANonFiniteValueAsItsRangeStart)
{
    // The mode value is 3 only for the mode parameter's own case and 2 elsewhere; view, scale,
    // settings and zoom choose the screen named in shown.
    struct Case { const char* parameterID; const char* shown; float view, scale, settings, zoom, mode; };
    const Case cases[] = {
        { "decay",    "DECAY LIN",        0.0f, 0.0f, 0.0f, 0.0f, 2.0f },
        { "decay",    "DECAY dB OUT",     0.0f, 1.0f, 1.0f, 0.0f, 2.0f },
        { "decay",    "ABOUT",            0.0f, 0.0f, 2.0f, 0.0f, 2.0f },
        { "predelay", "DECAY LIN",        0.0f, 0.0f, 0.0f, 0.0f, 2.0f },
        { "predelay", "DECAY dB",         0.0f, 1.0f, 0.0f, 0.0f, 2.0f },
        { "predelay", "ABOUT",            0.0f, 0.0f, 2.0f, 0.0f, 2.0f },
        { "zoom",     "DECAY, then AUTO", 0.0f, 0.0f, 0.0f, 0.0f, 2.0f },
        { "zoom",     "WAVE",             1.0f, 0.0f, 0.0f, 0.5f, 2.0f },
        { "zoom",     "X-Y, then AUTO",   2.0f, 0.0f, 0.0f, 0.0f, 2.0f },
        { "zoom",     "X-Y manual",       2.0f, 0.0f, 1.0f, 0.5f, 2.0f },
        { "view",     "WAVE",             1.0f, 0.0f, 0.0f, 0.0f, 2.0f },
        { "view",     "X-Y",              2.0f, 0.0f, 0.0f, 0.5f, 2.0f },
        { "scale",    "DECAY dB",         0.0f, 1.0f, 0.0f, 0.0f, 2.0f },
        { "settings", "WAVE OUT",         1.0f, 0.0f, 1.0f, 0.0f, 2.0f },
        { "settings", "ABOUT",            0.0f, 0.0f, 2.0f, 0.0f, 2.0f },
        { "power",    "DECAY",            0.0f, 0.0f, 0.0f, 0.0f, 2.0f },
        { "power",    "X-Y",              2.0f, 0.0f, 0.0f, 0.0f, 2.0f },
        { "mode",     "ABOUT",            0.0f, 0.0f, 2.0f, 0.0f, 3.0f },
        { "size",     "ABOUT",            0.0f, 0.0f, 2.0f, 0.0f, 2.0f },
        { "wet",      "ABOUT",            0.0f, 0.0f, 2.0f, 0.0f, 2.0f },
        { "highcut",  "ABOUT",            0.0f, 0.0f, 2.0f, 0.0f, 2.0f },
    };

    constexpr int numFrames = 3;

    for (const auto& c : cases)
    {
        for (auto bad : { notANumber, infinity, -infinity })
        {
            // Names the parameter, the bad value and the screen, so a failure or hang points at
            // one combination.
            const auto what = juce::String (c.parameterID) + " at " + juce::String (bad) + " on " + c.shown;
            SCOPED_TRACE (what);

            setParameter ("view", c.view);
            setParameter ("scale", c.scale);
            setParameter ("settings", c.settings);
            setParameter ("zoom", c.zoom);
            setParameter ("mode", c.mode);
            setParameter ("power", 1.0f);
            // A silent capture keeps the readings down to what the parameters change.
            writeCapture (false);

            // The finite value the parameter has on this screen, stored back after each bad value.
            const auto finite = rawValue (c.parameterID);

            // A new screen on the range start gives the reading that a bad value must match
            // exactly.
            setRawValue (c.parameterID, rangeStart (c.parameterID));
            makeScope (916, 740);
            tick (numFrames);
            const ScreenReading atRangeStart (*scope);

            setRawValue (c.parameterID, finite);
            makeScope (916, 740);
            tick (numFrames);
            const ScreenReading atFiniteValue (*scope);

            // An editor opened on the bad value.
            setRawValue (c.parameterID, bad);
            makeScope (916, 740);
            // The first frames on a bad value run under the watchdog, so one that never returns
            // fails the run with this case's name.
            tickOrFail (numFrames, what.toStdString());
            const ScreenReading atBadValue (*scope);

            atBadValue.expectFinite();
            atBadValue.expectSameAs (atRangeStart);

            // Same screen, one more tick: it has seen the bad value, so only the settings are
            // compared with the screen that only saw the finite value.
            setRawValue (c.parameterID, finite);
            tick();
            const ScreenReading finiteAgain (*scope);

            finiteAgain.expectFinite();
            finiteAgain.expectSameSettingsAs (atFiniteValue);
        }
    }
}

// The dashed reference curve is kept between frames: one made from NaN must not stay behind, nor
// hang the frame that dashes it.
TEST_F (ScopeNonFiniteTest, DecayViewDrawsItsReferenceCurveAgainOnceDecayAndPredelayAreFinite)
{
    // Decay 2 and pre-delay 20 are set through the parameters so that their raw values can be
    // stored back later.
    setParameter ("view", 0.0f);
    setParameter ("decay", 2.0f);
    setParameter ("predelay", 20.0f);
    const auto decay = rawValue ("decay");
    const auto predelay = rawValue ("predelay");

    makeScope (916, 740);
    tick();

    struct Step { float decay, predelay; const char* what; };
    const Step steps[] = {
        { notANumber, predelay,   "a DECAY frame with the decay at NaN" },
        { notANumber, notANumber, "a DECAY frame with the decay and the pre-delay at NaN" },
        { decay,      notANumber, "a DECAY frame with the pre-delay at NaN" },
        { decay,      predelay,   "a DECAY frame with both finite again" },
    };

    // Each frame runs under the watchdog, since a curve built from NaN may be dashed in a frame
    // that does not return.
    for (const auto& step : steps)
    {
        setRawValue ("decay", step.decay);
        setRawValue ("predelay", step.predelay);
        tickOrFail (1, step.what);
    }

    // Only what this frame draws: the curve, from the values as they are now.
    scope->traceImage.clear (scope->traceImage.getBounds());
    tick();
    const auto redrawn = scope->traceImage.createCopy();

    // A new screen's first frame gives the curve drawn from the finite values with no history.
    makeScope (916, 740);
    tick();

    EXPECT_TRUE (hasVisiblePixels (redrawn));
    EXPECT_TRUE (imagesAreIdentical (redrawn, scope->traceImage));
}
