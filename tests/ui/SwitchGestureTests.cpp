#include "EditorTestSupport.h"
#include "SwitchSlider.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <memory>

//==============================================================================
/** The mode switch at one pixel per design unit, with the host's view of its gestures. */
class SwitchGestureTest  : public ::testing::Test,
                           private juce::AudioProcessorParameter::Listener
{
protected:
    void SetUp() override       { mode.addListener (this); }
    void TearDown() override    { mode.removeListener (this); }

    std::unique_ptr<SwitchSlider> makeModeSwitch()
    {
        auto result = std::make_unique<SwitchSlider> (mode, 4070.0f, juce::Array<float> { 2067.0f, 2172.0f, 2290.0f, 2397.0f },
                                                      juce::Rectangle<float> (3990.0f, 1960.0f, 310.0f, 510.0f),
                                                      SwitchSlider::Highlight { 4097.0f, 4282.0f, 76.0f });
        result->setSize (310, 510);
        return result;
    }

    static juce::Point<float> rowAt (float designY)     { return { 80.0f, designY - 1960.0f }; }

    int currentMode() const     { return juce::roundToInt (mode.convertFrom0to1 (mode.getValue())); }

    std::unique_ptr<WidgetTestProcessor> processor = std::make_unique<WidgetTestProcessor>();
    juce::RangedAudioParameter& mode = processor->getParameterById ("mode");
    juce::StringArray gestures;

private:
    void parameterValueChanged (int, float) override            {}
    void parameterGestureChanged (int, bool starting) override  { gestures.add (starting ? "begin" : "end"); }
};

TEST_F (SwitchGestureTest, ASecondPressStaysInsideTheOpenGesture)
{
    auto modeSwitch = makeModeSwitch();

    modeSwitch->mouseDown (makeMouseEvent (*modeSwitch, rowAt (2067.0f), leftButton));
    modeSwitch->mouseDown (makeMouseEvent (*modeSwitch, rowAt (2397.0f), leftButton));
    EXPECT_EQ (gestures.joinIntoString (" "), "begin");
    EXPECT_EQ (currentMode(), 3) << "the second press still moves the lever";

    modeSwitch->mouseUp (makeMouseEvent (*modeSwitch, rowAt (2397.0f), noButton));
    modeSwitch->mouseUp (makeMouseEvent (*modeSwitch, rowAt (2397.0f), noButton));
    EXPECT_EQ (gestures.joinIntoString (" "), "begin end");
}

//==============================================================================
/** Stands in for a host: what it heard of each parameter's gestures and values. */
class HostStandIn  : private juce::AudioProcessorListener
{
public:
    explicit HostStandIn (juce::AudioProcessor& processorToWatch)
        : processor (processorToWatch)
    {
        processor.addListener (this);
    }

    ~HostStandIn() override
    {
        processor.removeListener (this);
    }

    /** Per parameter touched, in index order: "id: begin set end"; a run of value
        changes reads as one "set".
    */
    juce::String heard() const
    {
        juce::StringArray lines;

        for (const auto& [index, events] : heardByIndex)
        {
            auto* parameter = dynamic_cast<juce::HostedAudioProcessorParameter*> (processor.getParameters()[index]);
            lines.add ((parameter != nullptr ? parameter->getParameterID() : juce::String (index))
                       + ": " + events.joinIntoString (" "));
        }

        return lines.joinIntoString ("; ");
    }

private:
    void note (int index, const juce::String& event)
    {
        auto& events = heardByIndex[index];

        if (event != "set" || events.isEmpty() || events[events.size() - 1] != "set")
            events.add (event);
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override         { note (index, "set"); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override               {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override      { note (index, "begin"); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override        { note (index, "end"); }

    juce::AudioProcessor& processor;
    std::map<int, juce::StringArray> heardByIndex;
};

//==============================================================================
namespace
{
    constexpr size_t numControls = 11;

    /** Every knob and lever of an editor, with the ID of the parameter it drives. */
    std::array<std::pair<const char*, juce::Component*>, numControls> controlsOf (CorvaneAudioProcessorEditor& e)
    {
        return { { { "decay", &e.decayKnob }, { "predelay", &e.predelayKnob }, { "size", &e.sizeKnob },
                   { "wet", &e.wetKnob }, { "highcut", &e.highcutKnob }, { "width", &e.widthKnob },
                   { "zoom", &e.zoomKnob }, { "mode", &e.modeSwitch }, { "scale", &e.scaleSwitch },
                   { "view", &e.viewSwitch }, { "settings", &e.settingsSwitch } } };
    }
}

/** Each control closed with the editor at each stage of the pointer's gestures: the
    host must hear every gesture that began end once, and nothing more when the
    pointer is released over the window the editor has left.
*/
TEST_F (EditorTest, AControlDestroyedMidDragEndsItsGesture)
{
    using Action = std::function<void (EditorOnDesktop&, juce::Point<float> centre, float dragPixels)>;
    const Action nothing = [] (EditorOnDesktop&, juce::Point<float>, float) {};

    // A wheel step is one gesture; a double-click is two clicks and the return to the
    // default (from where the wheel left the knob), each a gesture of its own. Levers
    // take neither (null).
    struct Stage { const char* name; Action beforeClose; Action afterClose; const char* knobHears; const char* leverHears; };

    const Stage stages[]
    {
        { "closed mid-drag",
          [] (EditorOnDesktop& desk, juce::Point<float> centre, float pixels) { desk.pressAndDragVertically (centre, pixels); },
          [] (EditorOnDesktop& desk, juce::Point<float> centre, float pixels) { desk.release (centre.translated (0.0f, pixels)); },
          "begin set end", "begin set end" },
        { "closed after the release",
          [] (EditorOnDesktop& desk, juce::Point<float> centre, float pixels) { desk.dragVertically (centre, pixels); },
          nothing, "begin set end", "begin set end" },
        { "closed untouched", nothing, nothing, "", "" },
        { "closed after a wheel step and a double-click",
          [] (EditorOnDesktop& desk, juce::Point<float> centre, float) { desk.wheel (centre, 0.25f); desk.doubleClick (centre); },
          nothing, "begin set end begin end begin end begin set end", nullptr },
        { "closed after a wheel step",
          [] (EditorOnDesktop& desk, juce::Point<float> centre, float) { desk.wheel (centre, 0.25f); },
          nothing, "begin set end", nullptr },
    };

    for (const auto& stage : stages)
    {
        for (size_t i = 0; i < numControls; ++i)
        {
            // Every case starts from the defaults; the last case's editor goes with its processor.
            closeEditor();
            processor = std::make_unique<CorvaneAudioProcessor>();
            auto& e = openEditor();
            EditorOnDesktop desk (e);
            HostStandIn host (*processor);

            const auto [id, control] = controlsOf (e)[i];
            const auto lever = dynamic_cast<SwitchSlider*> (control) != nullptr;
            const auto* expected = lever ? stage.leverHears : stage.knobHears;

            if (expected == nullptr)
                continue;

            SCOPED_TRACE (juce::String (stage.name) + ", " + id);

            // Knobs are dragged up and levers down: away from where each stands by default.
            const auto centre = EditorOnDesktop::centreOf (*control);
            const auto dragPixels = lever ? 40.0f : -40.0f;

            stage.beforeClose (desk, centre, dragPixels);
            closeEditor();
            stage.afterClose (desk, centre, dragPixels);

            const juce::String heardOfControl (expected);
            EXPECT_EQ (host.heard(), heardOfControl.isEmpty() ? heardOfControl : id + juce::String (": ") + heardOfControl);
        }
    }
}
