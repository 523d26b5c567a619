/*
 * Opens the plug-in's editor inside a host window a set number of times on one instance, checking
 * each view's size and visibility and that audio stays finite while it is open. After each close
 * it confirms the editor is gone. Each step pumps the message loop so window creation, painting
 * and teardown really happen. Failures go to a CheckLog, and an editor that is not created ends
 * the loop early.
 */
#include "HostSupport.h"

namespace host
{

int runEditor (const juce::File& bundle, int numOpenings)
{
    CheckLog log ("editor");

    // Without an X server JUCE cannot make a window at all.
    if (! log.expect (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty(),
                      "no X display: run under xvfb-run -a"))
        return log.finish();

    HostedModule module;

    if (! module.load (bundle, log))
        return log.finish();

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    auto instance = module.createInstance (sampleRate, blockSize, log);

    if (instance == nullptr)
        return log.finish();

    log.expect (instance->hasEditor(), "the plug-in says it has no editor");
    instance->prepareToPlay (sampleRate, blockSize);

    // Eight blocks of test signal, run through the instance once per opening.
    const auto signal = makeTestSignal (sampleRate, blockSize * 8);

    for (int opening = 1; opening <= numOpenings; ++opening)
    {
        const auto where = "opening " + juce::String (opening) + ": ";

        // The unique_ptr owns the editor. The window below only shows it and never deletes it.
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());

        if (! log.expect (editor != nullptr, where + "the plug-in gave no editor"))
            break;

        log.expect (editor->getWidth() > 0 && editor->getHeight() > 0,
                    where + "the editor is " + juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight()));

        // A host window around the plug-in's view, as a DAW shows it.
        auto window = std::make_unique<juce::DocumentWindow> ("Corvane", juce::Colours::black, 0);
        window->setContentNonOwned (editor.get(), true);
        window->setTopLeftPosition (20, 20);
        window->setVisible (true);
        // Gives the message loop time to show the window and lay out the editor before isShowing
        // is checked.
        pumpMessages (200);

        log.expect (editor->isShowing(), where + "the editor is not showing");
        log.note (where + "editor of " + juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight())
                  + " pixels");

        // Audio keeps running while the view is open.
        log.expect (allFinite (processInBlocks (*instance, signal, blockSize)), where + "the output is not finite");
        pumpMessages (100);

        // Teardown order matters: hide the window, detach the editor, destroy the window, then the
        // editor. Pumping afterward lets the deferred work finish before getActiveEditor is
        // checked.
        window->setVisible (false);
        window->clearContentComponent();
        window = nullptr;
        editor = nullptr;
        pumpMessages (50);

        log.expect (instance->getActiveEditor() == nullptr, where + "the closed editor is still registered");
    }

    instance->releaseResources();
    // The instance is destroyed before the final pump, so any messages from its teardown are
    // handled while the module is still loaded.
    instance = nullptr;
    pumpMessages (50);

    return log.finish();
}

} // namespace host
