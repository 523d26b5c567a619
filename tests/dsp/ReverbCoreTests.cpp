/*
 * Checks ReverbCore's state right after construction and the order its engines are torn down. A
 * fresh record carries fixed defaults, a zeroed scratch area and empty predelay lines. It holds
 * four engines in mode order: room and hall as two FdnEngine variants, then plate and spring, none
 * of them prepared. DestructionProbe takes the engines' places to log the order they are destroyed
 * in.
 */
#include <FdnEngine.h>
#include <PlateEngine.h>
#include <ReverbCore.h>
#include <SpringEngine.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
    /** Stands in for an engine to record when the record deletes it. */
    struct DestructionProbe  : public corvane::EngineBase
    {
        DestructionProbe (int indexToReport, std::vector<int>& logToUse)
            : index (indexToReport), log (logToUse) {}

        // Records its index as it is destroyed, into a log owned by the test, which outlives every
        // probe.
        ~DestructionProbe() override    { log.push_back (index); }

        void prepare (double) override {}
        void reset() override {}
        void setParameters (float, float) override {}
        void process (const float*, const float*, float*, float*, int) override {}

        int index;
        std::vector<int>& log;
    };
}

TEST (ReverbCore, FreshRecordHoldsTheInitialValues)
{
    const auto core = std::make_unique<ReverbCore>();

    EXPECT_EQ (core->sampleRate, 48000.0f);
    // Mode index 2 is the plate, by the engine order checked below.
    EXPECT_EQ (core->modeIndex, 2);
    EXPECT_EQ (core->decaySeconds, 2.0f);
    EXPECT_EQ (core->predelayTargetSamples, 0.0f);
    EXPECT_EQ (core->predelaySamples, 0.0f);
    EXPECT_EQ (core->sizeFactor, 1.0f);
    EXPECT_EQ (core->highcutTarget, 12000.0f);
    EXPECT_EQ (core->highcutSmoothed, 12000.0f);
    EXPECT_EQ (core->widthTarget, 1.0f);
    EXPECT_EQ (core->widthSmoothed, 1.0f);
    EXPECT_EQ (core->modeFadeCoef, 0.001f);
    EXPECT_EQ (core->predelayCoef, 0.001f);
    EXPECT_EQ (core->dcCoef, 0.999f);

    // Every mode weight starts at 0 while every engine is marked active.
    for (int i = 0; i < ReverbCore::numEngines; ++i)
    {
        EXPECT_EQ (core->modeWeights[i], 0.0f);
        EXPECT_TRUE (core->engineActive[i]);
    }

    for (auto state : core->wetFilterStates)
        EXPECT_EQ (state, 0.0f);

    for (const auto& line : core->predelayLines)
    {
        EXPECT_EQ (line.getLength(), 0);
        EXPECT_EQ (line.writePos, 0);
    }

    // Seven rows of 256 samples, all checked below to be zero.
    static_assert (ReverbCore::numScratchRows == 7 && ReverbCore::subChunkSize == 256, "seven 256-sample rows");

    for (const auto& row : core->scratch)
        for (auto x : row)
            ASSERT_EQ (x, 0.0f);
}

TEST (ReverbCore, EnginesSitAtTheirModeIndexUnprepared)
{
    const auto core = std::make_unique<ReverbCore>();

    const auto* room = dynamic_cast<corvane::FdnEngine*> (core->engines[0].get());
    const auto* hall = dynamic_cast<corvane::FdnEngine*> (core->engines[1].get());
    const auto* plate = dynamic_cast<corvane::PlateEngine*> (core->engines[2].get());
    const auto* spring = dynamic_cast<corvane::SpringEngine*> (core->engines[3].get());

    ASSERT_NE (room, nullptr);
    ASSERT_NE (hall, nullptr);
    ASSERT_NE (plate, nullptr);
    ASSERT_NE (spring, nullptr);

    // Room and hall are both FdnEngine, told apart by variant 0 and 1.
    EXPECT_EQ (room->variant, 0);
    EXPECT_EQ (hall->variant, 1);

    // Each one as its own constructor left it: nothing allocated before prepare.
    EXPECT_EQ (room->lines[0].getLength(), 0);
    EXPECT_EQ (hall->lines[0].getLength(), 0);
    EXPECT_EQ (plate->delayA[0].getLength(), 0);
    EXPECT_EQ (spring->lines[0].getLength(), 0);
    EXPECT_EQ (spring->lines[1].getLength(), 0);
    EXPECT_EQ (spring->sampleRate, 48000.0f);
    EXPECT_EQ (spring->decayTarget, 2.0f);
}

TEST (ReverbCore, DestroysItsEnginesFromTheLastIndexDown)
{
    // A record that was never prepared goes away cleanly, engines with empty buffers and all.
    {
        // A record whose engines and predelay lines never allocated must still be destroyed
        // without fault.
        ReverbCore unprepared;
    }

    std::vector<int> log;
    {
        auto core = std::make_unique<ReverbCore>();
        // Giving the predelay lines buffers means the teardown also releases allocated memory
        // alongside the probes.
        core->predelayLines[0].allocate (100);
        core->predelayLines[1].allocate (100);

        for (int i = 0; i < ReverbCore::numEngines; ++i)
            core->engines[i] = std::make_unique<DestructionProbe> (i, log);
    }

    // The engines must be destroyed from the last index to the first.
    EXPECT_EQ (log, (std::vector<int> { 3, 2, 1, 0 }));
}
