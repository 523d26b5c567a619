#include "ScopeDisplay.h"

#include "ParameterLayout.h"
#include "PluginProcessor.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace
{
    constexpr int frameIntervalMs = 33;
    constexpr juce::uint32 messageDurationMs = 1700;
    constexpr juce::uint32 modeHighlightDurationMs = 1600;

    // Below this zoom value the screen chooses its own window, time base or gain.
    constexpr float automaticZoomLimit = 0.03f;

    int roundHalfAwayFromZero (float value) noexcept
    {
        return (int) std::lround (value);
    }

    /** The values' bit patterns, one to a slot; every slot is filled. */
    template <typename Patterns, typename... Values>
    Patterns bitPatternsOf (Values... values) noexcept
    {
        static_assert (sizeof... (Values) == std::tuple_size<Patterns>::value);

        const auto bitsOf = [] (auto value)
        {
            static_assert (std::is_trivially_copyable_v<decltype (value)> && sizeof (value) <= sizeof (juce::uint64));

            juce::uint64 bits = 0;
            std::memcpy (&bits, &value, sizeof (value));
            return bits;
        };

        return { bitsOf (values)... };
    }
}

//==============================================================================
ScopeDisplay::ScopeDisplay (CorvaneAudioProcessor& processorToShow)
    : ScopeDisplay (processorToShow, juce::Time::getMillisecondCounter())
{
}

ScopeDisplay::ScopeDisplay (CorvaneAudioProcessor& processorToShow, juce::uint32 millisecondsNow)
    : processor (processorToShow),
      messageUntilMs (millisecondsNow),
      modeHighlightUntilMs (millisecondsNow),
      openLink ([] (const juce::URL& url) { url.launchInDefaultBrowser(); })
{
    setOpaque (false);
    setInterceptsMouseClicks (true, true);

    rawDecay    = findRawParameter (ParameterIds::decay);
    rawPredelay = findRawParameter (ParameterIds::predelay);
    rawView     = findRawParameter (ParameterIds::view);
    rawScale    = findRawParameter (ParameterIds::scale);
    rawZoom     = findRawParameter (ParameterIds::zoom);
    rawSettings = findRawParameter (ParameterIds::settings);
    rawPower    = findRawParameter (ParameterIds::power);

    // A screen opened with the power off starts dark, one opened with it on starts lit: no fade either way.
    brightness = readRawValue (rawPower) > 0.5f ? 1.0f : 0.0f;

    syncParameters();
    startTimer (frameIntervalMs);
}

ScopeDisplay::~ScopeDisplay()
{
    stopTimer();
}

//==============================================================================
void ScopeDisplay::resized()
{
    traceImage = juce::Image (juce::Image::ARGB, juce::jmax (1, getWidth()), juce::jmax (1, getHeight()), true);
    forgetSettledTrace();
}

void ScopeDisplay::syncParameters()
{
    const auto view = juce::jlimit (0, 2, roundHalfAwayFromZero (readRawValue (rawView)));
    const auto settings = roundHalfAwayFromZero (readRawValue (rawSettings));
    const auto scale = roundHalfAwayFromZero (readRawValue (rawScale));

    zoomValue = readRawValue (rawZoom);

    if (! firstSync)
    {
        if (view == viewIndex
             && (settings == 2) == aboutMode
             && (settings == 1) == sourceOut
             && (scale == 1) == dbScale)
            return;

        // What is on the screen belongs to the old view: start clean and light the header.
        if (traceImage.isValid())
            traceImage.clear (traceImage.getBounds());

        forgetSettledTrace();
        modeHighlightUntilMs = getCurrentMillis() + modeHighlightDurationMs;
    }

    viewIndex = view;
    aboutMode = (settings == 2);
    sourceOut = (settings == 1);
    dbScale = (scale == 1);
    firstSync = false;
}

void ScopeDisplay::timerCallback()
{
    if (onFrame != nullptr)
        onFrame();

    const auto textIsChanging = updateTransientText();

    const auto previousBrightness = brightness;
    const auto target = readRawValue (rawPower) > 0.5f ? 1.0f : 0.0f;

    brightness = previousBrightness + (target - previousBrightness) * 0.22f;

    if (std::abs (target - brightness) < 0.004f)
        brightness = target;

    if (onBrightnessChanged != nullptr && ! juce::exactlyEqual (brightness, lastReportedBrightness))
    {
        onBrightnessChanged (brightness);
        lastReportedBrightness = brightness;
    }

    syncParameters();

    // The capture runs in every view and while dark, so a DECAY capture is ready when it is shown.
    updateDecayCapture();

    if (brightness <= 0.0f)
    {
        if (traceImage.isValid())
            traceImage.clear (traceImage.getBounds());

        forgetSettledTrace();

        if (previousBrightness > 0.0f)
            requestRepaint();

        return;
    }

    if (aboutMode || ! traceImage.isValid())
    {
        requestRepaint();
        return;
    }

    const auto inputs = getFrameInputs();

    // The last frame drawn from these same inputs left every pixel and every gain as it found
    // them, so this one would too: nothing to fade, draw or show.
    if (traceSettled && inputs == lastFrameInputs)
    {
        if (textIsChanging)
            requestRepaint();

        return;
    }

    // Only a frame drawn from unchanged inputs can be the one that settles.
    const auto mayBeSettling = inputs == lastFrameInputs;

    if (mayBeSettling)
        keepTracePixels();

    static constexpr float persistence[] = { 0.55f, 0.70f, 0.80f };
    fadeTraceImage (persistence[viewIndex]);

    {
        juce::Graphics g (traceImage);

        if (viewIndex == 0)
            drawDecayView (g);
        else if (viewIndex == 1)
            drawWaveTraces (g);
        else
            drawXYTrace (g);
    }

    lastFrameInputs = getFrameInputs();
    traceSettled = mayBeSettling && lastFrameInputs == inputs && tracePixelsAreKept();

    if (! traceSettled || textIsChanging)
        requestRepaint();
}

bool ScopeDisplay::updateTransientText()
{
    const auto now = getCurrentMillis();

    // An expired deadline follows the clock, so it never falls so far behind (2^31 ms)
    // that the signed comparison would take it for one still ahead.
    if (! isBeforeDeadline (messageUntilMs, now))
        messageUntilMs = now;

    if (! isBeforeDeadline (modeHighlightUntilMs, now))
        modeHighlightUntilMs = now;

    // One more repaint after the message or the highlight ends takes it off the screen.
    const auto showing = isBeforeDeadline (messageUntilMs, now) || isBeforeDeadline (modeHighlightUntilMs, now);
    const auto changing = showing || transientTextShown;
    transientTextShown = showing;
    return changing;
}

ScopeDisplay::FrameInputs ScopeDisplay::getFrameInputs() const
{
    return bitPatternsOf<FrameInputs> (getWidth(), getHeight(), viewIndex, dbScale, sourceOut, capturing,
                                       brightness, zoomValue, readRawValue (rawDecay), readRawValue (rawPredelay),
                                       loadSampleRate(), pointRate, waveGainInput, waveGainSource, xyGain,
                                       captureWindowSeconds, captureLength, captureIndex,
                                       levelReadCount, loadCaptureWritePosition());
}

void ScopeDisplay::keepTracePixels()
{
    const juce::Image::BitmapData pixels (traceImage, juce::Image::BitmapData::readOnly);
    const auto rowBytes = (size_t) pixels.width * (size_t) pixels.pixelStride;

    keptPixels.realloc (rowBytes * (size_t) pixels.height);

    for (int y = 0; y < pixels.height; ++y)
        std::memcpy (keptPixels + rowBytes * (size_t) y, pixels.getLinePointer (y), rowBytes);
}

bool ScopeDisplay::tracePixelsAreKept() const
{
    const juce::Image::BitmapData pixels (traceImage, juce::Image::BitmapData::readOnly);
    const auto rowBytes = (size_t) pixels.width * (size_t) pixels.pixelStride;

    for (int y = 0; y < pixels.height; ++y)
        if (std::memcmp (keptPixels + rowBytes * (size_t) y, pixels.getLinePointer (y), rowBytes) != 0)
            return false;

    return true;
}

void ScopeDisplay::forgetSettledTrace() noexcept
{
    traceSettled = false;
}

void ScopeDisplay::fadeTraceImage (float amount)
{
    // Image::multiplyAllAlphas's own arithmetic (PixelARGB::multiplyAlpha: the factor taken to 0..255,
    // plus one, applied to both channel pairs of the native word), in a plain loop over each row that
    // the compiler can vectorise: the framework's version addresses every pixel through the bitmap's
    // generic accessors.
    const auto multiplier = (juce::uint32) ((int) (amount * 255.0f) + 1);
    const juce::Image::BitmapData pixels (traceImage, juce::Image::BitmapData::readWrite);

    if (pixels.pixelFormat != juce::Image::ARGB || pixels.pixelStride != (int) sizeof (juce::uint32))
    {
        traceImage.multiplyAllAlphas (amount);
        return;
    }

    // Held in locals: writes through the pixel pointer could otherwise alias the bitmap's size fields.
    const auto width = pixels.width;
    const auto height = pixels.height;

    for (int y = 0; y < height; ++y)
    {
        auto* line = reinterpret_cast<juce::uint32*> (pixels.getLinePointer (y));

        for (int x = 0; x < width; ++x)
        {
            const auto pixel = line[x];
            line[x] = ((multiplier * ((pixel >> 8) & 0x00ff00ffu)) & 0xff00ff00u)
                    | (((multiplier * (pixel & 0x00ff00ffu)) >> 8) & 0x00ff00ffu);
        }
    }
}

//==============================================================================
void ScopeDisplay::showMessage (const juce::String& text)
{
    messageText = text;
    messageUntilMs = getCurrentMillis() + messageDurationMs;
}

double ScopeDisplay::getWaveTimebaseMs() const
{
    if (zoomValue < automaticZoomLimit)
        return 2.0;

    return 20.0 * std::pow (0.0025, (double) zoomValue);
}

double ScopeDisplay::getAutomaticDecayWindow (double targetSeconds)
{
    for (auto window : { 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 50.0 })
        if (window >= targetSeconds)
            return window;

    return 50.0;
}

double ScopeDisplay::getDecayWindowSeconds() const
{
    if (zoomValue < automaticZoomLimit)
        return getAutomaticDecayWindow ((double) readRawValue (rawPredelay) * 0.001
                                          + (double) readRawValue (rawDecay) * 0.7);

    return 50.0 * std::pow (0.004, (double) zoomValue);
}

juce::String formatPerDivision (double seconds)
{
    const auto withDecimals = [] (double value, int decimals)
    {
        if (decimals == 0)
            return juce::String ((juce::int64) std::llround (value));

        return juce::String (value, decimals);
    };

    if (seconds >= 1.0)
        return withDecimals (seconds, seconds < 10.0 ? 1 : 0) + " s/DIV";

    const auto ms = seconds * 1000.0;
    return withDecimals (ms, ms < 1.0 ? 2 : (ms < 10.0 ? 1 : 0)) + " ms/DIV";
}

juce::String ScopeDisplay::getZoomDescription()
{
    syncParameters();

    const auto automatic = zoomValue < automaticZoomLimit;

    if (viewIndex == 0)
        return (automatic ? "ZOOM  AUTO   " : "WINDOW  ") + formatPerDivision (getDecayWindowSeconds() / 10.0);

    if (viewIndex == 1)
        return (automatic ? "ZOOM  AUTO   " : "TIMEBASE  ") + formatPerDivision (getWaveTimebaseMs() * 0.001);

    if (automatic)
        return "ZOOM  AUTO";

    return "GAIN  x" + juce::String ((double) std::pow (10.0f, 2.0f * zoomValue), 1);
}

juce::String ScopeDisplay::getViewName() const
{
    static const char* const names[] = { "DECAY", "WAVE", "X-Y" };
    return names[juce::jlimit (0, 2, viewIndex)];
}

//==============================================================================
juce::uint32 ScopeDisplay::getCurrentMillis() const
{
    return juce::Time::getMillisecondCounter();
}

void ScopeDisplay::requestRepaint()
{
    repaint();
}

bool ScopeDisplay::isBeforeDeadline (juce::uint32 deadline, juce::uint32 now) noexcept
{
    return static_cast<juce::int32> (deadline - now) > 0;
}

ScopeDisplay::RawParameter ScopeDisplay::findRawParameter (const char* parameterID) const
{
    auto& state = processor.apvts;
    return { state.getRawParameterValue (parameterID), state.getParameterRange (parameterID).start };
}

float ScopeDisplay::readRawValue (const RawParameter& parameter) noexcept
{
    // A host can leave NaN here, past every range limit: it would stall the DECAY curve's dashing
    // and stick in the capture window and the X-Y gain.
    return parameter.value != nullptr ? loadFinite (*parameter.value, parameter.rangeStart) : 0.0f;
}

//==============================================================================
// Reader side of the processor's publication contract.
juce::uint32 ScopeDisplay::loadCaptureWritePosition() const noexcept
{
    return processor.captureWritePos.load (std::memory_order_acquire);
}

float ScopeDisplay::readCaptureSample (int ring, juce::uint32 position) const noexcept
{
    // The rings carry the host's input as it came: the views draw a NaN or an infinity as silence.
    return finiteOrZero (processor.readCaptureCell (ring, position));
}

float ScopeDisplay::loadSampleRate() const noexcept
{
    return processor.currentSampleRate.load();
}
