/*
 * Drives the open editor with pointer events through EditorOnDesktop and with host-style parameter
 * changes, then checks the scope's read-out text, the parameter values and what the controls show.
 * Each test opens the editor from the fixture's processor and puts it on the desktop first, so the
 * pointer's position decides which changes write a read-out. Automation is sent from a separate
 * thread and then delivered by pumping the message loop. Read-outs are read through the fixture's
 * message(), which returns the scope display's messageText. Several tests clear that text first,
 * so an empty result proves that nothing new was written.
 */
#include "EditorTestSupport.h"
#include "ScopeTestFixture.h"

#include <functional>
#include <thread>

namespace
{
    /** Lets attachment updates posted from other threads arrive. */
    void deliverPendingUpdates()
    {
        // Fifty milliseconds of the message loop gives the attachments' asynchronous updates,
        // posted by the joined automation thread, time to reach the knobs before anything is
        // checked.
        pumpMessages (50);
    }

    /** A panel position given in design units, in the editor's pixels. */
    juce::Point<float> designPoint (const CorvaneAudioProcessorEditor& e, float x, float y)
    {
        // Both axes use the same layout scale, so a lever row given in design units lands on the
        // same spot of the drawn panel at any editor size.
        return { x * e.getLayoutScale(), y * e.getLayoutScale() };
    }
}

//==============================================================================
TEST_F (EditorTest, KnobReadOutsAtTheDefaultsAfterADoubleClick)
{
    auto& e = openEditor();
    EditorOnDesktop desk (e);

    // otherValue is a non-default value set first, so the double-click has something to return
    // from; expected is the read-out the knob must write at its default.
    struct Case { KnobSlider* knob; const char* id; float otherValue; const char* expected; };

    const Case cases[]
    {
        { &e.decayKnob,    "decay",    12.0f,   "DECAY  2.70 s" },
        { &e.predelayKnob, "predelay", 150.0f,  "PRE-DELAY  20 ms" },
        { &e.sizeKnob,     "size",     1.5f,    "SIZE  100 %" },
        { &e.wetKnob,      "wet",      80.0f,   "WET  30 %" },
        { &e.highcutKnob,  "highcut",  3000.0f, "HIGH-CUT  12.0 kHz" },
        { &e.widthKnob,    "width",    40.0f,   "WIDTH  100 %" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);

        // Moved from elsewhere while the pointer rests on the empty panel: no read-out.
        desk.moveTo (EditorOnDesktop::emptyPanel);
        // The text is cleared before the host-style change, so an empty message afterwards proves
        // that this change, with the pointer away from every knob, wrote nothing.
        e.scopeDisplay.messageText.clear();
        setParameter (c.id, c.otherValue);
        EXPECT_TRUE (message().isEmpty()) << message();

        // EditorOnDesktop spaces its events 10 ms apart, so the second click counts as a
        // double-click and the knob returns to its default.
        desk.doubleClick (EditorOnDesktop::centreOf (*c.knob));

        EXPECT_EQ (message(), juce::String (c.expected));
        // Compares the normalised values, so the check does not depend on each parameter's units
        // or skew.
        EXPECT_FLOAT_EQ (parameter (c.id).getValue(), parameter (c.id).getDefaultValue());
    }
}

// With a drag sensitivity of 260 pixels, 130 pixels cover half the range, and 300 pixels down
// reaches the bottom from any start, including the default.
TEST_F (EditorTest, DraggingAKnob260PixelsSweepsItsWholeRange)
{
    auto& e = openEditor();
    EditorOnDesktop desk (e);
    const auto knobCentre = EditorOnDesktop::centreOf (e.decayKnob);

    desk.dragVertically (knobCentre, 300.0f);
    EXPECT_FLOAT_EQ (parameter ("decay").getValue(), 0.0f);
    // 0.10 s is the bottom of the decay range, reached because the 300-pixel drag overshoots.
    EXPECT_EQ (message(), juce::String ("DECAY  0.10 s"));

    desk.dragVertically (knobCentre, -130.0f);
    EXPECT_FLOAT_EQ (parameter ("decay").getValue(), 0.5f);
    // Half of the normalised range reads 1.73 s, which matches a logarithmic 0.1 to 30 s mapping:
    // 0.1 × 300^0.5 ≈ 1.73.
    EXPECT_EQ (message(), juce::String ("DECAY  1.73 s"));

    desk.dragVertically (knobCentre, -130.0f);
    EXPECT_FLOAT_EQ (parameter ("decay").getValue(), 1.0f);
    EXPECT_EQ (message(), juce::String ("DECAY  30.0 s"));

    // The read-out lasts 1.7 s from the last step.
    const auto left = (juce::int64) e.scopeDisplay.messageUntilMs - (juce::int64) juce::Time::getMillisecondCounter();
    EXPECT_GT (left, 1500);
    // Up to 200 ms may pass between the last drag step and this check.
    EXPECT_LE (left, 1700);

    // Further up is past the end: the knob stops.
    desk.dragVertically (knobCentre, -100.0f);
    // The rotary range stops at its end, so the extra 100 pixels leave the value at 1.0 instead of
    // wrapping to the start.
    EXPECT_FLOAT_EQ (parameter ("decay").getValue(), 1.0f);
}

TEST_F (EditorTest, TheWheelTurnsTheKnobUnderThePointer)
{
    auto& e = openEditor();
    EditorOnDesktop desk (e);

    // A wheel delta of 0.25 over the wet knob; the test only requires an increase from the default
    // of 30, not a particular step size.
    desk.wheel (EditorOnDesktop::centreOf (e.wetKnob), 0.25f);

    EXPECT_GT (rawValue ("wet"), 30.0f);
    // Each read-out is the knob's label, two spaces, then the parameter's own text for its current
    // value.
    EXPECT_EQ (message(), "WET  " + parameter ("wet").getCurrentValueAsText());
    EXPECT_NE (message(), juce::String ("WET  30 %"));
}

TEST_F (EditorTest, AutomationShowsAReadOutOnlyUnderThePointer)
{
    auto& e = openEditor();
    EditorOnDesktop desk (e);
    auto& decay = parameter ("decay");

    // The change is made on a fresh thread that is joined at once, as a host's automation would
    // be, and is then delivered on the message thread before the lambda returns.
    const auto automate = [&decay] (float seconds)
    {
        std::thread host ([&decay, seconds] { decay.setValueNotifyingHost (decay.convertTo0to1 (seconds)); });
        host.join();
        deliverPendingUpdates();
    };

    desk.moveTo (EditorOnDesktop::centreOf (e.decayKnob));
    automate (5.0f);
    EXPECT_EQ (message(), juce::String ("DECAY  5.00 s"));

    desk.moveTo (EditorOnDesktop::emptyPanel);
    e.scopeDisplay.messageText.clear();
    automate (12.0f);
    // With the pointer on the empty panel the knob still follows the automation; only the read-out
    // is withheld.
    EXPECT_NEAR (e.decayKnob.getValue(), 12.0, 1.0e-3) << "the knob follows the automation";
    EXPECT_TRUE (message().isEmpty()) << message();
}

TEST_F (EditorTest, TheZoomKnobSpeaksInTheViewsTerms)
{
    auto& e = openEditor();
    EditorOnDesktop desk (e);
    // The pointer rests on the zoom knob, so the plain setParameter calls below write read-outs.
    desk.moveTo (EditorOnDesktop::centreOf (e.zoomKnob));

    setParameter ("view", 1.0f);
    setParameter ("zoom", 0.01f);
    // The same zoom knob reads differently by view: under view 1 it adds a time per division,
    // under view 2 it shows only AUTO.
    EXPECT_EQ (message(), juce::String ("ZOOM  AUTO   2.0 ms/DIV"));

    setParameter ("view", 2.0f);
    setParameter ("zoom", 0.02f);
    EXPECT_EQ (message(), juce::String ("ZOOM  AUTO"));
}

//==============================================================================
TEST_F (EditorTest, LeversNameTheRowTheyMoveTo)
{
    auto& e = openEditor();
    EditorOnDesktop desk (e);

    // designY is the row's height in design units; index is the whole-number raw value the lever
    // must take for that row.
    struct Row { float designY; int index; const char* expected; };
    struct Case { const char* id; float capX; std::vector<Row> rows; };

    // Each lever starts on its default row; every click moves it to another one.
    const Case cases[]
    {
        { "mode", 4070.0f, { { 2172.0f, 1, "MODE  HALL" }, { 2290.0f, 2, "MODE  PLATE" },
                             { 2397.0f, 3, "MODE  SPRING" }, { 2067.0f, 0, "MODE  ROOM" } } },
        { "scale", 4510.0f, { { 650.0f, 1, "SCALE  dB" }, { 476.0f, 0, "SCALE  LIN" } } },
        { "view", 4789.0f, { { 611.0f, 1, "VIEW  WAVE" }, { 737.0f, 2, "VIEW  X-Y" }, { 477.0f, 0, "VIEW  DECAY" } } },
        { "settings", 5069.0f, { { 613.0f, 1, "SOURCE  OUT (DOWN)" }, { 774.0f, 2, "ABOUT" },
                                 { 474.0f, 0, "SOURCE  WET (UP)" } } },
    };

    // The rows run in order, each unlike the one before, and each lever's last row brings it back
    // to its starting row, so mode ends on ROOM at index 0.
    for (const auto& c : cases)
    {
        for (const auto& row : c.rows)
        {
            SCOPED_TRACE (juce::String (c.id) + " row " + juce::String (row.index));

            desk.click (designPoint (e, c.capX, row.designY));
            EXPECT_EQ (message(), juce::String (row.expected));
            EXPECT_EQ (juce::roundToInt (rawValue (c.id)), row.index);
        }
    }

    // The row it already stands on, or a change from elsewhere, says nothing.
    e.scopeDisplay.messageText.clear();
    // Mode already stands on ROOM after the loop above, so this click changes nothing; the
    // host-style change to SPRING after it must stay silent as well.
    desk.click (designPoint (e, 4070.0f, 2067.0f));
    setParameter ("mode", 3.0f);
    EXPECT_TRUE (message().isEmpty()) << message();
}

TEST_F (EditorTest, PowerButtonTogglesAndNamesTheNewState)
{
    auto& e = openEditor();
    EditorOnDesktop desk (e);
    const auto button = EditorOnDesktop::centreOf (e.powerButton);

    desk.click (button);
    EXPECT_EQ (message(), juce::String ("POWER  OFF"));
    EXPECT_EQ (rawValue ("power"), 0.0f);
    EXPECT_FALSE (e.powerLed.on);
    EXPECT_FALSE (e.powerButton.lit);

    desk.click (button);
    EXPECT_EQ (message(), juce::String ("POWER  ON"));
    EXPECT_EQ (rawValue ("power"), 1.0f);
    EXPECT_TRUE (e.powerLed.on);
    EXPECT_TRUE (e.powerButton.lit);

    // Released outside the button: no click.
    e.scopeDisplay.messageText.clear();
    // The pointer is moved onto the button before the press so the press lands there; the release
    // on the empty panel must then not toggle power.
    desk.moveTo (button);
    desk.press (button);
    desk.release (EditorOnDesktop::emptyPanel);
    EXPECT_EQ (rawValue ("power"), 1.0f);
    EXPECT_TRUE (message().isEmpty());
}

TEST_F (EditorTest, ResetReturnsTheSoundButKeepsPowerDisplayAndSlots)
{
    auto& e = openEditor();
    EditorOnDesktop desk (e);

    // Slot B is made active before the changes, and both slots are copied, so the test can show
    // that reset leaves the A/B state as it was.
    desk.click (EditorOnDesktop::centreOf (e.abButton));
    ASSERT_EQ (processor->abActive, 1);
    const juce::Array<float> slotA = processor->abSlots[0], slotB = processor->abSlots[1];

    const std::pair<const char*, float> changes[]
    {
        { "decay", 11.0f }, { "predelay", 120.0f }, { "size", 1.8f }, { "wet", 75.0f }, { "highcut", 2500.0f },
        { "width", 150.0f }, { "mode", 0.0f }, { "power", 0.0f }, { "zoom", 0.4f }, { "scale", 1.0f },
        { "view", 2.0f }, { "settings", 1.0f },
    };

    // All twelve parameters are moved off their defaults, including power and the display levers
    // that reset must keep.
    for (const auto& [id, value] : changes)
        setParameter (id, value);

    desk.click (EditorOnDesktop::centreOf (e.resetButton));
    EXPECT_EQ (message(), juce::String ("RESET"));

    for (const auto& id : abSlotParameterIds)
        EXPECT_FLOAT_EQ (parameter (id).getValue(), parameter (id).getDefaultValue()) << id;

    EXPECT_EQ (parameter ("decay").getCurrentValueAsText(), juce::String ("2.70 s"));
    EXPECT_EQ (parameter ("mode").getCurrentValueAsText(), juce::String ("PLATE"));
    // Checked right after the click with no message pumping: the knob already shows the default
    // decay of 2.70 s.
    EXPECT_NEAR (e.decayKnob.getValue(), 2.7, 1.0e-5);

    EXPECT_EQ (rawValue ("power"), 0.0f);
    EXPECT_FALSE (e.powerLed.on);
    EXPECT_FLOAT_EQ (rawValue ("zoom"), 0.4f);
    EXPECT_EQ (rawValue ("scale"), 1.0f);
    EXPECT_EQ (rawValue ("view"), 2.0f);
    EXPECT_EQ (rawValue ("settings"), 1.0f);

    EXPECT_EQ (processor->abActive, 1);
    EXPECT_EQ (e.abIndicator.slot, 1);
    EXPECT_EQ (processor->abSlots[0], slotA);
    EXPECT_EQ (processor->abSlots[1], slotB);
}

TEST_F (EditorTest, AbButtonSwapsTheTwoSettings)
{
    auto& e = openEditor();
    EditorOnDesktop desk (e);
    const auto button = EditorOnDesktop::centreOf (e.abButton);
    // The default decay, read before any A/B press, is what slot A must give back later.
    const auto defaultDecay = rawValue ("decay");

    // The first press copies A into B: nothing is heard to change.
    desk.click (button);
    EXPECT_EQ (message(), juce::String ("A/B  >  B"));
    EXPECT_EQ (e.abIndicator.slot, 1);
    EXPECT_EQ (rawValue ("decay"), defaultDecay);

    // This edit is made while B is active, so it belongs to slot B only.
    setParameter ("decay", 9.0f);
    const auto editedDecay = rawValue ("decay");

    // Back to A: decay returns to the default, and the knob follows as well.
    desk.click (button);
    EXPECT_EQ (message(), juce::String ("A/B  >  A"));
    EXPECT_EQ (e.abIndicator.slot, 0);
    EXPECT_NEAR (rawValue ("decay"), defaultDecay, 1.0e-5f);
    EXPECT_NEAR (e.decayKnob.getValue(), defaultDecay, 1.0e-5);

    desk.click (button);
    EXPECT_EQ (message(), juce::String ("A/B  >  B"));
    EXPECT_EQ (e.abIndicator.slot, 1);
    // Back to B: the edited value returns, compared with a looser tolerance than the return to A.
    EXPECT_NEAR (rawValue ("decay"), editedDecay, 1.0e-4f);
}

TEST_F (EditorTest, AbMarkerFollowsTheActiveSlotOfEveryLoadedState)
{
    auto& e = openEditor();

    // Polls the condition every 20 ms for up to two seconds, then returns its final result, so a
    // slow machine only delays the test instead of failing it.
    const auto reaches = [] (const std::function<bool()>& condition)
    {
        // The screen's own frames bring the panel in step; a busy machine may delay them.
        for (int waited = 0; waited < 2000 && ! condition(); waited += 20)
            pumpMessages (20);

        return condition();
    };

    const auto markerReaches = [&] (int slot) { return reaches ([&] { return e.abIndicator.slot == slot; }); };

    // With the power off the screen is dark and draws nothing, but the marker still follows.
    for (auto power : { 1.0f, 0.0f })
    {
        SCOPED_TRACE (power > 0.5f ? "power on" : "power off");
        setParameter ("power", power);
        // Waits until the screen's brightness has settled at the power value, so each pass starts
        // with the screen fully on or fully dark.
        ASSERT_TRUE (reaches ([&] { return juce::exactlyEqual (e.scopeDisplay.brightness, power); }));

        // Two saved states, one with each slot active, made behind the open editor's back.
        juce::MemoryBlock withB, withA;
        // Toggles to B and saves, then toggles back to A and saves; the processor ends on slot 0,
        // as the assertion below requires.
        processor->toggleAbSlot();
        processor->getStateInformation (withB);
        processor->toggleAbSlot();
        processor->getStateInformation (withA);
        ASSERT_EQ (e.abIndicator.slot, 0);

        // The program's "Load a saved state..." and a host's recall both end in setStateInformation.
        for (int round = 0; round < 2; ++round)
        {
            processor->setStateInformation (withB.getData(), (int) withB.getSize());
            ASSERT_EQ (static_cast<int> (processor->abActive), 1);
            EXPECT_TRUE (markerReaches (1));

            processor->setStateInformation (withA.getData(), (int) withA.getSize());
            ASSERT_EQ (static_cast<int> (processor->abActive), 0);
            EXPECT_TRUE (markerReaches (0));
        }
    }
}

TEST_F (EditorTest, AKnobReadsAHostsNonFiniteValueAsTheStartOfItsRange)
{
    // The VST3 wrapper passes a host's NaN through to the parameter, past every range limit.
    struct Case { const char* id; const char* label; KnobSlider CorvaneAudioProcessorEditor::* knob; };
    const Case cases[] = {
        { "decay", "DECAY", &CorvaneAudioProcessorEditor::decayKnob },       { "predelay", "PRE-DELAY", &CorvaneAudioProcessorEditor::predelayKnob },
        { "size", "SIZE", &CorvaneAudioProcessorEditor::sizeKnob },          { "wet", "WET", &CorvaneAudioProcessorEditor::wetKnob },
        { "highcut", "HIGH-CUT", &CorvaneAudioProcessorEditor::highcutKnob }, { "width", "WIDTH", &CorvaneAudioProcessorEditor::widthKnob },
    };

    auto& e = openEditor();
    EditorOnDesktop desk (e);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto& knob = e.*(c.knob);
        auto& p = parameter (c.id);
        const auto automate = [&p] (float normalised)
        {
            std::thread host ([&p, normalised] { p.setValueNotifyingHost (normalised); });
            host.join();
            deliverPendingUpdates();
        };

        desk.moveTo (EditorOnDesktop::centreOf (knob));
        automate (0.0f);
        // A picture of the knob at the start of its range, for comparison once the value is
        // non-finite.
        const auto atStart = knob.createComponentSnapshot (knob.getLocalBounds());

        // The knob is moved to the middle first, so after the NaN it must actually travel back to
        // the start rather than stay there.
        automate (0.5f);
        automate (std::numeric_limits<float>::quiet_NaN());
        // The read-out is the text of normalised 0, the start of the range.
        EXPECT_EQ (message(), c.label + juce::String ("  ") + p.getText (0.0f, 0));
        EXPECT_TRUE (scope_test::imagesAreIdentical (knob.createComponentSnapshot (knob.getLocalBounds()), atStart));

        // A finite value afterwards is taken up again normally.
        automate (0.5f);
        EXPECT_EQ (message(), c.label + juce::String ("  ") + p.getText (0.5f, 0));
    }
}
