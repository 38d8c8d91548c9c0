/*
 * Pins down the text form in which band configurations, channel maps and palettes are stored, by
 * calling the StateText parsers and formatters directly. Number parsing comes first, because the
 * limits on counts, band indices and brightness build on how a leading integer saturates. The
 * parsing tests feed short, missing, oversized and malformed text and expect a usable value back
 * rather than an error. The round-trip tests then format a value, parse the text and compare the
 * result with what went in. No state is shared between tests, so their order does not matter.
 */
#include "plugin/StateText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace lumavera
{

namespace
{
    // The length is bounded by the array, so a name that lost its terminator shows up as a wrong
    // string instead of a read past the end.
    std::string nameOf (const BandDef& band) { return std::string (band.name, strnlen (band.name, sizeof (band.name))); }
}

TEST (StateText, LeadingIntegerSaturatesAndStopsAtTheFirstNonDigit)
{
    struct Case { const char* text; int64_t expected; };
    // A sign counts only when a digit follows it directly, so "- 3" gives 0, and "1e20" stops at
    // the e and gives 1. The negative limit is -INT64_MAX, not INT64_MIN, which keeps the range
    // symmetric.
    const Case cases[] = {
        { "", 0 }, { "abc", 0 }, { "  12x", 12 }, { "-7", -7 }, { "+3", 3 }, { "- 3", 0 },
        { "1e20", 1 }, { "99999999999999999999999", INT64_MAX }, { "-99999999999999999999999", -INT64_MAX },
    };

    for (const auto& c : cases)
        EXPECT_EQ (StateText::leadingInteger (c.text), c.expected) << c.text;
}

TEST (StateText, BandEdgesStayFinite)
{
    struct Case { const char* text; float expected; };
    // NaN becomes 0, while infinities and values beyond float range, such as 1e40, go to the
    // nearer end of 0 to maxBandEdgeHz. 1e-50 is too small for a float and ends as 0.
    const Case cases[] = {
        { "40", 40.0f }, { "250.5", 250.5f }, { "abc", 0.0f }, { "", 0.0f }, { "nan", 0.0f }, { "-nan", 0.0f },
        { "inf", StateText::maxBandEdgeHz }, { "-inf", 0.0f }, { "1e40", StateText::maxBandEdgeHz }, { "-1e40", 0.0f },
        { "-20", 0.0f }, { "1e-50", 0.0f },
    };

    for (const auto& c : cases)
    {
        const float edge = StateText::parseBandEdge (c.text);
        EXPECT_TRUE (std::isfinite (edge)) << c.text;
        EXPECT_FLOAT_EQ (edge, c.expected) << c.text;
    }
}

TEST (StateText, BandConfigParsesAsTheTableSays)
{
    const auto defaults = makeDefaultBandConfig();

    // A count of 0 is raised to 1, and a band the text does not describe keeps its default, here
    // Sub at 20 to 60 Hz.
    auto one = StateText::parseBandConfig ("0");
    EXPECT_EQ (one.count, 1);
    EXPECT_EQ (one.bands[0].lowHz, 20.0f);
    EXPECT_EQ (one.bands[0].highHz, 60.0f);
    EXPECT_EQ (nameOf (one.bands[0]), "Sub");

    // 20 is cut to 12 bands. The defaults cover only six, so bands from index 6 on have zero edges
    // and an empty name.
    auto twelve = StateText::parseBandConfig ("20");
    EXPECT_EQ (twelve.count, 12);
    EXPECT_EQ (twelve.bands[6].lowHz, 0.0f);
    EXPECT_EQ (nameOf (twelve.bands[11]), "");

    auto three = StateText::parseBandConfig ("3;40,200,Kick");
    EXPECT_EQ (three.count, 3);
    EXPECT_EQ (three.bands[0].lowHz, 40.0f);
    EXPECT_EQ (three.bands[0].highHz, 200.0f);
    EXPECT_EQ (nameOf (three.bands[0]), "Kick");
    EXPECT_EQ (nameOf (three.bands[1]), "Bass");
    EXPECT_EQ (nameOf (three.bands[2]), "Low-Mid");

    // One field: default edges, no name.
    auto single = StateText::parseBandConfig ("2;123;500,900");
    // A band that appears in the text without a name loses its default name; only a band absent
    // from the text keeps it.
    EXPECT_EQ (single.bands[0].lowHz, defaults.bands[0].lowHz);
    EXPECT_EQ (nameOf (single.bands[0]), "");
    EXPECT_EQ (single.bands[1].lowHz, 500.0f);
    EXPECT_EQ (nameOf (single.bands[1]), "");

    // Empty text gives the six default bands, whereas a negative count is a count and is raised to
    // 1.
    EXPECT_EQ (StateText::parseBandConfig ("").count, 6);
    EXPECT_EQ (StateText::parseBandConfig ("-4;1,2,x").count, 1);
    EXPECT_EQ (StateText::parseBandConfig ("99999999999999999999").count, 12);

    // Hostile edges are clamped, never converted out of range.
    auto hostile = StateText::parseBandConfig ("3;nan,inf,A;1e40,-1e40,B;-inf,20000,C");
    EXPECT_EQ (hostile.bands[0].lowHz, 0.0f);
    EXPECT_EQ (hostile.bands[0].highHz, StateText::maxBandEdgeHz);
    // Edges are clamped one by one and not sorted, so a low edge may end up above the high one.
    EXPECT_EQ (hostile.bands[1].lowHz, StateText::maxBandEdgeHz);
    EXPECT_EQ (hostile.bands[1].highHz, 0.0f);
    EXPECT_EQ (hostile.bands[2].highHz, 20000.0f);
}

TEST (StateText, BandNamesAreCutAtFifteenBytesOnCharacterBoundaries)
{
    struct Case { const char* name; const char* expected; };
    const Case cases[] = {
        { "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNO" },
        // 14 ASCII bytes then a two-byte character: the character does not fit.
        { "ABCDEFGHIJKLMN\xc3\xa9xyz", "ABCDEFGHIJKLMN" },
        // 13 bytes then a two-byte character: exactly 15.
        { "ABCDEFGHIJKLM\xc3\xa9xyz", "ABCDEFGHIJKLM\xc3\xa9" },
        // Four-byte characters: three of them make 12, the fourth would end at 16.
        { "\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5", "\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5" },
    };

    for (const auto& c : cases)
    {
        const auto config = StateText::parseBandConfig ("1;20,60," + juce::String::fromUTF8 (c.name));
        EXPECT_EQ (nameOf (config.bands[0]), c.expected) << c.name;
        // Byte 15 is kept for the terminator, which is why 15 bytes is the longest name.
        EXPECT_EQ (config.bands[0].name[15], 0);
    }
}

TEST (StateText, BandConfigRoundTrips)
{
    BandConfig config;
    config.count = 3;
    config.bands[0] = { 20.0f, 250.0f, {} };
    config.bands[1] = { 250.0f, 1234.5f, {} };
    config.bands[2] = { 1234.5f, 19999.9f, {} };
    setBandName (config.bands[0], "Low");
    setBandName (config.bands[1], "Mid");
    // The literal is split because a hex escape takes in every hex digit that follows, and the b
    // and e of "ber" would be read as part of it.
    setBandName (config.bands[2], "\xc3\x9c" "ber");

    const auto text = StateText::formatBandConfig (config);
    EXPECT_TRUE (text.startsWith ("3;20")) << text;

    const auto back = StateText::parseBandConfig (text);
    ASSERT_EQ (back.count, 3);

    for (int i = 0; i < 3; ++i)
    {
        // The comparison is exact, so the text must carry enough digits to restore the same float,
        // for instance 19999.9f.
        EXPECT_EQ (back.bands[i].lowHz, config.bands[i].lowHz);
        EXPECT_EQ (back.bands[i].highHz, config.bands[i].highHz);
        EXPECT_EQ (nameOf (back.bands[i]), nameOf (config.bands[i]));
    }

    // Text produced from the defaults must be stable: parsing it and formatting again gives the
    // same string.
    EXPECT_EQ (StateText::formatBandConfig (StateText::parseBandConfig (StateText::formatBandConfig (makeDefaultBandConfig()))),
               StateText::formatBandConfig (makeDefaultBandConfig()));
}

TEST (StateText, ChannelMapParsesAsTheTableSays)
{
    auto four = StateText::parseChannelMap ("4:2,15,-7");
    ASSERT_EQ (four.count, 4);
    EXPECT_EQ (four.bandOfLight[0], 2);
    // 15 is clamped to 11, the last of twelve bands; -7 becomes -1, and the fourth light, not
    // listed, gets band 0.
    EXPECT_EQ (four.bandOfLight[1], 11);
    EXPECT_EQ (four.bandOfLight[2], -1);
    EXPECT_EQ (four.bandOfLight[3], 0);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (four.maxBrightness[i], 255);

    // Brightness is clamped to 0 to 255, and a light with no brightness in the text gets 255, as
    // in the map above.
    auto two = StateText::parseChannelMap ("2:1,1;300,-5");
    EXPECT_EQ (two.maxBrightness[0], 255);
    EXPECT_EQ (two.maxBrightness[1], 0);

    EXPECT_EQ (StateText::parseChannelMap ("no colon").count, 0);
    EXPECT_EQ (StateText::parseChannelMap ("0:;").count, 0);
    EXPECT_EQ (StateText::parseChannelMap ("100:").count, 64);
    EXPECT_EQ (StateText::parseChannelMap ("-3:1").count, 0);

    // Huge numbers saturate instead of wrapping.
    auto huge = StateText::parseChannelMap ("1e20:100000000000000000000;-100000000000000000000");
    // The count reads as 1 because parsing stops at the e; the band and brightness saturate first
    // and are then clamped to 11 and 0.
    EXPECT_EQ (huge.count, 1);
    EXPECT_EQ (huge.bandOfLight[0], 11);
    EXPECT_EQ (huge.maxBrightness[0], 0);
}

TEST (StateText, ChannelMapRoundTrips)
{
    // Starting from the default map matters: the memcmp below also covers entries beyond count,
    // which the parser must leave at their defaults.
    ChannelMap map = makeDefaultChannelMap();
    map.count = 3;
    map.bandOfLight[0] = 0;
    map.bandOfLight[1] = 1;
    map.bandOfLight[2] = -1;
    map.maxBrightness[1] = 128;

    EXPECT_EQ (StateText::formatChannelMap (map), "3:0,1,-1;255,128,255");
    EXPECT_EQ (StateText::formatChannelMap (makeDefaultChannelMap()), "0:;");

    const auto back = StateText::parseChannelMap (StateText::formatChannelMap (map));
    EXPECT_EQ (std::memcmp (&back, &map, sizeof (map)), 0);

    // Negative band indices of any size are stored as -1.
    map.bandOfLight[2] = -100;
    EXPECT_EQ (StateText::formatChannelMap (map), "3:0,1,-1;255,128,255");
}

TEST (StateText, PaletteParsesAsTheTableSays)
{
    auto three = StateText::parsePalette ("3:FF0000,#00ff00");
    EXPECT_EQ (three.count, 3);
    EXPECT_EQ (three.colours[0], 0xff0000u);
    EXPECT_EQ (three.colours[1], 0x00ff00u);
    // A colour missing from the text is 0. The two given ones show that capitals and a leading #
    // are accepted.
    EXPECT_EQ (three.colours[2], 0u);

    // Only the low 24 bits are kept, so the first of seven digits drops out.
    EXPECT_EQ (StateText::parsePalette ("1:1234567").colours[0], 0x234567u);
    EXPECT_EQ (StateText::parsePalette ("14:").count, 12);
    EXPECT_EQ (StateText::parsePalette ("no colon").count, 0);
    EXPECT_EQ (StateText::parsePalette ("-1:ffffff").count, 0);

    // Long runs of digits shift out of the top without overflow.
    EXPECT_EQ (StateText::parsePalette ("1:ffffffffffffffffffffffffffff12").colours[0], 0xffff12u);
    EXPECT_EQ (StateText::parsePalette ("1:zz").colours[0], 0u);
}

TEST (StateText, PaletteRoundTrips)
{
    Palette palette;
    palette.count = 2;
    palette.colours[0] = 0xff0000;
    palette.colours[1] = 0x00ff88;

    EXPECT_EQ (StateText::formatPalette (palette), "2:ff0000,00ff88");
    EXPECT_EQ (StateText::formatPalette (Palette {}), "0:");

    // A small value is padded to six digits, so 0x5 is written as 000005.
    palette.colours[1] = 0x5;
    EXPECT_EQ (StateText::formatPalette (palette), "2:ff0000,000005");

    const auto back = StateText::parsePalette (StateText::formatPalette (palette));
    // The whole struct is compared, so unused colours must match those of a default Palette.
    EXPECT_EQ (std::memcmp (&back, &palette, sizeof (palette)), 0);
}

} // namespace lumavera
