/*
 * Checks the embedded background picture, the two knob pictures and the display font, both by
 * reading their raw header bytes and by decoding them through the framework. Small helpers read
 * big-endian integers, walk a TrueType table directory and its 'name' table, and step through JPEG
 * marker segments up to the start of the scan. For the artwork, two sampling helpers average
 * luminance along a spoke of a knob or in a small square of the panel. Every test decodes or
 * parses its own asset, so the tests share no state and may run in any order.
 */
#include <JuceHeader.h>

#include <gtest/gtest.h>

#include <BinaryData.h>

#include "DisplayFont.h"

namespace
{
    // Pairs a blob from BinaryData with a readable name, which the tests pass to SCOPED_TRACE so a
    // failure says which asset it came from.
    struct Asset
    {
        const char* name;
        const char* data;
        int size;
    };

    const Asset background { "background.jpg", BinaryData::background_jpg, BinaryData::background_jpgSize };
    const Asset bigKnob    { "knob.png", BinaryData::knob_png, BinaryData::knob_pngSize };
    const Asset smallKnob  { "small_knob.png", BinaryData::small_knob_png, BinaryData::small_knob_pngSize };
    const Asset font       { "BarlowSemiCondensed-Medium.ttf", BinaryData::BarlowSemiCondensedMedium_ttf,
                             BinaryData::BarlowSemiCondensedMedium_ttfSize };

    // Viewing the blob as unsigned bytes lets comparisons such as p[0] != 0xff and the shifts in
    // the readers below work on values 0 to 255 rather than on negative chars.
    const juce::uint8* bytes (const Asset& asset)
    {
        return reinterpret_cast<const juce::uint8*> (asset.data);
    }

    // Most significant byte first, as both TrueType and JPEG store numbers: bytes 0x03 0xe8 give
    // 1000.
    int bigEndian16 (const juce::uint8* p)    { return (p[0] << 8) | p[1]; }
    juce::uint32 bigEndian32 (const juce::uint8* p)
    {
        return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | (juce::uint32) p[3];
    }

    // Reinterprets the 16 bits as two's complement, so bytes 0xff 0x38 give -200 rather than
    // 65336.
    int signedBigEndian16 (const juce::uint8* p)    { return (int) (juce::int16) bigEndian16 (p); }

    /** A table of a TrueType file, found through the file's table directory. */
    struct FontTable
    {
        const juce::uint8* data = nullptr;
        int length = 0;

        // A default table has null data, so a table that was not found fails every covers() check
        // and the tests stop at their ASSERT rather than reading through a null pointer.
        bool covers (int offset, int size) const   { return data != nullptr && offset >= 0 && offset + size <= length; }
    };

    // The table count sits at byte 4 of the offset table and the directory starts at byte 12, with
    // 16-byte records of tag, checksum, offset and length. The loop stops at a record that would
    // run past the blob, and a matching table whose range passes the end is skipped, leaving an
    // empty result.
    FontTable findFontTable (const Asset& asset, const char* tag)
    {
        const auto* p = bytes (asset);

        if (asset.size < 12)
            return {};

        const auto numTables = bigEndian16 (p + 4);

        for (int i = 0; i < numTables && 12 + 16 * (i + 1) <= asset.size; ++i)
        {
            const auto* record = p + 12 + 16 * i;
            const auto offset = bigEndian32 (record + 8), length = bigEndian32 (record + 12);

            if (std::memcmp (record, tag, 4) == 0 && offset + length <= (juce::uint32) asset.size)
                return { p + offset, (int) length };
        }

        return {};
    }

    /** A name of the 'name' table in the Windows Unicode records (UTF-16, big-endian), US English. */
    juce::String fontName (const Asset& asset, int nameId)
    {
        // A 'name' table holds a record count at byte 2 and the start of its string storage at
        // byte 4, followed by 12-byte records of platform, encoding, language, name ID, length and
        // offset.
        const auto table = findFontTable (asset, "name");

        if (! table.covers (0, 6))
            return {};

        const auto count = bigEndian16 (table.data + 2), stringsStart = bigEndian16 (table.data + 4);

        for (int i = 0; i < count && table.covers (6 + 12 * i, 12); ++i)
        {
            const auto* record = table.data + 6 + 12 * i;

            // Platform 3, encoding 1, language 0x409 picks the Windows Unicode US English record;
            // any other record with the same name ID is passed over.
            if (bigEndian16 (record) != 3 || bigEndian16 (record + 2) != 1 || bigEndian16 (record + 4) != 0x409
                || bigEndian16 (record + 6) != nameId)
                continue;

            // The record's offset counts from the string storage, not from the start of the table.
            const auto length = bigEndian16 (record + 8), start = stringsStart + bigEndian16 (record + 10);

            // The first matching record decides the result: if its string runs out of the table,
            // the function returns empty instead of trying later records.
            if (! table.covers (start, length))
                return {};

            juce::String name;

            // Each pair of bytes is one UTF-16 code unit; an odd trailing byte is dropped.
            for (int c = 0; c + 1 < length; c += 2)
                name += (juce::juce_wchar) bigEndian16 (table.data + start + c);

            return name;
        }

        return {};
    }

    juce::Image decode (const Asset& asset)
    {
        // The framework picks the decoder from the data itself; on failure the image is invalid,
        // which each test asserts against before sampling pixels.
        return juce::ImageFileFormat::loadFrom (asset.data, (size_t) asset.size);
    }

    /** What the JPEG's header segments say, read up to the start of the scan. */
    struct JpegHeader
    {
        // All fields stay zero or false when their segment is never reached, so a malformed file
        // fails the expectations rather than the parse.
        bool jfif = false;
        int jfifVersion = 0;
        int frameMarker = 0;            // 0xc0 = baseline, 0xc2 = progressive ...
        int precision = 0, width = 0, height = 0, components = 0;
    };

    // After the FF D8 start marker, each segment is FF, a marker byte and a two-byte length that
    // counts itself but not the marker, hence pos += 2 + length. Reading stops at the start of
    // scan (DA), since entropy-coded data follows, at a byte that is not FF, or at a segment
    // running past the end.
    JpegHeader readJpegHeader (const Asset& asset)
    {
        JpegHeader header;
        const auto* p = bytes (asset);
        const auto size = asset.size;

        if (size < 4 || p[0] != 0xff || p[1] != 0xd8)
            return header;

        for (int pos = 2; pos + 4 <= size;)
        {
            if (p[pos] != 0xff)
                break;

            const int marker = p[pos + 1];
            const int length = bigEndian16 (p + pos + 2);
            const auto* segment = p + pos + 4;

            if (marker == 0xda || pos + 2 + length > size)
                break;

            // The APP0 payload holds "JFIF" with its terminating zero, then major and minor
            // version bytes, so version 1.01 is stored as 101.
            if (marker == 0xe0 && length >= 16 && std::memcmp (segment, "JFIF\0", 5) == 0)
            {
                header.jfif = true;
                header.jfifVersion = segment[5] * 100 + segment[6];
            }
            else if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc)
            {
                header.frameMarker = marker;
                header.precision = segment[0];
                header.height = bigEndian16 (segment + 1);
                header.width = bigEndian16 (segment + 3);
                header.components = segment[5];
            }

            pos += 2 + length;
        }

        return header;
    }

    float luminance (juce::Colour c)
    {
        // Rec. 709 weights applied to the stored channel values as they are, giving 0 for black
        // and 1 for white.
        return 0.2126f * c.getFloatRed() + 0.7152f * c.getFloatGreen() + 0.0722f * c.getFloatBlue();
    }

    /** Mean brightness of the painted pixels along a spoke of a knob picture,
        from r0 to r1 (fractions of the picture's radius), at an angle clockwise from up.
    */
    float spokeBrightness (const juce::Image& knob, float degrees, float r0, float r1)
    {
        // The picture's width is used as the centre on both axes, so this assumes a square
        // picture. Points go clockwise from up: x grows with sin and y shrinks with cos. On a
        // 512-pixel knob at 0 degrees and r = 0.6 the sample is (256, 102). Each pixel's luminance
        // is weighted by its alpha, so transparent pixels count as dark, and 0.6 to 0.95 gives
        // about 35 samples.
        const auto centre = (float) knob.getWidth() * 0.5f;
        const auto angle = juce::degreesToRadians (degrees);
        auto sum = 0.0f;
        int count = 0;

        for (auto r = r0; r <= r1; r += 0.01f)
        {
            const auto c = knob.getPixelAt (juce::roundToInt (centre + std::sin (angle) * r * centre),
                                            juce::roundToInt (centre - std::cos (angle) * r * centre));
            sum += c.getFloatAlpha() * luminance (c);
            ++count;
        }

        return sum / (float) count;
    }

    /** Mean brightness of the panel picture in a small square around a design-space point. */
    float panelBrightness (const juce::Image& panel, float designX, float designY)
    {
        // Design coordinates are halved to reach picture pixels, so the 2752 by 1536 picture spans
        // a 5504 by 3072 design space; the dial at (3504, 696) is sampled around pixel (1752,
        // 348). The 5 by 5 square holds 25 pixels, hence the divisor.
        const auto cx = juce::roundToInt (designX * 0.5f), cy = juce::roundToInt (designY * 0.5f);
        auto sum = 0.0f;

        for (int y = cy - 2; y <= cy + 2; ++y)
            for (int x = cx - 2; x <= cx + 2; ++x)
                sum += luminance (panel.getPixelAt (x, y));

        return sum / 25.0f;
    }
}

//==============================================================================
TEST (EmbeddedAssets, BackgroundIsABaselineJfifPictureOfThePanelSize)
{
    // The size is checked twice, once from the SOF header and once from the decoded image, so both
    // the file and the decoder agree on 2752 by 1536.
    const auto header = readJpegHeader (background);

    EXPECT_TRUE (header.jfif);
    EXPECT_EQ (header.jfifVersion, 101);
    EXPECT_EQ (header.frameMarker, 0xc0) << "not a baseline JPEG";
    EXPECT_EQ (header.precision, 8);
    EXPECT_EQ (header.components, 3);
    EXPECT_EQ (header.width, 2752);
    EXPECT_EQ (header.height, 1536);

    const auto image = decode (background);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 2752);
    EXPECT_EQ (image.getHeight(), 1536);
}

TEST (EmbeddedAssets, KnobPicturesAreSquareRgbaPngsWithoutInterlace)
{
    // PNG bytes are the 8-byte signature, the IHDR chunk length, the type at 12, then width,
    // height, bit depth, colour type, compression, filter and interlace; the chunk and its CRC end
    // at byte 33.
    for (const auto& asset : { bigKnob, smallKnob })
    {
        SCOPED_TRACE (asset.name);
        const auto* p = bytes (asset);
        ASSERT_GT (asset.size, 33);

        const juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
        EXPECT_EQ (std::memcmp (p, signature, sizeof (signature)), 0);
        EXPECT_EQ (std::memcmp (p + 12, "IHDR", 4), 0);
        EXPECT_EQ (bigEndian32 (p + 16), 512u);
        EXPECT_EQ (bigEndian32 (p + 20), 512u);
        EXPECT_EQ (p[24], 8) << "bit depth";
        EXPECT_EQ (p[25], 6) << "colour type: RGB with alpha";
        EXPECT_EQ (p[28], 0) << "interlace";

        const auto image = decode (asset);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 512);
        EXPECT_EQ (image.getHeight(), 512);
        EXPECT_TRUE (image.hasAlphaChannel());
    }
}

// With the centre at 256 and a radius of 256, (40, 40) lies about 305 pixels out and must be
// clear, while (80, 80) lies about 249 out and (3, 256) 253 out, both inside the disc.
TEST (EmbeddedAssets, KnobsFillTheirSquareAsADisc)
{
    for (const auto& asset : { bigKnob, smallKnob })
    {
        SCOPED_TRACE (asset.name);
        const auto image = decode (asset);
        ASSERT_TRUE (image.isValid());

        // Corners are clear, the disc is solid and reaches the middle of every edge.
        for (const auto& corner : { juce::Point<int> (0, 0), { 511, 0 }, { 0, 511 }, { 511, 511 }, { 40, 40 }, { 471, 471 } })
            EXPECT_EQ (image.getPixelAt (corner.x, corner.y).getAlpha(), 0) << corner.toString();

        for (const auto& inside : { juce::Point<int> (256, 256), { 256, 3 }, { 3, 256 }, { 508, 256 }, { 256, 508 }, { 80, 80 }, { 430, 430 } })
            EXPECT_EQ (image.getPixelAt (inside.x, inside.y).getAlpha(), 255) << inside.toString();
    }
}

// Spokes from 20 to 340 degrees in 10-degree steps must each stay under 40% of the upward spoke;
// angles within 20 degrees of up are left out so the pointer's width does not fail the test.
TEST (EmbeddedAssets, KnobPointersPointStraightUp)
{
    // The look-and-feel turns the picture by the slider angle, so the white
    // pointer must be at twelve o'clock and nowhere else.
    for (const auto& asset : { bigKnob, smallKnob })
    {
        SCOPED_TRACE (asset.name);
        const auto image = decode (asset);
        ASSERT_TRUE (image.isValid());

        const auto up = spokeBrightness (image, 0.0f, 0.6f, 0.95f);
        EXPECT_GT (up, 0.5f);

        for (auto degrees = 20.0f; degrees < 350.0f; degrees += 10.0f)
            EXPECT_LT (spokeBrightness (image, degrees, 0.6f, 0.95f), up * 0.4f) << degrees << " degrees";
    }
}

// The cap sample at (306, 306) is about 71 pixels from the centre, roughly 0.28 of the radius,
// inside the 0.15 to 0.38 band the cap pointer is measured over.
TEST (EmbeddedAssets, BigKnobHasARedCapWithItsOwnPointer)
{
    const auto image = decode (bigKnob);
    ASSERT_TRUE (image.isValid());

    const auto cap = image.getPixelAt (256 + 50, 256 + 50);
    EXPECT_GT (cap.getFloatRed(), 0.4f);
    EXPECT_GT (cap.getFloatRed(), 2.5f * cap.getFloatGreen());

    const auto capLine = spokeBrightness (image, 0.0f, 0.15f, 0.38f);
    EXPECT_GT (capLine, 0.7f);
    EXPECT_LT (spokeBrightness (image, 180.0f, 0.15f, 0.38f), capLine * 0.6f);

    // The skirt around the cap is black.
    EXPECT_LT (luminance (image.getPixelAt (256 - 170, 256)), 0.15f);
}

// Each dial is sampled 30 design units inside its tick radius at nine angles, from -140 to 140
// degrees in 35-degree steps.
TEST (EmbeddedAssets, PanelLeavesTheDialsLightAndTheScreenDark)
{
    // The dial scales print near-black ink over the picture and the screen
    // draws pale phosphor over it: both need their ground.
    const auto panel = decode (background);
    ASSERT_TRUE (panel.isValid());

    struct Dial { float x, y, tickRadius; };

    for (const auto& dial : { Dial { 3504.0f, 696.0f, 353.0f }, Dial { 3551.0f, 2123.0f, 289.0f }, Dial { 4602.0f, 2122.0f, 288.0f } })
    {
        for (auto degrees = -140.0f; degrees <= 140.0f; degrees += 35.0f)
        {
            const auto a = juce::degreesToRadians (degrees);
            const auto r = dial.tickRadius - 30.0f;
            EXPECT_GT (panelBrightness (panel, dial.x + r * std::sin (a), dial.y - r * std::cos (a)), 0.55f)
                << "dial at " << dial.x << ", " << dial.y << ", " << degrees << " degrees";
        }
    }

    for (const auto& point : { juce::Point<float> (595.6f, 822.5f), { 1328.4f, 1562.5f }, { 2061.2f, 1932.5f } })
        EXPECT_LT (panelBrightness (panel, point.x, point.y), 0.25f) << point.toString();
}

// The version 0x00010000 marks TrueType outlines. Name IDs 16, 17 and 1 are checked, then fixed
// offsets in 'head' (units per em), 'hhea' (ascender, descender) and 'OS/2' (weight, width class),
// each guarded by covers() first.
TEST (EmbeddedAssets, DisplayFontIsBarlowSemiCondensedMedium)
{
    const auto* p = bytes (font);
    ASSERT_GT (font.size, 12);
    EXPECT_EQ (bigEndian32 (p), 0x00010000u) << "not a TrueType outline font";

    // Typographic family and style, then the family name older programs see.
    EXPECT_EQ (fontName (font, 16), juce::String ("Barlow Semi Condensed"));
    EXPECT_EQ (fontName (font, 17), juce::String ("Medium"));
    EXPECT_EQ (fontName (font, 1), juce::String ("Barlow Semi Condensed Medium"));

    const auto head = findFontTable (font, "head");
    ASSERT_TRUE (head.covers (18, 2));
    EXPECT_EQ (bigEndian16 (head.data + 18), 1000) << "units per em";

    const auto hhea = findFontTable (font, "hhea");
    ASSERT_TRUE (hhea.covers (4, 4));
    EXPECT_EQ (signedBigEndian16 (hhea.data + 4), 1000) << "ascender";
    EXPECT_EQ (signedBigEndian16 (hhea.data + 6), -200) << "descender";

    const auto os2 = findFontTable (font, "OS/2");
    ASSERT_TRUE (os2.covers (4, 4));
    EXPECT_EQ (bigEndian16 (os2.data + 4), 500) << "weight class";
    EXPECT_EQ (bigEndian16 (os2.data + 6), 4) << "width class";

    // The framework reads the same family and style from the bytes the screen uses.
    const auto typeface = getDisplayTypeface();
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), juce::String ("Barlow Semi Condensed"));
    EXPECT_EQ (typeface->getStyle(), juce::String ("Medium"));
}
