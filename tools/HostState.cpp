#include "HostRaw.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace host
{

namespace
{
    // Every parameter away from its default (normalised, host order, "Bypass" last).
    const float nonDefaultValues[] { 0.4f, 0.3f, 0.5f, 0.6f, 0.7f, 0.25f, 1.0f / 3.0f, 1.0f,
                                     0.5f, 1.0f, 0.5f, 0.5f, 1.0f };

    void setNonDefaultValues (juce::AudioPluginInstance& instance)
    {
        const auto& parameters = instance.getParameters();

        for (int i = 0; i < juce::jmin (parameters.size(), (int) std::size (nonDefaultValues)); ++i)
            setParameter (*parameters[i], nonDefaultValues[i]);
    }

    // Slot texts as the processor writes them; B is the active slot below,
    // so only A must come back verbatim.
    constexpr const char* slotAText = "0.100000 0.200000 0.300000 0.400000 0.500000 0.600000 0.000000";
    constexpr const char* slotBText = "0.900000 0.900000 0.900000 0.900000 0.900000 0.900000 1.000000";

    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 512;

    /** The parts of a state that JUCE's VST3 host saved from the plug-in. */
    struct SavedState
    {
        juce::MemoryBlock hostState, component;
        ProcessorBlob processor;
        size_t blobSize = 0;
        bool bypass = false;
    };

    bool readSavedState (juce::AudioPluginInstance& instance, SavedState& state, CheckLog& log, const juce::String& where)
    {
        instance.getStateInformation (state.hostState);

        if (! log.expect (extractComponentState (state.hostState, state.component),
                          where + "the host's saved state holds no component state"))
            return false;

        const auto* bytes = static_cast<const char*> (state.component.getData());
        const auto size = state.component.getSize();
        juce::String error;

        log.expect (size >= 15 && juce::String::fromUTF8 (bytes + size - 15, 15) == "JUCEPrivateData",
                    where + "the state does not end with the 15 characters JUCEPrivateData");

        const auto blobRead = parseProcessorBlob (bytes, size, state.processor, state.blobSize, error);

        if (! log.expect (blobRead, where + error))
            return false;

        const auto trailerRead = parseClientTrailer (bytes + state.blobSize, size - state.blobSize, state.bypass, error);

        if (! log.expect (trailerRead, where + error))
            return false;

        return log.expect (state.processor.xml->hasTagName ("CORVANE"),
                           where + "the blob's root is <" + state.processor.xml->getTagName() + ">, expected <CORVANE>");
    }

    juce::String slotAttribute (const SavedState& state, const char* name)
    {
        return state.processor.xml->getStringAttribute (name, "(missing)");
    }

    /** Rewrites the slots in the plug-in's state through the host, as a
        project saved after some A/B presses would bring them back.
    */
    void loadSlotTexts (juce::AudioPluginInstance& instance, const SavedState& state)
    {
        juce::XmlElement xml (*state.processor.xml);
        xml.setAttribute ("abActive", 1);
        xml.setAttribute ("slotA", slotAText);
        xml.setAttribute ("slotB", slotBText);

        juce::MemoryBlock component;
        juce::AudioProcessor::copyXmlToBinary (xml, component);
        component.append (static_cast<const char*> (state.component.getData()) + state.blobSize,
                          state.component.getSize() - state.blobSize);

        const auto hostState = replaceComponentState (state.hostState, component);
        instance.setStateInformation (hostState.getData(), (int) hostState.getSize());
    }

    void checkRoundTrip (HostedModule& module, bool bypassOn, CheckLog& log)
    {
        const auto where = juce::String (bypassOn ? "bypass on: " : "bypass off: ");
        auto source = module.createInstance (sampleRate, blockSize, log);
        auto target = module.createInstance (sampleRate, blockSize, log);

        if (source == nullptr || target == nullptr)
            return;

        setNonDefaultValues (*source);
        const auto& sourceParameters = source->getParameters();

        if (auto* bypass = source->getBypassParameter())
            setParameter (*bypass, bypassOn ? 1.0f : 0.0f);

        SavedState first;

        if (! readSavedState (*source, first, log, where))
            return;

        loadSlotTexts (*source, first);

        SavedState saved;

        if (! readSavedState (*source, saved, log, where))
            return;

        log.expect (saved.bypass == bypassOn, where + "the client trailer holds the wrong bypass flag");
        log.expect (slotAttribute (saved, "abActive") == "1",
                    where + "the saved abActive is " + slotAttribute (saved, "abActive") + ", expected 1");
        log.expect (slotAttribute (saved, "slotA") == slotAText,
                    where + "the inactive slot A was saved as \"" + slotAttribute (saved, "slotA") + "\"");

        // Saving refreshes the active slot from the current parameter values.
        const auto slotB = juce::StringArray::fromTokens (slotAttribute (saved, "slotB"), " ", {});
        auto slotBMatches = slotB.size() == 7;

        for (int i = 0; slotBMatches && i < 7; ++i)
            slotBMatches = std::abs (slotB[i].getDoubleValue() - (double) sourceParameters[i]->getValue()) < 1.0e-6;

        log.expect (slotBMatches, where + "the active slot B was saved as \"" + slotAttribute (saved, "slotB")
                                    + "\", expected the current values of the seven sound parameters");
        log.note (where + "saved state of " + juce::String ((juce::int64) saved.component.getSize()) + " bytes, blob of "
                  + juce::String ((juce::int64) saved.blobSize) + " bytes");

        // A fresh instance, as a host reopening the project makes it.
        target->setStateInformation (saved.hostState.getData(), (int) saved.hostState.getSize());

        const auto& targetParameters = target->getParameters();

        if (log.expect (targetParameters.size() == sourceParameters.size(), where + "the instances differ in parameter count"))
        {
            for (int i = 0; i < targetParameters.size(); ++i)
            {
                const auto restored = targetParameters[i]->getCurrentValueAsText();
                const auto original = sourceParameters[i]->getCurrentValueAsText();

                log.expect (std::abs (targetParameters[i]->getValue() - sourceParameters[i]->getValue()) < 1.0e-6f
                              && restored == original,
                            where + "\"" + targetParameters[i]->getName (1024) + "\" was restored as " + restored
                              + ", saved as " + original);
            }
        }

        SavedState restored;

        if (readSavedState (*target, restored, log, where + "restored instance: "))
        {
            for (auto* attribute : { "abActive", "slotA", "slotB" })
                log.expect (slotAttribute (restored, attribute) == slotAttribute (saved, attribute),
                            where + "the restored " + attribute + " reads \"" + slotAttribute (restored, attribute)
                              + "\", saved as \"" + slotAttribute (saved, attribute) + "\"");

            log.expect (restored.bypass == bypassOn, where + "the restored instance saves the wrong bypass flag");
        }

        auto* targetBypass = target->getBypassParameter();

        if (! log.expect (targetBypass != nullptr, where + "the restored instance has no bypass parameter"))
            return;

        log.expect ((targetBypass->getValue() >= 0.5f) == bypassOn, where + "the host reads the wrong bypass value after the restore");

        // The restored flag decides the audio until the host changes it.
        target->prepareToPlay (sampleRate, blockSize);

        auto input = makeTestSignal (sampleRate, juce::roundToInt (sampleRate * 0.2));
        auto output = processInBlocks (*target, input, blockSize);
        const auto passedThrough = findFirstDifference (input, output) < 0;

        log.expect (passedThrough == bypassOn,
                    where + (bypassOn ? "the restored instance processed the audio" : "the restored instance passed the audio through"));

        if (bypassOn)
        {
            setParameter (*targetBypass, 0.0f);
            output = processInBlocks (*target, input, blockSize);
            log.expect (findFirstDifference (input, output) >= 0,
                        where + "after the host turned Bypass off, the audio still passes through unprocessed");
        }

        target->releaseResources();
    }


    /** A state whose root holds elements nested the given number of levels deep. */
    std::string deeplyNestedText (int depth)
    {
        std::string text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><CORVANE abActive=\"0\" slotA=\"\" slotB=\"\">");
        text.reserve (text.size() + (size_t) depth * 7 + 10);

        for (int i = 0; i < depth; ++i)
            text += "<a>";

        for (int i = 0; i < depth; ++i)
            text += "</a>";

        return text + "</CORVANE>";
    }

    /** Documents that would take the host's stack or gigabytes of its memory, alone and
        with the client's trailer, must be turned away whole: the host keeps running and
        the saved state stays as it was. Deep nesting exhausts the parser's stack; the
        framework reads an attribute named "base64:..." as a block of the size its text
        claims.
    */
    void checkRefusedDocuments (HostedModule& module, CheckLog& log)
    {
        auto instance = module.createInstance (sampleRate, blockSize, log);

        if (instance == nullptr)
            return;

        setNonDefaultValues (*instance);
        const auto& parameters = instance->getParameters();

        SavedState before;

        if (! readSavedState (*instance, before, log, "refused documents: "))
            return;

        // Reloading its own state brings the host's view of every value in line with
        // what the plug-in holds (it snaps values to their steps).
        instance->setStateInformation (before.hostState.getData(), (int) before.hostState.getSize());

        std::vector<float> valuesBefore;

        for (auto* parameter : parameters)
            valuesBefore.push_back (parameter->getValue());

        const auto trailer = juce::MemoryBlock (static_cast<const char*> (before.component.getData()) + before.blobSize,
                                                before.component.getSize() - before.blobSize);

        std::vector<std::pair<juce::String, std::string>> documents;

        for (auto depth : { 1000, 100000, 1000000 })
            documents.push_back ({ "a document nested " + juce::String (depth) + " deep", deeplyNestedText (depth) });

        for (auto* size : { "-1", "200000000", "2000000000" })
        {
            for (auto onParameter : { false, true })
            {
                juce::XmlElement xml (*before.processor.xml);
                auto* element = onParameter ? xml.getChildByAttribute ("id", "decay") : &xml;

                if (! log.expect (element != nullptr, "refused documents: the saved state has no decay element"))
                    return;

                element->setAttribute ("base64:x", juce::String (size) + ".AAAA");
                documents.push_back ({ "a base64 attribute of " + juce::String (size) + " bytes on the " + (onParameter ? "decay element" : "root"),
                                       xml.toString (juce::XmlElement::TextFormat().singleLine()).toStdString() });
            }
        }

        for (const auto& [description, text] : documents)
        {
            for (auto withTrailer : { false, true })
            {
                const auto where = description + (withTrailer ? " in a component chunk: " : " as a bare blob: ");

                auto component = blobAroundText (text);

                if (withTrailer)
                    component.append (trailer.getData(), trailer.getSize());

                const auto hostState = replaceComponentState (before.hostState, component);
                instance->setStateInformation (hostState.getData(), (int) hostState.getSize());

                SavedState after;

                if (! readSavedState (*instance, after, log, where))
                    continue;

                log.expect (after.component == before.component, where + "the plug-in's state changed");

                for (int i = 0; i < parameters.size(); ++i)
                    log.expect (juce::exactlyEqual (parameters[i]->getValue(), valuesBefore[(size_t) i]),
                                where + "\"" + parameters[i]->getName (1024) + "\" changed to "
                                  + parameters[i]->getCurrentValueAsText());
            }
        }

        log.note ("documents nested 10^3, 10^5 and 10^6 deep, and base64 attributes of -1, 2*10^8 and 2*10^9 bytes on the root "
                  "and on a parameter, bare and in component chunks, changed nothing");
    }

    std::string repeated (const std::string& piece, size_t times)
    {
        std::string text;
        text.reserve (piece.size() * times);

        for (size_t i = 0; i < times; ++i)
            text += piece;

        return text;
    }

    std::string nesting (int depth)     { return repeated ("<a>", (size_t) depth) + repeated ("</a>", (size_t) depth); }
    std::string closings (int depth)    { return repeated ("</a>", (size_t) depth); }

    /** The text with its first occurrence of `from` replaced. */
    std::string replacedOnce (std::string text, const std::string& from, const std::string& to)
    {
        const auto position = text.find (from);
        jassert (position != std::string::npos);
        return text.replace (position, from.size(), to);
    }

    /** The component's bytes in the host's saved state, without a reading of their text
        (the framework's parser takes time in the square of a long run of escapes).
    */
    bool readComponentState (juce::AudioPluginInstance& instance, SavedState& state, CheckLog& log, const juce::String& where)
    {
        instance.getStateInformation (state.hostState);
        return log.expect (extractComponentState (state.hostState, state.component),
                           where + "the host's saved state holds no component state");
    }

    /** The text of a processor blob, without its header and closing zero byte. */
    std::string blobText (const ProcessorBlob& blob)
    {
        return { static_cast<const char*> (blob.blob.getData()) + 8, blob.blob.getSize() - 9 };
    }

    /** Texts that a reader which counts levels apart from its parser, or a recursive
        or quadratic parser, gets wrong: levels hidden by markup that ends later than it
        seems to or stands inside a tag, an attribute given twice (a NaN behind a
        number's filter), runs of bare '&', and escapes at the size limit. Each is
        refused whole or loads, and then saves as a state that a fresh instance loads
        and saves again to the same bytes; no parameter ever reads as NaN. Every load
        runs under a watchdog; its time and memory are printed, not judged.
    */
    void checkCraftedShapes (HostedModule& module, CheckLog& log)
    {
        // The deepest a state may nest, its root counting as the first level.
        constexpr int deepestNesting = 32;
        constexpr int secondsAllowed = 20;

        auto instance = module.createInstance (sampleRate, blockSize, log);
        auto fresh = module.createInstance (sampleRate, blockSize, log);

        if (instance == nullptr || fresh == nullptr)
            return;

        setNonDefaultValues (*instance);
        const auto& parameters = instance->getParameters();

        SavedState before, freshState;

        if (! readSavedState (*instance, before, log, "crafted shapes: ")
             || ! readSavedState (*fresh, freshState, log, "crafted shapes, fresh instance: "))
            return;

        // Reloading its own state brings the host's view of every value in line with
        // what the plug-in holds, as the reload before each shape does.
        instance->setStateInformation (before.hostState.getData(), (int) before.hostState.getSize());

        if (! readSavedState (*instance, before, log, "crafted shapes, reloaded: "))
            return;

        // The shapes are built from a fresh state, so that a load shows in every value.
        std::vector<float> freshValues;

        for (auto* parameter : fresh->getParameters())
            freshValues.push_back (parameter->getValue());

        // The client's trailer stays the instance's own: these shapes are about the
        // processor's text, and the client applies the trailer's Bypass on its own.
        const auto freshText = blobText (freshState.processor);
        const auto trailer = juce::MemoryBlock (static_cast<const char*> (before.component.getData()) + before.blobSize,
                                                before.component.getSize() - before.blobSize);

        const auto inRoot = [&] (const std::string& inside) { return replacedOnce (freshText, "</CORVANE>", inside + "</CORVANE>"); };
        const auto inRootTag = [] (const std::string& text, const std::string& inside)
        {
            return replacedOnce (text, "<CORVANE ", "<CORVANE " + inside);
        };

        const auto decayElement = [&] (const std::string& attributes)
        {
            const auto start = freshText.find ("id=\"decay\"");
            const auto end = freshText.find ("/>", start);
            jassert (start != std::string::npos && end != std::string::npos);
            return std::string (freshText).replace (start, end - start, "id=\"decay\" " + attributes);
        };

        const auto roomInOneMebibyte = [&] (size_t extra) { return ((size_t) 1 << 20) - freshText.size() - extra; };

        struct ShapeCase
        {
            juce::String name;
            std::string text;
            bool accepted;
        };

        std::vector<ShapeCase> cases
        {
            { "the deepest nesting allowed",                 inRoot (nesting (deepestNesting - 1)), true },
            { "one level deeper",                            inRoot (nesting (deepestNesting)), false },
            { "the deepest nesting that fits 1 MiB",         inRoot (nesting ((int) (roomInOneMebibyte (0) / 7))), false },
            { "a NaN value twice on Decay",                  decayElement ("value=\"nan\" value=\"nan\""), false },
            { "32K bare '&' in text",                        inRoot (std::string (32768, '&')), true },
            { "128K bare '&' in text",                       inRoot (std::string (131072, '&')), true },
            { "1 MiB of bare '&' in text",                   inRoot (std::string (roomInOneMebibyte (0), '&')), true },
            { "1 MiB of '&lt;&amp;' in an attribute",        replacedOnce (freshText, "slotB=\"\"", "slotB=\"\" foreign=\""
                                                                             + repeated ("&lt;&amp;", roomInOneMebibyte (20) / 9) + "\""), true },
        };

        // A level hidden this way takes 11 bytes: its closing tag, and its element.
        for (auto depth : { 40, 40000, (int) (roomInOneMebibyte (16) / 11) })
        {
            const auto levels = juce::String (depth) + " levels ";
            cases.push_back ({ levels + "behind a comment that seems to end at once",
                               inRoot ("<!-->" + closings (depth) + "-->" + nesting (depth)), false });
            cases.push_back ({ levels + "behind a processing instruction that seems to end at once",
                               inRoot ("<?>" + closings (depth) + "?>" + nesting (depth)), false });
            cases.push_back ({ levels + "behind a comment in the root's tag",
                               inRootTag (inRoot (nesting (depth)), "<!----> x=\"" + closings (depth) + "\" "), false });
            cases.push_back ({ levels + "behind a processing instruction in the root's tag",
                               inRootTag (inRoot (nesting (depth)), "<?p?> x=\"" + closings (depth) + "\" "), false });
        }

        raw::Watchdog watchdog (secondsAllowed);

        for (const auto& c : cases)
        {
            if (! raw::isCaseSelected (c.name))
                continue;

            const auto where = c.name + " (" + juce::String ((juce::int64) c.text.size()) + " bytes): ";

            // Each shape meets the same non-default values.
            instance->setStateInformation (before.hostState.getData(), (int) before.hostState.getSize());

            SavedState reference;

            if (! readComponentState (*instance, reference, log, where + "reset: ")
                 || ! log.expect (reference.component == before.component, where + "the instance did not return to its earlier state"))
                continue;

            std::vector<float> valuesBefore;

            for (auto* parameter : parameters)
                valuesBefore.push_back (parameter->getValue());

            auto component = blobAroundText (c.text);
            component.append (trailer.getData(), trailer.getSize());
            const auto hostState = replaceComponentState (before.hostState, component);

            raw::resetPeakMemory();
            const auto memoryBefore = raw::readPeakMemoryMB();
            const auto startTime = juce::Time::getMillisecondCounterHiRes();
            watchdog.start (c.name);
            instance->setStateInformation (hostState.getData(), (int) hostState.getSize());
            watchdog.stop();
            const auto milliseconds = juce::Time::getMillisecondCounterHiRes() - startTime;
            const auto memoryUsedMB = raw::readPeakMemoryMB() - memoryBefore;

            for (auto* parameter : parameters)
                log.expect (std::isfinite (parameter->getValue()),
                            where + "the host reads \"" + parameter->getName (1024) + "\" as " + juce::String (parameter->getValue()));

            SavedState after;

            if (! readComponentState (*instance, after, log, where))
                continue;

            const auto refused = after.component == before.component;
            log.note (where + (refused ? "refused" : "loaded, saves " + juce::String ((juce::int64) after.component.getSize()) + " bytes")
                      + " in " + juce::String (milliseconds, 1) + " ms, peak memory +" + juce::String (memoryUsedMB, 1) + " MB");

            log.expect (refused != c.accepted, where + (refused ? "refused" : "loaded"));

            // A refusal leaves every value exactly as it was; a load brings the fresh ones,
            // Bypass aside.
            for (int i = 0; i < parameters.size(); ++i)
            {
                const auto value = parameters[i]->getValue();
                const auto keeps = refused || parameters[i] == instance->getBypassParameter();
                log.expect (keeps ? juce::exactlyEqual (value, valuesBefore[(size_t) i])
                                  : std::abs (value - freshValues[(size_t) i]) < 1.0e-6f,
                            where + "\"" + parameters[i]->getName (1024) + "\" reads " + parameters[i]->getCurrentValueAsText());
            }

            if (refused)
                continue;

            // A host reopening the project loads that save into a fresh instance.
            auto reopened = module.createInstance (sampleRate, blockSize, log);

            if (reopened == nullptr)
                return;

            watchdog.start (c.name + ", reopened");
            reopened->setStateInformation (after.hostState.getData(), (int) after.hostState.getSize());
            watchdog.stop();

            SavedState again;

            if (readComponentState (*reopened, again, log, where + "reopened: "))
                log.expect (again.component == after.component, where + "the reopened instance saves other bytes ("
                              + juce::String ((juce::int64) again.component.getSize()) + " against "
                              + juce::String ((juce::int64) after.component.getSize()) + ")");
        }
    }
}

//==============================================================================
int runState (const juce::File& bundle)
{
    CheckLog log ("state");

    HostedModule module;

    if (! module.load (bundle, log))
        return log.finish();

    for (auto bypassOn : { true, false })
        checkRoundTrip (module, bypassOn, log);

    checkRefusedDocuments (module, log);
    checkCraftedShapes (module, log);
    return log.finish();
}

//==============================================================================
namespace
{
    /** The program stores and saves the processor's blob alone: no VST3 trailer. */
    void checkBareBlob (const juce::MemoryBlock& blob, const juce::String& what, CheckLog& log)
    {
        ProcessorBlob processor;
        size_t blobSize = 0;
        juce::String error;

        const auto blobRead = parseProcessorBlob (blob.getData(), blob.getSize(), processor, blobSize, error);

        if (! log.expect (blobRead, what + ": " + error))
            return;

        log.note (what + ": a blob of " + juce::String ((juce::int64) blob.getSize()) + " bytes, root <"
                  + processor.xml->getTagName() + ">");

        const juce::String trailerName ("JUCEPrivateData");
        const auto* begin = static_cast<const char*> (blob.getData());
        const auto* end = begin + blob.getSize();

        log.expect (blobSize == blob.getSize(), what + " carries bytes after the processor's blob");
        log.expect (std::search (begin, end, trailerName.toRawUTF8(), trailerName.toRawUTF8() + 15) == end,
                    what + " carries the VST3 client's trailer");
        log.expect (processor.xml->hasTagName ("CORVANE"), what + ": the blob's root is not <CORVANE>");

        for (auto* attribute : { "abActive", "slotA", "slotB" })
            log.expect (processor.xml->hasAttribute (attribute),
                        what + ": the blob has no \"" + juce::String (attribute) + "\" attribute");
    }
}

int runStandaloneSettings (const juce::File& settingsFile, const juce::File& savedStateFile)
{
    CheckLog log ("standalone-settings");

    const auto xml = juce::parseXML (settingsFile);

    if (! log.expect (xml != nullptr && xml->hasTagName ("PROPERTIES"),
                      settingsFile.getFullPathName() + " is not a settings file"))
        return log.finish();

    const auto findValue = [&xml] (const juce::String& key) -> const juce::XmlElement*
    {
        for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == key)
                return value;

        return nullptr;
    };

    for (auto* key : { "filterState", "audioSetup", "shouldMuteInput", "windowX", "windowY" })
        log.expect (findValue (key) != nullptr, "the settings hold no \"" + juce::String (key) + "\"");

    // Without an earlier entry the program starts with its input muted.
    if (auto* mute = findValue ("shouldMuteInput"))
        log.expect (mute->getStringAttribute ("val") == "1", "the input was not muted by default");

    juce::MemoryBlock filterState;

    if (auto* value = findValue ("filterState"))
        if (log.expect (filterState.fromBase64Encoding (value->getStringAttribute ("val")) && ! filterState.isEmpty(),
                        "\"filterState\" does not decode"))
            checkBareBlob (filterState, "\"filterState\"", log);

    if (savedStateFile != juce::File())
    {
        juce::MemoryBlock saved;

        if (log.expect (savedStateFile.loadFileAsData (saved) && ! saved.isEmpty(),
                        "no state file at " + savedStateFile.getFullPathName()))
        {
            checkBareBlob (saved, "the saved state file", log);

            // Nothing changed between saving the file and quitting.
            log.expect (saved == filterState, "the saved state file differs from the state kept at exit");
        }
    }

    return log.finish();
}

} // namespace host
