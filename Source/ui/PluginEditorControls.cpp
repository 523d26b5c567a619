#include "PluginEditor.h"

#include "ParameterLayout.h"

namespace
{
    /** Read-outs join their label and value with two spaces, the screen's one separator. */
    const juce::String separator ("  ");

    const char* const modeNames[]     { "ROOM", "HALL", "PLATE", "SPRING" };
    const char* const viewNames[]     { "DECAY", "WAVE", "X-Y" };
    const char* const settingsTexts[] { "SOURCE  WET (UP)", "SOURCE  OUT (DOWN)", "ABOUT" };

    template <size_t numTexts>
    const char* textForRow (const char* const (&texts)[numTexts], int index)
    {
        return texts[juce::jlimit (0, (int) numTexts - 1, index)];
    }
}

//==============================================================================
void CorvaneAudioProcessorEditor::setupKnob (KnobSlider& knob, const KnobGeometry& geometry,
                                             const juce::String& parameterID, const juce::String& label,
                                             std::unique_ptr<SliderAttachment>& slot)
{
    knob.setLookAndFeel (&knobLookAndFeel);

    // The slider refuses negative angles, while the knobs start left of the top:
    // a full turn later is the same drawn rotation.
    constexpr auto fullTurn = juce::MathConstants<float>::twoPi;
    const auto startRadians = geometry.startDegrees * juce::MathConstants<float>::pi / 180.0f;
    const auto endRadians = geometry.endDegrees * juce::MathConstants<float>::pi / 180.0f;
    knob.setRotaryParameters (startRadians + fullTurn, endRadians + fullTurn, true);

    knob.setMouseDragSensitivity (260);
    knob.setScrollWheelEnabled (true);
    addAndMakeVisible (knob);

    slot = std::make_unique<SliderAttachment> (audioProcessor.apvts, parameterID, knob);

    // Installed after the attachment, whose initial value must not show a read-out.
    knob.onValueChange = [this, &knob, label, parameterID] { knobReadout (knob, label, parameterID); };
}

void CorvaneAudioProcessorEditor::knobReadout (KnobSlider& knob, const juce::String& label,
                                               const juce::String& parameterID)
{
    // Only the knob under the pointer speaks: automation elsewhere stays quiet.
    if (! knob.isMouseOverOrDragging())
        return;

    // A host's NaN reads as the start of the range, as the audio path hears it.
    scopeDisplay.showMessage (label + separator + finiteValueText (audioProcessor.apvts, parameterID));
}

void CorvaneAudioProcessorEditor::zoomReadout()
{
    if (zoomKnob.isMouseOverOrDragging())
        scopeDisplay.showMessage (scopeDisplay.getZoomDescription());
}

//==============================================================================
void CorvaneAudioProcessorEditor::modeMessage (int index)
{
    scopeDisplay.showMessage ("MODE" + separator + textForRow (modeNames, index));
}

void CorvaneAudioProcessorEditor::scaleMessage (int index)
{
    scopeDisplay.showMessage (index == 0 ? "SCALE  LIN" : "SCALE  dB");
}

void CorvaneAudioProcessorEditor::viewMessage (int index)
{
    scopeDisplay.showMessage ("VIEW" + separator + textForRow (viewNames, index));
}

void CorvaneAudioProcessorEditor::settingsMessage (int index)
{
    scopeDisplay.showMessage (textForRow (settingsTexts, index));
}

//==============================================================================
void CorvaneAudioProcessorEditor::powerClicked()
{
    // On the message thread the attachment calls powerChanged before this returns,
    // so powerOn already holds the new state.
    powerAttachment.setValueAsCompleteGesture (powerOn ? 0.0f : 1.0f);
    scopeDisplay.showMessage (powerOn ? "POWER  ON" : "POWER  OFF");
}

void CorvaneAudioProcessorEditor::powerChanged (float value)
{
    powerOn = value > 0.5f;

    if (powerLed.on != powerOn)
    {
        powerLed.on = powerOn;
        powerLed.repaint();
    }

    if (powerButton.lit != powerOn)
    {
        powerButton.lit = powerOn;
        powerButton.repaint();
    }
}

void CorvaneAudioProcessorEditor::resetClicked()
{
    // Only the seven sound parameters: power, the display and the A/B slots stay.
    audioProcessor.resetSlottedParametersToDefaults();
    scopeDisplay.showMessage ("RESET");
}

void CorvaneAudioProcessorEditor::abClicked()
{
    audioProcessor.toggleAbSlot();
    syncAbIndicator();

    scopeDisplay.showMessage (audioProcessor.abActive == 1 ? "A/B  >  B" : "A/B  >  A");
}

void CorvaneAudioProcessorEditor::syncAbIndicator()
{
    if (abIndicator.slot != audioProcessor.abActive)
    {
        abIndicator.slot = audioProcessor.abActive;
        abIndicator.repaint();
    }
}

void CorvaneAudioProcessorEditor::tintFromBrightness (float brightness)
{
    // Tiny steps at the end of a fade are not worth repainting the whole screen.
    if (std::abs (brightness - screenTint.intensity) > 0.002f)
    {
        screenTint.intensity = brightness;
        screenTint.repaint();
    }
}
