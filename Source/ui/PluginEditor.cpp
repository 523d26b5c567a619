/*
 * Builds the front panel and lays it out. The constructor creates the dial scales, the knobs bound
 * to parameters through slider attachments, the lever switches, the buttons and the screen, and
 * adds them in the order they stack. It wires their callbacks to the handlers in
 * PluginEditorControls.cpp, then fixes the aspect ratio and sets the first size. resized() turns
 * each control's design-unit place from PanelLayout into pixels with one scale, the editor width
 * over 5504. paint() draws only the background picture, resampled once per physical size and kept
 * in scaledBackground.
 */
#include "PluginEditor.h"

#include "PanelLayout.h"
#include "ParameterLayout.h"

#include <BinaryData.h>

namespace
{
    // Looks up a parameter by its ID. The assertion only fires in debug builds, so every ID passed
    // here must exist in the processor's layout.
    juce::RangedAudioParameter& parameterOf (CorvaneAudioProcessor& processor, const char* parameterID)
    {
        auto* parameter = processor.apvts.getParameter (parameterID);
        jassert (parameter != nullptr);
        return *parameter;
    }

    // Fills a DialScale::Tick in field order. Both offsets default to 0, so most ticks give only a
    // value and its printed label, and only the end ticks nudge their place.
    DialScale::Tick tick (float value, const char* label, float angleOffset = 0.0f, float radiusOffset = 0.0f)
    {
        return { value, label, angleOffset, radiusOffset };
    }

    juce::Rectangle<float> boundsOf (const PanelLayout::SwitchLayout& layout)
    {
        return { layout.x, layout.y, layout.width, layout.height };
    }

    // Copies only the first numRows entries, because the shorter switches leave the tail of rowsY
    // zero. For example, scaleSwitch yields the two rows {476, 650}.
    juce::Array<float> rowsOf (const PanelLayout::SwitchLayout& layout)
    {
        juce::Array<float> rows;

        for (int i = 0; i < layout.numRows; ++i)
            rows.add (layout.rowsY[i]);

        return rows;
    }

    // A highlight height of 0, as on every switch but mode, draws no lit slot.
    SwitchSlider::Highlight highlightOf (const PanelLayout::SwitchLayout& layout)
    {
        return { layout.highlightX1, layout.highlightX2, layout.highlightHeight };
    }

    /** A design rectangle in pixels, every coordinate rounded on its own. */
    void placeRectangle (float scale, juce::Component& component, float x, float y, float width, float height)
    {
        // The right edge lands at round(x) + round(width), which can differ by one pixel from
        // rounding x + width.
        component.setBounds (juce::roundToInt (scale * x), juce::roundToInt (scale * y),
                             juce::roundToInt (scale * width), juce::roundToInt (scale * height));
    }
}

//==============================================================================
CorvaneAudioProcessorEditor::CorvaneAudioProcessorEditor (CorvaneAudioProcessor& p)
    : AudioProcessorEditor (p),
      audioProcessor (p),
      decayDialScale (parameterOf (p, ParameterIds::decay), PanelLayout::decayKnob, 367.0f, 285.0f, 66.0f,
                      { tick (0.1f, "0.1"), tick (0.5f, "0.5"), tick (1.0f, "1"), tick (2.0f, "2"),
                        tick (5.0f, "5"), tick (10.0f, "10"), tick (20.0f, "20"), tick (30.0f, "30", -3.0f, -24.0f) },
                      { 0.2f, 0.3f, 0.4f, 0.7f, 1.5f, 3.0f, 4.0f, 7.0f, 15.0f, 25.0f }),
      predelayDialScale (parameterOf (p, ParameterIds::predelay), PanelLayout::predelayKnob, 303.0f, 232.0f, 56.0f,
                         { tick (0.0f, "0", 13.0f), tick (1.0f, "1"), tick (2.0f, "2"), tick (5.0f, "5"),
                           tick (10.0f, "10"), tick (50.0f, "50"), tick (100.0f, "100"), tick (200.0f, "200", -13.0f) },
                         { 0.5f, 3.0f, 7.0f, 15.0f, 30.0f, 70.0f, 150.0f }),
      sizeDialScale (parameterOf (p, ParameterIds::size), PanelLayout::sizeKnob, 302.0f, 232.0f, 56.0f,
                     { tick (0.25f, "25", 13.0f), tick (0.5f, "50"), tick (0.75f, "75"), tick (1.5f, "150"),
                       tick (2.0f, "200", -13.0f) },
                     { 0.4f, 0.6f, 0.9f, 1.25f, 1.75f }),
      decayKnob (KnobSlider::bigPicture),
      predelayKnob (KnobSlider::bigPicture),
      sizeKnob (KnobSlider::bigPicture),
      wetKnob (KnobSlider::smallPicture),
      highcutKnob (KnobSlider::smallPicture),
      widthKnob (KnobSlider::smallPicture),
      zoomKnob (KnobSlider::smallPicture),
      modeSwitch (parameterOf (p, ParameterIds::mode), PanelLayout::modeSwitch.capX, rowsOf (PanelLayout::modeSwitch),
                  boundsOf (PanelLayout::modeSwitch), highlightOf (PanelLayout::modeSwitch)),
      scaleSwitch (parameterOf (p, ParameterIds::scale), PanelLayout::scaleSwitch.capX, rowsOf (PanelLayout::scaleSwitch),
                   boundsOf (PanelLayout::scaleSwitch), highlightOf (PanelLayout::scaleSwitch)),
      viewSwitch (parameterOf (p, ParameterIds::view), PanelLayout::viewSwitch.capX, rowsOf (PanelLayout::viewSwitch),
                  boundsOf (PanelLayout::viewSwitch), highlightOf (PanelLayout::viewSwitch)),
      settingsSwitch (parameterOf (p, ParameterIds::settings), PanelLayout::settingsSwitch.capX, rowsOf (PanelLayout::settingsSwitch),
                      boundsOf (PanelLayout::settingsSwitch), highlightOf (PanelLayout::settingsSwitch)),
      powerButton (PanelButton::bevelled, PanelButton::powerIcon),
      resetButton (PanelButton::bevelled, PanelButton::resetIcon),
      abButton (PanelButton::hotSpot, PanelButton::noIcon),
      scopeDisplay (p),
      powerAttachment (parameterOf (p, ParameterIds::power), [this] (float value) { powerChanged (value); }, nullptr)
{
    // ImageCache keeps the decoded picture, so reopening the editor does not decode the JPEG
    // again.
    backgroundImage = juce::ImageCache::getFromMemory (BinaryData::background_jpg, BinaryData::background_jpgSize);

    // Added first, so the dial scales sit below every later child, since JUCE paints later-added
    // children on top.
    addAndMakeVisible (decayDialScale);
    addAndMakeVisible (predelayDialScale);
    addAndMakeVisible (sizeDialScale);

    // After the dial scales, so each knob lies above its printed scale.
    setupKnob (decayKnob,    PanelLayout::decayKnob,    ParameterIds::decay,    "DECAY",     knobAttachments[0]);
    setupKnob (predelayKnob, PanelLayout::predelayKnob, ParameterIds::predelay, "PRE-DELAY", knobAttachments[1]);
    setupKnob (sizeKnob,     PanelLayout::sizeKnob,     ParameterIds::size,     "SIZE",      knobAttachments[2]);
    // The attachment slots follow the knob order, one index per knob across all seven entries of
    // knobAttachments.
    setupKnob (wetKnob,      PanelLayout::wetKnob,      ParameterIds::wet,      "WET",       knobAttachments[3]);
    setupKnob (highcutKnob,  PanelLayout::highcutKnob,  ParameterIds::highcut,  "HIGH-CUT",  knobAttachments[4]);
    setupKnob (widthKnob,    PanelLayout::widthKnob,    ParameterIds::width,    "WIDTH",     knobAttachments[5]);
    setupKnob (zoomKnob,     PanelLayout::zoomKnob,     ParameterIds::zoom,     "ZOOM",      knobAttachments[6]);

    // The zoom read-out depends on the view, so the screen words it.
    zoomKnob.onValueChange = [this] { zoomReadout(); };

    // The tint goes in before the scope, so the scope's trace draws over the tint.
    addAndMakeVisible (screenTint);
    addAndMakeVisible (scopeDisplay);

    // Each brightness change reaches tintFromBrightness, which ignores steps of 0.002 or less.
    scopeDisplay.onBrightnessChanged = [this] (float brightness) { tintFromBrightness (brightness); };

    // A state load (a host's recall, the program's "Load a saved state...") changes the active
    // slot behind the editor's back: follow it every frame.
    scopeDisplay.onFrame = [this] { syncAbIndicator(); };

    // The screen starts fully lit or dark without a fade, so the tint starts there too.
    tintFromBrightness (scopeDisplay.brightness);

    // Switches, buttons, lamp and marker are added after the screen, so they stack above it.
    addAndMakeVisible (modeSwitch);
    addAndMakeVisible (scaleSwitch);
    addAndMakeVisible (viewSwitch);
    addAndMakeVisible (settingsSwitch);

    addAndMakeVisible (powerButton);
    addAndMakeVisible (resetButton);
    addAndMakeVisible (abButton);
    addAndMakeVisible (powerLed);
    addAndMakeVisible (abIndicator);

    // Each switch's new row index only becomes a screen message. Indices beyond a name table clamp
    // to its last entry.
    modeSwitch.onChange     = [this] (int index) { modeMessage (index); };
    scaleSwitch.onChange    = [this] (int index) { scaleMessage (index); };
    viewSwitch.onChange     = [this] (int index) { viewMessage (index); };
    settingsSwitch.onChange = [this] (int index) { settingsMessage (index); };

    // Calls powerChanged with the stored value, so the lamp and button match the parameter before
    // the first paint. powerOn starts true, so a stored off state flips it here. It runs after
    // powerLed and powerButton are added.
    powerAttachment.sendInitialUpdate();
    // The marker starts at the processor's current slot; onFrame keeps it in step from then on.
    syncAbIndicator();

    powerButton.onClick = [this] { powerClicked(); };
    resetButton.onClick = [this] { resetClicked(); };
    abButton.onClick    = [this] { abClicked(); };

    // Limits run from 688 x 384 to 2752 x 1536, a quarter to a half of the design size.
    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);

    // The ratio 2752 / 1536 equals 5504 / 3072, so scaling by width alone also fills the height:
    // 1100 wide gives 614 tall.
    if (auto* sizeLimits = getConstrainer())
        sizeLimits->setFixedAspectRatio ((double) maximumWidth / (double) maximumHeight);

    // Set last, so the resized() it triggers finds every child already added.
    setSize (initialWidth, initialHeight);
}

CorvaneAudioProcessorEditor::~CorvaneAudioProcessorEditor()
{
    for (auto* knob : { &decayKnob, &predelayKnob, &sizeKnob, &wetKnob, &highcutKnob, &widthKnob, &zoomKnob })
    {
        // Closed mid-drag: the attachments go before the knobs, so the drag must end
        // while they still listen, or the host keeps the parameter touched.
        knob->endDragInProgress();

        // The knobs must let go of the look-and-feel before it is destroyed with the members.
        knob->setLookAndFeel (nullptr);
    }
}

//==============================================================================
void CorvaneAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Resample only when the physical size changes: at an unchanged size the cached
    // picture lands one to one on the display's pixels and paints cheaply.
    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The target size is in physical pixels and never below 1. For example, 1100 x 614 at a pixel
    // scale of 2 gives 2200 x 1228.
    const auto targetWidth = juce::jmax (1, juce::roundToInt ((float) getWidth() * pixelScale));
    const auto targetHeight = juce::jmax (1, juce::roundToInt ((float) getHeight() * pixelScale));

    // Rebuilt when there is no cached picture or the size differs. backgroundCacheBuilds counts
    // each rebuild for getBackgroundCacheBuildCount().
    if (scaledBackground.isNull()
        || scaledBackground.getWidth() != targetWidth
        || scaledBackground.getHeight() != targetHeight)
    {
        scaledBackground = backgroundImage.rescaled (targetWidth, targetHeight, juce::Graphics::highResamplingQuality);
        ++backgroundCacheBuilds;
    }

    if (scaledBackground.isValid())
        g.drawImage (scaledBackground, getLocalBounds().toFloat());
}

void CorvaneAudioProcessorEditor::resized()
{
    // Pixels per design unit: 0.5 at the maximum width of 2752, about 0.1999 at the first width of
    // 1100.
    const auto scale = getLayoutScale();

    const std::pair<KnobSlider*, const KnobGeometry*> knobs[]
    {
        { &decayKnob,    &PanelLayout::decayKnob },
        { &predelayKnob, &PanelLayout::predelayKnob },
        { &sizeKnob,     &PanelLayout::sizeKnob },
        { &wetKnob,      &PanelLayout::wetKnob },
        { &highcutKnob,  &PanelLayout::highcutKnob },
        { &widthKnob,    &PanelLayout::widthKnob },
        { &zoomKnob,     &PanelLayout::zoomKnob },
    };

    // The knob's square leaves room around the picture for its shadow.
    for (const auto& [knob, geometry] : knobs)
    {
        // Decay's side is 460 x 1.2 = 552 units. At scale 0.5 that is 276 px, with its top-left at
        // (1752 - 138, 348 - 138) = (1614, 210).
        const auto side = geometry->diameter * 1.2f;
        placeCentred (scale, *knob, geometry->centreX, geometry->centreY, side, side);
    }

    const std::pair<DialScale*, const KnobGeometry*> dials[]
    {
        { &decayDialScale,    &PanelLayout::decayKnob },
        { &predelayDialScale, &PanelLayout::predelayKnob },
        { &sizeDialScale,     &PanelLayout::sizeKnob },
    };

    for (const auto& [dial, geometry] : dials)
    {
        // The dial takes its side from its own design size and shares its knob's centre, so the
        // printed marks ring the knob.
        const auto side = dial->getDesignSide();
        placeCentred (scale, *dial, geometry->centreX, geometry->centreY, side, side);
    }

    const std::pair<SwitchSlider*, const PanelLayout::SwitchLayout*> switches[]
    {
        { &modeSwitch,     &PanelLayout::modeSwitch },
        { &scaleSwitch,    &PanelLayout::scaleSwitch },
        { &viewSwitch,     &PanelLayout::viewSwitch },
        { &settingsSwitch, &PanelLayout::settingsSwitch },
    };

    // Switches use their stored rectangle as it is, not a centre.
    for (const auto& [lever, layout] : switches)
        placeRectangle (scale, *lever, layout->x, layout->y, layout->width, layout->height);

    // The tint extends past the scope on every side (42 units left, 18 top, 36 right, 26 bottom),
    // so the vignette edge frames the trace area.
    placeRectangle (scale, screenTint,   462.0f,  712.0f, 1910.0f, 1524.0f);
    placeRectangle (scale, scopeDisplay, 504.0f,  730.0f, 1832.0f, 1480.0f);
    placeRectangle (scale, abIndicator, 4150.0f, 2650.0f,  190.0f,  136.0f);

    // The lamp's square is as wide as its circular glow, centred on the printed lens.
    placeCentred (scale, powerLed,    2894.0f, 1368.0f, 387.2f, 387.2f);
    placeCentred (scale, powerButton, 2897.0f, 1690.0f, 150.0f, 130.0f);
    placeCentred (scale, resetButton, 2897.0f, 2290.0f, 150.0f, 130.0f);
    placeCentred (scale, abButton,    4073.0f, 2718.0f, 139.0f, 130.0f);
}

void CorvaneAudioProcessorEditor::placeCentred (float scale, juce::Component& component,
                                                float centreX, float centreY, float width, float height)
{
    // The half-size is subtracted before rounding, so a control stays centred on its design point
    // at any scale.
    component.setBounds (juce::roundToInt (scale * centreX - scale * width * 0.5f),
                         juce::roundToInt (scale * centreY - scale * height * 0.5f),
                         juce::roundToInt (scale * width),
                         juce::roundToInt (scale * height));
}
