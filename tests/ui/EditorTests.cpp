#include "EditorTestSupport.h"

#include <atomic>
#include <thread>

namespace
{
    using Bounds = juce::Rectangle<int>;

    juce::Component& childByName (CorvaneAudioProcessorEditor& e, const juce::String& name)
    {
        if (name == "decayKnob")     return e.decayKnob;
        if (name == "zoomKnob")      return e.zoomKnob;
        if (name == "decayDial")     return e.decayDialScale;
        if (name == "powerButton")   return e.powerButton;
        if (name == "resetButton")   return e.resetButton;
        if (name == "powerLed")      return e.powerLed;
        if (name == "screen")        return e.scopeDisplay;
        if (name == "modeSwitch")    return e.modeSwitch;
        if (name == "abIndicator")   return e.abIndicator;

        jassertfalse;
        return e;
    }

    /** Paints the editor's own background as a display of the given scale factor would. */
    juce::Image paintEditorAt (CorvaneAudioProcessorEditor& e, float displayScale)
    {
        juce::Image image (juce::Image::ARGB,
                           juce::roundToInt ((float) e.getWidth() * displayScale),
                           juce::roundToInt ((float) e.getHeight() * displayScale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (displayScale));
        e.paint (g);
        return image;
    }
}

//==============================================================================
TEST_F (EditorTest, LaysOutEveryChildFromTheDesignSpace)
{
    struct Case
    {
        int width, height;
        const char* child;
        Bounds expected;
    };

    const Case cases[]
    {
        { 1100, 614, "decayKnob",   { 645,  84, 110, 110 } },
        { 1100, 614, "decayDial",   { 619,  58, 163, 163 } },
        { 1100, 614, "powerButton", { 564, 325,  30,  26 } },
        { 1100, 614, "powerLed",    { 540, 235,  77,  77 } },
        { 1100, 614, "screen",      { 101, 146, 366, 296 } },

        { 688,  384, "decayKnob",   { 404,  52,  69,  69 } },
        { 688,  384, "decayDial",   { 387,  36, 102, 102 } },
        { 688,  384, "screen",      {  63,  91, 229, 185 } },

        // At scale 0.5 exact halves appear; the layout rounds them to even.
        { 2752, 1536, "decayKnob",   { 1614,  210, 276, 276 } },
        { 2752, 1536, "screen",      {  252,  365, 916, 740 } },
        { 2752, 1536, "resetButton", { 1411, 1112,  75,  65 } },
        { 2752, 1536, "zoomKnob",    { 2022,  246, 132, 132 } },
        { 2752, 1536, "powerLed",    { 1350,  587, 194, 194 } },
        { 2752, 1536, "modeSwitch",  { 1995,  980, 155, 255 } },
        { 2752, 1536, "abIndicator", { 2075, 1325,  95,  68 } },
    };

    auto& e = openEditor();
    EXPECT_EQ (e.getWidth(), 1100);
    EXPECT_EQ (e.getHeight(), 614);

    for (const auto& c : cases)
    {
        e.setSize (c.width, c.height);
        EXPECT_EQ (childByName (e, c.child).getBounds(), c.expected)
            << c.child << " at " << c.width << " x " << c.height;
    }
}

TEST_F (EditorTest, ResizesOnlyWithinItsLimitsAtTheFixedAspectRatio)
{
    auto& e = openEditor();
    auto* constrainer = e.getConstrainer();
    ASSERT_NE (constrainer, nullptr);

    EXPECT_TRUE (e.isResizable());
    EXPECT_EQ (constrainer->getMinimumWidth(), 688);
    EXPECT_EQ (constrainer->getMinimumHeight(), 384);
    EXPECT_EQ (constrainer->getMaximumWidth(), 2752);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1536);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 2752.0 / 1536.0);

    // What the corner resizer asks for while it is dragged down and right.
    const Bounds requests[] { { 0, 0, 2000, 900 }, { 0, 0, 1500, 1400 }, { 0, 0, 5000, 4000 },
                              { 0, 0, 100, 100 }, { 0, 0, 1101, 614 } };

    for (const auto& request : requests)
    {
        constrainer->setBoundsForComponent (&e, request, false, false, true, true);

        EXPECT_GE (e.getWidth(), 688);
        EXPECT_LE (e.getWidth(), 2752);
        EXPECT_GE (e.getHeight(), 384);
        EXPECT_LE (e.getHeight(), 1536);
        EXPECT_LE (std::abs ((double) e.getHeight() - (double) e.getWidth() * 1536.0 / 2752.0), 0.5 + 1e-9)
            << e.getWidth() << " x " << e.getHeight() << " for " << request.toString();
    }

    constrainer->setBoundsForComponent (&e, { 0, 0, 5000, 4000 }, false, false, true, true);
    EXPECT_EQ (e.getBounds(), Bounds (0, 0, 2752, 1536));
    constrainer->setBoundsForComponent (&e, { 0, 0, 10, 10 }, false, false, true, true);
    EXPECT_EQ (e.getBounds(), Bounds (0, 0, 688, 384));
}

TEST_F (EditorTest, ResamplesTheBackgroundOnlyWhenThePixelSizeChanges)
{
    auto& e = openEditor();
    const auto builds = [&e] { return e.getBackgroundCacheBuildCount(); };

    ASSERT_TRUE (e.backgroundImage.isValid());
    EXPECT_EQ (builds(), 0);

    const auto first = paintEditorAt (e, 1.0f);
    EXPECT_EQ (builds(), 1);
    EXPECT_EQ (e.scaledBackground.getBounds(), Bounds (0, 0, 1100, 614));
    EXPECT_EQ (maxAlphaIn (first, first.getBounds()), 255) << "the background is not drawn";

    const auto* cachedPixels = e.scaledBackground.getPixelData().get();
    paintEditorAt (e, 1.0f);
    paintEditorAt (e, 1.0f);
    EXPECT_EQ (builds(), 1);
    EXPECT_EQ (e.scaledBackground.getPixelData().get(), cachedPixels);

    // Same logical size on a display of twice the density.
    paintEditorAt (e, 2.0f);
    EXPECT_EQ (builds(), 2);
    EXPECT_EQ (e.scaledBackground.getBounds(), Bounds (0, 0, 2200, 1228));
    paintEditorAt (e, 2.0f);
    EXPECT_EQ (builds(), 2);

    e.setSize (688, 384);
    paintEditorAt (e, 1.0f);
    EXPECT_EQ (builds(), 3);
    EXPECT_EQ (e.scaledBackground.getBounds(), Bounds (0, 0, 688, 384));

    // The largest size shows the picture at its own size.
    e.setSize (2752, 1536);
    paintEditorAt (e, 1.0f);
    EXPECT_EQ (builds(), 4);
    EXPECT_EQ (e.scaledBackground.getBounds(), e.backgroundImage.getBounds());
}

TEST_F (EditorTest, BindsEveryKnobWithNonNegativeAnglesAndStacksTheChildren)
{
    setParameter ("decay", 7.5f);
    setParameter ("highcut", 3000.0f);
    auto& e = openEditor();

    struct Case { KnobSlider* knob; const char* id; float startDegrees, endDegrees; };

    const Case cases[]
    {
        { &e.decayKnob,    "decay",    -150.0f, 158.0f },
        { &e.predelayKnob, "predelay", -170.0f, 170.0f },
        { &e.sizeKnob,     "size",     -170.0f, 170.0f },
        { &e.wetKnob,      "wet",      -150.0f, 150.0f },
        { &e.highcutKnob,  "highcut",  -150.0f, 150.0f },
        { &e.widthKnob,    "width",    -150.0f, 150.0f },
        { &e.zoomKnob,     "zoom",     -150.0f, 150.0f },
    };

    constexpr auto twoPi = juce::MathConstants<float>::twoPi;

    for (const auto& c : cases)
    {
        const auto rotary = c.knob->getRotaryParameters();

        // A full turn on from the panel's angles: the same drawn rotation, and legal for the slider.
        EXPECT_GE (rotary.startAngleRadians, 0.0f) << c.id;
        EXPECT_LT (rotary.endAngleRadians, 2.0f * twoPi) << c.id;
        EXPECT_FLOAT_EQ (rotary.startAngleRadians - twoPi, juce::degreesToRadians (c.startDegrees)) << c.id;
        EXPECT_FLOAT_EQ (rotary.endAngleRadians - twoPi, juce::degreesToRadians (c.endDegrees)) << c.id;
        EXPECT_TRUE (rotary.stopAtEnd) << c.id;

        EXPECT_EQ (c.knob->getMouseDragSensitivity(), 260) << c.id;
        EXPECT_TRUE (c.knob->isScrollWheelEnabled()) << c.id;
        EXPECT_TRUE (c.knob->isDoubleClickReturnEnabled()) << c.id;
        EXPECT_EQ (&c.knob->getLookAndFeel(), &e.knobLookAndFeel) << c.id;
        EXPECT_NEAR (c.knob->getValue(), rawValue (c.id), 1.0e-4) << c.id << ": the knob does not show its parameter";
    }

    // Later children lie above: scales under knobs, the tint under the screen, the lamp and marker on top.
    const juce::Component* order[] { &e.decayDialScale, &e.sizeDialScale, &e.decayKnob, &e.zoomKnob,
                                     &e.screenTint, &e.scopeDisplay, &e.modeSwitch, &e.settingsSwitch,
                                     &e.powerButton, &e.resetButton, &e.abButton, &e.powerLed, &e.abIndicator };

    for (size_t i = 1; i < std::size (order); ++i)
        EXPECT_LT (e.getIndexOfChildComponent (order[i - 1]), e.getIndexOfChildComponent (order[i])) << i;

    const juce::Component* passives[] { &e.decayDialScale, &e.powerLed, &e.abIndicator, &e.screenTint };

    for (const auto* passive : passives)
    {
        bool clicks = true, childClicks = true;
        passive->getInterceptsMouseClicks (clicks, childClicks);
        EXPECT_FALSE (clicks);
    }
}

TEST_F (EditorTest, OpensShowingPowerAndTheActiveSlot)
{
    for (const auto powerIsOn : { true, false })
    {
        for (const auto slot : { 0, 1 })
        {
            SCOPED_TRACE (juce::String ("power ") + (powerIsOn ? "on" : "off") + ", slot " + juce::String (slot));

            setParameter ("power", powerIsOn ? 1.0f : 0.0f);
            processor->abActive = slot;

            auto& e = openEditor();

            EXPECT_EQ (e.powerOn, powerIsOn);
            EXPECT_EQ (e.powerLed.on, powerIsOn);
            EXPECT_EQ (e.powerButton.lit, powerIsOn);
            EXPECT_EQ (e.screenTint.intensity, powerIsOn ? 1.0f : 0.0f);
            EXPECT_EQ (e.scopeDisplay.brightness, powerIsOn ? 1.0f : 0.0f);
            EXPECT_EQ (e.abIndicator.slot, slot);
            EXPECT_TRUE (message().isEmpty()) << "opening the panel shows no read-out";
        }
    }
}

TEST_F (EditorTest, TintFollowsTheScreenAsThePowerFades)
{
    auto& e = openEditor();
    e.scopeDisplay.stopTimer();

    setParameter ("power", 0.0f);
    EXPECT_FALSE (e.powerLed.on);

    e.scopeDisplay.timerCallback();
    EXPECT_LT (e.screenTint.intensity, 1.0f);
    EXPECT_GT (e.screenTint.intensity, 0.5f);

    for (int tick = 1; tick < 23; ++tick)
        e.scopeDisplay.timerCallback();

    EXPECT_EQ (e.scopeDisplay.brightness, 0.0f);
    EXPECT_EQ (e.screenTint.intensity, 0.0f);
}

//==============================================================================
TEST_F (EditorTest, ClosesCleanlyWhileAudioAndAutomationRun)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    processor->prepareToPlay (sampleRate, blockSize);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    auto& decay = parameter ("decay");
    auto& mode = parameter ("mode");

    // The host's audio thread: blocks of noise, with automation of a knob and a lever in between.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (7);

        while (running.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);

            processor->processBlock (buffer, midi);

            const auto n = ++blocks;

            if (n % 4 == 0)
                decay.setValueNotifyingHost (random.nextFloat());

            if (n % 16 == 0)
                mode.setValueNotifyingHost ((float) random.nextInt (4) / 3.0f);
        }
    });

    for (int opening = 0; opening < 20; ++opening)
    {
        SCOPED_TRACE (opening);

        auto& e = openEditor();
        EXPECT_EQ (processor->getActiveEditor(), &e);

        e.setSize (opening % 2 == 0 ? 1100 : 688, opening % 2 == 0 ? 614 : 384);
        paintEditorAt (e, 1.0f);
        e.scopeDisplay.timerCallback();
        pumpMessages (5);

        closeEditor();
        EXPECT_EQ (processor->getActiveEditor(), nullptr);

        // Let updates posted for the deleted editor's attachments come due.
        pumpMessages (2);
    }

    running = false;
    audio.join();

    EXPECT_GT (blocks.load(), 0);

    // A new panel picks up what the automation left.
    auto& e = openEditor();
    EXPECT_NEAR (e.decayKnob.getValue(), rawValue ("decay"), 1.0e-4);
    EXPECT_EQ (e.modeSwitch.getTargetIndex(), juce::roundToInt (rawValue ("mode")));
}
