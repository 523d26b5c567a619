/*
 * Checks, through raw VST3 calls, how the component's setState and getState deal with damaged
 * states and careless host streams. runRawState opens the module, and prepareFixture saves a fresh
 * state and a state with Decay at its top and Bypass on, then splits the latter into the
 * processor's blob and the private tree. Four groups of cases then use the fixture in turn. Each
 * load goes into a new instance under the watchdog and is judged by that instance's getState
 * afterwards: refused states must leave it equal to the fresh state, and accepted ones must match
 * what was saved. The writing cases instead read getState through limited streams.
 */
#include "HostRaw.h"

namespace host
{

using namespace raw;
using Steinberg::kResultOk;

namespace
{
    constexpr int secondsAllowed = 20;

    // A refused state must not cost more than a little bookkeeping.
    constexpr double memoryAllowedMB = 64.0;

    // Decay at the top of its range, so a state that lands is plain to see.
    constexpr double decayNormalised = 1.0;
    // What Decay reads back as in a state after being set to its top; the checks allow 0.01 s of
    // difference.
    constexpr double decaySeconds = 30.0;

    constexpr char identifier[] = "JUCEPrivateData";
    // 15 characters without the terminator; makeState writes the identifier that way, while the
    // trees write it with the terminator.
    constexpr size_t identifierLength = sizeof (identifier) - 1;

    /** What a saved component state holds, as far as these checks look. */
    struct StateValues
    {
        // Set only when the blob parses, holds a decay entry and is followed by a trailer that
        // parses.
        bool valid = false;
        double decay = 0.0;
        bool bypass = false;
    };

    StateValues readValues (const juce::MemoryBlock& state)
    {
        StateValues values;
        ProcessorBlob blob;
        size_t blobSize = 0;
        juce::String error;

        // blobSize marks where the blob ends; the rest of the state is read as the client's
        // trailer.
        if (! parseProcessorBlob (state.getData(), state.getSize(), blob, blobSize, error))
            return values;

        auto* decay = blob.xml->getChildByAttribute ("id", "decay");

        if (decay == nullptr
             || ! parseClientTrailer (static_cast<const char*> (state.getData()) + blobSize,
                                      state.getSize() - blobSize, values.bypass, error))
            return values;

        values.decay = decay->getDoubleAttribute ("value");
        values.valid = true;
        return values;
    }

    juce::String describe (const StateValues& values)
    {
        if (! values.valid)
            return "an unreadable state";

        return "Decay " + juce::String (values.decay, 2) + " s, Bypass " + (values.bypass ? "on" : "off");
    }

    /** A component state: blob, 8 zero bytes, private tree, claimed tree size, identifier. */
    juce::MemoryBlock makeState (const juce::MemoryBlock& blob, const juce::MemoryBlock& tree, juce::uint64 claimedTreeSize)
    {
        juce::MemoryOutputStream out;
        out << blob;
        out.writeInt64 (0);
        out << tree;
        out.writeInt64 ((juce::int64) claimedTreeSize);
        out.write (identifier, identifierLength);
        return out.getMemoryBlock();
    }

    void writeBytes (juce::MemoryOutputStream& out, std::initializer_list<int> bytes)
    {
        // Each value is written as one byte.
        for (auto b : bytes)
            out.writeByte ((char) b);
    }

    // The framework's binary value-tree form, written by hand so that it can lie.
    juce::MemoryBlock deepTree (int levels)
    {
        juce::MemoryOutputStream out;
        out.write (identifier, identifierLength + 1);
        writeBytes (out, { 1, 1 });                 // one property
        out.write ("Bypass", 7);
        writeBytes (out, { 1, 1, 2 });              // a one-byte var: true
        writeBytes (out, { 1, 1 });                 // one child

        // Each further level adds 5 bytes, so the tree grows linearly with depth, e.g. 50000
        // levels give 250029 bytes.
        for (int level = 1; level < levels; ++level)
        {
            out.write ("c", 2);
            writeBytes (out, { 0, 1, 1 });          // no properties, one child
        }

        out.write ("c", 2);
        writeBytes (out, { 0, 0 });
        return out.getMemoryBlock();
    }

    juce::MemoryBlock treeClaimingProperties()
    {
        juce::MemoryOutputStream out;
        out.write (identifier, identifierLength + 1);
        writeBytes (out, { 4, 0xff, 0xff, 0xff, 0x7f, 0 });
        return out.getMemoryBlock();
    }

    juce::MemoryBlock treeWithBypassArray()
    {
        juce::MemoryOutputStream out;
        out.write (identifier, identifierLength + 1);
        writeBytes (out, { 1, 1 });
        out.write ("Bypass", 7);
        writeBytes (out, { 1, 6, 7, 4, 0xff, 0xff, 0xff, 0x7f });  // an array of 2^31 - 1 items
        writeBytes (out, { 0 });
        return out.getMemoryBlock();
    }

    struct Fixture
    {
        // fresh is a new instance's state, saved holds Decay at its top and Bypass on, and blob
        // and tree are cut from saved.
        RawModule module;
        juce::MemoryBlock fresh, saved, blob, tree;
    };

    std::unique_ptr<RawPlugin> createPlugin (Fixture& fixture, CheckLog& log)
    {
        auto plugin = std::make_unique<RawPlugin>();
        juce::String error;

        // The failure is already logged, so callers only need to stop.
        if (! log.expect (plugin->create (fixture.module, error), error))
            return {};

        return plugin;
    }

    bool prepareFixture (Fixture& fixture, CheckLog& log)
    {
        auto source = createPlugin (fixture, log);

        if (source == nullptr)
            return false;

        // Saved before any parameter moves, so it is the baseline that every refused load must
        // match.
        fixture.fresh = source->saveState();

        log.expect (source->setParameter ("Decay", decayNormalised), "Decay cannot be set through the controller");
        log.expect (source->setParameter ("Bypass", 1.0), "Bypass cannot be set through the controller");
        fixture.saved = source->saveState();

        const auto freshValues = readValues (fixture.fresh);
        const auto savedValues = readValues (fixture.saved);
        log.note ("fresh state: " + juce::String ((int) fixture.fresh.getSize()) + " bytes, " + describe (freshValues));
        log.note ("saved state: " + juce::String ((int) fixture.saved.getSize()) + " bytes, " + describe (savedValues));

        // Unless the two states differ in both values, the later comparisons could not tell a load
        // from no load.
        if (! log.expect (freshValues.valid && savedValues.valid && ! freshValues.bypass && savedValues.bypass
                            && std::abs (savedValues.decay - decaySeconds) < 0.01,
                          "the saved states do not hold the expected values"))
            return false;

        ProcessorBlob parsed;
        size_t blobSize = 0;
        juce::String error;
        // The result is not checked here, since readValues has just parsed the same bytes.
        parseProcessorBlob (fixture.saved.getData(), fixture.saved.getSize(), parsed, blobSize, error);

        const auto* bytes = static_cast<const char*> (fixture.saved.getData());
        fixture.blob = juce::MemoryBlock (bytes, blobSize);
        // The tree is what lies between the 8 zero bytes and the trailer's size and identifier,
        // e.g. 171 − 100 − 8 − 8 − 15 = 40 bytes for the layout makeState writes.
        fixture.tree = juce::MemoryBlock (bytes + blobSize + 8, fixture.saved.getSize() - blobSize - 8 - 8 - identifierLength);
        return true;
    }

    /** What one state did to a fresh instance. */
    struct LoadOutcome
    {
        // False when no instance could be made; the caller then ends its group.
        bool created = false;
        Steinberg::tresult result = Steinberg::kResultFalse;
        juce::MemoryBlock after;
        double memoryUsedMB = 0.0, milliseconds = 0.0;
    };

    /** Loads a state into a fresh instance, under the watchdog. */
    LoadOutcome loadIntoFresh (Fixture& fixture, const char* caseName, const juce::MemoryBlock& state,
                               TestStream::Limits limits, Watchdog& watchdog, CheckLog& log)
    {
        LoadOutcome outcome;
        // A new instance each time, so the after state shows only what this load did.
        auto target = createPlugin (fixture, log);

        if (target == nullptr)
            return outcome;

        // Memory and time are measured around loadState alone; the saveState that follows lies
        // outside the window.
        resetPeakMemory();
        const auto memoryBefore = readPeakMemoryMB();
        const auto startTime = juce::Time::getMillisecondCounterHiRes();
        watchdog.start (caseName);
        outcome.result = target->loadState (state, limits);
        watchdog.stop();
        outcome.milliseconds = juce::Time::getMillisecondCounterHiRes() - startTime;
        outcome.memoryUsedMB = readPeakMemoryMB() - memoryBefore;
        outcome.after = target->saveState();
        outcome.created = true;
        return outcome;
    }

    //==============================================================================
    void checkDamagedTrailers (Fixture& fixture, Watchdog& watchdog, CheckLog& log)
    {
        struct Case
        {
            const char* name;
            juce::MemoryBlock state;
        };

        const Case cases[]
        {
            { "a trailer claiming 256 MB",               makeState ({}, {}, 256u << 20) },
            { "a claimed size that wraps around",        makeState (fixture.blob, fixture.tree, ~(juce::uint64) 15) },
            { "a trailer claiming 1000 bytes",           makeState ({}, {}, 1000) },
            { "a private tree 50,000 levels deep",       makeState (fixture.blob, deepTree (50000), deepTree (50000).getSize()) },
            { "a private tree claiming 2^31-1 properties", makeState (fixture.blob, treeClaimingProperties(),
                                                                      treeClaimingProperties().getSize()) },
            { "Bypass as an array of 2^31-1 items",      makeState (fixture.blob, treeWithBypassArray(),
                                                                      treeWithBypassArray().getSize()) },
            // Refused whole: the trailer's Bypass stays off with the rest.
            { "a state the processor refuses, with a trailer turning Bypass on",
              makeState (blobAroundText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <CORVANE abActive=\"0\" abActive=\"1\"/>"),
                         fixture.tree, fixture.tree.getSize()) },
        };

        for (const auto& c : cases)
        {
            if (! isCaseSelected (c.name))
                continue;

            const auto outcome = loadIntoFresh (fixture, c.name, c.state, {}, watchdog, log);

            // The instance failure is already logged; the rest of the group is skipped.
            if (! outcome.created)
                return;

            const auto where = juce::String (c.name) + " (" + juce::String ((int) c.state.getSize()) + " bytes): ";
            log.note (where + "setState gives " + juce::String (outcome.result) + " in "
                      + juce::String (outcome.milliseconds, 2) + " ms, peak memory +"
                      + juce::String (outcome.memoryUsedMB, 1) + " MB, " + describe (readValues (outcome.after)));

            // A damaged state must be refused, must leave the instance as fresh, and must cost
            // under 64 MB of peak memory.
            log.expect (outcome.result != kResultOk, where + "setState reports success");
            log.expect (outcome.after == fixture.fresh, where + "the state changed: " + describe (readValues (outcome.after)));
            log.expect (outcome.memoryUsedMB < memoryAllowedMB,
                        where + "the refusal took " + juce::String (outcome.memoryUsedMB, 1) + " MB");
        }
    }

    void checkValidStates (Fixture& fixture, Watchdog& watchdog, CheckLog& log)
    {
        struct Case
        {
            const char* name;
            juce::MemoryBlock state;
            bool bypass;
            TestStream::Limits limits;
        };

        // A stream that answers a read past its end with an error: a state without
        // the client's trailer is whole by its own length.
        TestStream::Limits errorAtBlobEnd;
        // Reads fail from the blob's end and no size is offered, so the loader learns where the
        // data ends only from the error.
        errorAtBlobEnd.failFrom = (Steinberg::int64) fixture.blob.getSize();
        errorAtBlobEnd.sizeable = false;

        const Case cases[]
        {
            { "a saved state with its trailer",                   fixture.saved, true,  {} },
            { "the processor's blob alone",                       fixture.blob,  false, {} },
            { "the processor's blob alone, an error at its end",  fixture.blob,  false, errorAtBlobEnd },
        };

        for (const auto& c : cases)
        {
            if (! isCaseSelected (c.name))
                continue;

            const auto outcome = loadIntoFresh (fixture, c.name, c.state, c.limits, watchdog, log);

            if (! outcome.created)
                return;

            const auto values = readValues (outcome.after);
            const auto where = juce::String (c.name) + ": ";
            log.note (where + "setState gives " + juce::String (outcome.result) + ", " + describe (values));

            log.expect (outcome.result == kResultOk, where + "setState reports failure");
            // Every case must load Decay as 30 s and Bypass as the row says.
            log.expect (values.valid && std::abs (values.decay - decaySeconds) < 0.01 && values.bypass == c.bypass,
                        where + "loaded as " + describe (values));
        }
    }

    //==============================================================================
    /** A stream's limits, and whether the state must then pass whole or not at all. */
    struct StreamCase
    {
        const char* name;
        TestStream::Limits limits;
        bool whole;
    };

    // No per-call limit.
    constexpr auto anySize = std::numeric_limits<Steinberg::int32>::max();

    void checkReadingStreams (Fixture& fixture, Watchdog& watchdog, CheckLog& log)
    {
        const auto size = (Steinberg::int64) fixture.saved.getSize();
        // Each row's Limits give maxBytesPerCall, failFrom, capacity, sizeable, extraSize and
        // failWithLastBytes in that order, e.g. a 400-byte state with failFrom half fails from
        // byte 200. "An error at the end" delivers every byte before failing, "one byte before the
        // end" withholds the last, and "an error with the last bytes" delivers them but reports
        // failure, so it must be refused.
        const auto half = size / 2;

        // Streams whose reads past the end fail ("an error at the end") end the data
        // as one failing halfway does: only a state whole by its own lengths loads.
        const StreamCase cases[]
        {
            { "reads of at most 100 bytes",                        { 100, -1, -1, true, 0, false },          true },
            { "reads of at most 400 bytes",                        { 400, -1, -1, true, 0, false },          true },
            { "reads of at most 100 bytes, no stream size",        { 100, -1, -1, false, 0, false },         true },
            { "a stream failing after half the bytes",             { anySize, half, -1, true, 0, false },    false },
            { "a stream failing after half the bytes, no size",    { anySize, half, -1, false, 0, false },   false },
            { "reads of at most 100 bytes failing after half",     { 100, half, -1, true, 0, false },        false },
            { "no stream size, an error at the end",               { anySize, size, -1, false, 0, false },   true },
            { "a size 1000 bytes too large, an error at the end",  { anySize, size, -1, true, 1000, false }, true },
            { "a size 1000 bytes too large, reads of at most 100 bytes, an error at the end",
                                                                   { 100, size, -1, true, 1000, false },     true },
            { "a size 1000 bytes too large, failing after half",   { anySize, half, -1, true, 1000, false }, false },
            { "no stream size, failing one byte before the end",   { anySize, size - 1, -1, false, 0, false }, false },
            { "a size 1000 bytes too large, failing one byte before the end",
                                                                   { anySize, size - 1, -1, true, 1000, false }, false },
            { "no stream size, an error with the last bytes",      { anySize, size, -1, false, 0, true },    false },
        };

        for (const auto& c : cases)
        {
            if (! isCaseSelected (c.name))
                continue;

            const auto outcome = loadIntoFresh (fixture, c.name, fixture.saved, c.limits, watchdog, log);

            if (! outcome.created)
                return;

            const auto where = "setState, " + juce::String (c.name) + ": ";
            log.note (where + "gives " + juce::String (outcome.result) + ", " + describe (readValues (outcome.after)));

            // Whole means kResultOk and a state equal to saved byte for byte; otherwise the load
            // must be refused and leave the fresh state.
            if (c.whole)
            {
                log.expect (outcome.result == kResultOk, where + "setState reports failure");
                log.expect (outcome.after == fixture.saved,
                            where + "the state was not loaded whole: " + describe (readValues (outcome.after)));
            }
            else
            {
                log.expect (outcome.result != kResultOk, where + "setState reports success");
                log.expect (outcome.after == fixture.fresh, where + "the state changed: " + describe (readValues (outcome.after)));
            }
        }
    }

    void checkWritingStreams (Fixture& fixture, Watchdog& watchdog, CheckLog& log)
    {
        const auto half = (Steinberg::int64) fixture.saved.getSize() / 2;

        // The 100-byte limit must still yield the whole state through repeated writes; the stream
        // full at 500 reports success on writes that store nothing, so only numBytesWritten
        // reveals it.
        const StreamCase cases[]
        {
            { "at most 100 bytes stored per call",   { 100, -1, -1, true, 0, false },       true },
            { "a stream full after 500 bytes",       { anySize, -1, 500, true, 0, false },  false },
            { "a stream failing after half",         { anySize, half, -1, true, 0, false }, false },
        };

        auto source = createPlugin (fixture, log);

        // The source loads saved first, so a whole getState must reproduce saved exactly.
        if (source == nullptr || ! log.expect (source->loadState (fixture.saved) == kResultOk, "the saved state does not load"))
            return;

        for (const auto& c : cases)
        {
            if (! isCaseSelected (c.name))
                continue;

            // A new stream per case, with its one reference held here.
            auto* stream = new TestStream ({}, c.limits);

            watchdog.start (c.name);
            const auto result = source->getComponent()->getState (stream);
            watchdog.stop();

            // Copied before release, which may delete the stream.
            const auto stored = stream->getContent();
            stream->release();

            const auto where = "getState, " + juce::String (c.name) + ": ";
            log.note (where + "gives " + juce::String (result) + " with " + juce::String ((int) stored.getSize())
                      + " of " + juce::String ((int) fixture.saved.getSize()) + " bytes stored");

            if (c.whole)
                log.expect (result == kResultOk && stored == fixture.saved, where + "the state was not written whole");
            else
                log.expect (result != kResultOk, where + "getState reports success");
        }
    }
}

//==============================================================================
int runRawState (const juce::File& bundle)
{
    CheckLog log ("raw-state");
    Watchdog watchdog (secondsAllowed);
    Fixture fixture;
    juce::String error;

    // Without the module, or without a fixture that proved both values, no group runs.
    if (! log.expect (fixture.module.open (bundle, error), error) || ! prepareFixture (fixture, log))
        return log.finish();

    // The groups share the fixture and run in this order; each can be narrowed by the case filter.
    checkDamagedTrailers (fixture, watchdog, log);
    checkValidStates (fixture, watchdog, log);
    checkReadingStreams (fixture, watchdog, log);
    checkWritingStreams (fixture, watchdog, log);

    return log.finish();
}

} // namespace host
