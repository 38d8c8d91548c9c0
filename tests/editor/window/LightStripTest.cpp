// The light strip shows each light as the bridge will: the colour the
// engine sent as CIE xy comes back to the colour it started from (at full
// strength: the level is drawn apart), and the preview lights the strip
// through the routing with the engine's own effect and colour rules.

#include "editor/theme/BandDisplayColour.h"
#include "editor/window/LightStrip.h"
#include "editor/theme/Theme.h"
#include "engine/LightEngine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumavera
{
namespace
{

using lightEngine::toU16;

/** An sRGB colour at full strength: its brightest linear channel scaled to
    1, as a light shows its hue whatever its brightness. */
juce::Colour atFullStrength (const RgbFloat& c)
{
    // The scaling has to happen in linear light, since dividing the encoded values would alter the
    // ratios between the channels and so the hue. The dim teal 0.1, 0.4, 0.35 is about 0.010,
    // 0.133, 0.100 in linear light; divided by 0.133 it becomes 0.075, 1, 0.76, which is then
    // encoded again.
    auto linear = [] (float v) { return v <= 0.04045f ? v / 12.92f : std::pow ((v + 0.055f) / 1.055f, 2.4f); };
    auto encode = [] (float v) { return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow (v, 1.0f / 2.4f) - 0.055f; };
    const float r = linear (c.red), g = linear (c.green), b = linear (c.blue);
    // Black has no hue and would divide zero by zero here, so c needs at least one channel above
    // zero.
    const auto m = std::max ({ r, g, b });
    return juce::Colour::fromFloatRGBA (encode (r / m), encode (g / m), encode (b / m), 1.0f);
}

// Packs a colour into a channel value with the engine's own conversions. The brightness is taken
// as given and not worked out from c, so a test can vary the level while the hue stays the same.
ChannelValue lightOf (const RgbFloat& c, uint16_t brightness)
{
    float x = 0.0f, y = 0.0f;
    rgbToCieXy (c.red, c.green, c.blue, x, y);
    ChannelValue v;
    v.x = toU16 (x);
    v.y = toU16 (y);
    v.brightness = brightness;
    return v;
}

// The largest difference among the three channels, in steps of 0 to 255, so that one wrong channel
// is not averaged away by two right ones. Alpha is left out, which is why opacity needs a check of
// its own.
int distance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()));
}

TEST (LightStrip, ColoursSentAsXyComeBackAsTheyLeft)
{
    struct Case { const char* what; RgbFloat rgb; };
    const Case cases[] = {
        { "band colour 0", DefaultBandColours::colours[0] }, { "band colour 1", DefaultBandColours::colours[1] },
        { "band colour 2", DefaultBandColours::colours[2] }, { "band colour 3", DefaultBandColours::colours[3] },
        { "band colour 4", DefaultBandColours::colours[4] }, { "band colour 5", DefaultBandColours::colours[5] },
        { "white", { 1.0f, 1.0f, 1.0f } },  { "red", { 1.0f, 0.0f, 0.0f } },
        { "green", { 0.0f, 1.0f, 0.0f } },  { "blue", { 0.0f, 0.0f, 1.0f } },
        { "amber", { 1.0f, 0.75f, 0.2f } }, { "dim teal (shown at full strength)", { 0.1f, 0.4f, 0.35f } },
        { "grey (shown as white)", { 0.5f, 0.5f, 0.5f } },
    };

    for (const auto& c : cases)
    {
        // 30000 of 65535 is a level of about 0.46, far above the point where a light counts as
        // unlit, so the result depends on x and y alone.
        const auto shown = LightStrip::displayColour (lightOf (c.rgb, 30000));
        const auto expected = atFullStrength (c.rgb);
        // One step is allowed because the colour passes through 16-bit x and y and is then cut to
        // 8 bits per channel.
        EXPECT_LE (distance (shown, expected), 1)
            << c.what << ": " << shown.toDisplayString (false) << " for " << expected.toDisplayString (false);
        EXPECT_TRUE (shown.isOpaque()) << c.what;
    }

    // What the engine sends for each band of a six-band layout shows as the
    // band's own colour on every page.
    for (int band = 0; band < 6; ++band)
    {
        ChannelValue sent;
        // The engine and bandDisplayColour get the same default palette, band and band count, so a
        // mismatch can only come from their colour rules or from the way back from xy.
        computeChannelColour (sent, AnalysisFrame(), band, 6, Palette(), 0.8f);
        const auto page = bandDisplayColour (Palette(), band, 6);
        EXPECT_LE (distance (LightStrip::displayColour (sent), atFullStrength ({ page.getFloatRed(), page.getFloatGreen(),
                                                                                   page.getFloatBlue() })), 1)
            << "band " << band;
    }
}

TEST (LightStrip, FixedPointsDarkLightsAndBlack)
{
    // Takes x and y as fractions and rounds them to the nearest 16-bit step: 0.3127 * 65535 is
    // 20492.8 and is stored as 20493.
    auto value = [] (double x, double y, uint16_t brightness)
    {
        ChannelValue v;
        v.x = static_cast<uint16_t> (std::lround (x * 65535.0));
        v.y = static_cast<uint16_t> (std::lround (y * 65535.0));
        v.brightness = brightness;
        return v;
    };

    EXPECT_EQ (LightStrip::displayColour (value (0.3127, 0.329, 65535)), juce::Colour (0xffffffff)) << "D65 white";
    EXPECT_EQ (LightStrip::displayColour (value (0.64, 0.33, 65535)), juce::Colour (0xffff0000)) << "sRGB red";
    // 197 / 65535 is 0.003006 and 196 / 65535 is 0.002991, so these two neighbouring values lie on
    // either side of the limit.
    EXPECT_EQ (LightStrip::displayColour (value (0.3, 0.6, 197)), LightStrip::displayColour (value (0.3, 0.6, 65535)))
        << "lit just above 0.003: the hue does not depend on the brightness";
    EXPECT_EQ (LightStrip::displayColour (value (0.3, 0.6, 196)), Theme::panel) << "0.003 and below is unlit";
    // Going from xy back to a colour divides by y, so y 0 needs an answer of its own. At
    // brightness 5000 the light is lit and shows black; at 100 the unlit rule comes first and
    // gives the panel colour.
    EXPECT_EQ (LightStrip::displayColour (value (0.3, 0.0, 5000)), juce::Colour (0xff000000)) << "y 0 is black";
    EXPECT_EQ (LightStrip::displayColour (value (0.3, 0.0, 100)), Theme::panel);
}

TEST (LightStrip, BusFramesFillTheStripAndEmptyOnesLeaveIt)
{
    LightStrip strip;
    // Starts with a count that differs from the frame's, so that the change to 5 can be seen.
    strip.setCount (3);

    LightFrame frame;
    frame.count = 5;
    // 13107 is a fifth of 65535, so the five lights get the levels 0, 0.2, 0.4, 0.6 and 0.8.
    for (int i = 0; i < 5; ++i)
        frame.channels[i] = lightOf (DefaultBandColours::colours[i], static_cast<uint16_t> (13107 * i));

    ASSERT_TRUE (strip.showBusFrame (frame));
    EXPECT_EQ (strip.getCount(), 5) << "the bus's light count wins";
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_FLOAT_EQ (strip.getLevel (i), static_cast<float> (13107 * i) / 65535.0f);
        EXPECT_EQ (strip.getColour (i), LightStrip::displayColour (frame.channels[i]));
    }
    EXPECT_EQ (strip.getColour (0), Theme::panel) << "light 0 is off";

    LightFrame empty;
    EXPECT_FALSE (strip.showBusFrame (empty));
    EXPECT_EQ (strip.getCount(), 5);

    // Only the count is raised, not the channels filled; the strip accepts the frame but stops at
    // 64 lights.
    frame.count = 200;
    ASSERT_TRUE (strip.showBusFrame (frame));
    EXPECT_EQ (strip.getCount(), 64);
}

TEST (LightStrip, PreviewFollowsRoutingEffectsAndBandColours)
{
    AnalysisFrame frame;
    frame.bandCount = 6;
    frame.silent = 0;
    frame.section = sectionSustained;
    frame.beatPhase = 0.15f; // the strobe's dark part of a quarter beat
    // Gives the bands the levels 0.2 to 0.7 in steps of 0.1, so a light that follows the wrong
    // band does not get the same input.
    for (int b = 0; b < 6; ++b)
        frame.bands[b].gated = 0.2f + 0.1f * static_cast<float> (b);

    ChannelMap map = makeDefaultChannelMap();
    map.count = 5;
    // Lights 0, 1 and 3 follow real bands. Light 2 has none, and light 4 names band 6, one past
    // the last of the frame's six bands.
    const int8_t bands[] = { 0, 1, -1, 5, 6 };
    const uint8_t maxima[] = { 255, 128, 255, 255, 255 };
    for (int i = 0; i < 5; ++i)
    {
        map.bandOfLight[i] = bands[i];
        map.maxBrightness[i] = maxima[i];
    }

    Palette palette;
    // With two colours only bands 0 and 1 find one in the palette; band 5, on light 3, has to fall
    // back.
    palette.count = 2;
    palette.colours[0] = 0x336699;
    palette.colours[1] = 0xff8800;

    LightStrip::PreviewSettings settings;
    settings.master = 0.9f;
    settings.effects.effectMode = lightEngine::effectPulse;
    settings.effects.bandEffect[1] = 3;   // Strobe, whatever the global effect
    settings.effects.bandEffect[5] = 0;   // Global

    LightStrip strip;
    // Eight lights against five routed ones leaves lights 5 to 7 without a route.
    strip.setCount (8);
    strip.showPreview (frame, map, palette, settings);

    // Works out the expected level with the engine itself instead of fixed numbers. The light
    // count passed is the strip's 8, not the routing's 5, and the routing's maximum is not
    // included, so light 1 is scaled by 128 / 255 in its check.
    auto engine = [&] (int band, int light, int effect)
    {
        return computeBandEffect (frame, band, light, 8, effect, settings.master, settings.floor, settings.punch,
                                  settings.dynamics);
    };

    EXPECT_FLOAT_EQ (strip.getLevel (0), engine (0, 0, lightEngine::effectPulse));
    EXPECT_FLOAT_EQ (strip.getLevel (1), engine (1, 1, lightEngine::effectStrobe) * 128.0f / 255.0f);
    // Makes sure the two effects differ at this beat phase; if they agreed, the check before it
    // could not tell whether the band's own effect was used.
    EXPECT_NE (engine (1, 1, lightEngine::effectStrobe), engine (1, 1, lightEngine::effectPulse));
    EXPECT_FLOAT_EQ (strip.getLevel (3), engine (5, 3, lightEngine::effectPulse));
    // Rules out that the equality before it held only because both sides were zero.
    EXPECT_GT (strip.getLevel (3), 0.0f);

    EXPECT_EQ (strip.getColour (0), juce::Colour (0xff336699)) << "the palette's colour";
    EXPECT_EQ (strip.getColour (1), juce::Colour (0xffff8800));
    const auto c5 = DefaultBandColours::colours[5];
    EXPECT_EQ (strip.getColour (3), juce::Colour::fromFloatRGBA (c5.red, c5.green, c5.blue, 1.0f))
        << "beyond the palette: the default colour of the band";

    for (int light : { 2, 4, 5, 6, 7 })
    {
        // Band -1, a band beyond the frame's count, lights beyond the routing.
        EXPECT_EQ (strip.getLevel (light), 0.0f) << light;
        EXPECT_EQ (strip.getColour (light), Theme::panel) << light;
    }
}

} // namespace
} // namespace lumavera
