/*
 * Checks the editor's layout, painting and setup without pointer input: child bounds at several
 * sizes, the dial tick tables, how the levers, marker and buttons scale, resize limits, background
 * caching, knob bindings, child stacking, the power state on opening and while it fades, and
 * closing while an audio thread runs. Each test opens the editor through the fixture and then
 * reads its members directly or calls paint and timerCallback by hand. placedChildren is the one
 * list of children the editor positions itself. It is used both to look children up by name and to
 * prove that, apart from the corner resizer, no other child exists.
 */
#include "EditorTestSupport.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>
#include <typeinfo>
#include <vector>

namespace juce
{
    // Readable rectangles in failure messages.
    inline void PrintTo (const Rectangle<int>& r, std::ostream* os)     { *os << r.toString(); }
}

namespace
{
    using Bounds = juce::Rectangle<int>;

    /** Every child the editor places itself, by name (the framework's corner resizer is not one). */
    std::vector<std::pair<juce::String, juce::Component*>> placedChildren (CorvaneAudioProcessorEditor& e)
    {
        // Twenty-one entries; the layout test compares this count with its design table and with
        // the editor's child count minus the resizer.
        return { { "decayDial", &e.decayDialScale },   { "predelayDial", &e.predelayDialScale },
                 { "sizeDial", &e.sizeDialScale },     { "decayKnob", &e.decayKnob },
                 { "predelayKnob", &e.predelayKnob },  { "sizeKnob", &e.sizeKnob },
                 { "wetKnob", &e.wetKnob },            { "highcutKnob", &e.highcutKnob },
                 { "widthKnob", &e.widthKnob },        { "zoomKnob", &e.zoomKnob },
                 { "modeSwitch", &e.modeSwitch },      { "scaleSwitch", &e.scaleSwitch },
                 { "viewSwitch", &e.viewSwitch },      { "settingsSwitch", &e.settingsSwitch },
                 { "screenTint", &e.screenTint },      { "screen", &e.scopeDisplay },
                 { "abIndicator", &e.abIndicator },    { "powerLed", &e.powerLed },
                 { "powerButton", &e.powerButton },    { "resetButton", &e.resetButton },
                 { "abButton", &e.abButton } };
    }

    juce::Component& childByName (CorvaneAudioProcessorEditor& e, const juce::String& name)
    {
        for (const auto& [childName, child] : placedChildren (e))
            if (childName == name)
                return *child;

        // An unknown name asserts and then returns the editor itself, so the bounds comparison
        // fails with a readable rectangle instead of dereferencing null.
        jassertfalse;
        return e;
    }

    /** Paints the editor's own background as a display of the given scale factor would. */
    juce::Image paintEditorAt (CorvaneAudioProcessorEditor& e, float displayScale)
    {
        // The image has the display's pixel size, the logical size times the scale rounded: 1100 x
        // 614 at 2.0 gives 2200 x 1228. It starts fully transparent.
        juce::Image image (juce::Image::ARGB,
                           juce::roundToInt ((float) e.getWidth() * displayScale),
                           juce::roundToInt ((float) e.getHeight() * displayScale), true);
        juce::Graphics g (image);
        // The transform lets paint work in logical coordinates while filling the denser image.
        g.addTransform (juce::AffineTransform::scale (displayScale));
        // Only the editor's own paint is called, so the image holds the background alone, with no
        // children drawn.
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

    // The sizes are the default 1100 x 614, the minimum 688 x 384 and the maximum 2752 x 1536.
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
    // The editor opens at 1100 x 614 before any resizing.
    EXPECT_EQ (e.getWidth(), 1100);
    EXPECT_EQ (e.getHeight(), 614);

    for (const auto& c : cases)
    {
        // Each case resizes the editor, so it lays out its children again before their bounds are
        // read.
        e.setSize (c.width, c.height);
        EXPECT_EQ (childByName (e, c.child).getBounds(), c.expected)
            << c.child << " at " << c.width << " x " << c.height;
    }

    // At one pixel per design unit every child sits on its design rectangle: a
    // centred one at (centre - size / 2) with halves rounded to even.
    const std::pair<const char*, Bounds> designRectangles[]
    {
        { "decayDial",      { 3097,  289,  814,  814 } },   // centre 3504, 696; side 2 x (367 + 40)
        { "predelayDial",   { 3208, 1780,  686,  686 } },   // centre 3551, 2123; side 2 x (303 + 40)
        { "sizeDial",       { 4260, 1780,  684,  684 } },   // centre 4602, 2122; side 2 x (302 + 40)
        { "decayKnob",      { 3228,  420,  552,  552 } },   // centre 3504, 696; side 460 x 1.2
        { "predelayKnob",   { 3311, 1883,  480,  480 } },   // centre 3551, 2123; side 400 x 1.2
        { "sizeKnob",       { 4362, 1882,  480,  480 } },   // centre 4602, 2122
        { "wetKnob",        { 2729,  427,  336,  336 } },   // centre 2897, 595; side 280 x 1.2
        { "highcutKnob",    { 2729,  844,  336,  336 } },   // centre 2897, 1012
        { "widthKnob",      { 4082,  946,  252,  252 } },   // centre 4208, 1072; side 210 x 1.2
        { "zoomKnob",       { 4044,  493,  264,  264 } },   // centre 4176, 625; side 220 x 1.2
        { "modeSwitch",     { 3990, 1960,  310,  510 } },
        { "scaleSwitch",    { 4450,  406,  240,  314 } },
        { "viewSwitch",     { 4729,  407,  270,  400 } },
        { "settingsSwitch", { 5009,  404,  321,  440 } },
        { "screenTint",     {  462,  712, 1910, 1524 } },
        { "screen",         {  504,  730, 1832, 1480 } },
        { "abIndicator",    { 4150, 2650,  190,  136 } },
        { "powerLed",       { 2700, 1174,  387,  387 } },   // centre 2894, 1368; side 387.2
        { "powerButton",    { 2822, 1625,  150,  130 } },   // centre 2897, 1690
        { "resetButton",    { 2822, 2225,  150,  130 } },   // centre 2897, 2290
        { "abButton",       { 4004, 2653,  139,  130 } },   // centre 4073, 2718: 4003.5 rounds to even
    };

    // At the design size the layout scale is one pixel per design unit.
    e.setSize ((int) CorvaneAudioProcessorEditor::designWidth, (int) CorvaneAudioProcessorEditor::designHeight);

    for (const auto& [name, expected] : designRectangles)
        EXPECT_EQ (childByName (e, name).getBounds(), expected) << name << " at one pixel per design unit";

    // The table above covers every child but the framework's corner resizer.
    const auto children = placedChildren (e);
    EXPECT_EQ (std::size (designRectangles), children.size());
    // The +1 is the framework's corner resizer, which the editor has but does not place.
    EXPECT_EQ (e.getNumChildComponents(), (int) children.size() + 1);

    for (auto* child : e.getChildren())
    {
        const auto placed = std::any_of (children.begin(), children.end(), [child] (const auto& c) { return c.second == child; });
        // Any child outside the list must be the corner resizer, so a new child added without a
        // layout fails here.
        EXPECT_TRUE (placed || dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
            << "an unplaced child: " << typeid (*child).name();
    }
}

TEST_F (EditorTest, DialScalesPrintTheirTickTables)
{
    // Each case holds a dial's radii and font size, its labelled ticks as value, label and
    // optional angle and radius offsets, its unlabelled tick values, and the angles of its first
    // and last labelled ticks.
    struct DialCase
    {
        const char* name;
        const DialScale& dial;
        float tickRadius, labelRadius, labelFontSize;
        std::vector<DialScale::Tick> majorTicks;
        std::vector<float> minorTicks;
        float firstDegrees, lastDegrees;
    };

    auto& e = openEditor();

    const DialCase cases[]
    {
        { "decay", e.decayDialScale, 367.0f, 285.0f, 66.0f,
          { { 0.1f, "0.1" }, { 0.5f, "0.5" }, { 1.0f, "1" }, { 2.0f, "2" }, { 5.0f, "5" }, { 10.0f, "10" },
            { 20.0f, "20" }, { 30.0f, "30", -3.0f, -24.0f } },
          { 0.2f, 0.3f, 0.4f, 0.7f, 1.5f, 3.0f, 4.0f, 7.0f, 15.0f, 25.0f },
          -150.0f, 158.0f },

        { "predelay", e.predelayDialScale, 303.0f, 232.0f, 56.0f,
          { { 0.0f, "0", 13.0f }, { 1.0f, "1" }, { 2.0f, "2" }, { 5.0f, "5" }, { 10.0f, "10" }, { 50.0f, "50" },
            { 100.0f, "100" }, { 200.0f, "200", -13.0f } },
          { 0.5f, 3.0f, 7.0f, 15.0f, 30.0f, 70.0f, 150.0f },
          -170.0f, 170.0f },

        { "size", e.sizeDialScale, 302.0f, 232.0f, 56.0f,
          { { 0.25f, "25", 13.0f }, { 0.5f, "50" }, { 0.75f, "75" }, { 1.5f, "150" }, { 2.0f, "200", -13.0f } },
          { 0.4f, 0.6f, 0.9f, 1.25f, 1.75f },
          -170.0f, 170.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        EXPECT_EQ (c.dial.getTickRadius(), c.tickRadius);
        EXPECT_EQ (c.dial.getLabelRadius(), c.labelRadius);
        EXPECT_EQ (c.dial.getLabelFontSize(), c.labelFontSize);

        const auto& majors = c.dial.getMajorTicks();
        ASSERT_EQ ((size_t) majors.size(), c.majorTicks.size());

        for (int i = 0; i < majors.size(); ++i)
        {
            const auto& expected = c.majorTicks[(size_t) i];
            EXPECT_EQ (majors[i].value, expected.value) << "labelled tick " << i;
            // The tick labels are raw char strings, read as UTF-8 so the comparison matches
            // juce::String text.
            EXPECT_EQ (juce::String::fromUTF8 (majors[i].label), juce::String (expected.label)) << "labelled tick " << i;
            EXPECT_EQ (majors[i].labelAngleOffset, expected.labelAngleOffset) << "labelled tick " << i;
            EXPECT_EQ (majors[i].labelRadiusOffset, expected.labelRadiusOffset) << "labelled tick " << i;
        }

        const auto& minors = c.dial.getMinorTicks();
        // The minor ticks are copied into a vector so that one comparison checks their count,
        // order and values.
        EXPECT_EQ (std::vector<float> (minors.begin(), minors.end()), c.minorTicks);

        // The first and last labelled ticks sit on the knob's end angles.
        EXPECT_FLOAT_EQ (c.dial.getDegreesForValue (c.majorTicks.front().value), c.firstDegrees);
        // These end angles are the ones the knobs' rotary parameters are checked against in the
        // knob binding test.
        EXPECT_FLOAT_EQ (c.dial.getDegreesForValue (c.majorTicks.back().value), c.lastDegrees);
    }

    // Through each knob's own mapping: 1 s at -150 + 308 ln 10 / ln 300, the two
    // defaults at their normalised positions 0.6745 and 0.6765 of 340 degrees.
    EXPECT_NEAR (e.decayDialScale.getDegreesForValue (1.0f), -25.66f, 0.01f);
    // -170 + 340 × 0.6745 ≈ 59.33 degrees for the 20 ms pre-delay.
    EXPECT_NEAR (e.predelayDialScale.getDegreesForValue (20.0f), -170.0f + 340.0f * 0.6745f, 0.02f);
    EXPECT_NEAR (e.sizeDialScale.getDegreesForValue (1.0f), -170.0f + 340.0f * 0.6765f, 0.02f);
}

TEST_F (EditorTest, SwitchesMarkerAndButtonsScaleWithTheirWidthAlone)
{
    auto& e = openEditor();
    // The largest size gives each drawing the most pixels, so a small shift of the top would show.
    e.setSize (2752, 1536);

    // Made twice as tall as their design aspect, each keeps what it draws from
    // the top exactly where it was: its scale comes from its width.
    const auto topAfterDoublingTheHeight = [] (juce::Component& child, int rows)
    {
        const auto before = renderComponent (child);
        child.setSize (child.getWidth(), child.getHeight() * 2);
        const auto after = renderComponent (child);
        child.setSize (child.getWidth(), child.getHeight() / 2);

        const Bounds top (0, 0, before.getWidth(), rows);
        return countDifferentPixels (before.getClippedImage (top), after.getClippedImage (top));
    };

    for (auto* lever : { &e.modeSwitch, &e.scaleSwitch, &e.viewSwitch, &e.settingsSwitch })
        EXPECT_EQ (topAfterDoublingTheHeight (*lever, lever->getHeight()), 0) << lever->getBounds().toString();

    for (const auto slot : { 0, 1 })
    {
        // Both marker positions are drawn, since each slot may draw differently.
        e.abIndicator.slot = slot;
        EXPECT_EQ (topAfterDoublingTheHeight (e.abIndicator, e.abIndicator.getHeight()), 0) << "slot " << slot;
    }

    // The A/B hot spot darkens inset by 5 % of its width on every side; its upper half keeps still.
    const auto hotSpotCentre = e.abButton.getLocalBounds().getCentre().toFloat();
    // The button is pressed by a direct mouseDown, so the pressed face can be rendered; only its
    // upper half must stay the same.
    e.abButton.mouseDown (makeMouseEvent (e.abButton, hotSpotCentre, leftButton));
    ASSERT_TRUE (e.abButton.isPressed());
    EXPECT_EQ (topAfterDoublingTheHeight (e.abButton, e.abButton.getHeight() / 2), 0);
    // Releasing restores the button's rest state before the power and reset buttons are checked.
    e.abButton.mouseUp (makeMouseEvent (e.abButton, hotSpotCentre, noButton));

    // At rest the bevelled body is inset by 7 % of the width at the top too; its face
    // (and, pushed in, its press offset) grows with the height.
    e.powerButton.lit = false;

    // Scans the middle column from the top and returns the first row with any alpha, or -1 if the
    // column is empty.
    const auto firstPaintedRow = [] (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (image.getWidth() / 2, y).getAlpha() > 0)
                return y;

        return -1;
    };

    for (auto* button : { &e.powerButton, &e.resetButton })
    {
        const auto before = firstPaintedRow (renderComponent (*button));
        // An entirely transparent button would give -1 and pass the equality trivially, so this is
        // asserted first.
        ASSERT_GE (before, 0);
        button->setSize (button->getWidth(), button->getHeight() * 2);
        EXPECT_EQ (firstPaintedRow (renderComponent (*button)), before);
        button->setSize (button->getWidth(), button->getHeight() / 2);
    }
}

TEST_F (EditorTest, ResizesOnlyWithinItsLimitsAtTheFixedAspectRatio)
{
    auto& e = openEditor();
    // The constrainer is the object that applies the limits checked here; a null one would leave
    // nothing to test.
    auto* constrainer = e.getConstrainer();
    ASSERT_NE (constrainer, nullptr);

    EXPECT_TRUE (e.isResizable());
    // The minimum of 688 x 384 is a quarter of the maximum, 2752 x 1536, in each dimension.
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
        // The four flags mark the bottom and right edges as being stretched, the way the corner
        // resizer drags them.
        constrainer->setBoundsForComponent (&e, request, false, false, true, true);

        EXPECT_GE (e.getWidth(), 688);
        EXPECT_LE (e.getWidth(), 2752);
        EXPECT_GE (e.getHeight(), 384);
        EXPECT_LE (e.getHeight(), 1536);
        // Height must sit within half a pixel of width × 1536 / 2752; for example, a width of 1100
        // gives 613.95, so 614 passes.
        EXPECT_LE (std::abs ((double) e.getHeight() - (double) e.getWidth() * 1536.0 / 2752.0), 0.5 + 1e-9)
            << e.getWidth() << " x " << e.getHeight() << " for " << request.toString();
    }

    constrainer->setBoundsForComponent (&e, { 0, 0, 5000, 4000 }, false, false, true, true);
    // Oversized and undersized requests clamp exactly to the two extremes.
    EXPECT_EQ (e.getBounds(), Bounds (0, 0, 2752, 1536));
    constrainer->setBoundsForComponent (&e, { 0, 0, 10, 10 }, false, false, true, true);
    EXPECT_EQ (e.getBounds(), Bounds (0, 0, 688, 384));
}

TEST_F (EditorTest, ResamplesTheBackgroundOnlyWhenThePixelSizeChanges)
{
    auto& e = openEditor();
    const auto builds = [&e] { return e.getBackgroundCacheBuildCount(); };

    ASSERT_TRUE (e.backgroundImage.isValid());
    // Nothing is built when the editor opens; the scaled copy is made on the first paint.
    EXPECT_EQ (builds(), 0);

    const auto first = paintEditorAt (e, 1.0f);
    EXPECT_EQ (builds(), 1);
    EXPECT_EQ (e.scaledBackground.getBounds(), Bounds (0, 0, 1100, 614));
    EXPECT_EQ (maxAlphaIn (first, first.getBounds()), 255) << "the background is not drawn";

    // An unchanged pixel pointer proves that repeated paints at the same pixel size reuse the
    // cached image.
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

    // A new logical size at the old density also changes the pixel size, so it triggers the third
    // build.
    e.setSize (688, 384);
    paintEditorAt (e, 1.0f);
    EXPECT_EQ (builds(), 3);
    EXPECT_EQ (e.scaledBackground.getBounds(), Bounds (0, 0, 688, 384));

    // The largest size shows the picture at its own size.
    e.setSize (2752, 1536);
    paintEditorAt (e, 1.0f);
    EXPECT_EQ (builds(), 4);
    // At 2752 x 1536 and scale 1 the scaled copy has the source picture's own bounds.
    EXPECT_EQ (e.scaledBackground.getBounds(), e.backgroundImage.getBounds());
}

TEST_F (EditorTest, BindsEveryKnobWithNonNegativeAnglesAndStacksTheChildren)
{
    // Set before opening, so the knobs must take non-default values when they are made, not only
    // through later updates.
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

        // 260 pixels of drag sweep the whole range, as the drag test in the controls tests relies
        // on.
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
        // Both flags start true, so a false afterwards proves the getter wrote it.
        bool clicks = true, childClicks = true;
        passive->getInterceptsMouseClicks (clicks, childClicks);
        // These children must let clicks pass through to whatever lies beneath them.
        EXPECT_FALSE (clicks);
    }
}

TEST_F (EditorTest, OpensShowingPowerAndTheActiveSlot)
{
    // All four combinations of power and slot, each set on the processor before a fresh editor
    // opens; openEditor closes the previous one.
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
    // The screen's timer is stopped so that each fade step below is driven by hand.
    e.scopeDisplay.stopTimer();

    setParameter ("power", 0.0f);
    EXPECT_FALSE (e.powerLed.on);

    // One step leaves the tint between 0.5 and 1, so it fades rather than jumping to dark.
    e.scopeDisplay.timerCallback();
    EXPECT_LT (e.screenTint.intensity, 1.0f);
    EXPECT_GT (e.screenTint.intensity, 0.5f);

    // Twenty-two more steps, twenty-three in all, bring both the brightness and the tint to
    // exactly zero.
    for (int tick = 1; tick < 23; ++tick)
        e.scopeDisplay.timerCallback();

    EXPECT_EQ (e.scopeDisplay.brightness, 0.0f);
    EXPECT_EQ (e.screenTint.intensity, 0.0f);
}

// A host can leave a non-finite power value behind every range limit: it reads as the start of
// the range, off, and the tint starts from the screen's own reading.
TEST_F (EditorTest, ScreenAndTintOpenDarkOnANonFinitePower)
{
    for (auto power : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (power);
        // Storing into the raw atomic skips the parameter and its range, leaving the non-finite
        // value in place as a host could.
        processor->apvts.getRawParameterValue ("power")->store (power);

        auto& e = openEditor();

        EXPECT_EQ (e.scopeDisplay.brightness, 0.0f);
        EXPECT_EQ (e.screenTint.intensity, 0.0f);
    }
}

//==============================================================================
TEST_F (EditorTest, ClosesCleanlyWhileAudioAndAutomationRun)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    // The processor is prepared before the audio thread starts calling processBlock.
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
        // A fixed seed makes the noise and the automation values the same on every run.
        juce::Random random (7);

        while (running.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);

            processor->processBlock (buffer, midi);

            const auto n = ++blocks;

            // Every fourth block moves decay to a random normalised value from the audio thread.
            if (n % 4 == 0)
                decay.setValueNotifyingHost (random.nextFloat());

            // nextInt (4) / 3 gives the normalised values 0, 1/3, 2/3 and 1, one for each mode
            // step.
            if (n % 16 == 0)
                mode.setValueNotifyingHost ((float) random.nextInt (4) / 3.0f);
        }
    });

    // Twenty openings alternate between the default and minimum sizes, each painted, ticked and
    // pumped before closing.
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
        // closeEditor goes through editorBeingDeleted, after which the processor must report no
        // active editor.
        EXPECT_EQ (processor->getActiveEditor(), nullptr);

        // Let updates posted for the deleted editor's attachments come due.
        pumpMessages (2);
    }

    // The audio thread is stopped and joined before the final checks, so their reads do not race
    // its writes.
    running = false;
    audio.join();

    EXPECT_GT (blocks.load(), 0);

    // A new panel picks up what the automation left.
    auto& e = openEditor();
    EXPECT_NEAR (e.decayKnob.getValue(), rawValue ("decay"), 1.0e-4);
    // The new editor's knob and lever must match whatever values the automation left behind.
    EXPECT_EQ (e.modeSwitch.getTargetIndex(), juce::roundToInt (rawValue ("mode")));
}
