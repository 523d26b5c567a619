/*
 * Checks the processor's parameter layout as a host sees it: how many parameters there are, their
 * order, IDs, names, flags, ranges, defaults, mapping curves and value texts. Each test builds its
 * own processor with makeProcessor and reaches parameters either by host index or through the
 * parameter helper. Several free functions are also called directly: the text formatters, the
 * decay and pre-delay remaps, leadingDecimalNumber and finiteValueText. The last large test checks
 * that any text a parameter writes reads back, through getValueForText, as a value showing the
 * same text.
 */
#include "ProcessorTestSupport.h"

#include <ParameterLayout.h>

#include <cmath>
#include <limits>

using namespace processor_test;

namespace
{
    // One expected host parameter. The table is indexed by host index, so its rows must stay in
    // the processor's parameter order.
    struct ParameterRow
    {
        const char* id;
        const char* name;
        // False only for the four display rows (zoom, scale, view, settings); the seven sound
        // parameters and power are automatable.
        bool automatable;
        // Range ends and step are compared exactly against the NormalisableRange fields.
        // defaultPlain is in plain units and is compared after the default's normalised value has
        // been converted back.
        float minimum, maximum, step, defaultPlain;
        // The exact string getCurrentValueAsText must give on a freshly made processor, where
        // every parameter still holds its default.
        const char* defaultText;
    };

    // Host order, names, ranges, steps (0: continuous), defaults and default texts.
    const ParameterRow parameterTable[] =
    {
        { "decay",    "Decay",            true,     0.1f,    30.0f, 0.0f,       2.7f, "2.70 s" },
        { "predelay", "Pre-Delay",        true,     0.0f,   200.0f, 0.0f,      20.0f, "20 ms" },
        { "size",     "Size",             true,     0.25f,    2.0f, 0.001f,     1.0f, "100 %" },
        { "wet",      "Intensity (Wet)",  true,     0.0f,   100.0f, 0.1f,      30.0f, "30 %" },
        { "highcut",  "High-Cut",         true,  1000.0f, 20000.0f, 1.0f,   12000.0f, "12.0 kHz" },
        { "width",    "Stereo Width",     true,     0.0f,   200.0f, 0.1f,     100.0f, "100 %" },
        { "mode",     "Mode",             true,     0.0f,     3.0f, 1.0f,       2.0f, "PLATE" },
        { "power",    "Power",            true,     0.0f,     1.0f, 1.0f,       1.0f, "On" },
        { "zoom",     "Display Zoom",     false,    0.0f,     1.0f, 0.001f,     0.0f, "AUTO" },
        { "scale",    "Display Scale",    false,    0.0f,     1.0f, 1.0f,       0.0f, "LIN" },
        { "view",     "Display View",     false,    0.0f,     2.0f, 1.0f,       0.0f, "DECAY" },
        { "settings", "Display Settings", false,    0.0f,     2.0f, 1.0f,       0.0f, "UP" },
    };
}

TEST (ParameterLayout, HostSeesTwelveParametersWithTheirNamesRangesDefaultsAndFlags)
{
    auto processor = makeProcessor();
    const auto& parameters = processor->getParameters();
    // ASSERT rather than EXPECT, so the loop below can never index past the end of the parameter
    // list.
    ASSERT_EQ (parameters.size(), 12);

    for (int index = 0; index < 12; ++index)
    {
        const auto& row = parameterTable[index];
        SCOPED_TRACE (row.id);

        // ASSERT_NE ends the test on a failed cast, before the dereferences below.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameters[index]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), juce::String (row.id));
        EXPECT_EQ (p->paramID, juce::String (row.id));
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->getName (100), juce::String (row.name));
        // Labels are empty because the units appear inside the value texts, such as "2.70 s".
        EXPECT_EQ (p->getLabel(), juce::String());
        EXPECT_EQ (p->isAutomatable(), row.automatable);
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_FALSE (p->isOrientationInverted());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);

        const auto& range = p->getNormalisableRange();
        EXPECT_EQ (range.start, row.minimum);
        EXPECT_EQ (range.end, row.maximum);
        EXPECT_EQ (range.interval, row.step);
        // The tolerance is relative to the default. Decay 2.7 allows 2.7e-6. The display rows
        // default to 0, which leaves a tolerance of 0 and so demands an exact match.
        EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), row.defaultPlain, row.defaultPlain * 1.0e-6f);
        EXPECT_EQ (p->getCurrentValueAsText(), juce::String (row.defaultText));
    }

    // The processor reports no host bypass parameter, so power is handled only as the ordinary
    // parameter in the table.
    EXPECT_EQ (processor->getBypassParameter(), nullptr);
}

TEST (ParameterLayout, ValueTextsThroughTheParameterObjects)
{
    struct TextCase { const char* id; float plain; const char* text; };

    // Each text through the parameter's own normalise / denormalise round trip; the
    // host asks for four characters and still receives the whole text.
    const TextCase cases[] =
    {
        { "decay", 0.1f, "0.10 s" },        { "decay", 9.999f, "10.00 s" },   { "decay", 12.34f, "12.3 s" },
        { "decay", 30.0f, "30.0 s" },       { "predelay", 0.0f, "0.0 ms" },   { "predelay", 5.72f, "5.7 ms" },
        { "predelay", 9.96f, "10.0 ms" },   { "predelay", 200.0f, "200 ms" }, { "size", 0.25f, "25 %" },
        { "size", 2.0f, "200 %" },          { "wet", 0.0f, "0 %" },           { "wet", 100.0f, "100 %" },
        { "highcut", 1000.0f, "1.0 kHz" },  { "highcut", 12345.0f, "12.3 kHz" }, { "highcut", 20000.0f, "20.0 kHz" },
        { "width", 0.0f, "0 %" },           { "width", 200.0f, "200 %" },     { "zoom", 0.0f, "AUTO" },
        { "zoom", 0.029f, "AUTO" },         { "zoom", 0.03f, "3 %" },         { "zoom", 1.0f, "100 %" },
        { "mode", 0.0f, "ROOM" },           { "mode", 1.0f, "HALL" },         { "mode", 3.0f, "SPRING" },
        { "power", 0.0f, "Off" },           { "scale", 1.0f, "dB" },          { "view", 1.0f, "WAVE" },
        { "view", 2.0f, "X-Y" },            { "settings", 1.0f, "DOWN" },     { "settings", 2.0f, "ABOUT" },
    };

    auto processor = makeProcessor();

    for (const auto& c : cases)
    {
        auto& p = parameter (*processor, c.id);
        // The plain value goes to normalised and back inside getText, so the text is formatted
        // from the round-tripped value. Decay 9.999 shows "10.00 s" because the two-decimal form
        // is chosen before rounding reaches 10.
        EXPECT_EQ (p.getText (p.convertTo0to1 (c.plain), 4), juce::String (c.text)) << c.id << " " << c.plain;
    }
}

TEST (ParameterLayout, TextFunctionsAtTheirBoundaries)
{
    // Exact plain values, bypassing the round trip (which lands a hair off them):
    // the "below 10" and "AUTO" limits and the halves-to-even rounding of the
    // integer texts. A short maximum length still gets the whole text.
    using TextFunction = juce::String (*) (float, int);
    // maximumLength is passed straight to the formatter. Cases using 4 show that a short limit
    // does not cut the text.
    struct TextCase { TextFunction format; float plain; int maximumLength; const char* text; };

    const TextCase cases[] =
    {
        { formatSeconds,       9.999f, 0, "10.00 s" },  { formatSeconds,      10.0f, 0, "10.0 s" },
        { formatSeconds,        2.7f,  0, "2.70 s" },   { formatSeconds,      12.34f, 4, "12.3 s" },
        { formatMilliseconds,   9.96f, 0, "10.0 ms" },  { formatMilliseconds, 10.0f, 0, "10 ms" },
        { formatMilliseconds,  20.0f,  0, "20 ms" },    { formatMilliseconds,  5.72f, 4, "5.7 ms" },
        { formatPercent,       30.5f,  0, "30 %" },     { formatPercent,      31.5f, 0, "32 %" },
        { formatFrequency,    999.0f,  0, "999 Hz" },   { formatFrequency, 12000.0f, 0, "12.0 kHz" },
        { formatFrequency,  12345.0f,  4, "12.3 kHz" }, { formatZoom,         0.029f, 0, "AUTO" },
        { formatZoom,           0.03f, 0, "3 %" },      { formatZoom,          1.0f, 4, "100 %" },
    };

    // Plain values reach the formatter exactly here. Per the table, formatPercent turns 30.5 into
    // "30 %" and 31.5 into "32 %", the halves-to-even rule.
    for (const auto& c : cases)
        EXPECT_EQ (c.format (c.plain, c.maximumLength), juce::String (c.text)) << c.text << " from " << c.plain;
}

TEST (ParameterLayout, MappingCurvesMeetTheirReferencePoints)
{
    struct CurveCase { const char* id; float proportion; float plain; float tolerance; };

    // Quarter points of each curve, plus the exact ends of decay and predelay. The tolerances grow
    // with the plain value, for example 0.005 at predelay 34.18 ms.
    const CurveCase cases[] =
    {
        { "decay", 0.25f, 0.416f, 0.0005f },   { "decay", 0.5f, 1.732f, 0.0005f },    { "decay", 0.75f, 7.208f, 0.0005f },
        { "predelay", 0.25f, 0.838f, 0.0005f }, { "predelay", 0.5f, 5.722f, 0.0005f }, { "predelay", 0.75f, 34.18f, 0.005f },
        { "size", 0.5f, 0.6395f, 0.00005f },   { "highcut", 0.5f, 5000.0f, 0.01f },
        { "decay", 0.0f, 0.1f, 1.0e-6f },      { "decay", 1.0f, 30.0f, 1.0e-5f },
        { "predelay", 0.0f, 0.0f, 0.0f },      { "predelay", 1.0f, 200.0f, 1.0e-4f },
    };

    auto processor = makeProcessor();

    for (const auto& c : cases)
        EXPECT_NEAR (parameter (*processor, c.id).getNormalisableRange().convertFrom0to1 (c.proportion), c.plain, c.tolerance)
            << c.id << " at " << c.proportion;

    struct DefaultCase { const char* id; float proportion; };
    // Normalised positions of the defaults: decay 2.7 s sits at about 0.5778 and highcut 12 kHz at
    // about 0.7842.
    const DefaultCase defaults[] = { { "decay", 0.5778f }, { "predelay", 0.6745f }, { "size", 0.6765f }, { "highcut", 0.7842f } };

    for (const auto& d : defaults)
        EXPECT_NEAR (parameter (*processor, d.id).getDefaultValue(), d.proportion, 0.00005f) << d.id;

    // Worked check: with skew 0.44485423, a proportion of 0.5 gives 1000 + 19000 × 0.5^(1/0.44485)
    // ≈ 1000 + 19000 × 0.2105 ≈ 5000 Hz, matching the curve case above.
    EXPECT_FLOAT_EQ (parameter (*processor, "highcut").getNormalisableRange().skew, 0.44485423f);
    EXPECT_FLOAT_EQ (parameter (*processor, "size").getNormalisableRange().skew, 0.4613f);
}

// The remaps take (minimum, maximum, value) and clamp. Pre-delay 250 ms maps to 1 and -5 ms maps
// to 0; decay 0.01 s, below the 0.1 s start, maps to 0.
TEST (ParameterLayout, RemapsLimitOutOfRangeValues)
{
    EXPECT_EQ (predelayTo0To1 (0.0f, 200.0f, 250.0f), 1.0f);
    EXPECT_EQ (predelayTo0To1 (0.0f, 200.0f, -5.0f), 0.0f);
    EXPECT_EQ (decayTo0To1 (0.1f, 30.0f, 0.01f), 0.0f);
    EXPECT_EQ (decayTo0To1 (0.1f, 30.0f, 100.0f), 1.0f);
    EXPECT_EQ (decayFrom0To1 (0.1f, 30.0f, 0.0f), 0.1f);
    EXPECT_FLOAT_EQ (decayFrom0To1 (0.1f, 30.0f, 1.0f), 30.0f);
    // At proportion 0 the inverse maps give the range start exactly. At 1 they are only required
    // to agree within float rounding.
    EXPECT_EQ (predelayFrom0To1 (0.0f, 200.0f, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ (predelayFrom0To1 (0.0f, 200.0f, 1.0f), 200.0f);
}

TEST (ParameterLayout, TypedHighCutIsReadInHertzAndLimited)
{
    auto processor = makeProcessor();
    auto& highcut = parameter (*processor, "highcut");

    // Bare typed numbers are read as hertz and then limited: "5" is 5 Hz, raised to 1000. "25000
    // Hz" is lowered to 20000.
    EXPECT_EQ (highcut.convertFrom0to1 (highcut.getValueForText ("5")), 1000.0f);
    EXPECT_EQ (highcut.convertFrom0to1 (highcut.getValueForText ("5000")), 5000.0f);
    EXPECT_EQ (highcut.convertFrom0to1 (highcut.getValueForText ("25000 Hz")), 20000.0f);
}

TEST (ParameterLayout, TypedTextWithoutALeadingNumberGivesZeroBeforeTheRangeLimit)
{
    // On its own the framework reads "nan" and "inf" as numbers, and a NaN passes
    // every range limit.
    struct TypedCase { const char* text; float plain; };

    // Leading whitespace is skipped and one sign is accepted, but "- 5" has a space after its sign
    // and reads as 0. Digits and an exponent are read up to the first other character: "12abc"
    // gives 12 and "2e1" gives 20. "1e999" overflows to infinity.
    const TypedCase cases[] =
    {
        { "nan", 0.0f },     { "NaN", 0.0f },       { "-nan", 0.0f },    { "inf", 0.0f },
        { "-inf", 0.0f },    { "Infinity", 0.0f },  { "abc", 0.0f },     { "", 0.0f },
        { "  ", 0.0f },      { "- 5", 0.0f },       { " 5.5 dB", 5.5f }, { "+7", 7.0f },
        { "-3", -3.0f },     { ".5", 0.5f },        { "12abc", 12.0f },  { "2e1", 20.0f },
        { "1e999", std::numeric_limits<float>::infinity() },
    };

    auto processor = makeProcessor();

    for (const auto* id : { "decay", "predelay", "size", "wet", "highcut", "width", "zoom" })
    {
        auto& p = parameter (*processor, id);

        for (const auto& c : cases)
        {
            // The free reader is checked once for every parameter id, because the same cases sit
            // inside the id loop.
            EXPECT_EQ (leadingDecimalNumber (c.text), c.plain) << c.text;
            // Exact equality with the normalised position of the plain value, so a text with no
            // leading number lands where 0 lands. For highcut that is the start of the range, 1000
            // Hz.
            EXPECT_EQ (p.getValueForText (c.text), p.convertTo0to1 (c.plain)) << id << " \"" << c.text << "\"";
        }
    }
}

TEST (ParameterLayout, TextsReadBackAsTheValuesTheyCameFrom)
{
    // A host fills a typed field with the current text first: every text the
    // parameter writes must read back as a value with the same text.
    constexpr int numSteps = 4000;

    // Plain values where a text changes form or sits at the edge of a range.
    struct PlainRow { const char* id; float plain; const char* text; };

    const PlainRow edges[] =
    {
        { "decay", 9.997f, "10.00 s" },     { "decay", 10.02f, "10.0 s" },      { "predelay", 9.97f, "10.0 ms" },
        { "predelay", 10.2f, "10 ms" },     { "zoom", 0.03f, "3 %" },           { "zoom", 0.029f, "AUTO" },
        { "size", 0.25f, "25 %" },          { "highcut", 1000.0f, "1.0 kHz" },  { "highcut", 20000.0f, "20.0 kHz" },
    };

    // Typed texts in every unit the texts use, and bare numbers in plain units.
    struct TypedRow { const char* id; const char* text; float plain; const char* shown; };

    const TypedRow typed[] =
    {
        { "decay", "3000 ms", 3.0f, "3.00 s" },            { "decay", " 250MS", 0.25f, "0.25 s" },
        { "decay", "12 s", 12.0f, "12.0 s" },              { "decay", "10.00 s", 9.9975f, "10.00 s" },
        { "decay", "10.0 s", 10.0f, "10.0 s" },            { "decay", "4.5", 4.5f, "4.50 s" },
        { "predelay", "0.05 s", 50.0f, "50 ms" },          { "predelay", "0.0012S", 1.2f, "1.2 ms" },
        { "predelay", "75ms", 75.0f, "75 ms" },            { "predelay", "10.0 ms", 9.975f, "10.0 ms" },
        { "predelay", "2 s", 200.0f, "200 ms" },           { "predelay", "35", 35.0f, "35 ms" },
        { "size", "80 %", 0.8f, "80 %" },                  { "size", "164%", 1.64f, "164 %" },
        { "size", "1.5", 1.5f, "150 %" },                  { "size", "300 %", 2.0f, "200 %" },
        { "wet", "45 %", 45.0f, "45 %" },                  { "width", "150", 150.0f, "150 %" },
        { "highcut", "8.0 kHz", 8000.0f, "8.0 kHz" },      { "highcut", "8k", 8000.0f, "8.0 kHz" },
        { "highcut", "12.3 KHZ", 12300.0f, "12.3 kHz" },   { "highcut", "4500 Hz", 4500.0f, "4.5 kHz" },
        { "highcut", "5", 1000.0f, "1.0 kHz" },            { "highcut", "5000", 5000.0f, "5.0 kHz" },
        { "highcut", "25000 hz", 20000.0f, "20.0 kHz" },   { "zoom", "AUTO", 0.0f, "AUTO" },
        { "zoom", " auto ", 0.0f, "AUTO" },                { "zoom", "50 %", 0.5f, "50 %" },
        { "zoom", "0.5", 0.5f, "50 %" },                   { "zoom", "3%", 0.03f, "3 %" },
        { "decay", "nan ms", 0.1f, "0.10 s" },             { "predelay", "fast", 0.0f, "0.0 ms" },
        { "size", "%", 0.25f, "25 %" },                    { "highcut", "k", 1000.0f, "1.0 kHz" },
        { "zoom", "inf %", 0.0f, "AUTO" },                 { "wet", "-inf", 0.0f, "0 %" },
    };

    const auto notANumber = std::numeric_limits<float>::quiet_NaN();
    const auto infinity = std::numeric_limits<float>::infinity();
    auto processor = makeProcessor();

    for (const auto* id : { "decay", "predelay", "size", "wet", "highcut", "width", "zoom" })
    {
        auto& p = parameter (*processor, id);
        int numFailures = 0;

        for (int step = 0; step <= numSteps; ++step)
        {
            // 4001 evenly spaced normalised points, from 0 through 1 inclusive.
            const auto text = p.getText ((float) step / numSteps, 0);
            const auto readBack = p.getText (p.getValueForText (text), 0);

            // Only the first three failures are printed, but the counter keeps running so the
            // check below reports the full total.
            if (readBack != text && ++numFailures <= 3)
                ADD_FAILURE() << id << ": \"" << text << "\" reads back as \"" << readBack << "\"";
        }

        EXPECT_EQ (numFailures, 0) << id << ": texts that do not read back, of " << numSteps + 1;

        // A host's NaN and an infinite raw value are written as the range start, as the audio
        // path hears them; the framework limits a host's infinities to the ends of the range.
        const auto startText = p.getText (0.0f, 0);
        // The atomic that the audio path reads. A non-finite value is stored in it, then the kept
        // value is put back, so later ids and checks see the original.
        auto* raw = processor->apvts.getRawParameterValue (id);

        for (auto bad : { notANumber, infinity, -infinity })
        {
            // getText turns NaN and -infinity into the range-start text and +infinity into the
            // range-end text.
            EXPECT_EQ (p.getText (bad, 0), bad > 0.0f ? p.getText (1.0f, 0) : startText) << id << " at " << bad;

            const auto kept = raw->load();
            raw->store (bad);
            EXPECT_EQ (finiteValueText (processor->apvts, id), startText) << id << " raw " << bad;
            raw->store (kept);
        }
    }

    for (const auto& e : edges)
    {
        auto& p = parameter (*processor, e.id);
        // Each edge value is checked twice: its own text, and that text read back.
        const auto normalised = p.convertTo0to1 (e.plain);

        EXPECT_EQ (p.getText (normalised, 0), juce::String (e.text)) << e.id << " " << e.plain;
        // For example, "10.00 s" reads back as 9.9975 s (see the typed table below), which still
        // shows "10.00 s" and not "10.0 s".
        EXPECT_EQ (p.getText (p.getValueForText (e.text), 0), juce::String (e.text)) << e.id << " \"" << e.text << "\"";
    }

    for (const auto& t : typed)
    {
        auto& p = parameter (*processor, t.id);
        // Units are converted before limiting. "3000 ms" on decay gives 3 s, "2 s" on predelay
        // gives 2000 ms limited to 200, and "164%" on size gives 1.64. "nan ms" counts as 0, which
        // decay then raises to its 0.1 s start.
        const auto normalised = p.getValueForText (t.text);

        // Exact comparison, so the typed value must hit the same normalised float that
        // convertTo0to1 gives for the expected plain value.
        EXPECT_EQ (normalised, p.convertTo0to1 (t.plain)) << t.id << " \"" << t.text << "\"";
        EXPECT_EQ (p.getText (normalised, 0), juce::String (t.shown)) << t.id << " \"" << t.text << "\"";
    }
}

TEST (ParameterLayout, SlotListHoldsTheSevenSoundParameters)
{
    // Order matters in this comparison. Power and the four display parameters are not in the list.
    EXPECT_EQ (abSlotParameterIds, juce::StringArray ({ "decay", "predelay", "size", "wet", "highcut", "width", "mode" }));
}
