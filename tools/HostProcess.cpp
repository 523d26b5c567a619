/*
 * Runs one hosted plug-in instance through JUCE's hosting layer at 44.1 and 96 kHz, with blocks of
 * 1, 17, 512 and 4096 samples. It checks that the instance processes with the power on, returns
 * the input unchanged once the power is off, and returns it unchanged while the bypass parameter
 * is on. runProcess loads the module, creates the instance, finds both parameters and then calls
 * checkConfiguration for each of the eight configurations on that same instance. Each
 * configuration prepares the instance, steps through a fixed order of parameter changes and signal
 * runs, and releases it; every result goes to the CheckLog, whose finish gives the return value.
 */
#include "HostSupport.h"

namespace host
{

namespace
{
    /** One sample rate and block size: the reverb with the power on, the null
        test with the power off, and the client's bypass.
    */
    void checkConfiguration (juce::AudioPluginInstance& instance, juce::AudioProcessorParameter& power,
                             juce::AudioProcessorParameter& bypass, double sampleRate, int blockSize, CheckLog& log)
    {
        const auto where = juce::String (sampleRate / 1000.0, 1) + " kHz, blocks of " + juce::String (blockSize) + ": ";
        // Converts seconds to samples at this rate, e.g. 0.3 s at 96 kHz gives 28800.
        const auto samples = [sampleRate] (double seconds) { return juce::roundToInt (sampleRate * seconds); };

        // Each run makes a fresh test signal and returns it together with the output; the instance
        // keeps its state between runs, so the runs below depend on their order.
        const auto run = [&] (double seconds)
        {
            auto input = makeTestSignal (sampleRate, samples (seconds));
            auto output = processInBlocks (instance, input, blockSize);
            return std::make_pair (std::move (input), std::move (output));
        };

        instance.prepareToPlay (sampleRate, blockSize);
        setParameter (power, 1.0f);
        setParameter (bypass, 0.0f);

        {
            const auto [input, output] = run (0.3);
            log.expect (allFinite (output), where + "the output holds a value that is not finite (power on)");
            // A negative first difference means no sample differs, so with the power on at least
            // one sample must differ.
            log.expect (findFirstDifference (input, output) >= 0, where + "the power is on, yet the output is the input");
            log.note (where + "power on, output peak " + juce::String (output.getMagnitude (0, output.getNumSamples()), 4));
        }

        // After the 30 ms power fade the output must be the input, sample for sample,
        // while the engines keep ringing behind the mix.
        setParameter (power, 0.0f);

        {
            // This 50 ms run covers the fade, so only finiteness is asked of it.
            const auto [input, output] = run (0.05);
            log.expect (allFinite (output), where + "the output holds a value that is not finite (power fading out)");
        }

        {
            const auto [input, output] = run (0.15);
            const auto difference = findFirstDifference (input, output);
            log.expect (difference < 0, where + "with the power off, " + (difference < 0 ? juce::String()
                                                                                       : describeDifference (input, output, difference)));
        }

        // The client's bypass takes effect in the very process call that carries it.
        setParameter (power, 1.0f);
        // A short run with the power back on, its output discarded, so the bypass check starts
        // from an instance that is processing.
        run (0.1);
        setParameter (bypass, 1.0f);

        {
            const auto [input, output] = run (0.15);
            const auto difference = findFirstDifference (input, output);
            log.expect (difference < 0, where + "with Bypass on, " + (difference < 0 ? juce::String()
                                                                                   : describeDifference (input, output, difference)));
        }

        setParameter (bypass, 0.0f);

        {
            const auto [input, output] = run (0.1);
            log.expect (allFinite (output), where + "the output holds a value that is not finite (after bypass)");
            log.expect (findFirstDifference (input, output) >= 0, where + "after Bypass is turned off, the output is still the input");
        }

        // Released so that the next configuration's prepareToPlay starts afresh at its own rate
        // and block size.
        instance.releaseResources();
    }
}

//==============================================================================
int runProcess (const juce::File& bundle)
{
    CheckLog log ("process");

    HostedModule module;

    if (! module.load (bundle, log))
        return log.finish();

    auto instance = module.createInstance (44100.0, 512, log);

    if (instance == nullptr)
        return log.finish();

    auto* power = findParameter (*instance, "Power");
    auto* bypass = instance->getBypassParameter();

    // Both expectations are evaluated before returning, so a plug-in lacking both parameters is
    // reported for each.
    const auto hasPower = log.expect (power != nullptr, "the plug-in has no \"Power\" parameter");
    const auto hasBypass = log.expect (bypass != nullptr, "the plug-in has no bypass parameter");

    if (! (hasPower && hasBypass))
        return log.finish();

    for (auto sampleRate : { 44100.0, 96000.0 })
        for (auto blockSize : { 1, 17, 512, 4096 })
            checkConfiguration (*instance, *power, *bypass, sampleRate, blockSize, log);

    return log.finish();
}

} // namespace host
