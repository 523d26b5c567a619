/*
 * Loads the module binary as a dynamic library and reads its factory directly, checking what a
 * host scanner would read. Control runs in a fixed order: resolve the three entry points, call
 * ModuleEntry, read the factory info, query IPluginFactory2, then compare each announced class
 * with the same-index row of the expected table. The compatibility class is also created and asked
 * for its JSON answer. Every interface obtained is released before ModuleExit, and the library
 * closes when the DynamicLibrary goes out of scope, after ModuleExit.
 */
#include "HostSupport.h"

#include <array>
#include <cstring>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wconversion", "-Wshadow", "-Wsign-conversion", "-Wnon-virtual-dtor",
                                     "-Wdelete-non-virtual-dtor", "-Wzero-as-null-pointer-constant",
                                     "-Wextra-semi", "-Wunused-parameter", "-Wfloat-equal", "-Wcast-align")
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/iplugincompatibility.h>
#include <public.sdk/source/common/memorystream.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

/*  What JUCE's PluginDescription shows is only part of what the module
    announces; these checks read the factory directly, as a host's scanner does.
*/
namespace host
{

namespace
{
    using GetFactoryFunction = Steinberg::IPluginFactory* (PLUGIN_API*)();
    using ModuleEntryFunction = bool (*) (void*);
    using ModuleExitFunction = bool (*)();

    // One row per announced class, matched by position, so the factory must list its classes in
    // this table's order. word0 and word1 are the first two class-ID words; the last two are the
    // same for every class.
    struct ExpectedClass
    {
        const char* category;
        const char* subCategories;
        juce::uint32 word0, word1;
    };

    // The framework's class-ID scheme: two fixed words per class, then the
    // manufacturer code and the plug-in code as big-endian numbers.
    const ExpectedClass expectedClasses[]
    {
        { "Audio Module Class",         "Fx|Reverb", 0xABCDEF01, 0x9182FAEB },
        { "Component Controller Class", "Fx|Reverb", 0xABCDEF01, 0x1234ABCD },
        { "Plugin Compatibility Class", "",          0xABCDEF01, 0xC0DEF00D },
    };

    // Every row's expected class ID ends with these two words, compared as the values FUID reads
    // back.
    constexpr juce::uint32 manufacturerCode = 0x4D72776B; // "Mrwk"
    constexpr juce::uint32 pluginCode       = 0x4372766E; // "Crvn"

    // The SDK's text fields are fixed-size char arrays that need not end in a null, so the length
    // is capped at the array size. A field filled to its last byte becomes a string of exactly
    // that many characters.
    juce::String text (const char* field, size_t capacity)
    {
        return juce::String::fromUTF8 (field, (int) strnlen (field, capacity));
    }

    // Goes through FUID so the comparison uses the SDK's own four-word view of the 16-byte ID, not
    // the raw byte order.
    std::array<juce::uint32, 4> classIdWords (const Steinberg::TUID cid)
    {
        const auto id = Steinberg::FUID::fromTUID (cid);
        return { id.getLong1(), id.getLong2(), id.getLong3(), id.getLong4() };
    }

    // Writes each word as eight upper-case hex digits, padded with zeros; for example, 0x1F
    // becomes "0000001F". The four words are joined with spaces.
    juce::String describeClassId (const std::array<juce::uint32, 4>& words)
    {
        juce::StringArray parts;

        for (auto word : words)
            parts.add (juce::String::toHexString ((juce::int64) word).toUpperCase().paddedLeft ('0', 8));

        return parts.joinIntoString (" ");
    }

    void checkCompatibilityAnswer (Steinberg::IPluginFactory& factory, const Steinberg::TUID cid, CheckLog& log)
    {
        Steinberg::IPluginCompatibility* compatibility = nullptr;

        // The check needs both a success code and a non-null pointer; on failure nothing was
        // acquired, so nothing is released.
        if (! log.expect (factory.createInstance (cid, Steinberg::IPluginCompatibility_iid, (void**) &compatibility)
                              == Steinberg::kResultOk
                            && compatibility != nullptr,
                          "the compatibility class cannot be created"))
            return;

        auto* stream = new Steinberg::MemoryStream();
        const auto result = compatibility->getCompatibilityJSON (stream);
        // The stream's text is read even if the query failed, so the note shows whatever was
        // written. Trimming lets "[]" followed by a newline pass, but "[ ]" still fails.
        const auto json = juce::String::fromUTF8 (stream->getData(), (int) stream->getSize()).trim();

        log.note ("compatibility answer: " + json);
        log.expect (result == Steinberg::kResultOk, "the compatibility query failed");
        log.expect (json == "[]", "the compatibility query answers " + json + ", expected an empty list");

        // Both objects start with one reference here and each is released once.
        stream->release();
        compatibility->release();
    }
}

//==============================================================================
void checkFactory (const juce::File& bundle, CheckLog& log)
{
    const auto binary = findModuleBinary (bundle);

    if (! log.expect (binary.existsAsFile(), "no module binary inside " + bundle.getFullPathName()))
        return;

    juce::DynamicLibrary library;

    // A load failure returns before ModuleEntry, so ModuleExit is not called either.
    if (! log.expect (library.open (binary.getFullPathName()), "cannot load " + binary.getFullPathName()))
        return;

    auto moduleEntry = (ModuleEntryFunction) library.getFunction ("ModuleEntry");
    auto moduleExit  = (ModuleExitFunction) library.getFunction ("ModuleExit");
    auto getFactory  = (GetFactoryFunction) library.getFunction ("GetPluginFactory");

    if (! log.expect (moduleEntry != nullptr && moduleExit != nullptr && getFactory != nullptr,
                      "the module lacks ModuleEntry, ModuleExit or GetPluginFactory"))
        return;

    // A false return from ModuleEntry is logged, but the checks go on so the rest of the factory
    // can still be reported.
    log.expect (moduleEntry (library.getNativeHandle()), "ModuleEntry failed");

    if (auto* factory = getFactory())
    {
        // Zero-filled, so fields the factory leaves unset read back as empty strings.
        Steinberg::PFactoryInfo info {};
        log.expect (factory->getFactoryInfo (&info) == Steinberg::kResultOk, "getFactoryInfo failed");

        const auto vendor = text (info.vendor, sizeof (info.vendor));
        log.note ("factory:    vendor \"" + vendor + "\", url \"" + text (info.url, sizeof (info.url))
                  + "\", e-mail \"" + text (info.email, sizeof (info.email)) + "\", flags " + juce::String (info.flags));

        log.expect (vendor == "MORWICK", "the factory vendor is \"" + vendor + "\", expected \"MORWICK\"");
        log.expect (text (info.url, sizeof (info.url)).isEmpty(), "the factory has a web address");
        log.expect (text (info.email, sizeof (info.email)).isEmpty(), "the factory has an e-mail address");
        // Only kUnicode may be set; any extra flag bit fails this comparison.
        log.expect (info.flags == Steinberg::PFactoryInfo::kUnicode,
                    "the factory flags are " + juce::String (info.flags) + ", expected 16 (Unicode)");

        Steinberg::IPluginFactory2* factory2 = nullptr;

        // queryInterface adds a reference, which the release after the class loop balances.
        if (log.expect (factory->queryInterface (Steinberg::IPluginFactory2_iid, (void**) &factory2) == Steinberg::kResultOk
                          && factory2 != nullptr,
                        "the factory does not offer IPluginFactory2"))
        {
            const auto numClasses = factory2->countClasses();
            log.expect (numClasses == (Steinberg::int32) std::size (expectedClasses),
                        "the factory announces " + juce::String (numClasses) + " classes, expected 3");

            // Only classes present in both the factory and the table are read. A factory
            // announcing 2 classes gets classes 0 and 1 checked; one announcing 5 gets only the
            // first 3, and the count check above reports the mismatch.
            for (Steinberg::int32 i = 0; i < juce::jmin (numClasses, (Steinberg::int32) std::size (expectedClasses)); ++i)
            {
                Steinberg::PClassInfo2 classInfo {};

                if (! log.expect (factory2->getClassInfo2 (i, &classInfo) == Steinberg::kResultOk,
                                  "getClassInfo2 failed for class " + juce::String (i)))
                    continue;

                const auto& expected = expectedClasses[i];
                const auto category = text (classInfo.category, sizeof (classInfo.category));
                const auto subCategories = text (classInfo.subCategories, sizeof (classInfo.subCategories));
                const auto name = text (classInfo.name, sizeof (classInfo.name));
                const auto classVendor = text (classInfo.vendor, sizeof (classInfo.vendor));
                const auto version = text (classInfo.version, sizeof (classInfo.version));
                const auto sdkVersion = text (classInfo.sdkVersion, sizeof (classInfo.sdkVersion));
                const auto words = classIdWords (classInfo.cid);
                const std::array<juce::uint32, 4> expectedWords { expected.word0, expected.word1, manufacturerCode, pluginCode };

                log.note ("class " + juce::String (i) + ":    " + category + ", \"" + subCategories + "\", " + name
                          + ", " + classVendor + ", " + version + ", " + sdkVersion + ", " + describeClassId (words));

                const auto where = "class " + juce::String (i) + " (" + category + "): ";

                log.expect (category == expected.category, where + "expected the category " + expected.category);
                log.expect (subCategories == expected.subCategories,
                            where + "subcategories \"" + subCategories + "\", expected \"" + expected.subCategories + "\"");
                log.expect (name == "Corvane", where + "name \"" + name + "\"");
                log.expect (classVendor == "MORWICK", where + "vendor \"" + classVendor + "\"");
                log.expect (version == "0.2.3", where + "version \"" + version + "\"");
                log.expect (sdkVersion == "VST 3.7.12", where + "SDK version \"" + sdkVersion + "\"");
                log.expect (classInfo.cardinality == Steinberg::PClassInfo::kManyInstances,
                            where + "cardinality " + juce::String (classInfo.cardinality));
                log.expect (classInfo.classFlags == 0, where + "class flags " + juce::String (classInfo.classFlags));
                log.expect (words == expectedWords,
                            where + "class ID " + describeClassId (words) + ", expected " + describeClassId (expectedWords));

                // The class ID used is the one the factory reported, so the compatibility answer
                // is checked even if that ID differs from the expected one.
                if (category == "Plugin Compatibility Class")
                    checkCompatibilityAnswer (*factory, classInfo.cid, log);
            }

            factory2->release();
        }

        factory->release();
    }
    else
    {
        log.expect (false, "GetPluginFactory returned no factory");
    }

    // Reached whenever ModuleEntry was called, even if it failed or no factory came back, and only
    // after every factory interface was released.
    moduleExit();
}

} // namespace host
