#include "SwitchSlider.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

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

TEST_F (SwitchGestureTest, ASwitchDestroyedMidDragEndsItsGesture)
{
    struct Case { const char* name; bool press; bool release; const char* gestures; };
    const Case cases[] = {
        { "closed mid-drag",       true,  false, "begin end" },
        { "closed after release",  true,  true,  "begin end" },
        { "never pressed",         false, false, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        gestures.clear();

        {
            auto modeSwitch = makeModeSwitch();

            if (c.press)
            {
                modeSwitch->mouseDown (makeMouseEvent (*modeSwitch, rowAt (2172.0f), leftButton));
                modeSwitch->mouseDrag (makeMouseEvent (*modeSwitch, rowAt (2290.0f), leftButton, true));
            }

            if (c.release)
                modeSwitch->mouseUp (makeMouseEvent (*modeSwitch, rowAt (2290.0f), noButton, true));
        }

        EXPECT_EQ (gestures.joinIntoString (" "), c.gestures);
    }
}
