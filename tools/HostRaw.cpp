/*
 * Supplies the pieces of the raw VST3 host: a watchdog thread that ends the process when a case
 * overruns, case selection by an environment variable, peak-memory readings from /proc, a
 * reference-counted in-memory stream whose Limits imitate careless hosts, and RawModule and
 * RawPlugin. RawModule loads a bundle's binary and enters it; RawPlugin builds a connected
 * component and controller from its factory. The callers keep a RawModule open while any RawPlugin
 * made from it exists, since the plug-in's objects live in its library. States pass in and out
 * only through TestStream: saveState copies what getState wrote, and loadState hands setState a
 * stream holding the given bytes.
 */
#include "HostRaw.h"

#include <cstring>

namespace host::raw
{

using namespace Steinberg;

//==============================================================================
Watchdog::Watchdog (int seconds)
    : secondsAllowed (seconds), thread ([this] { run(); })
{
}

// Sets quitting under the lock so run cannot miss it between its check and its wait, then joins;
// the thread, declared last, started only after every other member existed.
Watchdog::~Watchdog()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        quitting = true;
    }

    wake.notify_all();
    thread.join();
}

// Bumping generation ends a wait that is already timing the previous case, so the allowance counts
// from this call.
void Watchdog::start (const juce::String& caseName)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        currentCase = caseName;
        armed = true;
        ++generation;
    }

    wake.notify_all();
}

// After this, run wakes, sees a new generation, finds itself disarmed and sleeps with no timeout.
void Watchdog::stop()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        armed = false;
        ++generation;
    }

    wake.notify_all();
}

void Watchdog::run()
{
    std::unique_lock<std::mutex> lock (mutex);

    while (! quitting)
    {
        if (! armed)
        {
            // An untimed wait; a spurious wakeup only sends the loop round again.
            wake.wait (lock);
            continue;
        }

        // The case fails only if the wait times out with neither quitting nor a start or stop
        // since this point, e.g. 20 s allowed and no stop within them.
        const auto watched = generation;

        if (! wake.wait_for (lock, std::chrono::seconds (secondsAllowed),
                             [&] { return quitting || generation != watched; }))
        {
            // stderr is flushed by hand because _Exit ends the process without destructors or exit
            // handlers and need not flush streams; a thread stuck inside the plug-in then cannot
            // hold up the exit.
            std::fprintf (stderr, "FAIL: %s: no return within %d s\n", currentCase.toRawUTF8(), secondsAllowed);
            std::fflush (stderr);
            std::_Exit (1);
        }
    }
}

//==============================================================================
bool isCaseSelected (const juce::String& caseName)
{
    const auto filter = juce::SystemStats::getEnvironmentVariable ("CORVANE_HOST_CASE", {});
    // An unset or empty variable selects every case; otherwise the match is a case-sensitive
    // substring test on the name.
    return filter.isEmpty() || caseName.contains (filter);
}

void resetPeakMemory()
{
    // Written in place: the file cannot be replaced the way juce::File writes text.
    if (auto* file = std::fopen ("/proc/self/clear_refs", "w"))
    {
        std::fputs ("5", file);
        std::fclose (file);
    }
}

double readPeakMemoryMB()
{
    // The VmHWM line gives kB, e.g. "VmHWM:   20480 kB" parses to 20480 and yields 20 MB.
    for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString()))
        if (line.startsWith ("VmHWM:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue() / 1024.0;

    // Without that line both readings are 0, so any difference taken from them is 0.
    return 0.0;
}

//==============================================================================
TestStream::TestStream (const juce::MemoryBlock& initialContent, Limits l)
    : content (initialContent), limits (l)
{
}

// IBStream and FUnknown are always offered, ISizeableStream only while limits.sizeable is set, to
// imitate a host without it; each success adds a reference that the caller must release.
tresult PLUGIN_API TestStream::queryInterface (const TUID queriedIid, void** obj)
{
    if (FUnknownPrivate::iidEqual (queriedIid, IBStream::iid) || FUnknownPrivate::iidEqual (queriedIid, FUnknown::iid))
    {
        addRef();
        *obj = static_cast<IBStream*> (this);
        return kResultOk;
    }

    if (limits.sizeable && FUnknownPrivate::iidEqual (queriedIid, ISizeableStream::iid))
    {
        addRef();
        *obj = static_cast<ISizeableStream*> (this);
        return kResultOk;
    }

    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API TestStream::addRef()   { return ++refCount; }

// The count starts at 1 for the creator, and the destructor is private, so a release reaching zero
// is the only way the stream is deleted.
uint32 PLUGIN_API TestStream::release()
{
    const auto remaining = --refCount;

    if (remaining == 0)
        delete this;

    return remaining;
}

tresult PLUGIN_API TestStream::read (void* buffer, int32 numBytes, int32* numBytesRead)
{
    // Zeroed first so that every early return reports nothing read.
    if (numBytesRead != nullptr)
        *numBytesRead = 0;

    if (numBytes < 0)
        return kInvalidArgument;

    if (limits.failFrom >= 0 && position >= limits.failFrom)
        return kResultFalse;

    // Negative after a seek past the end; the floor of 0 below then makes the read deliver
    // nothing.
    auto available = (Steinberg::int64) content.getSize() - position;

    // With failFrom 500 and position 450, a read asking for 100 bytes delivers 50 and succeeds;
    // the next read fails with nothing.
    if (limits.failFrom >= 0)
        available = juce::jmin (available, limits.failFrom - position);

    // E.g. 1000 bytes held, position 950, 4096 asked and 100 per call: min(4096, 100, 50) gives 50
    // bytes.
    const auto count = (int32) juce::jmax ((Steinberg::int64) 0, juce::jmin ((Steinberg::int64) numBytes, (Steinberg::int64) limits.maxBytesPerCall, available));
    std::memcpy (buffer, static_cast<const char*> (content.getData()) + position, (size_t) count);
    position += count;

    if (numBytesRead != nullptr)
        *numBytesRead = count;

    // With failWithLastBytes, the read that reaches failFrom still hands over its bytes but
    // reports failure; with failFrom at the content size, the final read fails this way.
    if (limits.failWithLastBytes && limits.failFrom >= 0 && position >= limits.failFrom)
        return kResultFalse;

    return kResultOk;
}

tresult PLUGIN_API TestStream::write (void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytesWritten != nullptr)
        *numBytesWritten = 0;

    if (numBytes < 0)
        return kInvalidArgument;

    if (limits.failFrom >= 0 && position >= limits.failFrom)
        return kResultFalse;

    auto count = juce::jmin ((Steinberg::int64) numBytes, (Steinberg::int64) limits.maxBytesPerCall);

    // A full stream clips silently: with capacity 500 and position 450, a write of 100 stores 50
    // and one at 500 stores 0, both returning kResultOk, so only numBytesWritten shows the
    // shortfall.
    if (limits.capacity >= 0)
        count = juce::jmax ((Steinberg::int64) 0, juce::jmin (count, limits.capacity - position));

    if (limits.failFrom >= 0)
        count = juce::jmin (count, limits.failFrom - position);

    // Grows the block, zeroing any gap that a seek past the end left.
    if (position + count > (Steinberg::int64) content.getSize())
        content.setSize ((size_t) (position + count), true);

    std::memcpy (static_cast<char*> (content.getData()) + position, buffer, (size_t) count);
    position += count;

    if (numBytesWritten != nullptr)
        *numBytesWritten = (int32) count;

    return kResultOk;
}

tresult PLUGIN_API TestStream::seek (Steinberg::int64 pos, int32 mode, Steinberg::int64* result)
{
    // Any mode other than kIBSeekSet or kIBSeekCur is taken from the end.
    const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (Steinberg::int64) content.getSize();
    const auto target = base + pos;

    // Negative targets are refused; positions past the end are allowed.
    if (target < 0)
        return kResultFalse;

    position = target;

    if (result != nullptr)
        *result = position;

    return kResultOk;
}

tresult PLUGIN_API TestStream::tell (Steinberg::int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;

    *pos = position;
    return kResultOk;
}

tresult PLUGIN_API TestStream::getStreamSize (Steinberg::int64& size)
{
    // extraSize lets the reported size exceed the bytes that reads can deliver.
    size = (Steinberg::int64) content.getSize() + limits.extraSize;
    return kResultOk;
}

tresult PLUGIN_API TestStream::setStreamSize (Steinberg::int64)
{
    return kNotImplemented;
}

//==============================================================================
bool RawModule::open (const juce::File& bundle, juce::String& error)
{
    const auto binary = findModuleBinary (bundle);

    if (! binary.existsAsFile() || ! library.open (binary.getFullPathName()))
    {
        error = "cannot load the module binary inside " + bundle.getFullPathName();
        return false;
    }

    using GetFactoryFunction = IPluginFactory* (PLUGIN_API*)();
    using ModuleEntryFunction = bool (*) (void*);

    // The three standard entry points of a VST3 module; ModuleEntry receives the library's native
    // handle and must succeed before the factory is requested.
    auto moduleEntry = (ModuleEntryFunction) library.getFunction ("ModuleEntry");
    moduleExit = (bool (*)()) library.getFunction ("ModuleExit");
    auto getFactory = (GetFactoryFunction) library.getFunction ("GetPluginFactory");

    if (moduleEntry == nullptr || moduleExit == nullptr || getFactory == nullptr || ! moduleEntry (library.getNativeHandle()))
    {
        error = "the module cannot be entered";
        // Cleared so the destructor does not call ModuleExit for a module that was never entered.
        moduleExit = nullptr;
        return false;
    }

    factory = Ref<IPluginFactory> (getFactory());

    if (! factory)
    {
        error = "the module gives no factory";
        return false;
    }

    return true;
}

RawModule::~RawModule()
{
    // The factory is released before ModuleExit runs; the library member is closed after this
    // body, last of all.
    factory.reset();

    if (moduleExit != nullptr)
        moduleExit();
}

//==============================================================================
bool RawPlugin::create (RawModule& module, juce::String& error)
{
    auto* factory = module.getFactory();
    const auto numClasses = factory->countClasses();

    // Takes the first audio-effect class that can be created; the loop ends as soon as component
    // is set.
    for (int32 i = 0; i < numClasses && ! component; ++i)
    {
        PClassInfo info {};

        if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            Vst::IComponent* created = nullptr;

            if (factory->createInstance (info.cid, Vst::IComponent::iid, (void**) &created) == kResultOk)
                component = Ref<Vst::IComponent> (created);
        }
    }

    // Initialised with no host context; on any failure below, whatever was already created stays
    // in the members for the destructor to release.
    if (! component || component->initialize (nullptr) != kResultOk)
    {
        error = "the audio component cannot be created and initialised";
        return false;
    }

    TUID controllerId {};
    Vst::IEditController* createdController = nullptr;

    // The controller is a separate class, named by the component.
    if (component->getControllerClassId (controllerId) != kResultOk
         || factory->createInstance (controllerId, Vst::IEditController::iid, (void**) &createdController) != kResultOk)
    {
        error = "the controller cannot be created";
        return false;
    }

    controller = Ref<Vst::IEditController> (createdController);

    if (controller->initialize (nullptr) != kResultOk)
    {
        error = "the controller cannot be initialised";
        return false;
    }

    // Extra references to interfaces of the same objects, each released by its own Ref.
    processor = component.query<Vst::IAudioProcessor> (Vst::IAudioProcessor::iid);
    componentPoint = component.query<Vst::IConnectionPoint> (Vst::IConnectionPoint::iid);
    controllerPoint = controller.query<Vst::IConnectionPoint> (Vst::IConnectionPoint::iid);

    // Connected in both directions, as hosts connect a component and its controller.
    if (! processor || ! componentPoint || ! controllerPoint
         || componentPoint->connect (controllerPoint.get()) != kResultOk
         || controllerPoint->connect (componentPoint.get()) != kResultOk)
    {
        error = "the component and the controller cannot be connected";
        return false;
    }

    return true;
}

RawPlugin::~RawPlugin()
{
    // Disconnects first, then drops the queried references, then terminates each object before its
    // last reference goes.
    if (componentPoint && controllerPoint)
    {
        componentPoint->disconnect (controllerPoint.get());
        controllerPoint->disconnect (componentPoint.get());
    }

    componentPoint.reset();
    controllerPoint.reset();
    processor.reset();

    if (controller)
        controller->terminate();

    if (component)
        component->terminate();

    controller.reset();
    component.reset();
}

Steinberg::int64 RawPlugin::findParameterId (const juce::String& title) const
{
    // A linear search over the controller's parameters comparing UTF-16 titles, where the first
    // match wins; ParamID is unsigned 32-bit, so a found ID is never negative and cannot be
    // confused with -1.
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};

        if (controller->getParameterInfo (i, info) == kResultOk
             && juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) info.title)) == title)
            return (Steinberg::int64) info.id;
    }

    return -1;
}

bool RawPlugin::setParameter (const juce::String& title, double normalisedValue)
{
    const auto id = findParameterId (title);
    // Only the controller is called here; the result is false for an unknown title or a refused
    // value.
    return id >= 0 && controller->setParamNormalized ((Vst::ParamID) id, normalisedValue) == kResultOk;
}

juce::MemoryBlock RawPlugin::saveState() const
{
    // The stream starts with one reference, held here; the content is copied out before release,
    // which may delete the stream, and an empty block means getState failed.
    auto* stream = new TestStream ({}, {});
    juce::MemoryBlock result;

    if (component->getState (stream) == kResultOk)
        result = stream->getContent();

    stream->release();
    return result;
}

tresult RawPlugin::loadState (const juce::MemoryBlock& state, TestStream::Limits limits)
{
    // The limits shape how the stream behaves toward setState, whose result is returned unchanged.
    auto* stream = new TestStream (state, limits);
    const auto result = component->setState (stream);
    stream->release();
    return result;
}

} // namespace host::raw
