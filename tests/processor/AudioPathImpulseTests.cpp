#include "ProcessorTestSupport.h"
#include "FloatBits.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <ostream>
#include <vector>

using namespace processor_test;

/*  Impulse responses of the whole audio path, computed independently and pinned
    here bit for bit: the dry path at sample 0, the wet signal from its first
    arrival to two seconds in, through the high-cut, the width, the DC blocker
    and the equal-power mix.
*/
namespace
{
    using float_bits::PinnedSample;

    // The plain values as the parameter objects hold them: a default such as
    // 2.7 s reads 2.69999981 after its trip through the normalised range.
    const char* const soundParameterIds[] { "decay", "predelay", "size", "wet", "highcut", "width" };

    struct AudioPathCase
    {
        const char* name;
        float plainValues[6];           // in the order of soundParameterIds
        int mode;
        int firstNonZero[2];            // left, right output, after sample 0
        std::vector<PinnedSample> pinned;
    };

    void PrintTo (const AudioPathCase& c, std::ostream* os)    { *os << c.name; }

    const AudioPathCase audioPathCases[]
    {
        { "PlateDefaults", { 2.69999981f, 19.9999962f, 1.0f, 30.0000019f, 12000.0f, 100.0f }, 2, { 1387, 1527 },
          { { 'L',     0, 0x3f641901U }, { 'L',  1387, 0x358552c9U }, { 'L',  1394, 0xb8c3db95U },
            { 'L',  2400, 0x3a3eb76fU }, { 'L',  9600, 0xb9cc71d3U }, { 'L', 47999, 0xb886c0d6U },
            { 'L', 95999, 0xb6bff9a4U }, { 'R',     0, 0x00000000U }, { 'R',  1527, 0x35345976U },
            { 'R',  1534, 0xb8aa6321U }, { 'R',  2400, 0xb9a9bcb1U }, { 'R',  9600, 0xba44baecU },
            { 'R', 47999, 0x3908e76cU }, { 'R', 95999, 0x37dabf4cU } } },
        { "RoomFullyWet", { 2.69999981f, 19.9999962f, 1.0f, 100.0f, 12000.0f, 100.0f }, 0, { 1155, 1213 },
          { { 'L',     0, 0xb33bbd2eU }, { 'L',  1155, 0x363a528fU }, { 'L',  1162, 0xba9ad426U },
            { 'L',  2400, 0xbb8fea06U }, { 'L',  9600, 0xb8f65788U }, { 'L', 47999, 0xb93e1615U },
            { 'L', 95999, 0xb5d7a176U }, { 'R',     0, 0x00000000U }, { 'R',  1213, 0x34dbd8e2U },
            { 'R',  1220, 0xb87f2f99U }, { 'R',  2400, 0x3b56d8b6U }, { 'R',  9600, 0xb9ffac1cU },
            { 'R', 47999, 0x381f0de4U }, { 'R', 95999, 0x37068236U } } },
        { "HallLargeFullyWet", { 2.69999981f, 19.9999962f, 2.0f, 100.0f, 12000.0f, 100.0f }, 1, { 1663, 2259 },
          { { 'L',     0, 0xb33bbd2eU }, { 'L',  1663, 0x36123647U }, { 'L',  1670, 0xba707940U },
            { 'L',  2400, 0xb959ea86U }, { 'L',  9600, 0xbaeeeb71U }, { 'L', 47999, 0x38a8d74fU },
            { 'L', 95999, 0x37b2b7bbU }, { 'R',     0, 0x00000000U }, { 'R',  2259, 0x352f04caU },
            { 'R',  2266, 0xb8d7f79fU }, { 'R',  2400, 0xb897fef1U }, { 'R',  9600, 0xbb16cbf9U },
            { 'R', 47999, 0xb8e11c58U }, { 'R', 95999, 0x38a5de4fU } } },
        { "SpringDarkAndMono", { 2.69999981f, 19.9999962f, 1.0f, 100.0f, 1000.0f, 0.0f }, 3, { 2447, 2447 },
          { { 'L',     0, 0xb33bbd2eU }, { 'L',  2400, 0x00000000U }, { 'L',  2447, 0x1e0142b6U },
            { 'L',  2454, 0x305b1366U }, { 'L',  9600, 0x3a1bf11cU }, { 'L', 47999, 0xb8169c57U },
            { 'L', 95999, 0xb4a3535cU }, { 'R',     0, 0x00000000U }, { 'R',  2400, 0x00000000U },
            { 'R',  2447, 0x1e0142b6U }, { 'R',  2454, 0x305b1366U }, { 'R',  9600, 0x3a1bf11cU },
            { 'R', 47999, 0xb8169c57U }, { 'R', 95999, 0xb4a3535cU } } },
        { "PlateWithoutPreDelayWidest", { 2.69999981f, 0.0f, 1.0f, 100.0f, 20000.0f, 200.0f }, 2, { 429, 429 },
          { { 'L',     0, 0xb33bbd2eU }, { 'L',   429, 0x3d87a1b1U }, { 'L',   436, 0xbb1a70caU },
            { 'L',  2400, 0xbbee3ac8U }, { 'L',  9600, 0xbbef3056U }, { 'L', 47999, 0xba7de497U },
            { 'L', 95999, 0xb8436edbU }, { 'R',     0, 0x00000000U }, { 'R',   429, 0xbcb4d797U },
            { 'R',   436, 0x3a4debacU }, { 'R',  2400, 0x3ae64c8cU }, { 'R',  9600, 0x3be1c582U },
            { 'R', 47999, 0x3a1eeb06U }, { 'R', 95999, 0x38458ddeU } } },
    };
}

//==============================================================================
class AudioPathImpulse  : public ::testing::TestWithParam<AudioPathCase> {};

// The parameters are in place before prepareToPlay, so nothing ramps; a unit
// impulse on the left input only, blocks of 256 at 48 kHz.
TEST_P (AudioPathImpulse, PinnedSamplesMatchBitForBit)
{
    const auto& c = GetParam();
    auto processor = makeProcessor();

    for (size_t i = 0; i < std::size (soundParameterIds); ++i)
    {
        const auto* id = soundParameterIds[i];

        if (! juce::exactlyEqual (rawValue (*processor, id), c.plainValues[i]))
            setPlain (*processor, id, c.plainValues[i]);

        ASSERT_EQ (rawValue (*processor, id), c.plainValues[i]) << id;
    }

    setPlain (*processor, "mode", (float) c.mode);
    processor->prepareToPlay (48000.0, 256);

    constexpr int numSamples = 96000;
    std::vector<float> outputs[2] { std::vector<float> (numSamples), std::vector<float> (numSamples) };
    juce::AudioBuffer<float> buffer (2, 256);

    for (int start = 0; start < numSamples; start += 256)
    {
        buffer.clear();

        if (start == 0)
            buffer.setSample (0, 0, 1.0f);

        process (*processor, buffer);

        for (int channel = 0; channel < 2; ++channel)
            std::copy (buffer.getReadPointer (channel), buffer.getReadPointer (channel) + 256,
                       outputs[channel].begin() + start);
    }

    // Sample 0 is the dry impulse itself: the wet signal is looked for after it.
    float_bits::expectPinnedResponse (outputs[0], outputs[1], c.firstNonZero, c.pinned, 1);
}

INSTANTIATE_TEST_SUITE_P (Reference, AudioPathImpulse, ::testing::ValuesIn (audioPathCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
