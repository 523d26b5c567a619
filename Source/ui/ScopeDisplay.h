#pragma once

#include <JuceHeader.h>

#include <array>
#include <cmath>
#include <functional>

class CorvaneAudioProcessor;

//==============================================================================
/** The addresses and handle shown on the about page, fixed when the plug-in is
    built (see the CORVANE_MAKER_* cache variables of the build).
*/
namespace AboutPageSettings
{
    extern const char* const makerWebAddress;
    extern const char* const donationAddress;
    extern const char* const makerSocialHandle;

    /** The two addresses are stored without a scheme and always open securely. */
    juce::URL makeSecureUrl (const char* addressWithoutScheme);
}

//==============================================================================
/** Time per screen division as the read-outs show it, e.g. "200 ms/DIV". */
juce::String formatPerDivision (double seconds);

/** The phosphor stroke of every trace on the screen: a dark halo, two glow
    passes and the core. Pale traces glow green, all others amber.
*/
void strokeGlow (juce::Graphics& g, const juce::Path& path, juce::Colour colour,
                 float thickness, float glowScale);

/** Screen text: a faint shadow one pixel down-right, then the pale text. */
void drawTextWithShadow (juce::Graphics& g, const juce::String& text,
                         juce::Rectangle<float> box, juce::Justification justification,
                         float alpha);

//==============================================================================
/**
    The oscilloscope screen of the front panel.

    A 33 ms timer eases the screen's brightness toward the power state, follows
    the display switches, runs the DECAY capture on the processor's level history
    and draws the selected view (DECAY, WAVE or X-Y) into a persistence image that
    fades a little every frame. paint() shows that image with the header, the
    read-outs and the transient message, or the about page.

    The processor's capture data is written by the audio thread and read here
    without a lock: each counter is loaded once with acquire ordering and only
    the cells behind it are read.

    Layout is in design units, 1832 across the component's width.
*/
class ScopeDisplay  : public juce::Component,
                      public juce::Timer
{
public:
    explicit ScopeDisplay (CorvaneAudioProcessor& processorToShow);
    ~ScopeDisplay() override;

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    //==============================================================================
    /** Shows a read-out for 1.7 s, replacing any message still showing. */
    void showMessage (const juce::String& text);

    /** The zoom knob's read-out for the current view. */
    juce::String getZoomDescription();

    /** Milliseconds per division of the WAVE view. */
    double getWaveTimebaseMs() const;

    /** Length of the DECAY window in seconds (ten divisions). */
    double getDecayWindowSeconds() const;

    /** The automatic DECAY window: the first of 0.2, 0.5, 1, 2, 5, 10, 20, 50 s
        that holds the given pre-delay plus most of the decay.
    */
    static double getAutomaticDecayWindow (double targetSeconds);

    /** "DECAY", "WAVE" or "X-Y". */
    juce::String getViewName() const;

    void syncParameters();

    //==============================================================================
    // DECAY view
    void updateDecayCapture();
    void pushLevelPoint (float triggerLevel, float sourceLevel);
    void startCapture();

    /** Idle points after which a capture starts without a trigger. */
    int getFreeRunLimit() const;

    /** Height 0..1.12 of a level on the current scale, the reference at 0.9 (LIN) or 1 (dB). */
    float normaliseLevel (float level, float referenceLevel) const;

    /** Pixel y of a normalised level in the DECAY view. */
    float getDecayLevelY (float normalisedLevel) const;

    juce::Path makeDecayPath (const juce::Array<float>& series, float referenceLevel) const;

    //==============================================================================
    // WAVE and X-Y views
    int getWaveSampleCount() const;
    juce::uint32 findWaveTriggerStart (juce::uint32 writePosition, int numSamples) const;

    /** Builds one WAVE trace and updates its automatic gain. */
    juce::Path makeWaveTracePath (int ring, int numSamples, juce::uint32 start,
                                  float& gain, float baseline);

    int getXYPointCount() const;

    /** Builds the X-Y trace of the last 40 ms and updates xyGain. */
    juce::Path makeXYPath();

    //==============================================================================
    // Painting and the about page
    /** The header at the top left, e.g. "DECAY  dB  WET". */
    juce::String getHeaderText() const;

    /** The read-out at the top right: the time per division, or the X-Y gain. */
    juce::String getReadoutText() const;

    float getHeaderAlpha (juce::uint32 now) const;
    float getMessageAlpha (juce::uint32 now) const;

    juce::String getModeSummaryText() const;
    juce::String getShapeSummaryText() const;
    juce::String getSampleRateText() const;
    static juce::String getBuildDateText();

    /** Thickness of the about page's dividers and link underlines. */
    float getAboutRuleThickness() const;
    float getAboutWaveThickness() const;

    //==============================================================================
    /** Called with the new brightness whenever it changes; the editor tints the screen with it. */
    std::function<void (float)> onBrightnessChanged;

    /** Called at the start of every frame, before anything else; the editor keeps what it
        shows of the processor's own state in step here.
    */
    std::function<void()> onFrame;

    CorvaneAudioProcessor& processor;
    juce::Image traceImage;

    int viewIndex = 0;
    bool aboutMode = false;
    bool dbScale = false;
    bool sourceOut = false;
    float zoomValue = 0.0f;
    bool firstSync = true;
    float brightness = 1.0f;
    float lastReportedBrightness = -1.0f;

    juce::String messageText;
    // Both start as already passed at the counter's value on construction: a fixed 0 would
    // count as still ahead whenever the counter stands at or above 2^31.
    juce::uint32 messageUntilMs = 0;
    juce::uint32 modeHighlightUntilMs = 0;

    juce::Rectangle<float> webLinkArea;
    juce::Rectangle<float> donationLinkArea;

    juce::Array<float> captureInput;
    juce::Array<float> captureLevel;
    int captureLength = 0;
    int captureIndex = 0;
    int pointsSinceCapture = 100000;
    bool capturing = false;
    double captureWindowSeconds = 0.0;
    float triggerEnvelope = 0.0f;
    float previousTriggerLevel = 0.0f;
    juce::uint32 levelReadCount = 0;
    float pointRate = 200.0f;

    float waveGainInput = 1.0f;
    float waveGainSource = 1.0f;
    float xyGain = 1.0f;

    /** A parameter's raw value, with the start of its range: a non-finite value reads as that. */
    struct RawParameter
    {
        const std::atomic<float>* value = nullptr;
        float rangeStart = 0.0f;
    };

    RawParameter rawDecay, rawPredelay, rawView, rawScale, rawZoom, rawSettings, rawPower;

    /** Opens an about-page link; by default in the system's web browser. */
    std::function<void (const juce::URL&)> openLink;

protected:
    /** A screen whose millisecond counter stood at millisecondsNow when it was made: the
        counter is not reachable through getCurrentMillis() while the object is built.
    */
    ScopeDisplay (CorvaneAudioProcessor& processorToShow, juce::uint32 millisecondsNow);

    /** The millisecond counter that message and highlight times refer to. */
    virtual juce::uint32 getCurrentMillis() const;

    /** Every repaint the timer asks for goes through here. */
    virtual void requestRepaint();

    /** True while the deadline lies ahead of now. The counter wraps every 49.7 days,
        so the two counts are compared by their signed difference.
    */
    static bool isBeforeDeadline (juce::uint32 deadline, juce::uint32 now) noexcept;

    /** What the views make of a captured sample or level: a NaN or an infinity counts as 0. */
    static float finiteOrZero (float value) noexcept    { return std::isfinite (value) ? value : 0.0f; }

private:
    //==============================================================================
    float getScale() const noexcept     { return (float) getWidth() / 1832.0f; }
    RawParameter findRawParameter (const char* parameterID) const;

    /** The value as the audio path reads it; 0 for a parameter that does not exist. */
    static float readRawValue (const RawParameter& parameter) noexcept;

    juce::uint32 loadCaptureWritePosition() const noexcept;
    float readCaptureSample (int ring, juce::uint32 position) const noexcept;
    float loadSampleRate() const noexcept;

    /** Multiplies every alpha of the trace image by the amount, exactly as Image::multiplyAllAlphas does. */
    void fadeTraceImage (float amount);

    //==============================================================================
    /** Everything a frame draws from or changes, apart from the trace image itself (getFrameInputs
        lists them), each as its bit pattern: a frame is only known to repeat itself when nothing
        it reads differs at all.
    */
    using FrameInputs = std::array<juce::uint64, 20>;

    FrameInputs getFrameInputs() const;

    /** Keeps the message and highlight deadlines in reach of the clock; true while the text
        over the trace changes and needs repainting.
    */
    bool updateTransientText();

    void keepTracePixels();
    bool tracePixelsAreKept() const;

    /** Called wherever the trace image changes outside a frame. */
    void forgetSettledTrace() noexcept;

    // A screen with nothing new to show (no audio, a trace faded to its last picture) settles:
    // a frame drawn from the same inputs as the one before it left every pixel as it was, so the
    // next frames from those inputs are skipped whole until something changes.
    FrameInputs lastFrameInputs {};
    bool traceSettled = false;
    bool transientTextShown = false;
    juce::HeapBlock<juce::uint8> keptPixels;

    void drawDecayView (juce::Graphics&);
    void drawDecayReferenceCurve (juce::Graphics&);

    /** Everything the DECAY view's dashed reference curve is made from. */
    struct ReferenceCurveKey
    {
        float decay = -1.0f, predelay = -1.0f, pointRate = 0.0f, scale = 0.0f, width = 0.0f;
        int captureLength = -1;
        bool dbScale = false;

        bool operator== (const ReferenceCurveKey& other) const noexcept
        {
            return juce::exactlyEqual (decay, other.decay) && juce::exactlyEqual (predelay, other.predelay)
                && juce::exactlyEqual (pointRate, other.pointRate) && juce::exactlyEqual (scale, other.scale)
                && juce::exactlyEqual (width, other.width)
                && captureLength == other.captureLength && dbScale == other.dbScale;
        }
    };

    ReferenceCurveKey referenceCurveKey;
    juce::Path referenceCurveDashes;
    void drawWaveTraces (juce::Graphics&);
    void drawWaveTrace (juce::Graphics&, int ring, int numSamples, juce::uint32 start, float& gain,
                        float baseline, juce::Colour colour, float thickness);
    void drawXYTrace (juce::Graphics&);

    void paintViewText (juce::Graphics&, juce::uint32 now);
    void paintMessage (juce::Graphics&, juce::uint32 now);

    void paintAboutPanel (juce::Graphics&);
    void drawGlowLine (juce::Graphics&, const juce::String& text, float y, float size, float alpha, bool bold);
    juce::Rectangle<float> drawLinkLine (juce::Graphics&, const juce::String& text, float y, float size);
    void drawDivider (juce::Graphics&, float y);
    void drawAboutWave (juce::Graphics&, juce::uint32 now);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopeDisplay)
};
