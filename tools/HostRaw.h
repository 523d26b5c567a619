#pragma once

#include "HostSupport.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wconversion", "-Wshadow", "-Wsign-conversion", "-Wnon-virtual-dtor",
                                     "-Wdelete-non-virtual-dtor", "-Wzero-as-null-pointer-constant",
                                     "-Wextra-semi", "-Wunused-parameter", "-Wfloat-equal", "-Wcast-align")
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

/*  A host written straight against the VST3 interfaces, below JUCE's hosting
    layer: it hands the module streams, blocks and scale factors exactly as a
    careless or broken host would, which JUCE's own hosting never does.
*/
namespace host::raw
{

//==============================================================================
/** Ends the process with a failure when a case has not returned in time, so a
    hang shows as a failed check instead of a stalled test run.
*/
class Watchdog
{
public:
    explicit Watchdog (int secondsAllowed);
    ~Watchdog();

    /** Arms the watchdog for the named case. */
    void start (const juce::String& caseName);
    void stop();

private:
    void run();

    const int secondsAllowed;
    std::mutex mutex;
    std::condition_variable wake;
    juce::String currentCase;
    bool armed = false, quitting = false;
    std::uint64_t generation = 0;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (Watchdog)
};

/** False for a case whose name lacks the text in CORVANE_HOST_CASE, when that
    is set: one case can be run alone, e.g. to see it fail on its own.
*/
bool isCaseSelected (const juce::String& caseName);

/** Resets the process's peak resident memory and reads it back, in MB. */
void resetPeakMemory();
double readPeakMemoryMB();

//==============================================================================
/** A host-owned stream with the limits of careless hosts. */
class TestStream final : public Steinberg::IBStream,
                         public Steinberg::ISizeableStream
{
public:
    struct Limits
    {
        Steinberg::int32 maxBytesPerCall = std::numeric_limits<Steinberg::int32>::max();
        Steinberg::int64 failFrom = -1;  // reads and writes at or past this position fail
        Steinberg::int64 capacity = -1;  // writes store nothing past this size
        bool sizeable = true;            // offers ISizeableStream
        Steinberg::int64 extraSize = 0;  // its size claims this many bytes more than it holds
        bool failWithLastBytes = false;  // the read reaching failFrom delivers its bytes, then fails
    };

    TestStream (const juce::MemoryBlock& initialContent, Limits);

    const juce::MemoryBlock& getContent() const noexcept   { return content; }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queriedIid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override;

    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override;
    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64 size) override;

private:
    ~TestStream() = default;

    juce::MemoryBlock content;
    Limits limits;
    Steinberg::int64 position = 0;
    std::atomic<Steinberg::uint32> refCount { 1 };
};

/** Owns one reference to a COM object of the module. */
template <typename Interface>
struct Ref
{
    Ref() = default;
    explicit Ref (Interface* p) : object (p) {}
    Ref (Ref&& other) noexcept : object (std::exchange (other.object, nullptr)) {}
    Ref& operator= (Ref&& other) noexcept { reset(); object = std::exchange (other.object, nullptr); return *this; }
    ~Ref() { reset(); }

    void reset() { if (object != nullptr) std::exchange (object, nullptr)->release(); }
    Interface* operator->() const noexcept { return object; }
    Interface* get() const noexcept { return object; }
    explicit operator bool() const noexcept { return object != nullptr; }

    template <typename Other>
    Ref<Other> query (const Steinberg::TUID iid) const
    {
        Other* result = nullptr;

        if (object != nullptr && object->queryInterface (iid, (void**) &result) == Steinberg::kResultOk)
            return Ref<Other> (result);

        return {};
    }

private:
    Interface* object = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Ref)
};

//==============================================================================
/** The module's binary, opened and entered, with its factory. */
class RawModule
{
public:
    bool open (const juce::File& bundle, juce::String& error);
    ~RawModule();

    Steinberg::IPluginFactory* getFactory() const noexcept   { return factory.get(); }

private:
    juce::DynamicLibrary library;
    Ref<Steinberg::IPluginFactory> factory;
    bool (*moduleExit)() = nullptr;
};

/** One plug-in instance as a host sets it up: the component and its
    controller created from the factory, initialised and connected.
*/
class RawPlugin
{
public:
    bool create (RawModule&, juce::String& error);
    ~RawPlugin();

    Steinberg::Vst::IComponent* getComponent() const noexcept             { return component.get(); }
    Steinberg::Vst::IEditController* getController() const noexcept      { return controller.get(); }
    Steinberg::Vst::IAudioProcessor* getProcessor() const noexcept        { return processor.get(); }

    /** The controller's ID of the parameter with this title, or -1. */
    Steinberg::int64 findParameterId (const juce::String& title) const;

    /** Moves a parameter as the plug-in's own controls do. */
    bool setParameter (const juce::String& title, double normalisedValue);

    /** The component's state as a plain host stream receives it. */
    juce::MemoryBlock saveState() const;

    Steinberg::tresult loadState (const juce::MemoryBlock& state, TestStream::Limits = {});

private:
    Ref<Steinberg::Vst::IComponent> component;
    Ref<Steinberg::Vst::IEditController> controller;
    Ref<Steinberg::Vst::IAudioProcessor> processor;
    Ref<Steinberg::Vst::IConnectionPoint> componentPoint, controllerPoint;
};

} // namespace host::raw
