#include "EngineTestSignals.h"
#include "FdnReference.h"
#include "FloatBits.h"
#include "PlateReference.h"
#include "SpringReference.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

/*  Each engine against its plain per-sample reference, bit for bit. The engines
    schedule their work in passes and lanes for speed, with slower paths wherever
    a pass would not fit; whichever path runs, the bits must be the reference's.
*/
namespace
{
    using namespace engine_test;

    std::unique_ptr<corvane::EngineBase> makeReference (EngineKind kind)
    {
        switch (kind)
        {
            case EngineKind::room:   return std::make_unique<corvane::testing::FdnReference> (0);
            case EngineKind::hall:   return std::make_unique<corvane::testing::FdnReference> (1);
            case EngineKind::plate:  return std::make_unique<corvane::testing::PlateReference>();
            case EngineKind::spring: return std::make_unique<corvane::testing::SpringReference>();
        }

        return {};
    }

    /** A stretch of the run: the settings given before each of its calls, and the call
        sizes it cycles through.
    */
    struct Stretch
    {
        float seconds, decaySeconds, size;
        std::vector<int> callSizes;
        bool resetFirst = false;
    };

    // Calls of one sample glide a step per sample, so the settings get far in little time;
    // an empty call takes no step at all.
    const Stretch script[]
    {
        { 0.60f, 2.7f, 1.0f, { 256, 17, 0, 100, 1, 32, 300 } },
        { 0.50f, 0.1f, 0.25f, { 37, 1000, 64 } },
        { 0.10f, 0.3f, 0.05f, { 1 } },                      // down to where the spring's line stops at 4 ms
        { 0.20f, 0.3f, 0.05f, { 17, 1, 100, 256, 1000 } },
        { 0.15f, 30.0f, 3.0f, { 1 } },                      // beyond the range: reads wrap round the lines
        { 0.40f, 30.0f, 2.0f, { 256, 1000, 33, 1 } },
        { 0.20f, 10.0f, 1.5f, { 1 }, true },                // after a reset, until the glides stop moving
        { 0.50f, 10.0f, 1.5f, { 256, 100, 1000, 7 } },      // settled: longer stretches in one go
    };

    StereoSignal runScript (corvane::EngineBase& engine, const StereoSignal& input, double sampleRate)
    {
        StereoSignal output (input.size());
        int done = 0;

        for (const auto& stretch : script)
        {
            if (stretch.resetFirst)
                engine.reset();

            const int end = std::min (input.size(), done + (int) (stretch.seconds * (float) sampleRate));

            for (size_t call = 0; done < end; ++call)
            {
                const int n = std::min (stretch.callSizes[call % stretch.callSizes.size()], end - done);
                engine.setParameters (stretch.decaySeconds, stretch.size);
                engine.process (input.left.data() + done, input.right.data() + done,
                                output.left.data() + done, output.right.data() + done, n);
                done += n;
            }
        }

        return output;
    }

    struct ReferenceCase
    {
        EngineKind engine;
        double sampleRate;
    };

    std::string nameOf (const ReferenceCase& c)
    {
        const char* const names[] { "Room", "Hall", "Plate", "Spring" };
        return names[(int) c.engine] + std::to_string ((int) c.sampleRate);
    }

    std::vector<ReferenceCase> referenceCases()
    {
        std::vector<ReferenceCase> cases;

        // At 1000 Hz the spring's loop fits inside a sub-block; at 6000 Hz its dispersion
        // corner lies above Nyquist.
        const double rates[] { 1000.0, 6000.0, 8000.0, 22050.0, 32000.0, 44100.0,
                               48000.0, 88200.0, 96000.0, 192000.0, 384000.0 };

        for (auto engine : { EngineKind::room, EngineKind::hall, EngineKind::plate, EngineKind::spring })
            for (auto rate : rates)
                cases.push_back ({ engine, rate });

        return cases;
    }

    void PrintTo (const ReferenceCase& c, std::ostream* os)    { *os << nameOf (c); }
}

//==============================================================================
class EngineReference  : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P (EngineReference, MatchesTheEngineBitForBit)
{
    const auto c = GetParam();

    double seconds = 0.0;

    for (const auto& stretch : script)
        seconds += stretch.seconds;

    const int numSamples = (int) (seconds * c.sampleRate);

    // An impulse, a moment of silence, then noise with a loud burst that drives the
    // saturations into their clamps.
    auto input = makeNoise (numSamples, 0.5f, 4711u);
    std::fill_n (input.left.begin(), numSamples / 20, 0.0f);
    std::fill_n (input.right.begin(), numSamples / 20, 0.0f);
    input.left[0] = input.right[0] = 1.0f;

    for (int i = numSamples / 8; i < numSamples / 8 + numSamples / 200; ++i)
        input.left[(size_t) i] *= 8.0f;

    const auto engine = makeEngine (c.engine);
    const auto reference = makeReference (c.engine);
    engine->prepare (c.sampleRate);
    reference->prepare (c.sampleRate);

    const auto fromEngine = runScript (*engine, input, c.sampleRate);
    const auto fromReference = runScript (*reference, input, c.sampleRate);

    EXPECT_EQ (float_bits::firstDifference (fromEngine.left, fromReference.left), -1) << "left output";
    EXPECT_EQ (float_bits::firstDifference (fromEngine.right, fromReference.right), -1) << "right output";
    EXPECT_GT (peakOf (fromEngine), 0.01f);
}

INSTANTIATE_TEST_SUITE_P (Engines, EngineReference, ::testing::ValuesIn (referenceCases()),
                          [] (const auto& testInfo) { return nameOf (testInfo.param); });
