/*
 * Tests the processor's audio path around the reverb engines. Covered are prepare-time sizing and
 * snapping, parameter targets, splitting blocks into 512-sample chunks and 256-sample engine
 * calls, power-off pass-through, the equal-power dry and wet mix, pre-delay, width, mode
 * cross-fades, the high-cut, the DC blocker, and the wet and power ramps. Most tests use
 * RecordingFixture. It stores raw parameter values, puts recording engines in place of the four
 * real ones, and only then calls prepareToPlay, so prepare snaps to those values and every engine
 * counts its prepare and reset. The tests read internal state such as audioPath.reverb and
 * chunkRows directly.
 */
#include "ProcessorTestSupport.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace processor_test;

namespace
{
    // π/2 as a float, so expected mix gains are formed in single precision the way the path forms
    // them.
    constexpr float halfPi = 1.5707964f;

    // One sample more than 30 ms, to run past the wet and power ramps: 1441 at 48 kHz.
    int samplesForRamp (double sampleRate)     { return (int) std::floor (0.03 * sampleRate) + 1; }

    /** Runs numSamples of a sine of amplitude 0.5, the same on both inputs, in blocks
        of 512 from sample firstSample on, and returns the left output.
    */
    std::vector<float> runSine (CorvaneAudioProcessor& processor, double frequency, int firstSample, int numSamples)
    {
        // The rate is read back from the reverb, so the sine's phase uses the rate prepare stored.
        const auto rate = (double) processor.audioPath.reverb.sampleRate;
        std::vector<float> out;

        for (int done = 0; done < numSamples; done += 512)
        {
            const auto n = juce::jmin (512, numSamples - done);
            // The last argument sets where the sample index starts, so the sine continues without
            // a phase jump across blocks and across calls.
            auto buffer = makeBuffer (2, n, [&] (int, int i)
            {
                return (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate));
            }, firstSample + done);

            process (processor, buffer);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
        }

        return out;
    }

    /** The amplitude of the component at the given frequency, for a signal that
        starts at sample firstSample and spans a whole number of its cycles.
    */
    double amplitudeAt (const std::vector<float>& signal, double frequency, double rate, int firstSample)
    {
        double inPhase = 0.0, quadrature = 0.0;

        for (size_t i = 0; i < signal.size(); ++i)
        {
            const auto angle = juce::MathConstants<double>::twoPi * frequency * (double) (firstSample + (int) i) / rate;
            inPhase += signal[i] * std::sin (angle);
            quadrature += signal[i] * std::cos (angle);
        }

        // This is one DFT bin scaled to an amplitude, 2 x |sum| / N. For 1000 Hz over 24000
        // samples at 48 kHz, that is 500 whole cycles.
        return 2.0 * std::hypot (inPhase, quadrature) / (double) signal.size();
    }

    /** A prepared processor whose four engines are recording stand-ins. */
    struct RecordingFixture
    {
        explicit RecordingFixture (double sampleRate, float engineGain = 0.0f,
                                   std::function<void (CorvaneAudioProcessor&)> beforePrepare = {})
        {
            processor = makeProcessor();

            // Values stored here are in place before prepare, so prepare snaps to them and nothing
            // ramps.
            if (beforePrepare)
                beforePrepare (*processor);

            // The engines go in before prepareToPlay, so each one sees exactly one prepare and one
            // reset.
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
        const auto& reverb = f.processor->audioPath.reverb;
        const auto rate = (float) c.rate;

        EXPECT_EQ (reverb.sampleRate, rate);
        EXPECT_EQ (f.processor->currentSampleRate.load(), rate);
        EXPECT_EQ (f.processor->audioPath.levelSamplesPerPoint, c.samplesPerPoint);
        EXPECT_EQ (reverb.predelayLines[0].getLength(), c.predelayLength);
        EXPECT_EQ (reverb.predelayLines[1].getLength(), c.predelayLength);
        // These are one-pole coefficients with time constants of 0.12 s for the mode fade and 0.05
        // s for the pre-delay. dcCoef uses 2π x 20 Hz.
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

        // prepare snaps every smoothed value to its target and starts the power fade at 1, so the
        // first block does not glide.
        EXPECT_EQ (reverb.highcutSmoothed, reverb.highcutTarget);
        EXPECT_EQ (reverb.predelaySamples, reverb.predelayTargetSamples);
        EXPECT_EQ (reverb.widthSmoothed, reverb.widthTarget);
        EXPECT_EQ (f.processor->audioPath.wetMix.getCurrentValue(), rawValue (*f.processor, "wet") * 0.01f);
        EXPECT_EQ (f.processor->audioPath.powerFade.getCurrentValue(), 1.0f);
    }
}

TEST (AudioPath, TargetsFollowTheWrittenSinglePrecisionFormulas)
{
    // Raw values set directly, so the figures are those of exact plain values.
    struct TargetCase { double rate; float predelay, highcut; float predelaySamples, highcutInUse; };

    // 20 ms at 44.1 kHz is 882 samples. The high-cut in use is held to 0.45 of the rate: 0.45 x
    // 44100 = 19845 and 0.45 x 22050 = 9922.5, while 12000 at 48 kHz stays below that.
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

        auto& reverb = f.processor->audioPath.reverb;
        EXPECT_EQ (reverb.predelaySamples, c.predelaySamples);
        EXPECT_EQ (reverb.highcutTarget, c.highcutInUse);
        EXPECT_EQ (reverb.highcutSmoothed, c.highcutInUse);

        // At its target the pre-delay does not glide.
        run (*f.processor, 1000, 500);
        EXPECT_EQ (reverb.predelaySamples, c.predelaySamples);
        EXPECT_EQ (reverb.highcutSmoothed, c.highcutInUse);
    }

    RecordingFixture f (48000.0);
    // Mode 7 clamps to 3, -2 clamps to 0, and 1.5 rounds to 2. Width is stored as a fraction, so
    // 150 becomes 1.5. The engine gets size and decay as they are.
    f.processor->modeParam->store (7.0f);
    f.processor->sizeParam->store (1.5f);
    f.processor->widthParam->store (150.0f);
    run (*f.processor, 1, 1);
    EXPECT_EQ (f.processor->audioPath.reverb.modeIndex, 3);
    EXPECT_EQ (f.processor->audioPath.reverb.sizeFactor, 1.5f);
    EXPECT_EQ (f.processor->audioPath.reverb.widthTarget, 150.0f * 0.01f);
    EXPECT_EQ (f.engines[3]->lastSize, 1.5f);
    EXPECT_EQ (f.engines[3]->lastDecay, rawValue (*f.processor, "decay"));

    f.processor->modeParam->store (-2.0f);
    run (*f.processor, 1, 1);
    EXPECT_EQ (f.processor->audioPath.reverb.modeIndex, 0);

    f.processor->modeParam->store (1.5f);
    run (*f.processor, 1, 1);
    EXPECT_EQ (f.processor->audioPath.reverb.modeIndex, 2);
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
        // An idle engine is reset once in prepare and once on the first block that finds it idle.
        EXPECT_EQ (f.engines[(size_t) k]->resetCalls, 2);
        EXPECT_FALSE (f.processor->audioPath.reverb.engineActive[k]);
    }
}

TEST (AudioPath, PowerOffPassesTheInputThroughExactly)
{
    // With gain 1 the engines pass input on, so a silent wet path here comes from power being off,
    // not from the engines.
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
        // The dry capture is the channel average, even with power off.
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

        // At 100 % the float cosine of π/2 is about -4.37e-8, not 0, so a tiny inverted dry signal
        // is left.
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
    // The pre-delay read always reaches at least one sample back, so the engines get the input one
    // sample late even at 0 ms.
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
    auto& reverb = f.processor->audioPath.reverb;
    const auto from = reverb.predelaySamples;

    setPlain (*f.processor, "predelay", 200.0f);
    run (*f.processor, 7200, 480);   // 150 ms

    const auto to = reverb.predelayTargetSamples;
    const auto travelled = (reverb.predelaySamples - from) / (to - from);
    // 150 ms is three 50 ms time constants, and 1 - e^-3 is about 0.9502.
    EXPECT_NEAR (travelled, 0.9502, 0.0005);
}

TEST (AudioPath, WidthScalesTheSideSignal)
{
    auto wetRows = [] (float width)
    {
        // The width is stored before prepare, so each run starts with that width and no glide.
        RecordingFixture f (48000.0, 1.0f, [width] (CorvaneAudioProcessor& p) { p.widthParam->store (width); });
        run (*f.processor, 2000, 500);
        const auto& rows = f.processor->audioPath.chunkRows;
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

        // Width keeps the mid (L + R) and scales the side (L - R) by width / 100, so 200 % doubles
        // the difference.
        EXPECT_NEAR (wide[i].first + wide[i].second, normal[i].first + normal[i].second, 1.0e-5f);
        EXPECT_NEAR (wide[i].first - wide[i].second, 2.0f * (normal[i].first - normal[i].second), 1.0e-5f);
        EXPECT_NEAR (narrow[i].first + narrow[i].second, normal[i].first + normal[i].second, 1.0e-5f);
    }
}

TEST (AudioPath, ModeChangeCrossFadesAndResetsTheOldEngineOnceSilent)
{
    RecordingFixture f (48000.0);
    auto& reverb = f.processor->audioPath.reverb;
    auto& oldEngine = *f.engines[2];
    run (*f.processor, 1, 1);
    oldEngine.callSizes.clear();

    setPlain (*f.processor, "mode", 0.0f);

    // One sample per block, so the silence check runs before every sample.
    int firstSilent = -1;

    // The old engine's weight falls with the 0.12 s time constant. Reaching 1e-4 takes ln(1e4) x
    // 0.12 x 48000, about 53050 samples, hence the 53060 checked below.
    for (int n = 1; n <= 53100 && firstSilent < 0; ++n)
    {
        run (*f.processor, 1, 1);

        if (n == 48000)
        {
            // After one second the weight is e^-8.33, about 2.4e-4, which is still above the
            // silence threshold.
            EXPECT_EQ (oldEngine.resetCalls, 1) << "still ringing out one second later";
            EXPECT_EQ (oldEngine.callSizes.size(), 48000u);
        }

        if (reverb.modeWeights[2] < 0.0001f)
            firstSilent = n;
    }

    EXPECT_EQ (firstSilent, 53060);
    // The reset comes on the block after the weight goes below 1e-4, not on the same one.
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

        const auto weight = f.processor->audioPath.reverb.modeWeights[3];
        // At 48 kHz the per-sample step is about 1.74e-4 x (1 - w). Once 1 - w drops below about
        // 1.72e-4, the step is under half a float ulp near 1 and the sum rounds back to w.
        EXPECT_NEAR (weight, c.settled, 0.000005f);
        run (*f.processor, 4096, 512);
        EXPECT_EQ (f.processor->audioPath.reverb.modeWeights[3], weight);
    }

    // Below about 28 kHz the weight passes 0.9999 and snaps to exactly 1.
    RecordingFixture f (22050.0);
    setPlain (*f.processor, "mode", 3.0f);
    int snapped = -1;

    for (int n = 1; n <= 25000 && snapped < 0; ++n)
    {
        run (*f.processor, 1, 1);

        if (juce::exactlyEqual (f.processor->audioPath.reverb.modeWeights[3], 1.0f))
        {
            snapped = n;
        }
        else
        {
            ASSERT_LE (f.processor->audioPath.reverb.modeWeights[3], 0.9999f);
        }
    }

    EXPECT_EQ (snapped, 24339);
}

TEST (AudioPath, NonFiniteInputLeavesTheWetPathFinite)
{
    // The same signal twice, once with NaN and infinities at a few samples and once
    // with zeros there: everything but the dry path at those samples must agree.
    const std::vector<int> poisoned { 10, 11, 700, 1500 };
    // Infinity at sample 11 and NaN elsewhere. The right channel gets the negated value.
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
                // Each block's wet rows must stay finite, not just the final state.
                EXPECT_TRUE (std::isfinite (processor->audioPath.chunkRows[0][i]));
                EXPECT_TRUE (std::isfinite (processor->audioPath.chunkRows[1][i]));
            }
        }

        for (auto w : processor->audioPath.reverb.wetFilterStates)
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
    const auto pending = processor.audioPath.levelSampleCount;
    const auto predelay = processor.audioPath.reverb.predelaySamples;

    auto mono = makeBuffer (1, 200, testSignal);
    setPlain (processor, "mode", 0.0f);
    process (processor, mono);

    for (int i = 0; i < 200; ++i)
        ASSERT_EQ (mono.getSample (0, i), testSignal (0, i));

    // The one-channel block leaves samples, capture, levels, pre-delay and engine calls as they
    // were. Even the mode target is not updated.
    EXPECT_EQ (processor.audioPath.reverb.modeIndex, 2) << "a one-channel block reads nothing";

    juce::AudioBuffer<float> empty (2, 0);
    process (processor, empty);
    EXPECT_EQ (processor.audioPath.reverb.modeIndex, 0) << "an empty block only updates the targets";

    EXPECT_EQ (processor.captureWritePos.load(), position);
    EXPECT_EQ (processor.levelWriteCount.load(), points);
    EXPECT_EQ (processor.audioPath.levelSampleCount, pending);
    EXPECT_EQ (processor.audioPath.reverb.predelaySamples, predelay);
    // The two engine calls both come from the 300-sample block: 256 and 44.
    EXPECT_EQ (f.engines[2]->callSizes.size(), 2u);
}

//==============================================================================
// With an engine that passes its input on and the wet at 100 %, the output is the
// wet chain's response to the (pre-delayed) input.
TEST (AudioPath, HighCutIsTwoPoleWithTheCornerAtTheCutoff)
{
    struct ResponseCase { double rate; float cutoff; double frequency; double gain; double tolerance; };

    // Two trapezoidal one-poles in a row: -6 dB at the cutoff, -12 dB per octave
    // above it, and a zero at half the rate.
    const ResponseCase cases[] =
    {
        { 48000.0, 1000.0f,  1000.0, 0.5,           0.005 },
        { 48000.0, 1000.0f,  4000.0, 0.05645673,    0.0005 },
        { 48000.0, 1000.0f, 22000.0, 7.4453417e-05, 4.0e-6 },
        { 44100.0, 12000.0f, 12000.0, 0.5,          0.005 },
        { 44100.0, 12000.0f, 18000.0, 0.10426554,   0.001 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, cutoff " << c.cutoff << ", " << c.frequency << " Hz");

        RecordingFixture f (c.rate, 1.0f, [&] (CorvaneAudioProcessor& p)
        {
            p.wetParam->store (100.0f);
            p.highcutParam->store (c.cutoff);
        });

        // Half a second settles the filters, then half a second is measured. Each frequency fits a
        // whole number of cycles, for example 12000 Hz over 22050 samples is 6000 cycles.
        const int half = (int) c.rate / 2;
        runSine (*f.processor, c.frequency, 0, half);
        const auto settled = runSine (*f.processor, c.frequency, half, half);

        EXPECT_NEAR (amplitudeAt (settled, c.frequency, c.rate, half) / 0.5, c.gain, c.tolerance);
    }
}

TEST (AudioPath, HighCutGlidesOverAboutFiveHundredSamples)
{
    const auto prepareWithCutoff = [] (float cutoff)
    {
        return std::make_unique<RecordingFixture> (48000.0, 1.0f, [cutoff] (CorvaneAudioProcessor& p)
        {
            p.wetParam->store (100.0f);
            p.highcutParam->store (cutoff);
        });
    };

    constexpr double frequency = 6000.0;
    const auto bright = prepareWithCutoff (20000.0f);
    const auto dark = prepareWithCutoff (1000.0f);

    const auto brightBefore = runSine (*bright->processor, frequency, 0, 12000);
    runSine (*dark->processor, frequency, 0, 12000);
    const auto brightAmplitude = amplitudeAt ({ brightBefore.end() - 4800, brightBefore.end() }, frequency, 48000.0, 12000 - 4800);

    // Moved from 20 kHz to 1 kHz: at first the sound is still bright ...
    setPlain (*bright->processor, "highcut", 1000.0f);
    const auto justAfter = runSine (*bright->processor, frequency, 12000, 64);
    EXPECT_GT (*std::max_element (justAfter.begin(), justAfter.end()), 0.9 * brightAmplitude);

    // ... the cutoff covers 0.002 of the remaining way per sample ...
    runSine (*bright->processor, frequency, 12064, 436);
    // 19000 x 0.998^500 is about 6980, so after 500 samples the cutoff should be near 7980 Hz.
    const auto expected = 1000.0 + 19000.0 * std::pow (0.998, 500.0);
    EXPECT_NEAR (bright->processor->audioPath.reverb.highcutSmoothed, expected, expected * 0.001);

    // ... and some 6000 samples on it sounds as if it had been 1 kHz from the start.
    runSine (*bright->processor, frequency, 12500, 5500);
    runSine (*dark->processor, frequency, 12000, 6000);
    const auto brightAfter = runSine (*bright->processor, frequency, 18000, 4800);
    const auto darkAfter = runSine (*dark->processor, frequency, 18000, 4800);

    const auto darkAmplitude = amplitudeAt (darkAfter, frequency, 48000.0, 18000);
    EXPECT_LT (darkAmplitude, 0.05 * brightAmplitude);
    EXPECT_NEAR (amplitudeAt (brightAfter, frequency, 48000.0, 18000), darkAmplitude, 0.01 * darkAmplitude);
}

TEST (AudioPath, DcBlockerLetsAStepDieAwayWithTheTwentyHertzTimeConstant)
{
    // 2 pi x 20 Hz: a time constant of about 382 samples at 48 kHz and 351 at 44.1 kHz.
    for (const auto rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        RecordingFixture f (rate, 1.0f, [] (CorvaneAudioProcessor& p)
        {
            p.wetParam->store (100.0f);
            p.highcutParam->store (20000.0f);
            p.predelayParam->store (0.0f);
        });

        // rate / (2π x 20) is about 382 samples at 48 kHz.
        const auto timeConstant = (int) std::lround (rate / 125.66371);
        std::vector<float> out;

        for (int block = 0; block < 48; ++block)
        {
            auto buffer = makeBuffer (2, 512, [] (int, int) { return 0.5f; });
            process (*f.processor, buffer);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
        }

        // The step reaches the wet chain one sample late and settles through the high-cut within a few samples.
        EXPECT_NEAR (out[(size_t) (1 + timeConstant)] / 0.5f, std::exp (-1.0f), 0.01f);
        EXPECT_NEAR (out[(size_t) (1 + 3 * timeConstant)] / 0.5f, std::exp (-3.0f), 0.005f);
        EXPECT_LT (std::abs (out.back()), 1.0e-6f);
    }
}

//==============================================================================
struct RampCase { double rate; int length; };

class AudioPathRamps  : public ::testing::TestWithParam<RampCase> {};

// The power fade only turns the mixing angle: output = x cos theta + wet sin theta
// with theta = (pi / 2) x wet amount x fade, while the captured wet carries the fade.
TEST_P (AudioPathRamps, PowerFadeTurnsOnlyTheMixingAngle)
{
    const auto c = GetParam();
    RecordingFixture f (c.rate, 1.0f, [] (CorvaneAudioProcessor& p) { p.wetParam->store (60.0f); });
    auto& processor = *f.processor;
    run (processor, 4096, 512);

    setPlain (processor, "power", 0.0f);
    int t = 0;

    for (int first = 4096; t < c.length + 512; first += 512)
    {
        auto buffer = makeBuffer (2, 512, testSignal, first);
        process (processor, buffer);
        const auto& rows = processor.audioPath.chunkRows;

        for (int s = 0; s < 512; ++s, ++t)
        {
            // The fade falls linearly by 1 / length per sample and reaches 0 on sample length - 1.
            // That is 1440 samples at 48 kHz.
            const auto fade = juce::jmax (0.0f, 1.0f - (float) (t + 1) / (float) c.length);
            const auto wet = rows[0][s];
            const auto theta = (0.6f * fade) * halfPi;

            ASSERT_NEAR (rows[2][s], wet * fade, 1.0e-4f * std::abs (wet)) << "ramp sample " << t;
            ASSERT_NEAR (buffer.getSample (0, s), wet * std::sin (theta) + testSignal (0, first + s) * std::cos (theta), 1.0e-4f)
                << "ramp sample " << t;

            // The ramp ends exactly on its last step, not one sample earlier or later.
            if (t == c.length - 2)
            {
                ASSERT_NE (wet, 0.0f);
                EXPECT_NE (rows[2][s], 0.0f);
            }

            if (t >= c.length - 1)
            {
                ASSERT_EQ (rows[2][s], 0.0f) << "ramp sample " << t;
                ASSERT_EQ (buffer.getSample (0, s), testSignal (0, first + s)) << "ramp sample " << t;
            }
        }
    }
}

TEST_P (AudioPathRamps, WetAmountRampsOverThirtyMilliseconds)
{
    // Silent engines: the output is the dry path alone, x cos theta.
    const auto c = GetParam();
    RecordingFixture f (c.rate, 0.0f, [] (CorvaneAudioProcessor& p) { p.wetParam->store (30.0f); });
    run (*f.processor, 2048, 512);

    setPlain (*f.processor, "wet", 100.0f);
    auto buffer = makeBuffer (2, c.length + 512, testSignal, 2048);
    process (*f.processor, buffer);

    for (int t = 0; t < buffer.getNumSamples(); ++t)
    {
        const auto x = testSignal (1, 2048 + t);
        // The wet amount moves linearly from 0.3 to 1 over length samples.
        const auto wet = 0.3f + 0.7f * juce::jmin (1.0f, (float) (t + 1) / (float) c.length);

        ASSERT_NEAR (buffer.getSample (1, t), x * std::cos (wet * halfPi), 1.0e-4f) << "ramp sample " << t;

        if (t == c.length - 2)
        {
            EXPECT_NE (buffer.getSample (1, t), x * std::cos (halfPi));
        }

        if (t >= c.length - 1)
        {
            ASSERT_EQ (buffer.getSample (1, t), x * std::cos (halfPi)) << "ramp sample " << t;
        }
    }
}

// 30 ms is 1440 samples at 48 kHz and 1323 at 44.1 kHz.
INSTANTIATE_TEST_SUITE_P (Rates, AudioPathRamps, ::testing::Values (RampCase { 48000.0, 1440 }, RampCase { 44100.0, 1323 }));
