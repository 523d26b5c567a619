/*
 * Pins single output samples of each engine's impulse response, bit for bit. Each case gives the
 * engine, the rate, the settings and the input that gets the impulse. It also gives where each
 * output first becomes non-zero and a set of sample indices with their expected float bit
 * patterns. The test renders just far enough to reach the last pinned index, driving the engine
 * with 256-sample calls. It then hands both outputs to the float_bits checker.
 */
#include <gtest/gtest.h>

#include "EngineTestSignals.h"
#include "FloatBits.h"

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <vector>

/*  Impulse responses of each engine alone, computed independently and pinned
    here bit for bit: a few samples per output, from the first arrival to two
    seconds in. Between them they hold the tap signs and distances, the mix,
    the damping, the decay gains and each input's own path, which the first
    arrivals alone would not.
*/
namespace
{
    using engine_test::EngineKind;
    using engine_test::makeEngine;

    using float_bits::PinnedSample;

    // One parameterised case. The settings go unchanged to every setParameters call, so there is
    // no glide away from them during the run.
    struct ImpulseCase
    {
        const char* name;
        EngineKind engine;
        double sampleRate;
        float decaySeconds, size;
        char impulseInput;              // the input that gets the unit impulse; the other one stays silent
        int firstNonZero[2];            // left, right output
        // Each entry names an output channel, a sample index and an expected bit pattern. Every
        // case here pins six samples on each output.
        std::vector<PinnedSample> pinned;
    };

    // gtest calls this to print the parameter in failure messages; it prints only the case name
    // instead of the raw struct.
    void PrintTo (const ImpulseCase& c, std::ostream* os)    { *os << c.name; }

    // The indices are fixed sample counts, so 47999 and 95999 fall at the ends of the first and
    // second seconds only at 48 kHz; at 44.1 kHz or 96 kHz they land at other times. Some cases
    // pin a sample before the first arrival, such as index 2400 in HallLargeLongAt96k, where the
    // expected pattern is zero. The two Plate48k cases pin the same values whichever input gets
    // the impulse.
    const ImpulseCase impulseCases[]
    {
        { "Room48kLeftInput", EngineKind::room, 48000.0, 2.7f, 1.0f, 'L', { 196, 254 },
          { { 'L',   196, 0x3dba59d7U }, { 'L',   369, 0x3e1c8bf6U }, { 'L',  2400, 0xbb902ac1U },
            { 'L',  9600, 0xba2cd35fU }, { 'L', 47999, 0xb9add985U }, { 'L', 95999, 0x382ed5b8U },
            { 'R',   254, 0x3c642d87U }, { 'R',   404, 0x3bfa950aU }, { 'R',  2400, 0x3ae48efdU },
            { 'R',  9600, 0x39f97579U }, { 'R', 47999, 0x39de1863U }, { 'R', 95999, 0x37971844U } } },
        { "Room48kRightInput", EngineKind::room, 48000.0, 2.7f, 1.0f, 'R', { 341, 254 },
          { { 'L',   341, 0x3bca9f18U }, { 'L',   511, 0x3b234dd1U }, { 'L',  2400, 0x3c0017a3U },
            { 'L',  9600, 0x3b346becU }, { 'L', 47999, 0x3884b431U }, { 'L', 95999, 0x37aaf03cU },
            { 'R',   254, 0x3e8bc533U }, { 'R',   466, 0xbc1108c5U }, { 'R',  2400, 0xbc335c46U },
            { 'R',  9600, 0x3acd32d2U }, { 'R', 47999, 0x39a736caU }, { 'R', 95999, 0x3804d271U } } },
        { "RoomSmallShortAt44k", EngineKind::room, 44100.0, 0.5f, 0.25f, 'L', { 178, 229 },
          { { 'L',   178, 0x3e777a33U }, { 'L',   332, 0x3e5e02abU }, { 'L',  2400, 0x3b73396cU },
            { 'L',  9600, 0xbac3e81dU }, { 'L', 47999, 0x342dd5a4U }, { 'L', 95999, 0x2b86b198U },
            { 'R',   229, 0x3bdd3f0eU }, { 'R',   365, 0x3c4868bbU }, { 'R',  2400, 0x3b2830ccU },
            { 'R',  9600, 0x380331a0U }, { 'R', 47999, 0xb1aa27e3U }, { 'R', 95999, 0x296b2963U } } },
        { "Hall48kLeftInput", EngineKind::hall, 48000.0, 2.7f, 1.0f, 'L', { 624, 1108 },
          { { 'L',   624, 0x3eb43688U }, { 'L',  1296, 0x3e992bf4U }, { 'L',  2400, 0xbc0a0fe7U },
            { 'L',  9600, 0x3a64dbe9U }, { 'L', 47999, 0xb963477dU }, { 'L', 95999, 0x3721fdc5U },
            { 'R',  1108, 0x37f3e51cU }, { 'R',  1336, 0x3a7a3e75U }, { 'R',  2400, 0xbc0a0fe7U },
            { 'R',  9600, 0x3947cb34U }, { 'R', 47999, 0x3928dff7U }, { 'R', 95999, 0x361505baU } } },
        { "Hall48kRightInput", EngineKind::hall, 48000.0, 2.7f, 1.0f, 'R', { 1413, 816 },
          { { 'L',  1413, 0x3cae4474U }, { 'L',  1669, 0x3c9909f5U }, { 'L',  2400, 0x00000000U },
            { 'L',  9600, 0xbae05da9U }, { 'L', 47999, 0xb96827deU }, { 'L', 95999, 0xb7b98b0cU },
            { 'R',   816, 0x3eb43688U }, { 'R',  1609, 0xbca1b00eU }, { 'R',  2400, 0x00000000U },
            { 'R',  9600, 0xbb1fa930U }, { 'R', 47999, 0xb9f25b56U }, { 'R', 95999, 0xb61a2a7eU } } },
        { "HallLargeLongAt96k", EngineKind::hall, 96000.0, 10.0f, 2.0f, 'R', { 3178, 1747 },
          { { 'L',  2400, 0x00000000U }, { 'L',  3178, 0x3d110d02U }, { 'L',  3745, 0x3b19d661U },
            { 'L',  9600, 0x394fbca0U }, { 'L', 47999, 0x3b0eff58U }, { 'L', 95999, 0xba5537efU },
            { 'R',  1747, 0x3e588626U }, { 'R',  2400, 0x00000000U }, { 'R',  3611, 0xbca20c35U },
            { 'R',  9600, 0xb983dd4dU }, { 'R', 47999, 0x3911ad48U }, { 'R', 95999, 0xba814fd6U } } },
        { "Plate48kLeftInput", EngineKind::plate, 48000.0, 2.7f, 1.0f, 'L', { 428, 568 },
          { { 'L',   428, 0x3d915e98U }, { 'L',   435, 0x346610d1U }, { 'L',  2400, 0xbb34f661U },
            { 'L',  9600, 0xbadb057eU }, { 'L', 47999, 0xb9b64c89U }, { 'L', 95999, 0xb7bc84d8U },
            { 'R',   568, 0x3d44a4ffU }, { 'R',   575, 0x35114a3aU }, { 'R',  2400, 0xbb4e904fU },
            { 'R',  9600, 0x3a3996a8U }, { 'R', 47999, 0x3942f93eU }, { 'R', 95999, 0x37658f1fU } } },
        { "Plate48kRightInput", EngineKind::plate, 48000.0, 2.7f, 1.0f, 'R', { 428, 568 },
          { { 'L',   428, 0x3d915e98U }, { 'L',   435, 0x346610d1U }, { 'L',  2400, 0xbb34f661U },
            { 'L',  9600, 0xbadb057eU }, { 'L', 47999, 0xb9b64c89U }, { 'L', 95999, 0xb7bc84d8U },
            { 'R',   568, 0x3d44a4ffU }, { 'R',   575, 0x35114a3aU }, { 'R',  2400, 0xbb4e904fU },
            { 'R',  9600, 0x3a3996a8U }, { 'R', 47999, 0x3942f93eU }, { 'R', 95999, 0x37658f1fU } } },
        { "PlateSmallShortAt44k", EngineKind::plate, 44100.0, 0.5f, 0.25f, 'R', { 383, 504 },
          { { 'L',   383, 0x3d91e6f4U }, { 'L',   390, 0x32b273e1U }, { 'L',  2400, 0x39d6bf30U },
            { 'L',  9600, 0x3a7935beU }, { 'L', 47999, 0xb47c0d83U }, { 'L', 95999, 0x2b8b99fdU },
            { 'R',   504, 0x3d5c92cdU }, { 'R',   511, 0x343f218cU }, { 'R',  2400, 0x3bba68f8U },
            { 'R',  9600, 0xbac5e69aU }, { 'R', 47999, 0x3384dc78U }, { 'R', 95999, 0xabacee4dU } } },
        { "Spring48kLeftInput", EngineKind::spring, 48000.0, 2.7f, 1.0f, 'L', { 1488, 1776 },
          { { 'L',  1488, 0x28b71874U }, { 'L',  1495, 0xb697afa0U }, { 'L',  2400, 0xb5d853f3U },
            { 'L',  9600, 0xb767b85fU }, { 'L', 47999, 0xb8d21fccU }, { 'L', 95999, 0xb70823cdU },
            { 'R',  1776, 0x28018c40U }, { 'R',  1783, 0xb5d6a711U }, { 'R',  2400, 0xb8173868U },
            { 'R',  9600, 0x37a5662dU }, { 'R', 47999, 0xb6879f81U }, { 'R', 95999, 0x355fdf39U } } },
        { "Spring48kRightInput", EngineKind::spring, 48000.0, 2.7f, 1.0f, 'R', { 1488, 1776 },
          { { 'L',  1488, 0x28018833U }, { 'L',  1495, 0xb5d69f54U }, { 'L',  2400, 0xb5190ad9U },
            { 'L',  9600, 0xb6a3ed3cU }, { 'L', 47999, 0xb814b3fbU }, { 'L', 95999, 0xb640b121U },
            { 'R',  1776, 0x28b71e2cU }, { 'R',  1783, 0xb697b517U }, { 'R',  2400, 0xb8d5c09aU },
            { 'R',  9600, 0x3869bc06U }, { 'R', 47999, 0xb73fae57U }, { 'R', 95999, 0x361e21ceU } } },
        { "SpringLineFloorAt44k", EngineKind::spring, 44100.0, 0.5f, 0.05f, 'L', { 1228, 1440 },
          { { 'L',  1228, 0x26b30910U }, { 'L',  1235, 0xb520b12cU }, { 'L',  2400, 0x3b293988U },
            { 'L',  9600, 0x39fc6c15U }, { 'L', 47999, 0x32056372U }, { 'L', 95999, 0x27626122U },
            { 'R',  1440, 0x29d8446dU }, { 'R',  1447, 0xb6c6f51dU }, { 'R',  2400, 0xb337ff2eU },
            { 'R',  9600, 0xb8996ff0U }, { 'R', 47999, 0x30299c34U }, { 'R', 95999, 0xa7166901U } } },
    };
}

//==============================================================================
class EngineImpulse  : public ::testing::TestWithParam<ImpulseCase> {};

// Driven as the processor drives an engine: setParameters before every call of 256 samples.
TEST_P (EngineImpulse, PinnedSamplesMatchBitForBit)
{
    const auto& c = GetParam();

    const auto engine = makeEngine (c.engine);
    engine->prepare (c.sampleRate);

    // The render length is the largest pinned index plus one; for example, 95999 gives 96000
    // samples. The pinned list must not be empty, or max_element would return the end iterator.
    const int numSamples = std::max_element (c.pinned.begin(), c.pinned.end(),
                                             [] (const auto& a, const auto& b) { return a.index < b.index; })->index + 1;

    // Both channels start zeroed, so a single 1.0 at index 0 on the chosen input is the whole
    // stimulus.
    engine_test::StereoSignal input (numSamples);
    (c.impulseInput == 'L' ? input.left : input.right)[0] = 1.0f;

    // render calls setParameters before each block of up to 256 samples, with the same decay and
    // size every time.
    const auto output = engine_test::render (*engine, input, c.decaySeconds, c.size);
    // The checker gets both outputs, the expected first non-zero index of each and the pinned bit
    // patterns.
    float_bits::expectPinnedResponse (output.left, output.right, c.firstNonZero, c.pinned);
}

// gtest uses each case's name as its test name, so names must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P (Reference, EngineImpulse, ::testing::ValuesIn (impulseCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
