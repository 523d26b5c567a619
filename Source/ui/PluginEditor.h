#pragma once

#include <JuceHeader.h>

#include <array>
#include <memory>

#include "DialScale.h"
#include "KnobLookAndFeel.h"
#include "KnobSlider.h"
#include "PanelButton.h"
#include "PanelIndicators.h"
#include "PluginProcessor.h"
#include "ScopeDisplay.h"
#include "SwitchSlider.h"

//==============================================================================
/**
    The front panel: a resizable picture of the hardware with its knobs, lever
    switches, buttons, lamp, A/B marker and the scope screen on top.

    Everything is laid out in design units of a 5504 x 3072 panel (twice the
    background picture) and scaled by the editor's width, so every size between
    688 x 384 and 2752 x 1536 shows the same panel.

    The children are public so that tests and tools can reach them; only the
    editor itself moves them or changes their state.
*/
class CorvaneAudioProcessorEditor  : public juce::AudioProcessorEditor
{
public:
    explicit CorvaneAudioProcessorEditor (CorvaneAudioProcessor&);
    ~CorvaneAudioProcessorEditor() override;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    static constexpr float designWidth = 5504.0f;
    static constexpr float designHeight = 3072.0f;

    static constexpr int initialWidth = 1100, initialHeight = 614;
    static constexpr int minimumWidth = 688, minimumHeight = 384;
    static constexpr int maximumWidth = 2752, maximumHeight = 1536;

    /** Pixels per design unit at the current width. */
    float getLayoutScale() const noexcept                   { return (float) getWidth() / designWidth; }

    /** How often paint() has resampled the background picture. */
    int getBackgroundCacheBuildCount() const noexcept       { return backgroundCacheBuilds; }

    //==============================================================================
    CorvaneAudioProcessor& audioProcessor;

    KnobLookAndFeel knobLookAndFeel;
    juce::Image backgroundImage;
    juce::Image scaledBackground;

    DialScale decayDialScale, predelayDialScale, sizeDialScale;

    KnobSlider decayKnob, predelayKnob, sizeKnob, wetKnob, highcutKnob, widthKnob, zoomKnob;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    std::array<std::unique_ptr<SliderAttachment>, 7> knobAttachments;

    SwitchSlider modeSwitch, scaleSwitch, viewSwitch, settingsSwitch;

    PanelButton powerButton, resetButton, abButton;
    LedGlow powerLed;
    AbIndicator abIndicator;
    ScreenTint screenTint;

    ScopeDisplay scopeDisplay;

    bool powerOn = true;

private:
    //==============================================================================
    void setupKnob (KnobSlider& knob, const KnobGeometry& geometry, const juce::String& parameterID,
                    const juce::String& label, std::unique_ptr<SliderAttachment>& slot);

    void knobReadout (KnobSlider& knob, const juce::String& label, const juce::String& parameterID);
    void zoomReadout();

    void modeMessage (int index);
    void scaleMessage (int index);
    void viewMessage (int index);
    void settingsMessage (int index);

    void powerClicked();
    void powerChanged (float value);
    void resetClicked();
    void abClicked();
    void tintFromBrightness (float brightness);
    void syncAbIndicator();

    static void placeCentred (float scale, juce::Component& component,
                              float centreX, float centreY, float width, float height);

    //==============================================================================
    // Destroyed before every widget, so no power callback reaches a dead lamp or button.
    juce::ParameterAttachment powerAttachment;

    int backgroundCacheBuilds = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaneAudioProcessorEditor)
};
