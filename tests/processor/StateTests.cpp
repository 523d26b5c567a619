#include "HangWatchdog.h"
#include "ProcessorTestSupport.h"

#include <ParameterLayout.h>
#include <StateReader.h>
#include <StateText.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

using namespace processor_test;

namespace juce
{
    // Readable slots in failure messages.
    inline void PrintTo (const Array<float>& values, std::ostream* os)
    {
        StringArray texts;

        for (auto v : values)
            texts.add (String (v, 7));

        *os << "{ " << texts.joinIntoString (", ") << " }";
    }
}

namespace
{
    //==============================================================================
    /** Everything a restore may change: the twelve normalised values, the slots and the active slot. */
    struct Snapshot
    {
        explicit Snapshot (const CorvaneAudioProcessor& p)
            : abActive (p.abActive), slotA (p.abSlots[0]), slotB (p.abSlots[1])
        {
            for (auto* parameter : p.getParameters())
                values.push_back (parameter->getValue());
        }

        bool operator== (const Snapshot& other) const
        {
            return values == other.values && abActive == other.abActive
                && slotA == other.slotA && slotB == other.slotB;
        }

        std::vector<float> values;
        int abActive;
        juce::Array<float> slotA, slotB;
    };

    juce::MemoryBlock saveState (CorvaneAudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    void restore (CorvaneAudioProcessor& processor, const juce::MemoryBlock& block)
    {
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    std::unique_ptr<juce::XmlElement> freshStateXml()
    {
        auto processor = makeProcessor();
        const auto block = saveState (*processor);
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }

    juce::MemoryBlock blobFromXml (const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    }

    /** A fresh state with one edit applied to its XML. */
    template <typename Edit>
    juce::MemoryBlock editedFreshState (Edit&& edit)
    {
        auto xml = freshStateXml();
        edit (*xml);
        return blobFromXml (*xml);
    }

    juce::MemoryBlock withStoredLength (juce::MemoryBlock block, uint32_t length)
    {
        static_cast<uint32_t*> (block.getData())[1] = juce::ByteOrder::swapIfBigEndian (length);
        return block;
    }

    /** A fresh processor's slot as it reads back from its six-decimal text. */
    juce::Array<float> freshSlot()
    {
        auto processor = makeProcessor();
        return slotValuesFromText (slotValuesToText (processor->captureSlotValues()));
    }

    /** A recognisable state that a rejected blob must leave in place. */
    void setDistinctState (CorvaneAudioProcessor& processor)
    {
        setPlain (processor, "decay", 5.0f);
        setPlain (processor, "mode", 0.0f);
        setPlain (processor, "zoom", 0.5f);
        processor.abSlots[0] = { 0.1f, 0.2f };
        processor.abSlots[1] = { 0.9f };
        processor.abActive = 1;
    }

    /** Restores a blob over a recognisable state. A blob that must be refused must
        leave that state as it was, and gives no processor back.
    */
    std::unique_ptr<CorvaneAudioProcessor> restoreOverDistinctState (const juce::MemoryBlock& blob, bool accepted)
    {
        auto processor = makeProcessor();
        setDistinctState (*processor);
        const Snapshot before (*processor);
        restore (*processor, blob);

        // The VST3 client keeps its own Bypass and reports failure on a refused state.
        EXPECT_EQ (processor->refusedLastState(), ! accepted);

        if (accepted)
        {
            EXPECT_FALSE (Snapshot (*processor) == before);
            return processor;
        }

        EXPECT_TRUE (Snapshot (*processor) == before);
        return nullptr;
    }

    /** A crafted state and whether it must be accepted. */
    struct TextCase
    {
        const char* name;
        juce::MemoryBlock blob;
        bool accepted;
    };

    /** A string literal with any embedded zero bytes. */
    template <size_t N>
    std::string literal (const char (&text)[N])
    {
        return std::string (text, N - 1);
    }

    /** A blob around raw text bytes, with the stored length of the text. */
    juce::MemoryBlock blobFromText (const std::string& text)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) text.size());
        out.write (text.data(), text.size());
        out.writeByte (0);
        out.flush();
        return block;
    }

    /** The fresh state's XML text with one piece of it replaced byte for byte. */
    juce::MemoryBlock freshTextWith (const std::string& original, const std::string& replacement)
    {
        const auto block = blobFromXml (*freshStateXml());
        std::string text (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
        const auto position = text.find (original);
        EXPECT_NE (position, std::string::npos);
        return blobFromText (text.replace (position, original.size(), replacement));
    }

    /** The VST3 client's trailer as it appends it to a state: eight zero bytes, its
        private tree, the tree's size and its name.
    */
    juce::MemoryBlock clientTrailer()
    {
        juce::MemoryOutputStream out;
        out.writeInt64 (0);
        juce::ValueTree tree ("JUCEPrivateData");
        tree.setProperty ("Bypass", true, nullptr);
        tree.writeToStream (out);
        out.writeInt64 ((juce::int64) out.getDataSize() - 8);
        out << "JUCEPrivateData";
        return out.getMemoryBlock();
    }

    juce::MemoryBlock withClientTrailer (juce::MemoryBlock blob)
    {
        blob.append (clientTrailer().getData(), clientTrailer().getSize());
        return blob;
    }

    /** Empty elements nested the given number of levels deep. */
    std::string nesting (int depth)
    {
        std::string text;

        for (int i = 0; i < depth; ++i)
            text += "<a>";

        for (int i = 0; i < depth; ++i)
            text += "</a>";

        return text;
    }

    /** A document whose root holds empty elements nested the given number of levels deep. */
    std::string nestedText (int depth)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CORVANE abActive=\"0\" slotA=\"\" slotB=\"\">" + nesting (depth) + "</CORVANE>";
    }

    /** A state whose document type declares one entity, named by its root's attribute
        "slotB" the given number of times.
    */
    std::string textWithEntity (const std::string& entityValue, int numReferences)
    {
        std::string references;

        for (int i = 0; i < numReferences; ++i)
            references += "&e;";

        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE CORVANE [<!ENTITY e \"" + entityValue + "\">]>"
               "<CORVANE abActive=\"0\" slotA=\"\" slotB=\"" + references + "\"></CORVANE>";
    }

    /** Parameter gestures and changes in the order the host hears them. */
    struct GestureListener  : public juce::AudioProcessorListener
    {
        enum Kind { begin, change, end };

        struct Event
        {
            Kind kind;
            int index;
            float value;

            bool operator== (const Event& other) const
            {
                return kind == other.kind && index == other.index && juce::exactlyEqual (value, other.value);
            }
        };

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override   { events.push_back ({ change, index, value }); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override              {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override       { events.push_back ({ begin, index, 0.0f }); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override         { events.push_back ({ end, index, 0.0f }); }

        /** Begin, change and end for each value, parameter by parameter in slot order. */
        static std::vector<Event> gesturesFor (const juce::Array<float>& values)
        {
            std::vector<Event> expected;

            for (int i = 0; i < juce::jmin (7, values.size()); ++i)
            {
                expected.push_back ({ begin, i, 0.0f });
                expected.push_back ({ change, i, values[i] });
                expected.push_back ({ end, i, 0.0f });
            }

            return expected;
        }

        std::vector<Event> events;
    };
}

//==============================================================================
TEST (State, FreshSaveWritesTheBinaryXmlFormWithBothSlots)
{
    auto processor = makeProcessor();
    const auto block = saveState (*processor);
    const auto* bytes = static_cast<const uint8_t*> (block.getData());

    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (uint32_t) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = juce::String::fromUTF8 ((const char*) bytes + 8, (int) block.getSize() - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE (text.containsChar ('\n'));

    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "CORVANE");
    EXPECT_EQ (xml->getAttributeName (0), "abActive");
    EXPECT_EQ (xml->getAttributeName (1), "slotA");
    EXPECT_EQ (xml->getAttributeName (2), "slotB");
    EXPECT_EQ (xml->getStringAttribute ("abActive"), "0");
    EXPECT_TRUE (xml->hasAttribute ("slotB"));
    EXPECT_EQ (xml->getStringAttribute ("slotB"), juce::String());

    const auto slotA = juce::StringArray::fromTokens (xml->getStringAttribute ("slotA"), " ", "");
    ASSERT_EQ (slotA.size(), 7);
    EXPECT_EQ (slotA[3], "0.300000");
    EXPECT_EQ (slotA[5], "0.500000");
    EXPECT_EQ (slotA[6], "0.666667");

    EXPECT_EQ (xml->getNumChildElements(), 12);
    EXPECT_NE (xml->getChildByAttribute ("id", "highcut"), nullptr);
}

TEST (State, RestoringCraftedBlobs)
{
    const auto fresh = blobFromXml (*freshStateXml());
    const auto freshA = freshSlot();
    using Values = juce::Array<float>;

    struct BlobCase
    {
        const char* name;
        juce::MemoryBlock blob;
        bool accepted;
        int abActive = 0;
        Values slotA {}, slotB {};
        float decay = 2.7f;
    };

    const auto setAttribute = [] (const char* name, const char* value)
    {
        return editedFreshState ([=] (juce::XmlElement& xml) { xml.setAttribute (name, value); });
    };

    const auto setDecayAttribute = [] (const char* name, const char* value)
    {
        return editedFreshState ([=] (juce::XmlElement& xml) { xml.getChildByAttribute ("id", "decay")->setAttribute (name, value); });
    };

    const BlobCase cases[] =
    {
        { "fresh save", fresh, true, 0, freshA, {} },
        { "lower-case root tag", editedFreshState ([] (juce::XmlElement& xml) { xml.setTagName ("corvane"); }), true, 0, freshA, {} },
        { "another root tag", editedFreshState ([] (juce::XmlElement& xml) { xml.setTagName ("REVERB"); }), false },
        { "abActive 7", setAttribute ("abActive", "7"), true, 1, freshA, {} },
        { "abActive -3", setAttribute ("abActive", "-3"), true, 0, freshA, {} },
        { "abActive missing", editedFreshState ([] (juce::XmlElement& xml) { xml.removeAttribute ("abActive"); }), true, 0, freshA, {} },
        { "slots missing", editedFreshState ([] (juce::XmlElement& xml) { xml.removeAttribute ("slotA"); xml.removeAttribute ("slotB"); }),
          true, 0, {}, {} },
        { "double and trailing spaces", setAttribute ("slotB", "0.5  0.25 "), true, 0, freshA, { 0.5f, 0.25f } },
        { "token without a number", setAttribute ("slotB", "0.5 abc 0.25"), true, 0, freshA, { 0.5f, 0.0f, 0.25f } },
        { "tokens with trailing text", setAttribute ("slotB", "0.5x -2 7e-1"), true, 0, freshA, { 0.5f, -2.0f, 0.7f } },
        { "non-finite tokens", setAttribute ("slotB", "nan inf -inf 1e999 0.75"), true, 0, freshA, { 0.0f, 0.0f, 0.0f, 0.0f, 0.75f } },
        { "decay restored", editedFreshState ([] (juce::XmlElement& xml) { xml.getChildByAttribute ("id", "decay")->setAttribute ("value", "10"); }),
          true, 0, freshA, {}, 10.0f },
        { "decay not a number", editedFreshState ([] (juce::XmlElement& xml) { xml.getChildByAttribute ("id", "decay")->setAttribute ("value", "nan"); }),
          true, 0, freshA, {}, 2.7f },
        { "eight bytes", juce::MemoryBlock (fresh.getData(), 8), false },
        { "stored length 0", withStoredLength (fresh, 0), false },
        { "stored length beyond the data", withStoredLength (fresh, 100000), true, 0, freshA, {} },
        { "stored length cutting the text", withStoredLength (fresh, 60), false },
        { "no magic number", [&] { auto b = fresh; static_cast<char*> (b.getData())[0] = 'X'; return b; }(), false },
        { "text that is not XML", blobFromText ("not xml at all"), false },
        { "empty", juce::MemoryBlock(), false },
        { "malformed UTF-8 in a slot", freshTextWith ("slotB=\"\"", literal ("slotB=\"0.5 \xc3\x28 0.25\"")), false },
        { "well-formed UTF-8 in a slot", freshTextWith ("slotB=\"\"", literal ("slotB=\"0.5 \xc3\xa9 0.25\"")), true, 0, freshA, { 0.5f, 0.0f, 0.25f } },
        { "UTF-8 cut short at the end", [&] { auto b = withStoredLength (fresh, (uint32_t) fresh.getSize() - 8);
                                              static_cast<uint8_t*> (b.getData())[b.getSize() - 1] = 0xf0; return b; }(), false },
        { "fresh save with the client's trailer", withClientTrailer (fresh), true, 0, freshA, {} },
        // Text editors and file tools end a document with white space of their own.
        { "a space after the root", freshTextWith ("</CORVANE>", "</CORVANE> "), true, 0, freshA, {} },
        { "a newline after the root", freshTextWith ("</CORVANE>", "</CORVANE>\n"), true, 0, freshA, {} },
        { "CR LF after the root", freshTextWith ("</CORVANE>", "</CORVANE>\r\n"), true, 0, freshA, {} },
        { "a tab after the root", freshTextWith ("</CORVANE>", "</CORVANE>\t"), true, 0, freshA, {} },
        { "ten levels nested in a fresh save", editedFreshState ([] (juce::XmlElement& xml)
          {
              auto* element = &xml;

              for (int i = 0; i < 10; ++i)
                  element = element->createNewChildElement ("a");
          }), true, 0, freshA, {} },
        // The nesting limit counts levels: siblings, empty or not, open no new level.
        { "forty empty siblings in a fresh save", editedFreshState ([] (juce::XmlElement& xml)
          {
              for (int i = 0; i < 40; ++i)
                  xml.createNewChildElement ("x");
          }), true, 0, freshA, {} },
        { "forty siblings holding an empty element each", editedFreshState ([] (juce::XmlElement& xml)
          {
              for (int i = 0; i < 40; ++i)
                  xml.createNewChildElement ("x")->createNewChildElement ("y");
          }), true, 0, freshA, {} },
        // A slot keeps one value per slotted parameter.
        { "a slot text of 64 KB", setAttribute ("slotB", juce::String::repeatedString ("0.5 ", 16384).toRawUTF8()), true, 0, freshA,
          { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f } },
        { "a text far larger than a state", setAttribute ("slotB", juce::String::repeatedString ("0.5 ", 300000).toRawUTF8()), false },
        { "nested 10^3 deep", blobFromText (nestedText (1000)), false },
        { "nested 10^5 deep", blobFromText (nestedText (100000)), false },
        { "nested 10^6 deep", blobFromText (nestedText (1000000)), false },
        { "nested 10^3 deep with the client's trailer", withClientTrailer (blobFromText (nestedText (1000))), false },
        { "nested 10^5 deep with the client's trailer", withClientTrailer (blobFromText (nestedText (100000))), false },
        { "nested 10^6 deep with the client's trailer", withClientTrailer (blobFromText (nestedText (1000000))), false },
        // The framework reads an attribute named "base64:..." as a block of the size before its dot.
        { "a base64 attribute of 2,000,000,000 bytes on the root", setAttribute ("base64:j0", "2000000000.AAAA"), false },
        { "a base64 attribute of 200,000,000 bytes on the root", setAttribute ("base64:x", "200000000."), false },
        { "a base64 attribute of -1 bytes on the root", setAttribute ("base64:x", "-1."), false },
        { "a base64 attribute of 2,000,000,000 bytes on a parameter", setDecayAttribute ("base64:j0", "2000000000.AAAA"), false },
        { "a base64 attribute of 200,000,000 bytes on a parameter", setDecayAttribute ("base64:x", "200000000."), false },
        { "a base64 attribute of -1 bytes on a parameter", setDecayAttribute ("base64:x", "-1."), false },
        { "an empty base64 attribute", setAttribute ("base64:x", ""), false },
        // The parser expands the entities of a document type as often as they are named.
        { "a document type declaring an entity", blobFromText (textWithEntity ("0.5", 1)), false },
        { "an entity of 100 KB named 20,000 times", blobFromText (textWithEntity (std::string (100000, 'x'), 20000)), false },
        { "an entity of elements nested 10^5 deep", blobFromText ([]
          {
              auto text = textWithEntity (nesting (100000), 0);
              return text.insert (text.rfind ("</CORVANE>"), "&e;");
          }()), false },
    };

    // A restore that never returns, or asks for far more memory than a state of at most
    // 1 MB could need, fails here instead of stalling the run.
    const HangWatchdog watchdog ("restoring crafted blobs", std::chrono::seconds (60), 512LL << 20);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto processor = restoreOverDistinctState (c.blob, c.accepted);

        if (processor == nullptr)
            continue;

        EXPECT_EQ (processor->abActive, c.abActive);
        EXPECT_EQ (processor->abSlots[0], c.slotA);
        EXPECT_EQ (processor->abSlots[1], c.slotB);
        EXPECT_NEAR (rawValue (*processor, "decay"), c.decay, 1.0e-5f);
        EXPECT_EQ (rawValue (*processor, "mode"), 2.0f);
        EXPECT_EQ (rawValue (*processor, "zoom"), 0.0f);
    }
}

TEST (State, SaveAndRestoreRoundTripKeepsEveryParameterAndBothSlots)
{
    auto source = makeProcessor();
    setPlain (*source, "decay", 12.0f);
    setPlain (*source, "width", 150.0f);
    setPlain (*source, "view", 2.0f);
    setPlain (*source, "power", 0.0f);
    source->toggleAbSlot();
    setPlain (*source, "size", 0.5f);
    const auto blob = saveState (*source);

    auto target = makeProcessor();
    restore (*target, blob);

    const Snapshot restored (*target), saved (*source);
    EXPECT_EQ (restored.values, saved.values);
    EXPECT_EQ (target->abActive, 1);

    // Slots travel as six-decimal text.
    for (int slot = 0; slot < 2; ++slot)
    {
        ASSERT_EQ (target->abSlots[slot].size(), 7);

        for (int i = 0; i < 7; ++i)
            EXPECT_NEAR (target->abSlots[slot][i], source->abSlots[slot][i], 5.0e-7f);
    }
}

TEST (State, AbToggleStoresTheSlotBeingLeftAndRecallsTheOther)
{
    auto processor = makeProcessor();
    GestureListener listener;
    processor->addListener (&listener);

    const auto before = Snapshot (*processor);
    processor->toggleAbSlot();

    // The first press fills both slots and moves to B without an audible change,
    // still with a begin, set, end gesture for each of the seven parameters in turn.
    EXPECT_EQ (processor->abActive, 1);
    EXPECT_EQ (processor->abSlots[0], processor->abSlots[1]);
    EXPECT_EQ (processor->abSlots[0].size(), 7);
    EXPECT_TRUE (Snapshot (*processor).values == before.values);
    EXPECT_TRUE (listener.events == GestureListener::gesturesFor (processor->abSlots[1]));

    // A short slot sets only the parameters it holds, each in its own gesture.
    listener.events.clear();
    processor->applySlotValues ({ 0.25f, 0.5f, 0.75f });
    EXPECT_TRUE (listener.events == GestureListener::gesturesFor ({ 0.25f, 0.5f, 0.75f }));
    processor->applySlotValues (processor->abSlots[1]);

    setPlain (*processor, "decay", 8.0f);
    processor->toggleAbSlot();
    EXPECT_EQ (processor->abActive, 0);
    EXPECT_NEAR (rawValue (*processor, "decay"), 2.7f, 1.0e-5f);
    EXPECT_EQ (processor->abSlots[1][0], parameter (*processor, "decay").convertTo0to1 (8.0f));

    processor->toggleAbSlot();
    EXPECT_EQ (processor->abActive, 1);
    EXPECT_NEAR (rawValue (*processor, "decay"), 8.0f, 1.0e-5f);

    // RESET returns the seven sound parameters only; slots and active slot stay.
    setPlain (*processor, "power", 0.0f);
    setPlain (*processor, "zoom", 0.4f);
    const auto slotA = processor->abSlots[0];
    const auto slotB = processor->abSlots[1];
    processor->resetSlottedParametersToDefaults();

    for (const auto& id : abSlotParameterIds)
        EXPECT_EQ (parameter (*processor, id).getValue(), parameter (*processor, id).getDefaultValue()) << id;

    EXPECT_EQ (rawValue (*processor, "power"), 0.0f);
    EXPECT_NEAR (rawValue (*processor, "zoom"), 0.4f, 1.0e-6f);
    EXPECT_EQ (processor->abSlots[0], slotA);
    EXPECT_EQ (processor->abSlots[1], slotB);
    EXPECT_EQ (processor->abActive, 1);

    processor->removeListener (&listener);
}

namespace
{
    /** A host that acts at every gesture begin, value change and gesture end it hears:
        on the thread that made the edit (an undo snapshot, a project marked changed), or
        on a second thread that the call waits for (a background save or load). What it
        does in answer is not heard again, and its gestures are not counted.
    */
    struct HostActingOnEdits  : public juce::AudioProcessorListener
    {
        HostActingOnEdits (CorvaneAudioProcessor& p, bool actsOnASecondThread, std::function<void (int call)> actToUse)
            : processor (p), onSecondThread (actsOnASecondThread), act (std::move (actToUse))
        {
            processor.addListener (this);
        }

        ~HostActingOnEdits() override    { processor.removeListener (this); }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override     { handleEdit(); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override    {}

        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override
        {
            if (! acting)
                ++numBegins;

            handleEdit();
        }

        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override   { handleEdit(); }

        void handleEdit()
        {
            if (acting.exchange (true))
                return;

            const auto call = numCalls++;

            if (onSecondThread)
                std::thread ([this, call] { act (call); }).join();
            else
                act (call);

            acting = false;
        }

        CorvaneAudioProcessor& processor;
        const bool onSecondThread;
        std::function<void (int)> act;
        std::atomic<bool> acting { false };
        std::atomic<int> numCalls { 0 }, numBegins { 0 };
    };

    /** A host that guards its edit handling with a mutex of its own, and saves from a
        background thread under that same mutex. The first edit call lets the saving
        thread take the mutex and waits until it has; every call then waits for the
        mutex, giving up after a timeout (once, so that a deadlock fails the test
        instead of hanging it).
    */
    struct HostSavingUnderItsOwnLock  : public juce::AudioProcessorListener
    {
        explicit HostSavingUnderItsOwnLock (CorvaneAudioProcessor& p) : processor (p)
        {
            processor.addListener (this);

            saver = std::thread ([this]
            {
                if (saverMayStart.get_future().wait_for (timeout) != std::future_status::ready)
                    return;

                const std::lock_guard<std::mutex> hostLock (mutex);
                saverHoldsTheMutex.set_value();
                save = saveState (processor);
            });
        }

        ~HostSavingUnderItsOwnLock() override
        {
            if (! started)
                saverMayStart.set_value();

            finishSaving();
            processor.removeListener (this);
        }

        void finishSaving()
        {
            if (saver.joinable())
                saver.join();
        }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override     { handleEdit(); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override    {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { handleEdit(); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override   { handleEdit(); }

        void handleEdit()
        {
            if (! started)
            {
                started = true;
                saverMayStart.set_value();
                saverHoldsTheMutex.get_future().wait_for (timeout);
            }

            if (timedOut)
                return;

            // Tries again and again rather than a timed lock, which ThreadSanitizer cannot follow.
            const auto deadline = std::chrono::steady_clock::now() + timeout;
            std::unique_lock<std::mutex> hostLock (mutex, std::defer_lock);

            while (! hostLock.try_lock())
            {
                if (std::chrono::steady_clock::now() > deadline)
                {
                    timedOut = true;
                    return;
                }

                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        }

        static constexpr std::chrono::seconds timeout { 5 };
        CorvaneAudioProcessor& processor;
        std::mutex mutex;
        std::promise<void> saverMayStart, saverHoldsTheMutex;
        bool started = false, timedOut = false;
        juce::MemoryBlock save;
        std::thread saver;
    };

    /** Sets the seven slotted parameters from plain values, in slot order. */
    juce::Array<float> setSound (CorvaneAudioProcessor& processor, const std::array<float, 7>& plainValues)
    {
        for (int i = 0; i < 7; ++i)
            setPlain (processor, abSlotParameterIds[i], plainValues[(size_t) i]);

        return processor.captureSlotValues();
    }
}

TEST (State, EveryStateSavedDuringAToggleOrResetRestoresWhereItLands)
{
    // A toggle or a RESET sends seven begin, change and end calls; whatever the host
    // saves in answer to any of them, on either thread, must restore both slots whole
    // and a sound equal to the active slot: the one the edit lands on.
    for (const auto onSecondThread : { false, true })
    {
        SCOPED_TRACE (onSecondThread ? "saved on a second thread" : "saved on the editing thread");

        auto processor = makeProcessor();
        const auto soundA = setSound (*processor, { 1.0f, 10.0f, 0.5f, 20.0f, 3000.0f, 50.0f, 0.0f });     // ROOM
        processor->toggleAbSlot();
        const auto soundB = setSound (*processor, { 10.0f, 100.0f, 2.0f, 80.0f, 15000.0f, 150.0f, 3.0f }); // SPRING

        // Slot A as a state from elsewhere may bring it back: off the steps its parameters
        // take, by less than half a step (decay and pre-delay take any value). It lands
        // on soundA, and a save made while it is on its way must hold it so.
        const float offTheSteps[] { 0.0f, 0.0f, 1.0e-4f, 2.0e-4f, 2.0e-5f, 1.0e-4f, 0.1f };

        for (int i = 0; i < 7; ++i)
            processor->abSlots[0].set (i, soundA[i] + offTheSteps[i]);

        juce::Array<float> defaults;

        for (const auto& id : abSlotParameterIds)
            defaults.add (parameter (*processor, id).getDefaultValue());

        std::vector<juce::MemoryBlock> saves;
        HostActingOnEdits host (*processor, onSecondThread, [&] (int) { saves.push_back (saveState (*processor)); });

        struct Step
        {
            const char* name;
            bool reset;
            const juce::Array<float>* sound;
            int abActive;
            const juce::Array<float>* slotA;
        };

        for (const auto& step : { Step { "to A", false, &soundA, 0, &soundA }, Step { "to B", false, &soundB, 1, &soundA },
                                  Step { "to A again", false, &soundA, 0, &soundA }, Step { "RESET", true, &defaults, 0, &defaults } })
        {
            SCOPED_TRACE (step.name);
            saves.clear();

            if (step.reset)
                processor->resetSlottedParametersToDefaults();
            else
                processor->toggleAbSlot();

            EXPECT_EQ (processor->captureSlotValues(), *step.sound);
            EXPECT_EQ (processor->abActive, step.abActive);
            ASSERT_EQ (saves.size(), 21u);

            if (! step.reset)
            {
                EXPECT_EQ (processor->abSlots[0], soundA);
                EXPECT_EQ (processor->abSlots[1], soundB);
            }

            for (size_t call = 0; call < saves.size(); ++call)
            {
                SCOPED_TRACE ("saved at call " + std::to_string (call));
                auto restored = makeProcessor();
                restore (*restored, saves[call]);
                EXPECT_EQ (restored->abActive, step.abActive);
                ASSERT_EQ (restored->abSlots[0].size(), 7);
                ASSERT_EQ (restored->abSlots[1].size(), 7);

                for (int i = 0; i < 7; ++i)
                {
                    EXPECT_NEAR (restored->captureSlotValues()[i], (*step.sound)[i], 1.0e-6f) << abSlotParameterIds[i];
                    EXPECT_NEAR (restored->abSlots[0][i], (*step.slotA)[i], 5.0e-7f) << abSlotParameterIds[i];
                    EXPECT_NEAR (restored->abSlots[1][i], soundB[i], 5.0e-7f) << abSlotParameterIds[i];
                }
            }
        }
    }
}

TEST (State, ALoadOrAnAbPressInsideAToggleWinsAndARefusedLoadLetsItFinish)
{
    // The state loaded: slot A holds a PLATE sound, slot B and the live sound a HALL one.
    const auto loaded = []
    {
        auto source = makeProcessor();
        setSound (*source, { 4.0f, 50.0f, 1.2f, 60.0f, 8000.0f, 120.0f, 2.0f });
        source->toggleAbSlot();
        setSound (*source, { 6.0f, 30.0f, 0.8f, 40.0f, 5000.0f, 80.0f, 1.0f });
        return saveState (*source);
    }();

    // Another program's state, which a load refuses.
    const auto refused = editedFreshState ([] (juce::XmlElement& xml) { xml.setTagName ("OTHER"); });

    // Slot A holds a ROOM sound, slot B a SPRING one; the next toggle goes to the one asked for.
    const auto readyToToggle = [] (bool towardsB)
    {
        auto processor = makeProcessor();
        setSound (*processor, { 1.0f, 10.0f, 0.5f, 20.0f, 3000.0f, 50.0f, 0.0f });
        processor->toggleAbSlot();
        setSound (*processor, { 10.0f, 100.0f, 2.0f, 80.0f, 15000.0f, 150.0f, 3.0f });

        if (towardsB)
            processor->toggleAbSlot();

        return processor;
    };

    const auto expectSame = [] (const CorvaneAudioProcessor& p, const CorvaneAudioProcessor& reference)
    {
        const Snapshot expected (reference), actual (p);

        EXPECT_EQ (actual.abActive, expected.abActive);
        EXPECT_EQ (actual.slotA, expected.slotA);
        EXPECT_EQ (actual.slotB, expected.slotB);
        ASSERT_EQ (actual.values.size(), expected.values.size());

        for (size_t i = 0; i < expected.values.size(); ++i)
            EXPECT_NEAR (actual.values[i], expected.values[i], 1.0e-6f) << p.getParameters()[(int) i]->getName (20);
    };

    enum class Answer { load, refusedLoad, abPress };

    struct HostCase
    {
        const char* name;
        Answer answer;
        bool onSecondThread;
    };

    // What the host does at one call of a toggle, each way. A load made in answer, or
    // an A/B press there, wins: the toggle sends nothing more, not even a gesture, and
    // the next save keeps what won. The press stores the slot it leaves as the toggle
    // would have landed it, as if the two presses had come one after the other. A load
    // that is refused changes nothing, so the toggle lands whole. A load may also start
    // on a second thread at the call and go on while the toggle sits in its later
    // calls. (A call can't wait for a load on another thread: the framework holds the
    // parameter's listener lock around the call, and the load needs it.)
    const HostCase cases[] =
    {
        { "loads a state",                                      Answer::load,        false },
        { "loads a state on a second thread",                   Answer::load,        true },
        { "loads another program's state",                      Answer::refusedLoad, false },
        { "loads another program's state on a second thread",  Answer::refusedLoad, true },
        { "presses A/B",                                        Answer::abPress,     false },
    };

    for (const auto& c : cases)
    {
        for (int answerAt = 0; answerAt < 21; ++answerAt)
        {
            for (const auto towardsB : { true, false })
            {
                SCOPED_TRACE (juce::String ("host ") + c.name + " at call " + juce::String (answerAt)
                              + (towardsB ? ", toggling to B" : ", toggling to A"));

                auto processor = readyToToggle (towardsB);
                const auto& blob = c.answer == Answer::load ? loaded : refused;
                std::thread loader;
                int numBegins;

                {
                    HostActingOnEdits host (*processor, false, [&] (int call)
                    {
                        if (call == answerAt && c.answer == Answer::abPress)
                            processor->toggleAbSlot();
                        else if (call == answerAt && ! c.onSecondThread)
                            restore (*processor, blob);
                        else if (call == answerAt)
                            loader = std::thread ([&] { restore (*processor, blob); });
                        else if (call > answerAt && c.onSecondThread)
                            std::this_thread::sleep_for (std::chrono::milliseconds (1));
                    });

                    processor->toggleAbSlot();

                    if (loader.joinable())
                        loader.join();

                    numBegins = host.numBegins;
                }

                auto expected = c.answer == Answer::load ? makeProcessor() : readyToToggle (towardsB);

                if (c.answer == Answer::load)
                {
                    restore (*expected, loaded);
                }
                else
                {
                    expected->toggleAbSlot();

                    if (c.answer == Answer::abPress)
                        expected->toggleAbSlot();
                }

                expectSame (*processor, *expected);

                // Each parameter is sent as a begin, a change and an end.
                if (c.answer == Answer::refusedLoad)
                {
                    EXPECT_EQ (numBegins, 7);
                }
                else if (! c.onSecondThread)
                {
                    EXPECT_EQ (numBegins, answerAt / 3 + 1) << "gestures begun after the host's answer";
                }

                auto resaved = makeProcessor(), expectedResaved = makeProcessor();
                restore (*resaved, saveState (*processor));
                restore (*expectedResaved, saveState (*expected));
                expectSame (*resaved, *expectedResaved);
            }
        }
    }
}

TEST (State, AbToggleAndASaveUnderTheHostsOwnLockBothReturn)
{
    auto processor = makeProcessor();
    setPlain (*processor, "decay", 9.0f);
    processor->toggleAbSlot();
    setPlain (*processor, "decay", 1.5f);

    {
        HostSavingUnderItsOwnLock host (*processor);
        processor->toggleAbSlot();
        EXPECT_TRUE (host.started);
        EXPECT_FALSE (host.timedOut) << "the toggle waited for the host while the host's save waited for the toggle";
        host.finishSaving();

        // The save went through while the toggle was on its way: it holds the slot left
        // and the slot recalled, each whole, and the sound the toggle lands on.
        auto saved = makeProcessor();
        restore (*saved, host.save);
        EXPECT_EQ (saved->abActive, 0);
        ASSERT_EQ (saved->abSlots[0].size(), 7);
        ASSERT_EQ (saved->abSlots[1].size(), 7);
        EXPECT_NEAR (saved->abSlots[0][0], parameter (*processor, "decay").convertTo0to1 (9.0f), 5.0e-7f);
        EXPECT_NEAR (saved->abSlots[1][0], parameter (*processor, "decay").convertTo0to1 (1.5f), 5.0e-7f);
        EXPECT_NEAR (rawValue (*saved, "decay"), 9.0f, 1.0e-5f);
    }

    EXPECT_NEAR (rawValue (*processor, "decay"), 9.0f, 1.0e-5f);
    EXPECT_EQ (processor->abActive, 0);

    // RESET sends its gestures the same way.
    {
        HostSavingUnderItsOwnLock host (*processor);
        processor->resetSlottedParametersToDefaults();
        EXPECT_TRUE (host.started);
        EXPECT_FALSE (host.timedOut) << "RESET waited for the host while the host's save waited for RESET";
        host.finishSaving();
        EXPECT_GT (host.save.getSize(), 8u);
    }

    EXPECT_NEAR (rawValue (*processor, "decay"), 2.7f, 1.0e-5f);
}

TEST (State, RestoredSlotsApplyWhatTheyHoldWithinRange)
{
    auto processor = makeProcessor();

    // Slot B: two values out of range, then short of the seven.
    restore (*processor, editedFreshState ([] (juce::XmlElement& xml) { xml.setAttribute ("slotB", "1.5 -0.5"); }));
    setPlain (*processor, "size", 0.5f);
    processor->toggleAbSlot();

    EXPECT_EQ (parameter (*processor, "decay").getValue(), 1.0f);
    EXPECT_EQ (parameter (*processor, "predelay").getValue(), 0.0f);
    EXPECT_NEAR (rawValue (*processor, "size"), 0.5f, 1.0e-6f) << "missing values leave their parameters alone";

    // Extra values are dropped: applying a slot uses one per slotted parameter.
    restore (*processor, editedFreshState ([] (juce::XmlElement& xml)
    {
        xml.setAttribute ("slotB", "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9");
    }));

    EXPECT_EQ (processor->abSlots[1].size(), 7);
    auto xml = juce::AudioProcessor::getXmlFromBinary (saveState (*processor).getData(), (int) saveState (*processor).getSize());
    EXPECT_EQ (xml->getStringAttribute ("slotB"), "0.100000 0.200000 0.300000 0.400000 0.500000 0.600000 0.700000");

    processor->toggleAbSlot();
    EXPECT_NEAR (parameter (*processor, "wet").getValue(), 0.4f, 1.0e-6f);
    EXPECT_NEAR (parameter (*processor, "width").getValue(), 0.6f, 1.0e-6f);
}

TEST (State, EveryStateItAcceptsSavesAsAStateItAccepts)
{
    // Texts that a save writes longer than they were read: a long slot comes back with
    // six decimals a value, and characters outside plain ASCII as entities.
    const auto withForeignAttribute = [] (const juce::String& value)
    {
        return freshTextWith ("slotB=\"\"", ("slotB=\"\" foreign=\"" + value + "\"").toStdString());
    };

    // A state whose longest save comes to the limit and the given number of bytes more.
    const auto beyondTheLimitBy = [] (int excess, std::function<void (juce::XmlElement&)> edit)
    {
        auto xml = freshStateXml();
        edit (*xml);
        xml->setAttribute ("foreign", "");
        const auto room = (int) maxStateTextBytes - (int) longestSaveOf (juce::ValueTree::fromXml (*xml), parameterIdsOf (*makeProcessor()));
        xml->setAttribute ("foreign", juce::String::repeatedString ("x", room + excess));
        return blobFromXml (*xml);
    };

    const auto keepAsSaved = [] (juce::XmlElement&) {};

    // What a save of 1 MiB could hold at its shortest: no parameter values, empty slots.
    const auto shortestSaveOfOneMebibyte = [&]
    {
        auto xml = freshStateXml();
        xml->setAttribute ("slotA", "");

        for (auto* child : xml->getChildIterator())
            child->removeAttribute ("value");

        xml->setAttribute ("foreign", "");
        const auto room = (1 << 20) - (int) blobFromXml (*xml).getSize() + 9;
        xml->setAttribute ("foreign", juce::String::repeatedString ("x", room));
        const auto blob = blobFromXml (*xml);
        EXPECT_EQ (blob.getSize() - 9, (size_t) 1 << 20);
        return blob;
    };

    const TextCase cases[] =
    {
        { "450,000 values in slot B", editedFreshState ([] (juce::XmlElement& xml)
          {
              xml.setAttribute ("slotB", juce::String::repeatedString ("1 ", 449999) + "1");
          }), true },
        { "200,000 '>' in an attribute of another program", withForeignAttribute (juce::String::repeatedString (">", 200000)), true },
        { "300,000 '>', written four times longer", withForeignAttribute (juce::String::repeatedString (">", 300000)), false },
        { "240,000 accented letters, written three times longer", withForeignAttribute (juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 240000)), false },
        { "references to the first and last characters of each plane", withForeignAttribute ("&#9;&#x20;&#xD7FF;&#xe000;&#xFFFD;&#x10000;&#1114111;&amp;&lt;&gt;&quot;&apos;"), true },
        { "a save of 1 MiB with no values and empty slots", shortestSaveOfOneMebibyte(), true },
        { "a longest save at the limit", beyondTheLimitBy (0, keepAsSaved), true },
        { "a longest save one byte beyond the limit", beyondTheLimitBy (1, keepAsSaved), false },
        { "at the limit without parameters or root attributes", beyondTheLimitBy (0, [] (juce::XmlElement& xml)
          {
              xml.deleteAllChildElements();

              for (auto* name : { "abActive", "slotA", "slotB" })
                  xml.removeAttribute (name);
          }), true },
        // The tree keeps no text: an element that held only text is saved empty.
        { "at the limit with text between elements", beyondTheLimitBy (0, [] (juce::XmlElement& xml)
          {
              xml.addTextElement (juce::String::repeatedString ("x", 100));
              xml.createNewChildElement ("a")->addTextElement (juce::String::repeatedString ("y", 100));
          }), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_LE (c.blob.getSize() - 9, maxStateTextBytes);

        const auto processor = restoreOverDistinctState (c.blob, c.accepted);

        if (processor == nullptr)
            continue;

        EXPECT_LE (processor->abSlots[1].size(), 7);

        // An A/B press and a RESET fill both slots and change the values a save writes.
        processor->toggleAbSlot();
        processor->resetSlottedParametersToDefaults();
        setPlain (*processor, "highcut", 1234.0f);
        setPlain (*processor, "zoom", 0.123f);

        const auto saved = saveState (*processor);
        EXPECT_LE (saved.getSize() - 9, maxStateTextBytes);

        const auto reloaded = restoreOverDistinctState (saved, true);
        ASSERT_NE (reloaded, nullptr);
        const Snapshot expected (*processor), actual (*reloaded);
        EXPECT_EQ (actual.abActive, expected.abActive);

        for (size_t i = 0; i < expected.values.size(); ++i)
            EXPECT_NEAR (actual.values[i], expected.values[i], 1.0e-6f) << i;

        // Slots travel as six-decimal text.
        for (const auto slot : { &Snapshot::slotA, &Snapshot::slotB })
        {
            EXPECT_EQ ((actual.*slot).size(), (expected.*slot).size());

            for (int i = 0; i < juce::jmin ((actual.*slot).size(), (expected.*slot).size()); ++i)
                EXPECT_NEAR ((actual.*slot)[i], (expected.*slot)[i], 5.0e-7f) << i;
        }
    }
}

TEST (State, EveryShapeOfTextIsRefusedWholeOrSavesAgainByteForByte)
{
    // Each text is read once, by a reader that keeps its own count of levels: markup
    // that ends later than it seems to, or that stands inside a tag, hides nothing.
    const auto closings = [] (int depth)
    {
        std::string text;

        for (int i = 0; i < depth; ++i)
            text += "</a>";

        return text;
    };

    const auto inRoot = [] (const std::string& inside) { return freshTextWith ("</CORVANE>", inside + "</CORVANE>"); };
    const auto inRootTag = [] (const std::string& inside) { return freshTextWith ("<CORVANE ", "<CORVANE " + inside); };
    const auto inDecay = [] (const std::string& attributes) { return freshTextWith ("id=\"decay\"", "id=\"decay\" " + attributes); };
    const auto foreign = [] (const std::string& value) { return freshTextWith ("slotB=\"\"", "slotB=\"\" foreign=\"" + value + "\""); };

    const auto freshLength = blobFromXml (*freshStateXml()).getSize() - 9;
    const auto roomInOneMebibyte = [&] (size_t extra) { return ((size_t) 1 << 20) - freshLength - extra; };

    const auto repeated = [] (const std::string& piece, size_t times)
    {
        std::string text;
        text.reserve (piece.size() * times);

        for (size_t i = 0; i < times; ++i)
            text += piece;

        return text;
    };

    const TextCase cases[] =
    {
        { "the deepest nesting allowed", inRoot (nesting (maxStateDepth - 1)), true },
        { "one level deeper", inRoot (nesting (maxStateDepth)), false },
        { "40 levels behind a comment that seems to end at once", inRoot ("<!-->" + closings (40) + "-->" + nesting (40)), false },
        { "40,000 levels behind a comment that seems to end at once", inRoot ("<!-->" + closings (40000) + "-->" + nesting (40000)), false },
        { "40 levels behind a processing instruction that seems to end at once", inRoot ("<?>" + closings (40) + "?>" + nesting (40)), false },
        { "40 levels behind a comment in the root's tag", inRootTag ("<!----> x=\"" + closings (40) + "\"") , false },
        { "40 levels behind a processing instruction in the root's tag", inRootTag ("<?p?> x=\"" + closings (40) + "\""), false },
        { "the deepest nesting that fits 1 MiB", inRoot (nesting ((int) (roomInOneMebibyte (0) / 7))), false },
        { "closings in a comment and a CDATA section, then elements", inRoot ("<!--" + closings (40) + "--><![CDATA[" + closings (40) + "]]>" + nesting (5)), true },
        { "a parameter's value twice, not a number", inDecay ("value=\"nan\" value=\"nan\""), false },
        { "a parameter's value twice", inDecay ("value=\"5\" value=\"6\""), false },
        { "a slot twice", freshTextWith ("slotB=\"\"", "slotB=\"\" slotB=\"0.5\""), false },
        { "an attribute twice in an element of another program", inRoot ("<x a=\"1\" b=\"2\" a=\"3\"/>"), false },
        { "32K bare '&' in text", inRoot (std::string (32768, '&')), true },
        { "128K bare '&' in text", inRoot (std::string (131072, '&')), true },
        { "1 MiB of bare '&' in text", inRoot (std::string (roomInOneMebibyte (0), '&')), true },
        { "1 MiB of '&lt;&amp;' in an attribute", foreign (repeated ("&lt;&amp;", roomInOneMebibyte (20) / 9)), true },
        { "a bare '&' in an attribute", foreign ("a & b"), false },
        { "an entity no document declares", foreign ("&e;"), false },
        { "a predefined entity in capitals", foreign ("&AMP;"), false },
        { "a reference to the character 0", foreign ("&#0;"), false },
        { "a reference to a surrogate", foreign ("&#xD800;"), false },
        { "a reference beyond Unicode", foreign ("&#x110000;"), false },
        { "a reference beyond 32 bits", foreign ("&#4294967297;"), false },
        { "a reference without digits", foreign ("&#;&#x;"), false },
        { "a reference without its ';'", foreign ("&#65"), false },
        { "an element that is never closed", inRoot ("<a>"), false },
        { "a closing tag of another name", inRoot ("<a></b>"), false },
    };

    const HangWatchdog watchdog ("reading shapes of text", std::chrono::seconds (60), 512LL << 20);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto processor = restoreOverDistinctState (c.blob, c.accepted);

        if (processor == nullptr)
            continue;

        EXPECT_EQ (processor->abSlots[0], freshSlot());
        EXPECT_NEAR (rawValue (*processor, "decay"), 2.7f, 1.0e-5f);

        // What was accepted saves as a state that loads and saves again to the same bytes.
        const auto saved = saveState (*processor);
        const auto reloaded = restoreOverDistinctState (saved, true);
        ASSERT_NE (reloaded, nullptr);
        EXPECT_TRUE (saveState (*reloaded) == saved);
        EXPECT_TRUE (Snapshot (*reloaded) == Snapshot (*processor));
    }
}

TEST (State, LongestValueAndSlotTextsBoundEverySave)
{
    // A parameter's value is saved as a float widened to double: every float, at every
    // exponent and of either sign, fits the bound, and some reach it.
    std::mt19937 random (20261215u);
    size_t longest = 0;

    for (uint32_t exponent = 0; exponent < 255; ++exponent)
    {
        for (int i = 0; i < 400; ++i)
        {
            const auto bits = ((uint32_t) (i & 1) << 31) | (exponent << 23) | (random() & 0x7fffffu);
            float value;
            std::memcpy (&value, &bits, sizeof (value));
            longest = std::max (longest, (size_t) juce::var (value).toString().getNumBytesAsUTF8());
        }
    }

    EXPECT_EQ (longest, longestValueText);

    // A captured slot holds seven values of 0..1; a negative zero keeps its sign.
    EXPECT_EQ ((size_t) slotValuesToText ({ -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f }).length(), longestCapturedSlotText);
    EXPECT_LT ((size_t) slotValuesToText ({ 1.0f, 0.999999f, 0.5f, 1.0e-7f, 0.0f, 1.0f, 0.123456789f }).length(), longestCapturedSlotText);
}

TEST (State, ATreeWritesItsPropertiesAsOneAttributeCallEachWould)
{
    // A save writes the tree's properties into a fresh element in one pass; the text
    // must be the one that setting each property on its own, in order, would give.
    const auto writtenOneByOne = [] (const juce::NamedValueSet& properties, juce::XmlElement element)
    {
        for (const auto& property : properties)
        {
            if (const auto* block = property.value.getBinaryData())
                element.setAttribute ("base64:" + property.name.toString(), block->toBase64Encoding());
            else
                element.setAttribute (property.name, property.value.toString());
        }

        return element.toString();
    };

    const auto written = [] (const juce::NamedValueSet& properties, juce::XmlElement element)
    {
        properties.copyToXmlAttributes (element);
        return element.toString();
    };

    juce::NamedValueSet many;

    for (int i = 0; i < 3000; ++i)
        many.set ("a" + juce::String (i), i % 3 == 0 ? juce::var (i * 0.1) : juce::var ("<\"&'\n" + juce::String (i)));

    // A block's "base64:" name can meet a property of that name, which the element keeps once.
    juce::NamedValueSet withBlock;
    withBlock.set ("base64:b", "text");
    withBlock.set ("b", juce::MemoryBlock ("\x01\x02\x03", 3));

    juce::XmlElement fresh ("CORVANE"), holdingAttributes ("CORVANE");
    holdingAttributes.setAttribute ("a7", "kept?");
    holdingAttributes.setAttribute ("z", "first");

    for (const auto* properties : { &many, &withBlock })
        for (const auto* element : { &fresh, &holdingAttributes })
            EXPECT_EQ (written (*properties, *element), writtenOneByOne (*properties, *element));
}

TEST (State, ASaveOfManyAttributesTakesTimeInProportionToThem)
{
    // As many attributes as fit a state, with names of three letters or digits. A save
    // writes the tree's properties in one pass, in 25 ms; a search of the attributes
    // written so far for each one took 16 s. The watchdog leaves a hundred times the first.
    constexpr const char* letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string attributes;

    for (int i = 0; attributes.size() < 1000000; ++i)
        attributes += std::string (" ") + letters[i % 52] + letters[(i / 52) % 62] + letters[(i / (52 * 62)) % 62] + "=\"\"";

    auto processor = makeProcessor();
    restore (*processor, freshTextWith ("<CORVANE", "<CORVANE" + attributes));
    ASSERT_TRUE (processor->apvts.state.hasProperty ("zzz"));

    juce::MemoryBlock saved;
    {
        const HangWatchdog watchdog ("saving a state of 140,000 attributes", std::chrono::seconds (3));
        saved = saveState (*processor);
    }

    EXPECT_GT (saved.getSize(), attributes.size());
}

TEST (State, Utf8CheckTurnsAwayMalformedText)
{
    struct Utf8Case { std::string bytes; bool wellFormed; };

    const Utf8Case cases[] =
    {
        { literal ("plain ASCII"), true },          { literal ("\xc3\xa9t\xc3\xa9"), true },    { literal ("\xe2\x82\xac"), true },
        { literal ("\xf0\x9f\x8e\xb5"), true },      { literal ("\xf4\x8f\xbf\xbf"), true },      { literal ("ok\0\xff after the end"), true },
        { literal ("\x80 stray"), false },           { literal ("\xc3"), false },                { literal ("\xc3\x28"), false },
        { literal ("\xc0\xa0 overlong"), false },     { literal ("\xe0\x80\xa0"), false },        { literal ("\xed\xa0\x80 surrogate"), false },
        { literal ("\xf4\x90\x80\x80"), false },     { literal ("\xf8\x88\x80\x80\x80"), false }, { literal ("\xff"), false },
        { literal ("\xe2\x82"), false },             { literal ("\xf0\x9f\x8e"), false },        { literal ("\xf0\0\0\0"), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isWellFormedUtf8 (c.bytes.data(), c.bytes.size()), c.wellFormed)
            << juce::String::toHexString (c.bytes.data(), (int) c.bytes.size());
}

//==============================================================================
TEST (State, DamagedBlobsAreRefusedByWhatWasBrokenAndOtherEditsRestoreValidStates)
{
    // Real blobs from a few states, each damaged in one way. What the damage was
    // decides the outcome: a broken header, a cut or badly encoded text, another
    // root or nesting far deeper than a state must change nothing; edited values,
    // a root in other letter case, bytes after the blob or a longer stored length
    // must restore a state within range. Random byte damage may go either way.
    std::vector<std::unique_ptr<juce::XmlElement>> seeds;
    {
        auto source = makeProcessor();
        seeds.push_back (juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (saveState (*source).getData()) + 8)));
        setPlain (*source, "predelay", 120.0f);
        setPlain (*source, "mode", 3.0f);
        source->toggleAbSlot();
        setPlain (*source, "highcut", 3000.0f);
        seeds.push_back (juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (saveState (*source).getData()) + 8)));
        seeds.push_back (freshStateXml());
        seeds.back()->setTagName ("corvane");
        seeds.back()->setAttribute ("slotB", "0.25 x 1e3");
    }

    enum Damage
    {
        brokenMagic, shortHeader, storedLengthZero, textCut, strayByte, otherRoot, deepNesting,
        slotText, parameterText, abActiveText, rootCase, bytesAfterTheBlob, longerStoredLength, shallowNesting,
        randomBytes,
        numDamages
    };

    constexpr Damage firstRestored = slotText, firstEither = randomBytes;

    std::mt19937 random (20240611u);
    auto uniform = [&random] (int low, int high) { return std::uniform_int_distribution<int> (low, high) (random); };

    const auto randomText = [&] (const char* alphabet, int maxLength)
    {
        const auto numLetters = (int) std::strlen (alphabet);
        juce::String text;

        for (int i = uniform (0, maxLength); --i >= 0;)
            text << juce::String::charToString ((juce::juce_wchar) alphabet[uniform (0, numLetters - 1)]);

        return text;
    };

    const auto textOf = [] (const juce::MemoryBlock& blob) { return std::string (static_cast<const char*> (blob.getData()) + 8, blob.getSize() - 9); };

    const auto nestedIn = [] (std::string text, int depth)
    {
        const auto rootEnd = text.find ('>', text.find ("?>") + 2);
        return text.insert (rootEnd + 1, nesting (depth));
    };

    auto processor = makeProcessor();
    int outcomes[numDamages][2] {};

    for (int iteration = 0; iteration < 6000; ++iteration)
    {
        juce::XmlElement xml (*seeds[(size_t) uniform (0, (int) seeds.size() - 1)]);
        const auto damage = (Damage) uniform (0, numDamages - 1);
        juce::MemoryBlock blob;

        switch ((int) damage)   // each switch applies only its own kinds of damage
        {
            case slotText:       xml.setAttribute (uniform (0, 1) == 0 ? "slotA" : "slotB", randomText ("0123456789.-+eE naifx", 40)); break;
            case parameterText:  xml.getChildElement (uniform (0, 11))->setAttribute ("value", randomText ("0123456789.-+eE naifx", 12)); break;
            case abActiveText:   xml.setAttribute ("abActive", randomText ("0123456789-+. x", 4)); break;
            case rootCase:       xml.setTagName (uniform (0, 1) == 0 ? "Corvane" : "cOrVaNe"); break;

            case otherRoot:
            {
                auto name = randomText ("abcdefghijklmnopqrstuvwxyz", 10);

                if (name.isEmpty() || name.equalsIgnoreCase ("corvane"))
                    name = "reverb";

                xml.setTagName (name);
                break;
            }

            default: break;
        }

        juce::AudioProcessor::copyXmlToBinary (xml, blob);
        auto* bytes = static_cast<uint8_t*> (blob.getData());
        const auto textLength = (int) blob.getSize() - 9;

        switch ((int) damage)
        {
            case brokenMagic:        bytes[uniform (0, 3)] ^= (uint8_t) (1u << uniform (0, 7)); break;
            case shortHeader:        blob.setSize ((size_t) uniform (0, 8)); break;
            case storedLengthZero:   blob = withStoredLength (blob, 0); break;
            case textCut:            blob = withStoredLength (blob, (uint32_t) uniform (1, textLength - 1)); break;
            case longerStoredLength: blob = withStoredLength (blob, (uint32_t) (textLength + uniform (1, 1000))); break;
            case deepNesting:        blob = blobFromText (nestedIn (textOf (blob), uniform (100, 5000))); break;
            case shallowNesting:     blob = blobFromText (nestedIn (textOf (blob), uniform (1, 20))); break;

            case strayByte:
            {
                // Bytes that can never stand where they are in UTF-8.
                const uint8_t strays[] { 0x80, 0x9f, 0xbf, 0xc0, 0xc1, 0xf5, 0xfe, 0xff };
                auto text = textOf (blob);
                text.insert ((size_t) uniform (0, textLength), 1, (char) strays[uniform (0, 7)]);
                blob = blobFromText (text);
                break;
            }

            case bytesAfterTheBlob:
            {
                for (int i = uniform (1, 40); --i >= 0;)
                {
                    const auto byte = (uint8_t) uniform (0, 255);
                    blob.append (&byte, 1);
                }

                break;
            }

            case randomBytes:
            {
                for (int m = uniform (1, 4); --m >= 0;)
                {
                    const auto size = (int) blob.getSize();
                    auto* data = static_cast<uint8_t*> (blob.getData());

                    switch (uniform (0, 3))
                    {
                        case 0:  if (size > 0) data[uniform (0, size - 1)] ^= (uint8_t) (1u << uniform (0, 7)); break;
                        case 1:  blob.setSize ((size_t) uniform (0, size)); break;
                        case 2:  if (size > 8) data[uniform (4, 7)] = (uint8_t) uniform (0, 255); break;
                        default: if (size > 0) data[uniform (0, size - 1)] = (uint8_t) uniform (0, 255); break;
                    }
                }

                break;
            }

            default: break;
        }

        setDistinctState (*processor);
        const Snapshot before (*processor);

        restore (*processor, blob);

        const auto restored = ! (Snapshot (*processor) == before);
        ++outcomes[damage][restored ? 1 : 0];

        if (damage < firstEither)
        {
            ASSERT_EQ (restored, damage >= firstRestored) << "damage " << (int) damage << ", iteration " << iteration;
        }

        if (! restored)
            continue;

        ASSERT_TRUE (processor->abActive == 0 || processor->abActive == 1) << "iteration " << iteration;

        for (auto* p : processor->getParameters())
        {
            const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            const auto value = p->getValue();
            const auto raw = processor->apvts.getRawParameterValue (ranged->paramID)->load();
            ASSERT_TRUE (value >= 0.0f && value <= 1.0f) << ranged->paramID << " iteration " << iteration;
            ASSERT_TRUE (raw >= ranged->getNormalisableRange().start && raw <= ranged->getNormalisableRange().end)
                << ranged->paramID << " = " << raw << " iteration " << iteration;
        }

        for (const auto& slot : processor->abSlots)
            for (auto v : slot)
                ASSERT_TRUE (std::isfinite (v)) << "iteration " << iteration;

        // What was accepted saves and restores again.
        const auto resaved = saveState (*processor);
        EXPECT_NE (juce::AudioProcessor::getXmlFromBinary (resaved.getData(), (int) resaved.getSize()), nullptr);
    }

    // Every kind of damage was tried, and random damage went both ways.
    for (int damage = 0; damage < numDamages; ++damage)
        EXPECT_GT (outcomes[damage][0] + outcomes[damage][1], 200) << "damage " << damage;

    EXPECT_GT (outcomes[randomBytes][0], 50);
    EXPECT_GT (outcomes[randomBytes][1], 50);
}

//==============================================================================
TEST (State, SavesAndRecallsOnSeveralThreadsAtOnceNeverMixTwoStates)
{
    // Hosts autosave from background threads while another thread recalls. Two
    // threads recall four different states over and over while a third saves: every
    // blob saved must restore to one of the recalled states, whole.
    auto makeState = [] (float decay, float mode, bool toggle, float size)
    {
        auto source = makeProcessor();
        setPlain (*source, "decay", decay);
        setPlain (*source, "mode", mode);

        if (toggle)
            source->toggleAbSlot();

        setPlain (*source, "size", size);
        return saveState (*source);
    };

    const juce::MemoryBlock recalled[] { makeState (1.0f, 0.0f, false, 0.5f), makeState (5.0f, 1.0f, true, 1.5f),
                                         makeState (12.0f, 2.0f, false, 2.0f), makeState (25.0f, 3.0f, true, 0.3f) };

    // What a save right after each recall restores to.
    std::vector<Snapshot> allowed;

    for (const auto& blob : recalled)
    {
        auto first = makeProcessor();
        restore (*first, blob);
        auto second = makeProcessor();
        restore (*second, saveState (*first));
        allowed.emplace_back (*second);
    }

    auto processor = makeProcessor();
    restore (*processor, recalled[0]);

    std::atomic<bool> stop { false };
    std::vector<juce::MemoryBlock> saved;

    auto recallInTurn = [&] (int offset)
    {
        for (int i = offset; ! stop.load(); ++i)
            restore (*processor, recalled[i % 4]);
    };

    std::thread recaller1 (recallInTurn, 0), recaller2 (recallInTurn, 3);
    std::thread saver ([&]
    {
        while (! stop.load())
        {
            auto blob = saveState (*processor);

            if (saved.empty() || blob != saved.back())
                saved.push_back (std::move (blob));
        }
    });

    std::this_thread::sleep_for (std::chrono::seconds (3));
    stop.store (true);
    recaller1.join();
    recaller2.join();
    saver.join();

    ASSERT_GT (saved.size(), 4u);
    std::vector<juce::MemoryBlock> distinct;

    for (auto& blob : saved)
        if (std::find (distinct.begin(), distinct.end(), blob) == distinct.end())
            distinct.push_back (blob);

    for (const auto& blob : distinct)
    {
        auto check = makeProcessor();
        restore (*check, blob);
        EXPECT_NE (std::find (allowed.begin(), allowed.end(), Snapshot (*check)), allowed.end())
            << blob.toString();
    }
}
