/*
 * Feeds non-finite parameter values to a hosted instance and counts non-finite output samples. For
 * two modes and each continuous parameter, there are two kinds of bad value: whatever the
 * parameter parses from the text "nan", and a raw NaN. Each kind gets two runs of the same 2 s of
 * noise. The first run keeps the bad value throughout. The second restores the parameter's default
 * after 0.5 s and requires finite output before that point and in the last second. One instance
 * serves every run, restarted before each, and the parameter is reset to its default after each
 * value.
 */
#include "HostSupport.h"

#include <cmath>
#include <limits>

namespace host
{

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    // The continuous parameters, by the names the host shows.
    const char* const continuousParameters[] { "Decay", "Pre-Delay", "Size", "Intensity (Wet)",
                                               "High-Cut", "Stereo Width", "Display Zoom" };

    // Only the first and third of the shared mode settings are checked.
    const ModeSetting modes[] { modeSettings[0], modeSettings[2] };

    // Releasing before preparing at the same rate and block size makes every run start from a new
    // prepare instead of carrying on from the previous run.
    void restart (juce::AudioPluginInstance& instance)
    {
        instance.releaseResources();
        instance.prepareToPlay (sampleRate, blockSize);
    }

    /** A part of a longer signal, processed on its own. */
    juce::AudioBuffer<float> processPart (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& signal,
                                          int start, int numSamples)
    {
        // The output holds only this part, indexed from zero, while the instance's internal state
        // carries over from the previous call.
        return processInBlocks (instance, copyPart (signal, start, numSamples), blockSize);
    }
}

//==============================================================================
int runNonFinite (const juce::File& bundle)
{
    CheckLog log ("nonfinite");

    HostedModule module;

    if (! module.load (bundle, log))
        return log.finish();

    auto instance = module.createInstance (sampleRate, blockSize, log);

    if (instance == nullptr)
        return log.finish();

    auto* mode = findParameter (*instance, "Mode");

    if (! log.expect (mode != nullptr, "the plug-in has no \"Mode\" parameter"))
        return log.finish();

    // Converts seconds to samples at 48 kHz; for example, 0.5 s gives 24000.
    const auto seconds = [] (double s) { return juce::roundToInt (sampleRate * s); };
    const auto noise = makeNoise (seconds (2.0));
    const auto recoveryAt = seconds (0.5);
    const auto lastSecond = seconds (1.0);

    for (const auto& m : modes)
    {
        for (auto* name : continuousParameters)
        {
            auto* parameter = findParameter (*instance, name);

            if (! log.expect (parameter != nullptr, juce::String ("the plug-in has no \"") + name + "\" parameter"))
                continue;

            // The default serves both as the recovery value and as the value restored once the
            // parameter's runs are done.
            const auto finiteValue = parameter->getDefaultValue();
            const auto typedValue = parameter->getValueForText ("nan");

            log.expect (std::isfinite (typedValue),
                        juce::String (name) + ": the typed text \"nan\" gives the value " + juce::String (typedValue));

            for (auto typed : { true, false })
            {
                const auto badValue = typed ? typedValue : std::numeric_limits<float>::quiet_NaN();
                const auto where = juce::String (m.name) + ", " + name + (typed ? " typed as \"nan\": " : " at a NaN value: ");

                // The bad value for the whole run. The host skips a prepare that changes
                // nothing, so each run starts after a release.
                restart (*instance);
                setParameter (*mode, m.normalisedValue);
                setParameter (*parameter, badValue);

                // The second argument is the first sample counted; zero counts the whole
                // 96000-sample output.
                const auto throughout = countNonFinite (processInBlocks (*instance, noise, blockSize), 0);

                // The bad value first, a finite one half a second later, no prepare between.
                restart (*instance);
                setParameter (*mode, m.normalisedValue);
                setParameter (*parameter, badValue);

                const auto beforeRecovery = countNonFinite (processPart (*instance, noise, 0, recoveryAt), 0);
                setParameter (*parameter, finiteValue);

                const auto afterRecovery = processPart (*instance, noise, recoveryAt, noise.getNumSamples() - recoveryAt);
                // afterRecovery holds 96000 − 24000 = 72000 samples, so counting starts at 72000 −
                // 48000 = 24000. The first half second after the finite value may still be
                // non-finite without failing.
                const auto inLastSecond = countNonFinite (afterRecovery, afterRecovery.getNumSamples() - lastSecond);

                log.expect (throughout == 0, where + juce::String (throughout) + " of 2 s of output samples are not finite");
                log.expect (beforeRecovery == 0,
                            where + juce::String (beforeRecovery) + " output samples are not finite before the finite value");
                log.expect (inLastSecond == 0,
                            where + juce::String (inLastSecond) + " output samples of the last second are not finite "
                              "after a finite value came");

                // Without this, the next parameter's runs would start with this parameter still at
                // its bad value.
                setParameter (*parameter, finiteValue);
            }
        }

        log.note (juce::String (m.name) + ": " + juce::String ((int) std::size (continuousParameters))
                  + " parameters typed as \"nan\" and set to NaN, 2 s of noise each");
    }

    instance->releaseResources();
    return log.finish();
}

} // namespace host
