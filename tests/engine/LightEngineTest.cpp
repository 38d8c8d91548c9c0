/*
 * Checks how an analysis frame becomes light values. The lower layers are tested first with tables
 * of cases: colour conversion, the default colour for a band, the choice of effect, and the level
 * that computeBandEffect gives one light. The spread and mapped renderers are then tested on whole
 * output arrays, which are often prefilled with marker values so that a skipped or unwanted write
 * is noticed. Levels run from 0 to 1 and colours are CIE xy, both stored as 16-bit values scaled
 * by 65535 and truncated.
 */
#include "engine/LightEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace lumavera
{
namespace
{

// Gives six bands the same gated level. With gated at 1 and a sustained section the direct effect
// yields 0.98, the base figure in many expectations below.
AnalysisFrame playingFrame (float gated, int section = sectionSustained)
{
    AnalysisFrame frame;
    frame.bandCount = 6;
    frame.section = section;
    for (int b = 0; b < 6; ++b)
    {
        frame.bands[b].gated = gated;
        frame.bands[b].belowThreshold = 1; // keeps the hit and flash terms out unless a case wants them
    }
    return frame;
}

struct XyCase { const char* name; float r, g, b, x, y; };

TEST (LightEngine, ConvertsKnownColoursToCieXy)
{
    const XyCase cases[] = {
        { "white", 1, 1, 1, 0.3127f, 0.3290f },
        { "red", 1, 0, 0, 0.6401f, 0.3300f },
        { "green", 0, 1, 0, 0.3000f, 0.6000f },
        { "blue", 0, 0, 1, 0.1500f, 0.0600f },
        { "black gives the white point", 0, 0, 0, 0.3127f, 0.329f },
        { "idle glow colour", 0.71f, 0.47f, 1.0f, 0.2541f, 0.1766f },
        { "NaN gives the white point", std::numeric_limits<float>::quiet_NaN(), 0, 0, 0.3127f, 0.329f },
    };

    for (const auto& c : cases)
    {
        // Starts outside the valid range, so a conversion that fails to write its outputs is
        // caught.
        float x = -1, y = -1;
        rgbToCieXy (c.r, c.g, c.b, x, y);
        // The expected coordinates are rounded to four digits, so an exact match is not possible.
        EXPECT_NEAR (x, c.x, 0.0006f) << c.name;
        EXPECT_NEAR (y, c.y, 0.0006f) << c.name;
    }
}

TEST (LightEngine, IdleGlowConstantsMatchEntryZero)
{
    float x = 0, y = 0;
    const auto& c = DefaultBandColours::colours[0];
    rgbToCieXy (c.red, c.green, c.blue, x, y);
    // The idle glow is stored as ready-made 16-bit numbers. Comparing them with the converted
    // colour catches a change to entry 0 that leaves them behind; one unit is allowed for
    // rounding.
    EXPECT_NEAR (static_cast<int> (x * 65535.0f), lightEngine::idleGlowX, 1);
    EXPECT_NEAR (static_cast<int> (y * 65535.0f), lightEngine::idleGlowY, 1);
}

TEST (LightEngine, DefaultColourEntryPerBand)
{
    struct Case { int band, count, entry; };
    // In range, the entries equal band * 6 / count in whole numbers: band 3 of 12 gives 18 / 12 =
    // 1 and band 11 gives 66 / 12 = 5. Bands past the end take the last entry, and a negative band
    // or a count of 0 takes entry 0.
    const Case cases[] = { { 0, 6, 0 }, { 5, 6, 5 }, { 1, 12, 0 }, { 3, 12, 1 }, { 11, 12, 5 },
                           { 0, 0, 0 }, { 7, 6, 5 }, { -3, 6, 0 }, { 0, 1, 0 } };

    for (const auto& c : cases)
        EXPECT_EQ (DefaultBandColours::indexFor (c.band, c.count), c.entry) << c.band << " of " << c.count;
}

TEST (LightEngine, EffectOfBand)
{
    EffectSettings effects;
    effects.effectMode = 3;
    // bandEffect is one higher than the effect index, because 0 means that the band follows
    // effectMode: 3 here becomes effect 2. Bands 12 and -1 fall back to effectMode too.
    effects.bandEffect[2] = 3; // Strobe
    effects.bandEffect[4] = 1; // Direct

    EXPECT_EQ (effects.effectForBand (0), 3);
    EXPECT_EQ (effects.effectForBand (2), 2);
    EXPECT_EQ (effects.effectForBand (4), 0);
    EXPECT_EQ (effects.effectForBand (12), 3);
    EXPECT_EQ (effects.effectForBand (-1), 3);
}

TEST (LightEngine, BandEffectTable)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        const char* name;
        AnalysisFrame frame;
        int band, light, lights, effect;
        float master, floor, punch, dynamics, expected;
    };

    // The pulse falls with the square of the remaining beat: at phase 0.5 the factor is (1 - 0.5)
    // squared, or 0.25.
    auto pulseFrame = playingFrame (1.0f);
    pulseFrame.beatPhase = 0.5f;
    // The strobe is lit only at the start of the beat: phase 0.1 is still on, and phase 0.15 is
    // off, where 8 percent of the level remains.
    auto strobeOn = playingFrame (1.0f);
    strobeOn.beatPhase = 0.1f;
    auto strobeOff = playingFrame (1.0f);
    strobeOff.beatPhase = 0.15f;
    // The wave's centre is at phase * lights, here 0.5 * 4 = light 2. Light 0 is 2 away, so its
    // factor is exp (-4 / 1.62), about 0.085.
    auto wave = playingFrame (1.0f);
    wave.beatPhase = 0.5f;
    auto building = playingFrame (1.0f, sectionBuilding);
    building.intensity = 0.5f;
    // Silence overrides the floor: the case asks for a floor of 0.5 and still expects 0.
    auto silent = playingFrame (0.0f);
    silent.silent = 1;
    // Flash and hit count only while the band is above its threshold, so the flag set by
    // playingFrame is cleared for band 0. flashBelow keeps it set and expects no light.
    auto flash = playingFrame (0.0f);
    flash.flash = 1.0f;
    flash.bands[0].belowThreshold = 0;
    auto hit = playingFrame (0.0f);
    hit.bands[0].belowThreshold = 0;
    hit.bands[0].hit = 0.5f;
    // NaN must come out as darkness or add nothing, whichever input carries it: level, flash,
    // phase or master.
    auto nanGated = playingFrame (nan);
    auto nanFlash = playingFrame (0.0f);
    nanFlash.flash = std::numeric_limits<float>::quiet_NaN();
    nanFlash.bands[0].belowThreshold = 0;
    auto nanPhase = playingFrame (1.0f);
    nanPhase.beatPhase = std::numeric_limits<float>::quiet_NaN();
    auto flashBelow = playingFrame (0.0f);
    flashBelow.flash = 1.0f;

    const Case cases[] = {
        { "band below 0", playingFrame (1), -1, 0, 4, 0, 1, 0.5f, 0, 0, 0.0f },
        { "band at count", playingFrame (1), 6, 0, 4, 0, 1, 0.5f, 0, 0, 0.0f },
        { "direct, sustained", playingFrame (1), 0, 0, 4, 0, 1, 0, 0, 0, 0.98f },
        { "calm gain", playingFrame (1, sectionCalm), 0, 0, 4, 0, 1, 0, 0, 0, 0.25f },
        { "building gain", building, 0, 0, 4, 0, 1, 0, 0, 0, 0.6f },
        { "breakdown gain", playingFrame (1, sectionBreakdown), 0, 0, 4, 0, 1, 0, 0, 0, 0.18f },
        { "unknown section gain", playingFrame (1, 9), 0, 0, 4, 0, 1, 0, 0, 0, 0.25f },
        { "pulse half way", pulseFrame, 0, 0, 4, 1, 1, 0, 0, 0, 0.98f * 0.25f },
        { "strobe on", strobeOn, 0, 0, 4, 2, 1, 0, 0, 0, 0.98f },
        { "strobe off", strobeOff, 0, 0, 4, 2, 1, 0, 0, 0, 0.98f * 0.08f },
        { "wave centre", wave, 0, 2, 4, 3, 1, 0, 0, 0, 0.98f },
        { "wave far side", wave, 0, 0, 4, 3, 1, 0, 0, 0, 0.98f * std::exp (-4.0f / 1.62f) },
        { "unknown effect is direct", playingFrame (1), 0, 0, 4, 7, 1, 0, 0, 0, 0.98f },
        { "punch shapes the level", playingFrame (0.25f), 0, 0, 4, 0, 1, 0, 1, 0, 0.98f * std::pow (0.25f, 0.45f) },
        { "floor lifts a dark band", playingFrame (0), 0, 0, 4, 0, 1, 0.2f, 0, 0, 0.2f },
        { "floor follows master", playingFrame (0), 0, 0, 4, 0, 0.5f, 0.2f, 0, 0, 0.1f },
        { "silent frame has no floor", silent, 0, 0, 4, 0, 1, 0.5f, 0, 0, 0.0f },
        { "flash only at dynamics 0.001", flash, 0, 0, 4, 0, 1, 0, 0, 0.001f, 0.4f },
        { "below threshold has no flash", flashBelow, 0, 0, 4, 0, 1, 0, 0, 0.001f, 0.0f },
        { "hit term", hit, 0, 0, 4, 0, 1, 0, 0, 1, 0.55f * 0.5f },
        { "NaN level gives dark", nanGated, 0, 0, 4, 0, 1, 0, 0, 0, 0.0f },
        { "NaN master gives dark", playingFrame (1), 0, 0, 4, 0, nan, 0.2f, 0, 0, 0.0f },
        { "NaN flash adds nothing", nanFlash, 0, 0, 4, 0, 1, 0, 0, 0.001f, 0.0f },
        { "NaN flash, dynamics path", nanFlash, 0, 0, 4, 0, 1, 0, 0, 1, 0.0f },
        { "NaN phase in a wave gives dark", nanPhase, 0, 0, 4, 3, 1, 0, 0, 0, 0.0f },
    };

    for (const auto& c : cases)
    {
        // Arguments follow the order of the table. The floor is multiplied by master, so 0.2 at
        // master 0.5 gives 0.1, and the hit case gives 0.55 * 0.5 = 0.275.
        const auto value = computeBandEffect (c.frame, c.band, c.light, c.lights, c.effect,
                                              c.master, c.floor, c.punch, c.dynamics);
        EXPECT_NEAR (value, c.expected, 1.0e-4f) << c.name;
        // Written as two positive comparisons, so that a NaN result fails as well.
        EXPECT_TRUE (value >= 0.0f && value <= 1.0f) << c.name;
    }
}

TEST (LightEngine, ScaledBrightness)
{
    auto frame = playingFrame (0);
    EXPECT_FLOAT_EQ (scaledBrightness (frame, 0.5f, 0.5f), 0.25f);
    EXPECT_FLOAT_EQ (scaledBrightness (frame, 2.0f, -1.0f), 0.0f);
    // Each factor is clamped before multiplying: 2.0 counts as 1 and gives 0.3, whereas clamping
    // only the product would give 0.6.
    EXPECT_FLOAT_EQ (scaledBrightness (frame, 2.0f, 0.3f), 0.3f);
    frame.silent = 1;
    EXPECT_FLOAT_EQ (scaledBrightness (frame, 1.0f, 1.0f), 0.0f);
}

TEST (LightEngine, ChannelColourFromPaletteAndFlashWhitening)
{
    auto frame = playingFrame (0);
    Palette palette;
    palette.count = 1;
    palette.colours[0] = 0xff0000;

    ChannelValue out;
    // The channel id is set by the caller, and the colour calculation must leave it alone.
    out.channelId = 9;
    computeChannelColour (out, frame, 0, 6, palette, 0.5f);
    EXPECT_EQ (out.channelId, 9);
    EXPECT_NEAR (out.x, 0.6401f * 65535.0f, 40);
    EXPECT_NEAR (out.y, 0.3300f * 65535.0f, 40);
    // Scaling truncates instead of rounding: 0.5 * 65535 = 32767.5 becomes 32767.
    EXPECT_EQ (out.brightness, static_cast<uint16_t> (0.5f * 65535.0f));

    // Black moves 30 % of the way to the flash target at full flash.
    palette.colours[0] = 0x000000;
    frame.flash = 1.0f;
    computeChannelColour (out, frame, 0, 6, palette, 1.0f);
    // Black converts to the white point, x 0.3127, and 30 percent of the 0.01 to the target gives
    // 0.3157. The target's y equals that of the white point, so y stays at 0.329.
    EXPECT_EQ (out.x, static_cast<uint16_t> ((0.3127f + (0.3227f - 0.3127f) * 0.3f) * 65535.0f));
    EXPECT_EQ (out.y, static_cast<uint16_t> (0.329f * 65535.0f));
    EXPECT_EQ (out.brightness, 65535);

    // A band beyond the palette takes its default colour.
    frame.flash = 0.0f;
    // The palette holds one colour, so band 5 takes default entry 5, the colour converted below.
    computeChannelColour (out, frame, 5, 6, palette, 1.0f);
    float x = 0, y = 0;
    rgbToCieXy (1.0f, 0.08f, 0.58f, x, y);
    EXPECT_EQ (out.x, static_cast<uint16_t> (x * 65535.0f));
}

TEST (LightEngine, SpreadRendersTheZoneOnly)
{
    auto frame = playingFrame (1.0f);
    const EffectSettings effects;
    const Palette palette;

    ChannelValue out[maxLights];
    for (auto& c : out)
        c = { 1, 111, 222, 333 };

    // Eight channels with a zone of three starting at 2, so lights 2, 3 and 4 are rendered. Master
    // is 1, and floor, punch and dynamics are 0. The glow of 0.06 has no effect because the frame
    // is not silent.
    renderSpreadChannels (frame, 8, 2, 3, 1, 0, 0, 0, effects, palette, out, 0.06f);

    for (int i = 0; i < 8; ++i)
    {
        if (i >= 2 && i < 5)
            EXPECT_EQ (out[i].brightness, static_cast<uint16_t> (0.98f * 65535.0f)) << i;
        else
        {
            // Channels outside the zone are switched off but keep their colour; those from n
            // onwards are not written at all.
            EXPECT_EQ (out[i].brightness, 0) << i;
            EXPECT_EQ (out[i].x, 111) << "x kept outside the zone " << i;
        }
    }

    // Three lights over six bands: bands 0, 2 and 4.
    float x = 0, y = 0;
    rgbToCieXy (1.0f, 0.53f, 0.0f, x, y);    // band 4 of 6: entry 4
    // Light 4 is the third in the zone, index 2, and 2 * 6 / 3 selects band 4.
    EXPECT_EQ (out[4].x, static_cast<uint16_t> (x * 65535.0f));
    EXPECT_EQ (out[9].brightness, 333) << "beyond n untouched";
}

TEST (LightEngine, SpreadEdges)
{
    auto frame = playingFrame (1.0f);
    const EffectSettings effects;
    const Palette palette;
    ChannelValue out[maxLights] {};

    // A start of 10 in four channels is pulled back to 3. The zone count of 0 means everything
    // from the start to the end.
    renderSpreadChannels (frame, 4, 10, 0, 1, 0, 0, 0, effects, palette, out, 0);
    EXPECT_EQ (out[0].brightness, 0);
    EXPECT_EQ (out[2].brightness, 0);
    EXPECT_GT (out[3].brightness, 0) << "zone start beyond the end renders the last channel";

    ChannelValue untouched[maxLights] {};
    untouched[0].brightness = 77;
    renderSpreadChannels (frame, 0, 0, 0, 1, 0, 0, 0, effects, palette, untouched, 0);
    EXPECT_EQ (untouched[0].brightness, 77) << "n = 0 renders nothing";
}

TEST (LightEngine, IdleGlowOnSilence)
{
    auto frame = playingFrame (0);
    frame.silent = 1;
    const EffectSettings effects;
    const Palette palette;
    ChannelValue out[maxLights] {};

    // The glow replaces the normal calculation on silence: 0.06 * 65535 gives 3932, and neither
    // the floor of 0.5 nor the palette has a say.
    renderSpreadChannels (frame, 3, 0, 0, 1, 0.5f, 0, 0, effects, palette, out, 0.06f);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (out[i].brightness, 3932);
        EXPECT_EQ (out[i].x, 16652);
        EXPECT_EQ (out[i].y, 11571);
    }

    // A glow as small as 0.0005 counts as switched off.
    renderSpreadChannels (frame, 3, 0, 0, 1, 0.5f, 0, 0, effects, palette, out, 0.0005f);
    EXPECT_EQ (out[0].brightness, 0) << "no glow: normal path, and a silent frame has no floor";
}

TEST (LightEngine, MappedRouting)
{
    auto frame = playingFrame (1.0f);
    // With three bands, valid indices are 0 to 2, which makes the band 3 assigned to light 3 the
    // first one out of range.
    frame.bandCount = 3;
    EffectSettings effects;
    effects.bandEffect[1] = 3; // band 1 strobes
    frame.beatPhase = 0.15f;   // strobe off phase
    const Palette palette;

    ChannelMap map;
    map.count = 5;
    // Lights 0, 1 and 4 have a usable band, light 2 has none, and light 3 points past the end.
    const int8_t bands[] = { 0, 1, -1, 3, 2 };
    for (int i = 0; i < 5; ++i)
    {
        map.bandOfLight[i] = bands[i];
        map.maxBrightness[i] = 128; // applied by the mixer, not here
    }

    ChannelValue out[maxLights];
    for (auto& c : out)
        c = { 0, 5, 6, 999 };

    // n is 6 while the map covers 5, so light 5 lies inside the output but outside the map and
    // must go dark.
    renderMappedChannels (frame, map, 1, 0, 0, 0, effects, palette, out, 6, 0);

    // A maximum of 128 would roughly halve this, so the full 0.98 also proves that the limit is
    // not applied here.
    EXPECT_EQ (out[0].brightness, static_cast<uint16_t> (0.98f * 65535.0f));
    EXPECT_EQ (out[1].brightness, static_cast<uint16_t> (0.98f * 0.08f * 65535.0f));
    EXPECT_EQ (out[2].brightness, 0) << "no band";
    EXPECT_EQ (out[2].x, 5);
    EXPECT_EQ (out[3].brightness, 0) << "band at the band count";
    EXPECT_GT (out[4].brightness, 0);
    EXPECT_EQ (out[5].brightness, 0) << "beyond the map";
    EXPECT_EQ (out[6].brightness, 999) << "beyond n untouched";
}

// A bridge area holds at most 64 lights: asked for more, the renderers
// render 64, use 64 as the light count and write nothing beyond.
TEST (LightEngine, RenderersGivenMoreThan64LightsRenderOnly64)
{
    auto frame = playingFrame (1.0f);
    frame.beatPhase = 0.5f;                 // the wave's bump stands at the middle light
    // The default settings give the direct effect, where each light in the zone has the same
    // level. The wave depends on the light count, which exposes a renderer that works with 100.
    EffectSettings wave;
    wave.effectMode = lightEngine::effectWave;
    const EffectSettings direct;
    const Palette palette;
    const auto full = static_cast<uint16_t> (0.98f * 65535.0f);
    const ChannelValue sentinel { 9, 111, 222, 333 };

    ChannelMap everyLight;
    everyLight.count = 100;                 // more than the record holds
    // Only maxLights entries exist although count says 100, so the fill must stop there and a
    // renderer may not read up to count.
    for (int i = 0; i < maxLights; ++i)
        everyLight.bandOfLight[i] = 0;

    struct Case
    {
        const char* name;
        // The lambdas capture the frame, settings and map by reference; these locals outlive the
        // loop that calls them.
        std::function<void (ChannelValue*)> render;
        std::vector<int> lit;               // lights expected at full brightness
        std::vector<int> dark;
    };

    // A start of 70 is pulled back to light 63, and a zone of 100 from light 10 ends at 63. For
    // the wave, 0.5 * 64 puts the centre at light 32; with a count of 100 it would be at 50, so
    // light 50 is expected to be dark.
    const Case cases[] = {
        { "spread, whole zone",
          [&] (ChannelValue* out) { renderSpreadChannels (frame, 100, 0, 0, 1, 0, 0, 0, direct, palette, out, 0); },
          { 0, 31, 63 }, {} },
        { "spread, zone count beyond 64",
          [&] (ChannelValue* out) { renderSpreadChannels (frame, 100, 10, 100, 1, 0, 0, 0, direct, palette, out, 0); },
          { 10, 63 }, { 0, 9 } },
        { "spread, zone start beyond 64",
          [&] (ChannelValue* out) { renderSpreadChannels (frame, 100, 70, 0, 1, 0, 0, 0, direct, palette, out, 0); },
          { 63 }, { 0, 62 } },
        { "spread, wave over 64 lights",
          [&] (ChannelValue* out) { renderSpreadChannels (frame, 100, 0, 0, 1, 0, 0, 0, wave, palette, out, 0); },
          { 32 }, { 0, 50, 63 } },
        { "mapped, map and count beyond 64",
          [&] (ChannelValue* out) { renderMappedChannels (frame, everyLight, 1, 0, 0, 0, direct, palette, out, 100, 0); },
          { 0, 63 }, {} },
        { "mapped, wave over 64 lights",
          [&] (ChannelValue* out) { renderMappedChannels (frame, everyLight, 1, 0, 0, 0, wave, palette, out, 100, 0); },
          { 32 }, { 0, 50 } },
    };

    for (const auto& c : cases)
    {
        // The array really has 100 elements, so a write past light 63 lands in valid memory and
        // shows up as a changed sentinel.
        std::vector<ChannelValue> out (100, sentinel);
        c.render (out.data());

        for (const int i : c.lit)
            EXPECT_EQ (out[static_cast<size_t> (i)].brightness, full) << c.name << ", light " << i;
        // The limit of 700 is about 1 percent of the range and leaves room for the faint tail of
        // the wave.
        for (const int i : c.dark)
            EXPECT_LT (out[static_cast<size_t> (i)].brightness, 700) << c.name << ", light " << i;

        for (size_t i = maxLights; i < out.size(); ++i)
        {
            ASSERT_EQ (out[i].brightness, sentinel.brightness) << c.name << ": light " << i << " written";
            ASSERT_EQ (out[i].x, sentinel.x) << c.name << ": light " << i << " written";
            ASSERT_EQ (out[i].channelId, sentinel.channelId) << c.name << ": light " << i << " written";
        }
    }
}

} // namespace
} // namespace lumavera
