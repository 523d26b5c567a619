/*
 * Tests for the panel widgets, each drawn off screen into an image and checked at chosen pixels:
 * the display font, the knob slider and its look-and-feel, the dial scale, the mode switch, the
 * panel buttons and the passive indicators. Helpers find a knob's pointer by scoring spokes for
 * whiteness and measure ink near an angle and radius, so the drawing tests check geometry within
 * tolerances rather than whole images. Fixtures that need real parameter ranges build a
 * `WidgetTestProcessor`. The switch fixture listens to the mode parameter from `SetUp` to
 * `TearDown` and records gestures, value changes and the switch's `onChange` rows.
 */
#include <JuceHeader.h>

#include <gtest/gtest.h>

#include "DialScale.h"
#include "DisplayFont.h"
#include "KnobLookAndFeel.h"
#include "KnobSlider.h"
#include "PanelButton.h"
#include "PanelIndicators.h"
#include "SwitchSlider.h"
#include "WidgetTestSupport.h"

namespace
{
    // π / 180.
    constexpr float radiansPerDegree = 0.017453292f;

    /** Brightness of the palest pixels: white paint scores high, black or red low. */
    float whiteness (juce::Colour c)
    {
        // Taking the smallest channel means only colours high in all three score well: opaque
        // white scores 1, pure red or black scores 0, and transparency scales the score down.
        return c.getFloatAlpha() * juce::jmin (c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue());
    }

    /** The direction (degrees clockwise from up, -180 to 180) in which a knob's
        picture is whitest, averaged along the spoke from 0.2 to 0.48 of its diameter.
    */
    float findPointerDegrees (const juce::Image& image, float centreX, float centreY, float diameter)
    {
        auto bestDegrees = 0.0f;
        auto bestScore = -1.0f;

        // Tries 720 directions, 0.5 degrees apart, from -180 up to 179.5.
        for (int step = -1800; step < 1800; step += 5)
        {
            const auto degrees = (float) step / 10.0f;
            const auto angle = degrees * radiansPerDegree;
            auto score = 0.0f;

            // With a diameter of 200, the samples run from radius 40 to 96 in one-pixel steps,
            // which is 57 pixels per spoke; y is subtracted because image rows grow downwards.
            for (auto r = 0.2f * diameter; r <= 0.48f * diameter; r += 1.0f)
                score += whiteness (image.getPixelAt (juce::roundToInt (centreX + std::sin (angle) * r),
                                                      juce::roundToInt (centreY - std::cos (angle) * r)));

            // The strict comparison keeps the first of two equal scores, which is the more
            // anticlockwise direction.
            if (score > bestScore)
            {
                bestScore = score;
                bestDegrees = degrees;
            }
        }

        return bestDegrees;
    }

    juce::Array<DialScale::Tick> ticks (std::initializer_list<DialScale::Tick> list)
    {
        return juce::Array<DialScale::Tick> (list);
    }

    // Calls `drawRotarySlider` directly instead of painting the slider, so each test sets the
    // position and angles itself and the slider's own range and value play no part.
    juce::Image drawKnob (KnobLookAndFeel& lookAndFeel, juce::Slider& slider, int width, int height,
                          float sliderPos, float startAngle, float endAngle)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        lookAndFeel.drawRotarySlider (g, 0, 0, width, height, sliderPos, startAngle, endAngle, slider);
        return image;
    }
}

//==============================================================================
TEST (DisplayFont, SizeIsScaledByOnePointOneEightAndTheTypefaceIsShared)
{
    const auto small = makeDisplayFont (10.0f);
    const auto large = makeDisplayFont (33.0f);

    // 10 × 1.18 = 11.8.
    EXPECT_FLOAT_EQ (small.getHeight(), 11.8f);
    EXPECT_FLOAT_EQ (large.getHeight(), 33.0f * 1.18f);

    ASSERT_NE (getDisplayTypeface(), nullptr);
    // Both fonts must point at the very same typeface object, not at two loads of it.
    EXPECT_EQ (small.getTypefacePtr().get(), getDisplayTypeface().get());
    EXPECT_EQ (large.getTypefacePtr().get(), getDisplayTypeface().get());
    EXPECT_TRUE (getDisplayTypeface()->getName().startsWith ("Barlow"));
}

//==============================================================================
TEST (KnobSlider, TakesPressesOnlyOnTheDiscOfTheSmallerSide)
{
    struct Case { int width, height, x, y; bool inside; };

    // Limit: 0.4375 x the smaller side = 52.5 pixels from the centre.
    const Case cases[] = {
        { 120, 120,  60,  60, true  },
        { 120, 120,  60, 112, true  },
        { 120, 120,  60, 113, false },
        { 120, 120,   8,  60, true  },
        { 120, 120,   7,  60, false },
        { 120, 120,   0,   0, false },
        { 120, 120, 119, 119, false },
        { 200, 120, 100, 112, true  },
        { 200, 120, 100, 113, false },
        { 200, 120, 152,  60, true  },
        { 200, 120, 153,  60, false },
        { 200, 120,  47,  60, false },
        { 200, 120,   0,  60, false },
        { 200, 120, 199, 119, false },
    };

    // In the 120 × 120 cases the centre is (60, 60), so y 112 is 52 pixels away and y 113 is 53.
    // In the 200 × 120 cases only the 120 side counts: x 152 and x 47 are 52 and 53 pixels from
    // the centre at 100.
    KnobSlider knob (KnobSlider::bigPicture);

    for (const auto& c : cases)
    {
        // One knob is reused; the hit area must follow each new size.
        knob.setSize (c.width, c.height);
        EXPECT_EQ (knob.hitTest (c.x, c.y), c.inside) << c.width << " x " << c.height << " at " << c.x << ", " << c.y;
    }
}

TEST (KnobSlider, IsAVerticalDragRotaryWithoutTextBox)
{
    KnobSlider knob (KnobSlider::smallPicture);

    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (knob.getStyle(), KnobSlider::smallPicture);
}

//==============================================================================
class KnobDrawing  : public ::testing::Test
{
protected:
    KnobLookAndFeel lookAndFeel;
    KnobSlider bigKnob { KnobSlider::bigPicture };
    KnobSlider smallKnob { KnobSlider::smallPicture };
};

TEST_F (KnobDrawing, PointerShowsTheStartAndEndAngles)
{
    struct Case { float startDegrees, endDegrees; };
    // The first two ranges match the decay and predelay geometries below; the third is symmetric.
    const Case ranges[] = { { -150.0f, 158.0f }, { -170.0f, 170.0f }, { -150.0f, 150.0f } };

    for (auto* knob : { &bigKnob, &smallKnob })
    {
        for (const auto& range : ranges)
        {
            const auto start = range.startDegrees * radiansPerDegree;
            const auto end = range.endDegrees * radiansPerDegree;

            for (const auto sliderPos : { 0.0f, 0.25f, 1.0f })
            {
                // Linear between the ends; for example, -150 to 158 at 0.25 gives -150 + 308 ×
                // 0.25 = -73 degrees.
                const auto expected = (range.endDegrees - range.startDegrees) * sliderPos + range.startDegrees;
                const auto image = drawKnob (lookAndFeel, *knob, 240, 240, sliderPos, start, end);
                const auto found = findPointerDegrees (image, 120.0f, 120.0f, 200.0f);

                // `std::remainder` folds the difference into -180 to 180, so a pointer found at
                // -180 still matches an expected 180. The 3-degree tolerance covers the 0.5-degree
                // search step and the pointer's width.
                EXPECT_NEAR (std::remainder (found - expected, 360.0f), 0.0f, 3.0f)
                    << "style " << (int) knob->getStyle() << ", range " << range.startDegrees << " to "
                    << range.endDegrees << ", position " << sliderPos;
            }
        }
    }
}

TEST_F (KnobDrawing, AnglesShiftedByAFullTurnDrawTheSameKnob)
{
    // The editor passes the angles shifted into the positive range, as the slider requires.
    const auto twoPi = juce::MathConstants<float>::twoPi;
    const auto start = -150.0f * radiansPerDegree;
    const auto end = 158.0f * radiansPerDegree;

    for (const auto sliderPos : { 0.0f, 0.6f, 1.0f })
    {
        const auto plain = drawKnob (lookAndFeel, bigKnob, 132, 132, sliderPos, start, end);
        const auto shifted = drawKnob (lookAndFeel, bigKnob, 132, 132, sliderPos, start + twoPi, end + twoPi);

        // A full turn in float rotates by a few millionths of a radian: allow the odd edge pixel.
        auto largestDifference = 0;

        // Only red and alpha are compared, enough to expose a turned pointer or a shifted outline.
        for (int y = 0; y < 132; ++y)
            for (int x = 0; x < 132; ++x)
            {
                const auto a = plain.getPixelAt (x, y);
                const auto b = shifted.getPixelAt (x, y);
                largestDifference = juce::jmax (largestDifference,
                                                std::abs ((int) a.getRed() - (int) b.getRed()),
                                                std::abs ((int) a.getAlpha() - (int) b.getAlpha()));
            }

        // Up to 8 steps per channel is allowed for anti-aliasing at edges moved by float error.
        EXPECT_LE (largestDifference, 8) << "position " << sliderPos;
    }
}

TEST_F (KnobDrawing, ChoosesThePictureByStyleAndAPlainSliderGetsTheBigOne)
{
    juce::Slider plainSlider;
    // Equal start and end angles give the same rotation for every style, so the pictures differ
    // only in what each style draws.
    const auto angle = 0.3f;

    const auto big = drawKnob (lookAndFeel, bigKnob, 120, 120, 0.5f, angle, angle);
    const auto small = drawKnob (lookAndFeel, smallKnob, 120, 120, 0.5f, angle, angle);
    const auto plain = drawKnob (lookAndFeel, plainSlider, 120, 120, 0.5f, angle, angle);

    // A plain `juce::Slider` has no knob style and must get exactly the big picture.
    EXPECT_EQ (countDifferentPixels (big, plain), 0);
    EXPECT_GT (countDifferentPixels (big, small), 1000);
}

TEST_F (KnobDrawing, FitsThePictureToTheSmallerSideAndCastsItsShadowDownwards)
{
    // 200 x 120: picture diameter 100 around (100, 60), shadow disc radius 56 around (101.5, 64.5).
    const auto image = drawKnob (lookAndFeel, bigKnob, 200, 120, 0.0f, 0.0f, 0.0f);

    // The centre of the picture is fully opaque.
    EXPECT_EQ (image.getPixelAt (100, 60).getAlpha(), 255);
    EXPECT_EQ (image.getPixelAt (100, 14).getAlpha(), 255);     // just inside the rim above
    EXPECT_EQ (image.getPixelAt (100, 6).getAlpha(), 0);        // above the picture: no shadow there
    EXPECT_GT (image.getPixelAt (101, 115).getAlpha(), 30);     // below the rim: shadow only
    EXPECT_EQ (image.getPixelAt (30, 60).getAlpha(), 0);        // the wide sides stay empty
    EXPECT_EQ (image.getPixelAt (170, 60).getAlpha(), 0);
}

TEST_F (KnobDrawing, SliderPaintsThroughTheLookAndFeel)
{
    bigKnob.setLookAndFeel (&lookAndFeel);
    bigKnob.setRange (0.0, 1.0);
    // Starts at 210 degrees and ends at 150 + 360 = 510 degrees, so value 1.0 must put the pointer
    // at 150 degrees once wrapped.
    bigKnob.setRotaryParameters (210.0f * radiansPerDegree, 150.0f * radiansPerDegree + juce::MathConstants<float>::twoPi, true);
    bigKnob.setValue (1.0, juce::dontSendNotification);
    bigKnob.setSize (240, 240);

    // This goes through the component's own paint, unlike `drawKnob`, so the range, value and
    // rotary parameters set above decide the angle.
    const auto image = renderComponent (bigKnob);
    bigKnob.setLookAndFeel (nullptr);

    EXPECT_NEAR (std::remainder (findPointerDegrees (image, 120.0f, 120.0f, 200.0f) - 150.0f, 360.0f), 0.0f, 3.0f);
}

//==============================================================================
class DialScaleTest  : public ::testing::Test
{
protected:
    // The last two numbers are the start and end angles in degrees, which the expected tick angles
    // below confirm.
    static constexpr KnobGeometry decayGeometry { 3504.0f, 696.0f, 460.0f, -150.0f, 158.0f };
    static constexpr KnobGeometry predelayGeometry { 3551.0f, 2123.0f, 400.0f, -170.0f, 170.0f };
    static constexpr KnobGeometry sizeGeometry { 4602.0f, 2122.0f, 400.0f, -170.0f, 170.0f };

    std::unique_ptr<WidgetTestProcessor> processor = std::make_unique<WidgetTestProcessor>();
};

TEST_F (DialScaleTest, TicksLieWhereTheParameterMappingPutsTheKnob)
{
    DialScale decay (processor->getParameterById ("decay"), decayGeometry, 367.0f, 285.0f, 66.0f, {}, {});
    DialScale predelay (processor->getParameterById ("predelay"), predelayGeometry, 303.0f, 232.0f, 56.0f, {}, {});
    DialScale size (processor->getParameterById ("size"), sizeGeometry, 302.0f, 232.0f, 56.0f, {}, {});

    struct Case { const DialScale& scale; float value, degrees, tolerance; };

    // Decay maps logarithmically from 0.1 to 30, a ratio of 300. One second is log(10) / log(300)
    // ≈ 0.404 of the sweep, and 0.404 × 308 - 150 ≈ -25.7.
    const auto oneSecond = -150.0f + 308.0f * std::log (10.0f) / std::log (300.0f);    // about -25.7, not linear

    // Values below or above the parameter's range clamp to the start or end angle.
    const Case cases[] = {
        { decay,    0.1f,   -150.0f,   0.001f },
        { decay,    1.0f,   oneSecond, 0.01f  },
        { decay,    30.0f,  158.0f,    0.001f },
        { decay,    0.01f,  -150.0f,   0.001f },    // out of range: nearer end
        { decay,    100.0f, 158.0f,    0.001f },
        { predelay, 0.0f,   -170.0f,   0.001f },
        { predelay, 200.0f, 170.0f,    0.001f },
        { predelay, -5.0f,  -170.0f,   0.001f },
        { predelay, 500.0f, 170.0f,    0.001f },
        { size,     0.25f,  -170.0f,   0.001f },
        { size,     2.0f,   170.0f,    0.001f },
        { size,     0.1f,   -170.0f,   0.001f },
        { size,     9.0f,   170.0f,    0.001f },
    };

    EXPECT_NEAR (oneSecond, -25.7f, 0.05f);

    for (const auto& c : cases)
        EXPECT_NEAR (c.scale.getDegreesForValue (c.value), c.degrees, c.tolerance) << "value " << c.value;

    // Size follows its skew: 0.6395 sits half-way round.
    EXPECT_NEAR (size.getDegreesForValue (0.6395f), 0.0f, 0.2f);
}

TEST_F (DialScaleTest, DrawsStrokesAtTheirAnglesAndNumeralsOnlyWhereLabelled)
{
    // Side 2 x (367 + 40) = 814 design units drawn at one pixel per two units.
    const auto side = 407;
    // s is 0.5 pixels per design unit.
    const auto s = (float) side / 814.0f;
    // Centre at 203.5 pixels in both directions.
    const auto centre = (float) side * 0.5f;

    // Returns the highest alpha in a square of side 2 × halfWindow + 1 pixels (5 × 5 by default)
    // around the point at a design radius and an angle clockwise from up.
    const auto inkNear = [&] (const juce::Image& image, float degrees, float radius, int halfWindow = 2)
    {
        const auto angle = degrees * radiansPerDegree;
        const auto x = juce::roundToInt (centre + std::sin (angle) * radius * s);
        const auto y = juce::roundToInt (centre - std::cos (angle) * radius * s);
        return maxAlphaIn (image, { x - halfWindow, y - halfWindow, 2 * halfWindow + 1, 2 * halfWindow + 1 });
    };

    const auto oneSecond = -150.0f + 308.0f * std::log (10.0f) / std::log (300.0f);

    // An empty label and a null label both mean no numeral. The last list gives the values of the
    // plain short ticks; 0.1 sits at the start angle, -150 degrees.
    DialScale unlabelled (processor->getParameterById ("decay"), decayGeometry, 367.0f, 285.0f, 66.0f,
                          ticks ({ { 1.0f, "" }, { 30.0f, nullptr } }), { 0.1f });
    unlabelled.setSize (side, side);
    const auto plain = renderComponent (unlabelled);

    EXPECT_GT (inkNear (plain, oneSecond, 337.0f), 200);    // long tick: radius 353 down to 323
    EXPECT_GT (inkNear (plain, oneSecond, 326.0f), 200);
    EXPECT_GT (inkNear (plain, 158.0f, 326.0f), 200);
    EXPECT_GT (inkNear (plain, -150.0f, 345.0f), 200);      // plain tick: 353 down to 337
    EXPECT_EQ (inkNear (plain, -150.0f, 326.0f), 0);        // ... stops before the long ones do
    // +25.7 mirrors the one-second angle, so a dial drawn linearly or with a flipped sign would
    // leave ink here.
    EXPECT_EQ (inkNear (plain, 25.7f, 337.0f), 0);          // nothing at the mirrored angle
    EXPECT_EQ (inkNear (plain, oneSecond, 285.0f, 10), 0);  // an empty label prints nothing
    EXPECT_EQ (inkNear (plain, 158.0f, 285.0f, 10), 0);

    // The second tick shifts its numeral 3 degrees back and 24 design units inwards.
    DialScale labelled (processor->getParameterById ("decay"), decayGeometry, 367.0f, 285.0f, 66.0f,
                        ticks ({ { 1.0f, "1" }, { 30.0f, "30", -3.0f, -24.0f } }), {});
    labelled.setSize (side, side);
    const auto printed = renderComponent (labelled);

    EXPECT_GT (inkNear (printed, oneSecond, 285.0f, 10), 100);
    EXPECT_GT (inkNear (printed, 155.0f, 261.0f, 10), 100);     // 3 degrees back, 24 units in
    // 178 degrees lies past the end angle, so the shifted numeral must not also be drawn at its
    // unshifted offset on the far side.
    EXPECT_EQ (inkNear (printed, 178.0f, 285.0f, 10), 0);
    // The centre of the dial stays empty.
    EXPECT_EQ (inkNear (printed, 0.0f, 0.0f, 50), 0);
}

TEST_F (DialScaleTest, StrokesStayAtLeastOnePixelWideWhenSmall)
{
    // At 60 pixels the five- and seven-unit strokes would be a third and a half of a pixel wide.
    DialScale dial (processor->getParameterById ("decay"), decayGeometry, 367.0f, 285.0f, 66.0f,
                    ticks ({ { 0.1f, nullptr }, { 30.0f, nullptr } }), { 0.5f, 10.0f });
    // At 60 pixels, s = 60 / 814 ≈ 0.074 pixels per unit, so a 5-unit stroke would be about 0.37
    // pixels wide.
    dial.setSize (60, 60);
    const auto image = renderComponent (dial);
    const auto s = 60.0f / 814.0f;

    // Summed alpha gives the inked area in pixels, counting anti-aliased edges by their fraction.
    auto totalAlpha = 0.0f;

    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            totalAlpha += image.getPixelAt (x, y).getFloatAlpha();

    // Inked area if every stroke is one pixel wide: two long (30 units) and two short (16 units) ticks.
    const auto clampedArea = 2.0f * 30.0f * s + 2.0f * 16.0f * s;
    // The clamped area is 92 × 0.074 ≈ 6.8 pixels, so at least about 5.8 must be inked. Strokes
    // drawn at their true sub-pixel width would fall well short.
    EXPECT_GT (totalAlpha, 0.85f * clampedArea);
}

//==============================================================================
class SwitchSliderTest  : public ::testing::Test,
                          private juce::AudioProcessorParameter::Listener
{
protected:
    void SetUp() override
    {
        // Registered before each test so that `gestures` and `valueChanges` see everything the
        // switch does to the parameter.
        mode.addListener (this);
    }

    void TearDown() override
    {
        mode.removeListener (this);
    }

    /** The mode switch at one pixel per design unit. */
    std::unique_ptr<SwitchSlider> makeModeSwitch (int widthInPixels = 310)
    {
        // Four rows at design y 2067 to 2397, with the cap column at x 4070 and the component
        // covering a 310 × 510 design area from (3990, 1960).
        auto result = std::make_unique<SwitchSlider> (mode, 4070.0f, juce::Array<float> { 2067.0f, 2172.0f, 2290.0f, 2397.0f },
                                                      juce::Rectangle<float> (3990.0f, 1960.0f, 310.0f, 510.0f),
                                                      SwitchSlider::Highlight { 4097.0f, 4282.0f, 76.0f });
        // Keeps the 310 : 510 shape; a width of 620 gives a height of 1020.
        result->setSize (widthInPixels, widthInPixels * 510 / 310);
        // Records the rows the switch reports as its own changes; parameter changes made elsewhere
        // must not appear here.
        result->onChange = [this] (int row) { changes.add (row); };
        return result;
    }

    void setMode (int index)
    {
        // Goes through the normalised range, as a host would, so the switch hears it as an outside
        // change.
        mode.setValueNotifyingHost (mode.convertTo0to1 ((float) index));
    }

    int currentMode() const
    {
        return juce::roundToInt (mode.convertFrom0to1 (mode.getValue()));
    }

    /** Ticks until the glide stops; -1 if it never does. */
    static int ticksToSettle (SwitchSlider& slider)
    {
        // One hundred ticks is the cap; a glide still running after that returns -1 so the test
        // fails without looping.
        for (int tick = 1; tick <= 100; ++tick)
        {
            // Calling the timer callback directly drives the animation one step at a time with no
            // message loop.
            slider.timerCallback();

            if (! slider.isGliding())
                return tick;
        }

        return -1;
    }

    // Only valid at the 310-pixel width, where one pixel equals one design unit and y 0 is design
    // y 1960.
    float pixelYForDesignY (float designY) const     { return designY - 1960.0f; }

    std::unique_ptr<WidgetTestProcessor> processor = std::make_unique<WidgetTestProcessor>();
    juce::RangedAudioParameter& mode = processor->getParameterById ("mode");
    juce::Array<int> changes;
    juce::StringArray gestures;
    int valueChanges = 0;

private:
    void parameterValueChanged (int, float) override            { ++valueChanges; }
    void parameterGestureChanged (int, bool starting) override  { gestures.add (starting ? "begin" : "end"); }
};

TEST_F (SwitchSliderTest, ANewSwitchRestsOnTheCurrentRow)
{
    auto modeSwitch = makeModeSwitch();

    // The new switch must take the parameter's current value, which by default is row 2.
    EXPECT_EQ (modeSwitch->getTargetIndex(), 2);
    EXPECT_FLOAT_EQ (modeSwitch->getDisplayedPosition(), 2.0f);
    // A switch that is already at rest still needs one tick to report that it has stopped.
    EXPECT_EQ (ticksToSettle (*modeSwitch), 1);
    EXPECT_FLOAT_EQ (modeSwitch->getDisplayedPosition(), 2.0f);
}

TEST_F (SwitchSliderTest, ParameterValuesRoundHalvesAwayFromZeroAndClampToTheRows)
{
    auto modeSwitch = makeModeSwitch();

    struct Case { float value; int row; };
    // Rounds half away from zero, then clamps: 2.5 gives 3, 0.5 gives 1, and -0.6 rounds to -1 and
    // clamps to 0. Huge values of either sign land on the end rows.
    const Case cases[] = { { 2.5f, 3 }, { -0.4f, 0 }, { 7.0f, 3 }, { 1.49f, 1 }, { 0.5f, 1 }, { -0.6f, 0 },
                           { -1.0e9f, 0 }, { 1.0e9f, 3 }, { 0.0f, 0 }, { 3.0f, 3 } };

    for (const auto& c : cases)
    {
        modeSwitch->parameterChanged (c.value);
        EXPECT_EQ (modeSwitch->getTargetIndex(), c.row) << "value " << c.value;
        // Every outside value starts a glide, even to the row already shown.
        EXPECT_TRUE (modeSwitch->isGliding());
    }
}

TEST_F (SwitchSliderTest, CapGlidesOneRowInFourteenTicksAndThreeRowsInSeventeen)
{
    auto modeSwitch = makeModeSwitch();
    // Settle first so the glide timings below start from rest.
    ticksToSettle (*modeSwitch);

    setMode (3);
    EXPECT_EQ (modeSwitch->getTargetIndex(), 3);
    EXPECT_EQ (ticksToSettle (*modeSwitch), 14);
    EXPECT_FLOAT_EQ (modeSwitch->getDisplayedPosition(), 3.0f);

    setMode (0);
    EXPECT_EQ (ticksToSettle (*modeSwitch), 17);

    // A host move from row 0 to row 3: the highlight jumps, the cap passes through rows 1 and 2.
    setMode (3);
    EXPECT_EQ (modeSwitch->getTargetIndex(), 3);
    EXPECT_FLOAT_EQ (modeSwitch->getDisplayedPosition(), 0.0f);

    // After just two ticks the cap is already past row 1, so the glide is not a fixed number of
    // ticks per row.
    modeSwitch->timerCallback();
    modeSwitch->timerCallback();
    EXPECT_GT (modeSwitch->getDisplayedPosition(), 1.0f);
    EXPECT_LT (modeSwitch->getDisplayedPosition(), 2.0f);
    // 2 + 15 = 17 ticks, the same as the 3-to-0 glide above.
    EXPECT_EQ (ticksToSettle (*modeSwitch), 15);
    EXPECT_TRUE (changes.isEmpty());    // parameter changes from elsewhere are not announced
}

TEST_F (SwitchSliderTest, PressPicksTheNearestRowAndATieKeepsTheUpperOne)
{
    auto modeSwitch = makeModeSwitch();

    struct Case { float designY; int row; };
    // The midpoint is design y 2231; a press there picks row 1, and one unit lower it picks row 2.
    const Case cases[] = {
        { (2172.0f + 2290.0f) / 2.0f,        1 },     // exactly halfway between rows 1 and 2
        { (2172.0f + 2290.0f) / 2.0f + 1.0f, 2 },
        { -5000.0f,                          0 },     // far above the top row
        { 9000.0f,                           3 },     // far below the last row
        { 2067.0f,                           0 },
        { 2397.0f,                           3 },
    };

    for (const auto& c : cases)
    {
        // Starts from another row so each press is a real change and `onChange` must fire.
        setMode (c.row == 0 ? 1 : 0);
        // x 80 is the cap's column at one pixel per unit.
        const auto position = juce::Point<float> (80.0f, pixelYForDesignY (c.designY));
        modeSwitch->mouseDown (makeMouseEvent (*modeSwitch, position, leftButton));
        modeSwitch->mouseUp (makeMouseEvent (*modeSwitch, position, noButton));

        EXPECT_EQ (currentMode(), c.row) << "design y " << c.designY;
        EXPECT_EQ (modeSwitch->getTargetIndex(), c.row);
        ASSERT_FALSE (changes.isEmpty());
        EXPECT_EQ (changes.getLast(), c.row);
    }
}

TEST_F (SwitchSliderTest, DragAcrossRowsIsOneGestureWithOneChangePerRow)
{
    auto modeSwitch = makeModeSwitch();
    setMode (0);
    valueChanges = 0;

    const auto at = [this] (float designY) { return juce::Point<float> (80.0f, pixelYForDesignY (designY)); };

    modeSwitch->mouseDown (makeMouseEvent (*modeSwitch, at (2067.0f), leftButton));
    // The nearest-row rule keeps y 2080 and 2100 on row 0 (the midpoint is 2119.5), 2172 and 2180
    // on row 1, 2290 on row 2, and 2397 and 2420 on row 3. So each row is entered exactly once.
    for (const auto y : { 2080.0f, 2100.0f, 2172.0f, 2180.0f, 2290.0f, 2397.0f, 2420.0f })
        modeSwitch->mouseDrag (makeMouseEvent (*modeSwitch, at (y), leftButton, true));
    modeSwitch->mouseUp (makeMouseEvent (*modeSwitch, at (2420.0f), noButton, true));

    EXPECT_EQ (gestures.joinIntoString (" "), "begin end");
    EXPECT_EQ (changes, juce::Array<int> ({ 1, 2, 3 }));
    // One value change for each row entered, and none for drags that stay on the same row.
    EXPECT_EQ (valueChanges, 3);
    EXPECT_EQ (currentMode(), 3);
}

TEST_F (SwitchSliderTest, OtherButtonsNeitherMoveTheParameterNorTouchTheGesture)
{
    const auto top = juce::Point<float> (80.0f, pixelYForDesignY (2067.0f));
    const auto bottom = juce::Point<float> (80.0f, pixelYForDesignY (2397.0f));

    for (const auto& button : { rightButton, middleButton })
    {
        SCOPED_TRACE (button.isRightButtonDown() ? "right button" : "middle button");
        setMode (2);
        // Built after `setMode` so the switch starts at rest on row 2.
        auto modeSwitch = makeModeSwitch();
        // The lists are shared across the loop, so they are cleared for each button.
        gestures.clear();
        changes.clear();
        valueChanges = 0;

        modeSwitch->mouseDown (makeMouseEvent (*modeSwitch, top, button));
        modeSwitch->mouseDrag (makeMouseEvent (*modeSwitch, bottom, button, true));
        modeSwitch->mouseUp (makeMouseEvent (*modeSwitch, bottom, noButton, true));

        EXPECT_TRUE (gestures.isEmpty());
        EXPECT_EQ (valueChanges, 0);
        EXPECT_TRUE (changes.isEmpty());
        EXPECT_EQ (currentMode(), 2);

        // A left press afterwards still makes one whole gesture.
        modeSwitch->mouseDown (makeMouseEvent (*modeSwitch, top, leftButton));
        modeSwitch->mouseUp (makeMouseEvent (*modeSwitch, top, noButton));
        EXPECT_EQ (gestures.joinIntoString (" "), "begin end");
        EXPECT_EQ (currentMode(), 0);
    }
}

TEST_F (SwitchSliderTest, CapAndHighlightScaleWithTheWidth)
{
    // Opaque cap body (the outline adds a little); the highlight is faint and marks the target row at once.
    const auto capExtent = [] (const juce::Image& image, int column)
    {
        // First and last rows in the column whose alpha is above 200, or -1 if there are none.
        auto first = -1, last = -1;

        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (column, y).getAlpha() > 200)
            {
                if (first < 0)
                    first = y;
                last = y;
            }

        // Half-open range, so its length counts the opaque rows and an empty column gives length
        // 0.
        return juce::Range<int> (first, last + 1);
    };

    for (const auto width : { 310, 620 })
    {
        const auto s = (float) width / 310.0f;
        auto modeSwitch = makeModeSwitch (width);
        const auto image = renderComponent (*modeSwitch);

        // Cap centred on x 4070 - 3990 = 80 units, row 2 at 2290 - 1960 = 330 units.
        const auto cap = capExtent (image, juce::roundToInt (80.0f * s));
        // The cap body is 66 design units tall, scaled and allowed 3 units either way.
        EXPECT_NEAR ((float) cap.getLength(), 66.0f * s, 3.0f * s) << "width " << width;
        EXPECT_NEAR ((float) (cap.getStart() + cap.getEnd()) * 0.5f, 330.0f * s, 2.0f * s);

        // Lit slot: x 107 to 292 units, height 76 around the selected row.
        const auto slot = image.getPixelAt (juce::roundToInt (200.0f * s), juce::roundToInt (330.0f * s));
        // The lit slot's fixed faint alpha, 0x42, is the same at both widths.
        EXPECT_EQ (slot.getAlpha(), 0x42);
        // Design y 212 is row 1 (2172 - 1960), which must stay unlit while row 2 is the target.
        EXPECT_EQ (image.getPixelAt (juce::roundToInt (200.0f * s), juce::roundToInt (212.0f * s)).getAlpha(), 0);
    }
}

//==============================================================================
class PanelButtonTest  : public ::testing::Test
{
protected:
    static juce::Image render (PanelButton& button)
    {
        button.setSize (150, 130);
        return renderComponent (button);
    }

    static void press (PanelButton& button, juce::ModifierKeys mods = leftButton)
    {
        // The press lands at the centre of the 150 × 130 area that `render` uses.
        button.mouseDown (makeMouseEvent (button, { 75.0f, 65.0f }, mods));
    }

    static bool hasWarmPixels (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                // Warm means fairly opaque with red more than 40 steps above green.
                if (c.getAlpha() > 100 && (int) c.getRed() > (int) c.getGreen() + 40)
                    return true;
            }

        return false;
    }
};

TEST_F (PanelButtonTest, ClicksOnlyOnALeftReleaseInside)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display to put the button on the desktop";

    PanelButton button (PanelButton::bevelled, PanelButton::powerIcon);
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    button.setBounds (100, 100, 150, 130);
    // Placed on a real desktop window, which is why the test first checks for a display.
    button.addToDesktop (0);
    button.setVisible (true);

    const auto release = [&] (juce::Point<float> where)
    {
        button.mouseUp (makeMouseEvent (button, where, noButton));
    };

    press (button);
    EXPECT_TRUE (button.isPressed());
    EXPECT_EQ (clicks, 0);
    release ({ 20.0f, 30.0f });
    EXPECT_FALSE (button.isPressed());
    EXPECT_EQ (clicks, 1);

    press (button);
    // 400 is beyond the 150-pixel width.
    release ({ 400.0f, 30.0f });     // outside: no click, but no longer pressed
    EXPECT_FALSE (button.isPressed());
    EXPECT_EQ (clicks, 1);

    // A right press does not push the button, and its later release gives no click.
    press (button, rightButton);
    EXPECT_FALSE (button.isPressed());
    release ({ 20.0f, 30.0f });
    EXPECT_EQ (clicks, 1);

    // A release with no press before it gives no click.
    release ({ 20.0f, 30.0f });     // a release without a press
    EXPECT_EQ (clicks, 1);

    // Removed by hand so no desktop window outlives the test.
    button.removeFromDesktop();
}

TEST_F (PanelButtonTest, LitDrawsPushedInAndOnlyLitTurnsTheIconWarm)
{
    PanelButton rest (PanelButton::bevelled, PanelButton::noIcon);
    PanelButton lit (PanelButton::bevelled, PanelButton::noIcon);
    PanelButton pressed (PanelButton::bevelled, PanelButton::noIcon);
    lit.lit = true;
    press (pressed);

    const auto restImage = render (rest);
    // A lit button and a pressed button must draw identically when they have no icon.
    EXPECT_EQ (countDifferentPixels (render (lit), render (pressed)), 0);
    EXPECT_GT (countDifferentPixels (render (lit), restImage), 1000);

    PanelButton powerLit (PanelButton::bevelled, PanelButton::powerIcon);
    PanelButton powerPressed (PanelButton::bevelled, PanelButton::powerIcon);
    powerLit.lit = true;
    press (powerPressed);

    EXPECT_TRUE (hasWarmPixels (render (powerLit)));
    // Only the lit state makes the icon warm; pressing alone pushes the button in but keeps the
    // icon's colour.
    EXPECT_FALSE (hasWarmPixels (render (powerPressed)));
    EXPECT_GT (countDifferentPixels (render (powerPressed), render (pressed)), 50);
}

TEST_F (PanelButtonTest, IconsAndStylesOutsideTheirListsFallBack)
{
    PanelButton reset (PanelButton::bevelled, PanelButton::resetIcon);
    // Icon number 3 falls back to the reset icon, and style 7 falls back to the bevelled style.
    PanelButton iconThree (PanelButton::bevelled, 3);
    PanelButton power (PanelButton::bevelled, PanelButton::powerIcon);
    PanelButton styleSeven (7, PanelButton::resetIcon);

    EXPECT_EQ (countDifferentPixels (render (iconThree), render (reset)), 0);
    EXPECT_EQ (countDifferentPixels (render (styleSeven), render (reset)), 0);
    EXPECT_GT (countDifferentPixels (render (power), render (reset)), 50);
}

TEST_F (PanelButtonTest, HotSpotOnlyDarkensWhilePressed)
{
    PanelButton hotSpot (PanelButton::hotSpot, PanelButton::noIcon);
    // A fully transparent image of the render size.
    const auto blank = juce::Image (juce::Image::ARGB, 150, 130, true);

    EXPECT_EQ (countDifferentPixels (render (hotSpot), blank), 0);
    hotSpot.lit = true;
    // Being lit alone draws nothing for a hot spot.
    EXPECT_EQ (countDifferentPixels (render (hotSpot), blank), 0);

    press (hotSpot);
    const auto image = render (hotSpot);
    // Flat black at alpha 0x4c (76 of 255) at the centre.
    EXPECT_EQ (image.getPixelAt (75, 65).getARGB(), 0x4c000000u);
    // Column 3 is inside the inset of 5 % of 150 = 7.5 pixels.
    EXPECT_EQ (image.getPixelAt (3, 65).getAlpha(), 0);     // inset by 5 % of the width
}

//==============================================================================
TEST (PanelIndicators, ShowOnlyStateAndLetClicksThrough)
{
    auto processor = std::make_unique<WidgetTestProcessor>();
    // The geometry values do not matter here; only whether clicks pass through is checked.
    DialScale dial (processor->getParameterById ("size"), { 0.0f, 0.0f, 400.0f, -170.0f, 170.0f }, 302.0f, 232.0f, 56.0f, {}, {});
    LedGlow led;
    AbIndicator marker;
    ScreenTint tint;

    for (juce::Component* c : std::initializer_list<juce::Component*> { &dial, &led, &marker, &tint })
    {
        bool self = true, children = true;
        c->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self);
        EXPECT_FALSE (children);
    }
}

TEST (PanelIndicators, AbMarkerSitsOnRowBForAnySlotButZero)
{
    AbIndicator marker;
    marker.setSize (190, 136);

    // Marker rows: A from y 13 to 63, B from y 67 to 117, x 73 to 161.
    const auto markerAt = [] (const juce::Image& image, int y) { return (int) image.getPixelAt (80, y).getAlpha(); };

    const auto onA = renderComponent (marker);
    EXPECT_EQ (markerAt (onA, 16), 0xf5);
    EXPECT_EQ (markerAt (onA, 114), 0);

    // Any slot other than 0, negative ones included, puts the marker on row B.
    for (const auto slot : { 1, 5, -1 })
    {
        marker.slot = slot;
        const auto onB = renderComponent (marker);
        EXPECT_EQ (markerAt (onB, 16), 0) << "slot " << slot;
        EXPECT_EQ (markerAt (onB, 114), 0xf5) << "slot " << slot;
    }

    // The letter is drawn in near white inside the marker.
    auto paleInside = 0;
    const auto onB = renderComponent (marker);

    // Counts bright pixels inside the row-B marker rectangle.
    for (int y = 67; y < 117; ++y)
        for (int x = 73; x < 161; ++x)
            paleInside += onB.getPixelAt (x, y).getBrightness() > 0.8f ? 1 : 0;

    EXPECT_GT (paleInside, 50);
    EXPECT_EQ (marker.getMarkerBounds(), juce::Rectangle<float> (73.0f, 67.0f, 88.0f, 50.0f));
}

TEST (PanelIndicators, ScreenTintAlphasFollowTheIntensity)
{
    ScreenTint tint;

    struct Case { float intensity; int centre, rim; };
    // The centre alpha is 51 × intensity, rounded (25.5 becomes 26, 127.5 becomes 128). The rim
    // alpha is twice that, so 2.5 reaches 255. Zero and negative intensities give 0.
    const Case cases[] = { { 0.5f, 26, 51 }, { 1.0f, 51, 102 }, { 2.5f, 128, 255 }, { 0.0f, 0, 0 }, { -1.0f, 0, 0 } };

    for (const auto& c : cases)
    {
        tint.intensity = c.intensity;
        EXPECT_EQ ((int) tint.getCentreAlpha(), c.centre) << "intensity " << c.intensity;
        EXPECT_EQ ((int) tint.getRimAlpha(), c.rim) << "intensity " << c.intensity;
    }

    // 191 x 152 is the tint's design size at one pixel per ten units.
    tint.setSize (191, 152);
    tint.intensity = 1.0f;
    const auto image = renderComponent (tint);
    // The middle pixel of the 191 × 152 tint.
    const auto centre = image.getPixelAt (95, 76);

    // Stored premultiplied, so the green comes back only to within a few steps.
    EXPECT_NEAR (centre.getAlpha(), 51, 1);
    EXPECT_NEAR (centre.getRed(), 12, 4);
    EXPECT_NEAR (centre.getGreen(), 41, 4);
    EXPECT_NEAR (centre.getBlue(), 35, 4);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);              // rounded corner

    // Beyond the gradient's radius (0.62 x the width) the rim alpha holds.
    tint.setSize (100, 300);
    // With a width of 100 the radius is 62 pixels, and (50, 290) is about 210 pixels from the
    // centre, so it shows the rim alpha for intensity 1.
    EXPECT_NEAR (renderComponent (tint).getPixelAt (50, 290).getAlpha(), 102, 1);

    tint.intensity = 0.0f;
    // Intensity 0 must leave every pixel transparent, not just the centre.
    EXPECT_EQ (maxAlphaIn (renderComponent (tint), tint.getLocalBounds()), 0);
}

TEST (PanelIndicators, LampGlowsInACircleAsWideAsTheComponent)
{
    LedGlow lamp;
    lamp.setSize (100, 160);
    // When off, nothing is drawn.
    EXPECT_EQ (maxAlphaIn (renderComponent (lamp), lamp.getLocalBounds()), 0);

    lamp.on = true;
    const auto image = renderComponent (lamp);
    const auto core = image.getPixelAt (50, 80);

    EXPECT_GT (core.getAlpha(), 200);
    EXPECT_GT ((int) core.getRed(), 240);
    EXPECT_GT (image.getPixelAt (50, 62).getAlpha(), 150);          // red ring
    EXPECT_GT ((int) image.getPixelAt (50, 62).getRed(), (int) image.getPixelAt (50, 62).getGreen() + 100);
    // The glow circle is 100 pixels across, like the width, centred at y 80 of 160, so the bands
    // above y 28 and from y 132 down stay clear.
    EXPECT_EQ (maxAlphaIn (image, { 0, 0, 100, 28 }), 0);           // the circle spans y 30 to 130 only
    EXPECT_EQ (maxAlphaIn (image, { 0, 132, 100, 28 }), 0);
}
