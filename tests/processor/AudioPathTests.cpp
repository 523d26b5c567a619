#include "ProcessorTestSupport.h"

#include <cmath>

using namespace processor_test;

namespace
{
    constexpr float halfPi = 1.5707964f;

    int samplesForRamp (double sampleRate)     { return (int) std::floor (0.03 * sampleRate) + 1; }

    /** A prepared processor whose four engines are recording stand-ins. */
    struct RecordingFixture
    {
        explicit RecordingFixture (double sampleRate, float engineGain = 0.0f,
                                   std::function<void (CorvaneAudioProcessor&)> beforePrepare = {})
        {
            processor = makeProcessor();

            if (beforePrepare)
                beforePrepare (*processor);

            engines = installRecordingEngines (*processor, engineGain);
            processor->prepareToPlay (sampleRate, 512);
        }

        std::unique_ptr<CorvaneAudioProcessor> processor;
        std::vector<RecordingEngine*> engines;
    };
}

//==============================================================================
TEST (AudioPath, PrepareSizesAndSnapsEverythingForTheRate)
{
    struct RateCase { double rate; int predelayLength; int samplesPerPoint; };

    const RateCase cases[] =
    {
        { 3000.0, 1024, 16 },     { 22050.0, 8192, 110 },   { 44100.0, 16384, 221 }, { 48000.0, 16384, 240 }, { 88200.0, 32768, 441 },
        { 96000.0, 32768, 480 },  { 176400.0, 65536, 882 }, { 192000.0, 65536, 960 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        RecordingFixture f (c.rate);
        const auto& reverb = f.processor->reverb;
        const auto rate = (float) c.rate;

        EXPECT_EQ (reverb.sampleRate, rate);
        EXPECT_EQ (f.processor->currentSampleRate.load(), rate);
        EXPECT_EQ (f.processor->levelSamplesPerPoint, c.samplesPerPoint);
        EXPECT_EQ (reverb.predelayLines[0].getLength(), c.predelayLength);
        EXPECT_EQ (reverb.predelayLines[1].getLength(), c.predelayLength);
        EXPECT_EQ (reverb.modeFadeCoef, 1.0f - std::exp (-1.0f / (0.12f * rate)));
        EXPECT_EQ (reverb.predelayCoef, 1.0f - std::exp (-1.0f / (0.05f * rate)));
        EXPECT_EQ (reverb.dcCoef, 1.0f - 125.66371f / rate);

        // Selected engine at full weight, every engine prepared with the rate and then reset.
        for (int k = 0; k < ReverbCore::numEngines; ++k)
        {
            EXPECT_EQ (reverb.modeWeights[k], k == 2 ? 1.0f : 0.0f);
            EXPECT_EQ (f.engines[(size_t) k]->prepareCalls, 1);
            EXPECT_EQ (f.engines[(size_t) k]->resetCalls, 1);
        }

        EXPECT_EQ (reverb.highcutSmoothed, reverb.highcutTarget);
        EXPECT_EQ (reverb.predelaySamples, reverb.predelayTargetSamples);
        EXPECT_EQ (reverb.widthSmoothed, reverb.widthTarget);
        EXPECT_EQ (f.processor->wetMix.getCurrentValue(), rawValue (*f.processor, "wet") * 0.01f);
        EXPECT_EQ (f.processor->powerFade.getCurrentValue(), 1.0f);
    }
}

TEST (AudioPath, TargetsFollowTheWrittenSinglePrecisionFormulas)
{
    // Raw values set directly, so the figures are those of exact plain values.
    struct TargetCase { double rate; float predelay, highcut; float predelaySamples, highcutInUse; };

    const TargetCase cases[] =
    {
        { 44100.0, 20.0f, 20000.0f, 882.00006f, 19845.0f },
        { 22050.0, 20.0f, 12000.0f, 441.00003f, 9922.5f },
        { 48000.0, 0.0f,  12000.0f, 0.0f,       12000.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        RecordingFixture f (c.rate, 0.0f, [&] (CorvaneAudioProcessor& p)
        {
            p.predelayParam->store (c.predelay);
            p.highcutParam->store (c.highcut);
        });

        auto& reverb = f.processor->reverb;
        EXPECT_EQ (reverb.predelaySamples, c.predelaySamples);
        EXPECT_EQ (reverb.highcutTarget, c.highcutInUse);
        EXPECT_EQ (reverb.highcutSmoothed, c.highcutInUse);

        // At its target the pre-delay does not glide.
        run (*f.processor, 1000, 500);
        EXPECT_EQ (reverb.predelaySamples, c.predelaySamples);
        EXPECT_EQ (reverb.highcutSmoothed, c.highcutInUse);
    }

    RecordingFixture f (48000.0);
    f.processor->modeParam->store (7.0f);
    f.processor->sizeParam->store (1.5f);
    f.processor->widthParam->store (150.0f);
    run (*f.processor, 1, 1);
    EXPECT_EQ (f.processor->reverb.modeIndex, 3);
    EXPECT_EQ (f.processor->reverb.sizeFactor, 1.5f);
    EXPECT_EQ (f.processor->reverb.widthTarget, 150.0f * 0.01f);
    EXPECT_EQ (f.engines[3]->lastSize, 1.5f);
    EXPECT_EQ (f.engines[3]->lastDecay, rawValue (*f.processor, "decay"));

    f.processor->modeParam->store (-2.0f);
    run (*f.processor, 1, 1);
    EXPECT_EQ (f.processor->reverb.modeIndex, 0);

    f.processor->modeParam->store (1.5f);
    run (*f.processor, 1, 1);
    EXPECT_EQ (f.processor->reverb.modeIndex, 2);
}

TEST (AudioPath, ThousandSampleBlockRunsAsTwoChunksOfEngineCalls)
{
    RecordingFixture f (48000.0);
    auto buffer = makeBuffer (2, 1000, testSignal);
    process (*f.processor, buffer);

    // Chunks of 512 and 488; the capture of the first chunk is published before
    // the second chunk reaches the engines.
    EXPECT_EQ (f.engines[2]->callSizes, (std::vector<int> { 256, 256, 256, 232 }));
    EXPECT_EQ (f.engines[2]->publishedPositions, (std::vector<uint32_t> { 0, 0, 512, 512 }));
    EXPECT_EQ (f.engines[2]->setParameterCalls, 4);
    EXPECT_EQ (f.processor->captureWritePos.load(), 1000u);

    // Idle engines are reset once and then skipped.
    for (auto k : { 0, 1, 3 })
    {
        EXPECT_TRUE (f.engines[(size_t) k]->callSizes.empty());
        EXPECT_EQ (f.engines[(size_t) k]->resetCalls, 2);
        EXPECT_FALSE (f.processor->reverb.engineActive[k]);
    }
}

TEST (AudioPath, PowerOffPassesTheInputThroughExactly)
{
    RecordingFixture f (48000.0, 1.0f);
    auto& processor = *f.processor;
    setPlain (processor, "power", 0.0f);
    run (processor, samplesForRamp (48000.0), 256);

    const auto start = processor.captureWritePos.load();
    const auto levelStart = processor.levelWriteCount.load() + 1;   // the first whole point after the ramp
    auto buffer = makeBuffer (2, 2048, testSignal, 5000);
    process (processor, buffer);

    for (int i = 0; i < 2048; ++i)
    {
        const auto xL = testSignal (0, 5000 + i);
        const auto xR = testSignal (1, 5000 + i);
        ASSERT_EQ (buffer.getSample (0, i), xL);
        ASSERT_EQ (buffer.getSample (1, i), xR);

        const auto index = start + (uint32_t) i;
        ASSERT_EQ (processor.readCaptureCell (DisplayCapture::dryMono, index), (xL + xR) * 0.5f);
        ASSERT_EQ (processor.readCaptureCell (DisplayCapture::wetLeft, index), 0.0f);
        ASSERT_EQ (processor.readCaptureCell (DisplayCapture::wetRight, index), 0.0f);
        ASSERT_EQ (processor.readCaptureCell (DisplayCapture::outputLeft, index), xL);
        ASSERT_EQ (processor.readCaptureCell (DisplayCapture::outputRight, index), xR);
    }

    for (auto count = levelStart; count != processor.levelWriteCount.load(); ++count)
    {
        EXPECT_EQ (processor.readLevelPoint (count).wetRms, 0.0f);
        EXPECT_GT (processor.readLevelPoint (count).inputRms, 0.0f);
    }

    // The engines kept running on the pre-delayed input all along.
    EXPECT_EQ (f.engines[2]->callSizes.size(), (size_t) (std::ceil ((samplesForRamp (48000.0)) / 256.0) + 8));
}

TEST (AudioPath, DryGainIsTheCosineOfTheMixingAngle)
{
    // With silent engines the output is the dry path alone: input x cos theta.
    for (auto wetPercent : { 0.0f, 30.0f, 50.0f, 100.0f })
    {
        SCOPED_TRACE (wetPercent);
        RecordingFixture f (48000.0);
        setPlain (*f.processor, "wet", wetPercent);
        run (*f.processor, samplesForRamp (48000.0), 512);

        const auto dryGain = std::cos ((rawValue (*f.processor, "wet") * 0.01f * 1.0f) * halfPi);
        auto buffer = makeBuffer (2, 600, testSignal);
        process (*f.processor, buffer);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 600; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), testSignal (ch, i) * dryGain);

        if (juce::exactlyEqual (wetPercent, 100.0f))
        {
            EXPECT_NEAR (dryGain, -4.371139e-8f, 1.0e-13f);
        }
    }
}

TEST (AudioPath, ZeroPreDelayStillReachesTheEnginesOneSampleLate)
{
    RecordingFixture f (48000.0, 0.0f, [] (CorvaneAudioProcessor& p) { p.predelayParam->store (0.0f); });
    f.engines[2]->keepInput = true;
    run (*f.processor, 700, 350);

    const auto& left = f.engines[2]->receivedLeft;
    const auto& right = f.engines[2]->receivedRight;
    ASSERT_EQ (left.size(), 700u);
    EXPECT_EQ (left[0], 0.0f);
    EXPECT_EQ (right[0], 0.0f);

    for (int i = 1; i < 700; ++i)
    {
        ASSERT_EQ (left[(size_t) i], testSignal (0, i - 1));
        ASSERT_EQ (right[(size_t) i], testSignal (1, i - 1));
    }
}

TEST (AudioPath, PreDelayGlidesWithItsFiftyMillisecondTimeConstant)
{
    RecordingFixture f (48000.0);
    auto& reverb = f.processor->reverb;
    const auto from = reverb.predelaySamples;

    setPlain (*f.processor, "predelay", 200.0f);
    run (*f.processor, 7200, 480);   // 150 ms

    const auto to = reverb.predelayTargetSamples;
    const auto travelled = (reverb.predelaySamples - from) / (to - from);
    EXPECT_NEAR (travelled, 0.9502, 0.0005);
}

TEST (AudioPath, WidthScalesTheSideSignal)
{
    auto wetRows = [] (float width)
    {
        RecordingFixture f (48000.0, 1.0f, [width] (CorvaneAudioProcessor& p) { p.widthParam->store (width); });
        run (*f.processor, 2000, 500);
        const auto& rows = f.processor->blockScratch;
        return std::vector<std::pair<float, float>> { { rows[0][100], rows[1][100] }, { rows[0][400], rows[1][400] } };
    };

    const auto narrow = wetRows (0.0f);
    const auto normal = wetRows (100.0f);
    const auto wide = wetRows (200.0f);

    for (size_t i = 0; i < normal.size(); ++i)
    {
        // Width 0 leaves both channels on the mid signal.
        EXPECT_EQ (narrow[i].first, narrow[i].second);
        EXPECT_NE (normal[i].first, normal[i].second);

        EXPECT_NEAR (wide[i].first + wide[i].second, normal[i].first + normal[i].second, 1.0e-5f);
        EXPECT_NEAR (wide[i].first - wide[i].second, 2.0f * (normal[i].first - normal[i].second), 1.0e-5f);
        EXPECT_NEAR (narrow[i].first + narrow[i].second, normal[i].first + normal[i].second, 1.0e-5f);
    }
}

TEST (AudioPath, ModeChangeCrossFadesAndResetsTheOldEngineOnceSilent)
{
    RecordingFixture f (48000.0);
    auto& reverb = f.processor->reverb;
    auto& oldEngine = *f.engines[2];
    run (*f.processor, 1, 1);
    oldEngine.callSizes.clear();

    setPlain (*f.processor, "mode", 0.0f);

    // One sample per block, so the silence check runs before every sample.
    int firstSilent = -1;

    for (int n = 1; n <= 53100 && firstSilent < 0; ++n)
    {
        run (*f.processor, 1, 1);

        if (n == 48000)
        {
            EXPECT_EQ (oldEngine.resetCalls, 1) << "still ringing out one second later";
            EXPECT_EQ (oldEngine.callSizes.size(), 48000u);
        }

        if (reverb.modeWeights[2] < 0.0001f)
            firstSilent = n;
    }

    EXPECT_EQ (firstSilent, 53060);
    EXPECT_TRUE (reverb.engineActive[2]);

    run (*f.processor, 1, 1);
    EXPECT_EQ (oldEngine.resetCalls, 2);
    EXPECT_FALSE (reverb.engineActive[2]);
    EXPECT_EQ (oldEngine.callSizes.size(), 53060u);

    run (*f.processor, 5000, 500);
    EXPECT_EQ (oldEngine.resetCalls, 2);
    EXPECT_EQ (oldEngine.callSizes.size(), 53060u);

    // The old engine was fed silence, the new one the pre-delayed input.
    EXPECT_EQ (f.engines[0]->callSizes.size(), 53061u + 20u);
}

TEST (AudioPath, NewEngineWeightSettlesWhereSinglePrecisionStops)
{
    struct SettleCase { double rate; float settled; };

    for (const auto& c : { SettleCase { 48000.0, 0.99983f }, SettleCase { 44100.0, 0.99984f }, SettleCase { 96000.0, 0.99966f } })
    {
        SCOPED_TRACE (c.rate);
        RecordingFixture f (c.rate);
        setPlain (*f.processor, "mode", 3.0f);
        run (*f.processor, (int) (2.5 * c.rate), 512);

        const auto weight = f.processor->reverb.modeWeights[3];
        EXPECT_NEAR (weight, c.settled, 0.000005f);
        run (*f.processor, 4096, 512);
        EXPECT_EQ (f.processor->reverb.modeWeights[3], weight);
    }

    // Below about 28 kHz the weight passes 0.9999 and snaps to exactly 1.
    RecordingFixture f (22050.0);
    setPlain (*f.processor, "mode", 3.0f);
    int snapped = -1;

    for (int n = 1; n <= 25000 && snapped < 0; ++n)
    {
        run (*f.processor, 1, 1);

        if (juce::exactlyEqual (f.processor->reverb.modeWeights[3], 1.0f))
        {
            snapped = n;
        }
        else
        {
            ASSERT_LE (f.processor->reverb.modeWeights[3], 0.9999f);
        }
    }

    EXPECT_EQ (snapped, 24339);
}

TEST (AudioPath, NonFiniteInputLeavesTheWetPathFinite)
{
    // The same signal twice, once with NaN and infinities at a few samples and once
    // with zeros there: everything but the dry path at those samples must agree.
    const std::vector<int> poisoned { 10, 11, 700, 1500 };
    const auto bad = [] (int i) { return i == 11 ? std::numeric_limits<float>::infinity()
                                                 : std::numeric_limits<float>::quiet_NaN(); };

    auto runWith = [&] (bool withNonFinite)
    {
        auto processor = makePreparedProcessor (48000.0);
        setPlain (*processor, "wet", 60.0f);
        std::vector<float> out;

        for (int block = 0; block < 8; ++block)
        {
            auto buffer = makeBuffer (2, 256, [&] (int ch, int i)
            {
                if (std::find (poisoned.begin(), poisoned.end(), i) != poisoned.end())
                    return withNonFinite ? (ch == 0 ? bad (i) : -bad (i)) : 0.0f;

                return testSignal (ch, i);
            }, block * 256);

            process (*processor, buffer);

            for (int i = 0; i < 256; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    out.push_back (buffer.getSample (ch, i));

            for (int i = 0; i < 256; ++i)
            {
                EXPECT_TRUE (std::isfinite (processor->blockScratch[0][i]));
                EXPECT_TRUE (std::isfinite (processor->blockScratch[1][i]));
            }
        }

        for (auto w : processor->reverb.wetFilterStates)
            EXPECT_TRUE (std::isfinite (w));

        return out;
    };

    const auto clean = runWith (false);
    const auto dirty = runWith (true);
    ASSERT_EQ (clean.size(), dirty.size());

    for (size_t i = 0; i < clean.size(); ++i)
    {
        const auto sample = (int) (i / 2);

        if (std::find (poisoned.begin(), poisoned.end(), sample) != poisoned.end())
            EXPECT_FALSE (std::isfinite (dirty[i])) << "the dry path is not altered";
        else
            ASSERT_EQ (clean[i], dirty[i]) << "sample " << sample;
    }
}

TEST (AudioPath, OneChannelAndEmptyBlocksAreLeftAlone)
{
    RecordingFixture f (48000.0);
    auto& processor = *f.processor;
    run (processor, 300, 300);

    const auto position = processor.captureWritePos.load();
    const auto points = processor.levelWriteCount.load();
    const auto pending = processor.levelSampleCount;
    const auto predelay = processor.reverb.predelaySamples;

    auto mono = makeBuffer (1, 200, testSignal);
    setPlain (processor, "mode", 0.0f);
    process (processor, mono);

    for (int i = 0; i < 200; ++i)
        ASSERT_EQ (mono.getSample (0, i), testSignal (0, i));

    EXPECT_EQ (processor.reverb.modeIndex, 2) << "a one-channel block reads nothing";

    juce::AudioBuffer<float> empty (2, 0);
    process (processor, empty);
    EXPECT_EQ (processor.reverb.modeIndex, 0) << "an empty block only updates the targets";

    EXPECT_EQ (processor.captureWritePos.load(), position);
    EXPECT_EQ (processor.levelWriteCount.load(), points);
    EXPECT_EQ (processor.levelSampleCount, pending);
    EXPECT_EQ (processor.reverb.predelaySamples, predelay);
    EXPECT_EQ (f.engines[2]->callSizes.size(), 2u);
}
