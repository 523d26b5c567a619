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

        static constexpr float runs[] = { notANumber, infinity, -infinity };
        return runs[(index / 40) % 3];
    }

    bool isInBadRun (int index)    { return index % 200 >= 120; }

    bool allFinite (const std::vector<juce::Point<float>>& points)
    {
        for (const auto& p : points)
            if (! std::isfinite (p.x) || ! std::isfinite (p.y))
                return false;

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
    void writeCapture (bool hostile)
    {
        for (juce::uint32 p = 0; p < (juce::uint32) DisplayCapture::ringSize; ++p)
        {
            const auto i = (int) p;

            for (int ring = 0; ring < DisplayCapture::numRings; ++ring)
            {
                const auto sample = isInBadRun (i) ? badValueAt (i + ring * 40, hostile)
                                                   : 0.5f * std::sin ((float) i * 0.05f + (float) ring);
                processor->captureRings[ring][p & DisplayCapture::ringMask].store (sample);
            }
        }

        processor->captureWritePos.store ((juce::uint32) DisplayCapture::ringSize);

        // An onset, then a decay with bad runs in the input and in both sources.
        constexpr int numPoints = 300;

        for (int i = 0; i < numPoints; ++i)
        {
            const auto level = 0.5f * std::exp (-0.01f * (float) i);
            const auto bad = i > 0 && isInBadRun (i);
            processor->levelHistory[(juce::uint32) i & DisplayCapture::historyMask]
                .store ({ bad ? badValueAt (i, hostile) : level,
                          bad ? badValueAt (i + 40, hostile) : 0.8f * level,
                          bad ? badValueAt (i + 80, hostile) : 0.9f * level });
        }

        processor->levelWriteCount.store ((juce::uint32) numPoints);
    }

    /** The trace image after a few frames of the current view on a new screen. */
    juce::Image drawFrames()
    {
        makeScope (916, 740);
        tick (3);
        return scope->traceImage.createCopy();
    }
};

TEST_F (ScopeNonFiniteTest, EveryViewDrawsNonFiniteSamplesAsSilence)
{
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
            ASSERT_GE (scope->captureIndex, 2);
            EXPECT_TRUE (allFinite (pathPoints (scope->makeDecayPath (scope->captureInput, 0.5f))));
            EXPECT_TRUE (allFinite (pathPoints (scope->makeDecayPath (scope->captureLevel, 0.5f))));
        }
        else if (c.view == 1)
        {
            const auto numSamples = scope->getWaveSampleCount();
            const auto start = scope->findWaveTriggerStart (writePosition(), numSamples);

            for (auto ring : { (int) DisplayCapture::dryMono, (int) DisplayCapture::wetLeft, (int) DisplayCapture::outputLeft })
            {
                auto gain = 1.0f;
                EXPECT_TRUE (allFinite (pathPoints (scope->makeWaveTracePath (ring, numSamples, start, gain, 370.0f))));
                EXPECT_TRUE (std::isfinite (gain));
            }
        }
        else
        {
            EXPECT_TRUE (allFinite (pathPoints (scope->makeXYPath())));
            EXPECT_TRUE (std::isfinite (scope->xyGain));
        }

        // Drawn exactly as if those samples had been silent.
        writeCapture (false);
        const auto silentPicture = drawFrames();

        EXPECT_TRUE (hasVisiblePixels (hostilePicture));
        EXPECT_TRUE (imagesAreIdentical (hostilePicture, silentPicture));
    }
}

TEST_F (ScopeNonFiniteTest, DecayTriggerCatchesTheFirstRealEdgeAfterNonFiniteLevels)
{
    tick();
    ASSERT_EQ (scope->captureLength, 400);

    for (auto bad : { notANumber, infinity, -infinity })
    {
        SCOPED_TRACE (bad);

        // Idle after a finished capture, with the envelope long decayed.
        scope->capturing = false;
        scope->pointsSinceCapture = 0;
        scope->triggerEnvelope = 0.0f;
        scope->previousTriggerLevel = 0.0f;

        for (int i = 0; i < 5; ++i)
            scope->pushLevelPoint (bad, bad);

        EXPECT_FALSE (scope->capturing) << "a non-finite level is below any threshold";
        EXPECT_TRUE (std::isfinite (scope->triggerEnvelope));
        EXPECT_TRUE (std::isfinite (scope->previousTriggerLevel));

        scope->pushLevelPoint (0.5f, 0.4f);

        EXPECT_TRUE (scope->capturing);
        EXPECT_EQ (scope->captureIndex, 1);
        EXPECT_EQ (scope->captureInput[0], 0.5f);
        EXPECT_EQ (scope->captureLevel[0], 0.4f);
    }
}
