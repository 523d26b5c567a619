#include "HostRaw.h"

#include <poll.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace host
{

using namespace raw;
using namespace Steinberg;

namespace
{
    // A hang guard only: opening the panel decodes its art, which takes a while
    // on a loaded machine and under AddressSanitizer.
    constexpr int secondsAllowed = 90;

    /** The host's side of the view: a window that takes every size asked for, and the
        run loop a Linux host offers its views, which calls back on the host's own thread.
        Without one the module answers X events on a thread of its own, and Xlib can
        deadlock between it and the host's thread when an X error arrives.
    */
    class TestFrame final : public IPlugFrame,
                            public Linux::IRunLoop
    {
    public:
        tresult PLUGIN_API queryInterface (const TUID queriedIid, void** obj) override
        {
            if (FUnknownPrivate::iidEqual (queriedIid, IPlugFrame::iid) || FUnknownPrivate::iidEqual (queriedIid, FUnknown::iid))
            {
                *obj = static_cast<IPlugFrame*> (this);
                return kResultOk;
            }

            if (FUnknownPrivate::iidEqual (queriedIid, Linux::IRunLoop::iid))
            {
                *obj = static_cast<Linux::IRunLoop*> (this);
                return kResultOk;
            }

            *obj = nullptr;
            return kNoInterface;
        }

        // Owned by the check below, which outlives every view.
        uint32 PLUGIN_API addRef() override   { return 1; }
        uint32 PLUGIN_API release() override  { return 1; }

        tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
        {
            if (view == nullptr || newSize == nullptr)
                return kInvalidArgument;

            {
                const std::lock_guard<std::mutex> lock (mutex);
                lastRequest = *newSize;
                ++numRequests;
            }

            // As a host does once its window has the new size.
            return view->onSize (newSize);
        }

        ViewRect getLastRequest (int& count)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            count = numRequests;
            return lastRequest;
        }

        //==============================================================================
        tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
        {
            if (handler == nullptr)
                return kInvalidArgument;

            eventHandlers.push_back ({ handler, fd });
            return kResultTrue;
        }

        tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
        {
            eventHandlers.erase (std::remove_if (eventHandlers.begin(), eventHandlers.end(),
                                                 [handler] (const EventHandler& e) { return e.handler == handler; }),
                                 eventHandlers.end());
            return kResultTrue;
        }

        // The module drives its timers through its own descriptors and asks for none here.
        tresult PLUGIN_API registerTimer (Linux::ITimerHandler*, Linux::TimerInterval) override  { return kNotImplemented; }
        tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler*) override                      { return kNotImplemented; }

        /** Runs the host's own messages and the view's descriptors for a while. */
        void pump (int milliseconds)
        {
            const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

            while (juce::Time::getMillisecondCounterHiRes() < end)
            {
                pumpMessages (2);
                serviceRunLoop();
            }
        }

        int getNumEventHandlers() const   { return (int) eventHandlers.size(); }

    private:
        struct EventHandler { Linux::IEventHandler* handler; Linux::FileDescriptor fd; };

        void serviceRunLoop()
        {
            // A callback may register or unregister handlers: each is called only while it
            // is still registered.
            const auto registered = eventHandlers;
            std::vector<pollfd> descriptors;

            for (const auto& e : registered)
                descriptors.push_back ({ e.fd, POLLIN, 0 });

            if (! descriptors.empty() && poll (descriptors.data(), (nfds_t) descriptors.size(), 0) > 0)
                for (size_t i = 0; i < registered.size(); ++i)
                    if ((descriptors[i].revents & POLLIN) != 0 && isRegistered (registered[i]))
                        registered[i].handler->onFDIsSet (registered[i].fd);
        }

        bool isRegistered (const EventHandler& e) const
        {
            return std::any_of (eventHandlers.begin(), eventHandlers.end(),
                                [&e] (const EventHandler& r) { return r.handler == e.handler && r.fd == e.fd; });
        }

        std::mutex mutex;
        ViewRect lastRequest;
        int numRequests = 0;
        std::vector<EventHandler> eventHandlers;
    };

    juce::String describe (const ViewRect& r)
    {
        return juce::String (r.getWidth()) + " x " + juce::String (r.getHeight());
    }

    bool isRealSize (const ViewRect& r)
    {
        return r.getWidth() > 0 && r.getHeight() > 0;
    }

    class ViewCheck
    {
    public:
        ViewCheck (RawPlugin& p, void* parentWindow, CheckLog& l)
            : plugin (p), parent (parentWindow), log (l) {}

        bool open()
        {
            view = Ref<IPlugView> (plugin.getController()->createView (Vst::ViewType::kEditor));

            if (! log.expect (view && view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) == kResultOk,
                              "the controller gives no X11 view"))
                return false;

            view->setFrame (&frame);

            if (! log.expect (view->attached (parent, kPlatformTypeX11EmbedWindowID) == kResultOk, "the view does not attach"))
                return false;

            scaling = view.query<IPlugViewContentScaleSupport> (IPlugViewContentScaleSupport::iid);
            frame.pump (200);

            // Its events are then answered on this thread, as in a real host.
            log.expect (frame.getNumEventHandlers() > 0, "the view registered nothing with the host's run loop");
            return log.expect (scaling.get() != nullptr, "the view offers no content scale support");
        }

        void close()
        {
            scaling.reset();

            if (view)
            {
                view->removed();
                view->setFrame (nullptr);
            }

            view.reset();
            frame.pump (100);
        }

        ViewRect getSize()
        {
            ViewRect size;
            view->getSize (&size);
            return size;
        }

        /** Applies a factor and checks the size the view then has and asks
            for: a real one, and the expected one when that is given.
        */
        void applyFactor (float factor, std::optional<ViewRect> expected)
        {
            const auto where = "after the factor " + juce::String (factor) + ": ";
            scaling->setContentScaleFactor (factor);
            frame.pump (100);

            int numRequests = 0;
            const auto request = frame.getLastRequest (numRequests);
            const auto size = getSize();

            log.note (where + "view " + describe (size) + ", last window asked for "
                      + (numRequests > 0 ? describe (request) : juce::String ("none")));

            log.expect (isRealSize (size), where + "the view is " + describe (size));
            log.expect (numRequests == 0 || isRealSize (request), where + "the view asked for a window of " + describe (request));

            if (expected.has_value())
                log.expect (size.getWidth() == expected->getWidth() && size.getHeight() == expected->getHeight(),
                            where + "the view is " + describe (size) + ", expected " + describe (*expected));
        }

        TestFrame frame;

    private:
        RawPlugin& plugin;
        void* parent;
        CheckLog& log;
        Ref<IPlugView> view;
        Ref<IPlugViewContentScaleSupport> scaling;
    };
}

//==============================================================================
int runRawView (const juce::File& bundle)
{
    CheckLog log ("raw-view");

    if (! log.expect (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty(),
                      "no X display: run under xvfb-run -a"))
        return log.finish();

    Watchdog watchdog (secondsAllowed);
    RawModule module;
    RawPlugin plugin;
    juce::String error;

    if (! log.expect (module.open (bundle, error), error) || ! log.expect (plugin.create (module, error), error))
        return log.finish();

    // The host's window that the view is embedded in.
    juce::Component hostWindow;
    hostWindow.setBounds (0, 0, 2800, 1600);
    hostWindow.addToDesktop (0);
    hostWindow.setVisible (true);
    pumpMessages (200);

    {
        ViewCheck check (plugin, hostWindow.getWindowHandle(), log);

        watchdog.start ("opening the view");
        const auto opened = check.open();
        watchdog.stop();

        if (opened)
        {
            const auto initial = check.getSize();
            log.note ("view opened at " + describe (initial));
            log.expect (isRealSize (initial), "the view opens at " + describe (initial));

            const ViewRect doubled (0, 0, initial.getWidth() * 2, initial.getHeight() * 2);
            const auto nan = std::numeric_limits<float>::quiet_NaN();
            const auto inf = std::numeric_limits<float>::infinity();

            // A tiny factor, a usable one, then the unusable ones, each of which
            // must leave the doubled size alone, and back to 1.
            const std::pair<float, std::optional<ViewRect>> steps[]
            {
                { 1.0e-6f, std::nullopt }, { 1.0f, initial }, { 2.0f, doubled },
                { 0.0f, doubled }, { -1.0f, doubled }, { nan, doubled }, { inf, doubled },
                { 1.0f, initial },
            };

            for (const auto& [factor, expected] : steps)
            {
                watchdog.start ("the factor " + juce::String (factor));
                check.applyFactor (factor, expected);
                watchdog.stop();
            }

            check.close();

            watchdog.start ("reopening the view");
            const auto reopened = check.open();
            watchdog.stop();

            if (reopened)
            {
                const auto size = check.getSize();
                log.note ("view reopened at " + describe (size));
                log.expect (size.getWidth() == initial.getWidth() && size.getHeight() == initial.getHeight(),
                            "the reopened view is " + describe (size) + ", expected " + describe (initial));
            }
        }

        check.close();
    }

    hostWindow.removeFromDesktop();
    return log.finish();
}

} // namespace host
