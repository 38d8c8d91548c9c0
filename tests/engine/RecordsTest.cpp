/*
 * Pins down the defaults and limits of the plain records for frames, bands and light channels.
 * Most tests run a table of inputs and expected results through one helper, with the edge cases as
 * rows beside the ordinary ones. The limits matter because the records hold fixed arrays: counts,
 * names and light indices must be cut to fit before anything is written or looped over.
 */
#include "engine/AnalysisFrame.h"
#include "engine/BandConfig.h"
#include "engine/ChannelMap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace lumavera;

TEST (Records, DefaultAnalysisFrame)
{
    const AnalysisFrame frame;
    EXPECT_EQ (frame.bpm, 120.0);
    EXPECT_EQ (frame.bandCount, 6);
    EXPECT_EQ (frame.crest, 1.0f);
    EXPECT_EQ (frame.dynamicsRatio, 1.0f);

    // Everything else is zero: compare against a copy with those four zeroed.
    AnalysisFrame zeroed = frame;
    zeroed.bpm = 0.0;
    zeroed.bandCount = 0;
    zeroed.crest = 0.0f;
    zeroed.dynamicsRatio = 0.0f;
    EXPECT_EQ (zeroed.hopIndex, 0);
    EXPECT_EQ (zeroed.beatPosition, 0.0);
    EXPECT_EQ (zeroed.section, sectionCalm);
    for (const auto& band : zeroed.bands)
        EXPECT_EQ (band.level + band.gated + band.value + band.hit + band.belowThreshold, 0.0f);
    for (float bin : zeroed.spectrum)
        EXPECT_EQ (bin, 0.0f);
    EXPECT_EQ (zeroed.level + zeroed.flux + zeroed.flash + zeroed.hitDensity + zeroed.intensity, 0.0f);
    EXPECT_EQ (zeroed.silent + zeroed.onset + zeroed.hostSynced + zeroed.sectionChange, 0);
}

TEST (Records, DefaultBandLayout)
{
    const auto config = makeDefaultBandConfig();
    ASSERT_EQ (config.count, 6);

    // Each band starts where the one before it ends, so 20 Hz to 20 kHz is covered without gaps or
    // overlaps.
    const struct { const char* name; float low, high; } expected[] = {
        { "Sub", 20, 60 }, { "Bass", 60, 250 }, { "Low-Mid", 250, 500 },
        { "High-Mid", 500, 2000 }, { "Presence", 2000, 6000 }, { "Brilliance", 6000, 20000 },
    };

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_STREQ (config.bands[i].name, expected[i].name);
        EXPECT_EQ (config.bands[i].lowHz, expected[i].low);
        EXPECT_EQ (config.bands[i].highHz, expected[i].high);
    }

    // Slots past the count must be blank too, not left with stray values.
    for (int i = 6; i < maxBands; ++i)
    {
        EXPECT_EQ (config.bands[i].lowHz, 0.0f);
        EXPECT_EQ (config.bands[i].highHz, 0.0f);
        EXPECT_EQ (config.bands[i].name[0], '\0');
    }
}

TEST (Records, BandNamesAreCutToWholeCharactersWithin15Bytes)
{
    // A name gets 15 bytes plus a terminator. The cut may not split a UTF-8 character: 14 bytes
    // and a two-byte é make 16, so the whole é goes, while 12 bytes and a three-byte € make
    // exactly 15.
    const struct { std::string in, out; } cases[] = {
        { "Kick", "Kick" },
        { "ExactlyFifteen!", "ExactlyFifteen!" },
        { "SixteenCharacter", "SixteenCharacte" },
        { "Fourteen bytes\xc3\xa9", "Fourteen bytes" },          // é would need bytes 15 and 16
        { "Thirteen byt\xe2\x82\xac", "Thirteen byt\xe2\x82\xac" }, // € fits exactly
        { "", "" },
    };

    for (const auto& c : cases)
    {
        BandDef band;
        // Filling the buffer first exposes a missing terminator, which memory that happened to be
        // zero would hide.
        std::memset (band.name, 'x', sizeof (band.name));
        setBandName (band, c.in.c_str());
        EXPECT_EQ (std::string (band.name), c.out) << c.in;
        EXPECT_EQ (band.name[15], '\0');
    }
}

TEST (Records, SpreadChannelMap)
{
    // The expected band is light x bands / lights, rounded down. With 8 lights over 3 bands, light
    // 5 gives 15 / 8 = 1 and light 6 gives 18 / 8 = 2. A negative light count acts as zero.
    const struct { int lights, bands; int count; std::vector<int> expected; } cases[] = {
        { 5, 6, 5, { 0, 1, 2, 3, 4 } },
        { 8, 3, 8, { 0, 0, 0, 1, 1, 1, 2, 2 } },
        { 3, 0, 3, { 0, 0, 0 } },          // no bands counts as one
        { 2, 12, 2, { 0, 6 } },
        { 0, 6, 0, {} },
        { -4, 6, 0, {} },
        { 100, 6, 64, {} },
    };

    for (const auto& c : cases)
    {
        const auto map = makeSpreadChannelMap (c.lights, c.bands);
        EXPECT_EQ (map.count, c.count) << c.lights << " lights over " << c.bands;
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ (map.bandOfLight[i], c.expected[i]) << "light " << i;
        // Full brightness is expected in every slot, including those past the count.
        for (int i = 0; i < maxLights; ++i)
            EXPECT_EQ (map.maxBrightness[i], 255);
    }

    // The light count is clamped before spreading: 63 x 6 / 64 gives band 5, whereas dividing by
    // the requested 100 would give 3 and leave the top bands unlit.
    const auto many = makeSpreadChannelMap (100, 6);
    EXPECT_EQ (many.bandOfLight[63], 5);
}

TEST (Records, CountsAreClampedToTheRecordsCapacity)
{
    // Bands clamp to 1..12 and lights to 0..64, so a count of zero becomes one band but stays zero
    // lights.
    const struct { int32_t in; int bands, lights; } cases[] = {
        { -5, 1, 0 }, { 0, 1, 0 }, { 1, 1, 1 }, { 12, 12, 12 }, { 13, 12, 13 },
        { 64, 12, 64 }, { 65, 12, 64 }, { INT32_MAX, 12, 64 }, { INT32_MIN, 1, 0 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (clampedBandCount (c.in), c.bands) << c.in;
        EXPECT_EQ (clampedLightCount (c.in), c.lights) << c.in;
    }
}

// Adding one to INT32_MAX would be undefined signed overflow, so the counter restarts. It restarts
// at 1, as it does from a negative value, because 0 is what a default frame carries.
TEST (Records, HopIndexWrapsWithoutOverflow)
{
    EXPECT_EQ (nextHopIndex (0), 1);
    EXPECT_EQ (nextHopIndex (1), 2);
    EXPECT_EQ (nextHopIndex (INT32_MAX - 1), INT32_MAX);
    EXPECT_EQ (nextHopIndex (INT32_MAX), 1);
    EXPECT_EQ (nextHopIndex (-3), 1);
}
