#pragma once

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace juce::detail
{
    // The framework's own one-message step of its dispatch loop (the loop itself is
    // compiled out of the plug-in, which never runs modal loops).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

/** Runs the message loop for a while, so updates posted from other threads and
    timers come due.
*/
inline void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

//==============================================================================
/** A processor and, once openEditor() is called, the editor that the processor
    itself makes, as a host would ask for it.
*/
class EditorTest  : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // JUCE needs an X display to make the editor's fonts and pictures.
        if (! hasDisplay())
            GTEST_SKIP() << "needs an X display (CI runs the tests under xvfb-run)";
    }

    void TearDown() override
    {
        closeEditor();
    }

    CorvaneAudioProcessorEditor& openEditor()
    {
        closeEditor();
        editor.reset (dynamic_cast<CorvaneAudioProcessorEditor*> (processor->createEditorIfNeeded()));
        jassert (editor != nullptr);
        return *editor;
    }

    /** Deletes the editor the way the plug-in wrappers do. */
    void closeEditor()
    {
        if (editor != nullptr)
            processor->editorBeingDeleted (editor.get());

        editor.reset();
    }

    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        auto* p = processor->apvts.getParameter (id);
        jassert (p != nullptr);
        return *p;
    }

    /** Sets a parameter in its own units, on the calling thread, as a host does. */
    void setParameter (const juce::String& id, float plainValue)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
    }

    float rawValue (const juce::String& id)
    {
        return processor->apvts.getRawParameterValue (id)->load();
    }

    juce::String message() const
    {
        return editor->scopeDisplay.messageText;
    }

    std::unique_ptr<CorvaneAudioProcessor> processor = std::make_unique<CorvaneAudioProcessor>();
    std::unique_ptr<CorvaneAudioProcessorEditor> editor;
};

//==============================================================================
/** Puts the editor in a host window of its own at the top left of the display
    and drives it with pointer events through that window, the way the platform
    delivers them, so hovering and dragging count as real.

    The window outlives the editor, as a host's does: the editor may be closed
    while the pointer is still pressed, and the pointer released afterwards.
*/
class EditorOnDesktop
{
public:
    explicit EditorOnDesktop (CorvaneAudioProcessorEditor& editorToShow)
        : editor (&editorToShow)
    {
        // The display's own pointer is parked away from the window, so only these
        // events decide what lies under the pointer.
        if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            juce::Desktop::setMousePosition (display->totalArea.getBottomRight() - juce::Point<int> (1, 1));

        editorToShow.setTopLeftPosition (0, 0);
        window.setBounds (editorToShow.getLocalBounds());
        window.addAndMakeVisible (editorToShow);
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);
        peer = window.getPeer();
        jassert (peer != nullptr);
    }

    ~EditorOnDesktop()
    {
        moveTo (farAway);

        // The test still owns an editor that is open.
        if (editor != nullptr)
            window.removeChildComponent (editor);

        window.removeFromDesktop();
    }

    /** The centre of a child, in the editor's coordinates. */
    static juce::Point<float> centreOf (const juce::Component& child)
    {
        return child.getBounds().getCentre().toFloat();
    }

    void moveTo (juce::Point<float> position)
    {
        send (position, buttonsDown);
    }

    void press (juce::Point<float> position)
    {
        buttonsDown = leftButton;
        send (position, buttonsDown);
    }

    void release (juce::Point<float> position)
    {
        buttonsDown = noButton;
        send (position, buttonsDown);
    }

    void click (juce::Point<float> position)
    {
        moveTo (position);
        press (position);
        release (position);
    }

    void doubleClick (juce::Point<float> position)
    {
        click (position);
        press (position);
        release (position);
    }

    /** Presses and drags vertically in steps of at most 10 pixels, keeping the button
        down; negative distances go up.
    */
    void pressAndDragVertically (juce::Point<float> start, float distance)
    {
        moveTo (start);
        press (start);

        const auto steps = juce::jmax (1, (int) std::ceil (std::abs (distance) / 10.0f));

        for (int i = 1; i <= steps; ++i)
            moveTo (start + juce::Point<float> (0.0f, distance * (float) i / (float) steps));
    }

    /** A whole drag: pressAndDragVertically, then the release where it stopped. */
    void dragVertically (juce::Point<float> start, float distance)
    {
        pressAndDragVertically (start, distance);
        release (start + juce::Point<float> (0.0f, distance));
    }

    void wheel (juce::Point<float> position, float deltaY)
    {
        moveTo (position);
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, position, nextTime(), details);
    }

    /** A point of the panel where no control lies. */
    static inline const juce::Point<float> emptyPanel { 20.0f, 20.0f };
    static inline const juce::Point<float> farAway { -500.0f, -500.0f };

private:
    void send (juce::Point<float> position, juce::ModifierKeys mods)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                nextTime());
    }

    juce::int64 nextTime()
    {
        // Steady 10 ms steps: two clicks in a row count as a double-click.
        time += 10;
        return time;
    }

    juce::Component::SafePointer<CorvaneAudioProcessorEditor> editor;
    juce::Component window;
    juce::ComponentPeer* peer = nullptr;
    juce::ModifierKeys buttonsDown;
    juce::int64 time = juce::Time::currentTimeMillis();
};
