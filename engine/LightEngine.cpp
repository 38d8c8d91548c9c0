/*
 * Turns an analysis frame into colours and brightnesses for lights. The two renderers first zero
 * the brightness of the lights they cover, then pick a band per light, either by spreading the
 * bands over a zone or by reading a map. For that band computeBandEffect gives the brightness and
 * computeChannelColour the colour as CIE x and y. Nothing is kept between calls, so movement comes
 * from the frame's beat phase, hits and flash. In silence a fixed idle glow can replace both
 * steps.
 */
#include "engine/LightEngine.h"

#include <algorithm>
#include <cmath>

namespace lumavera
{

using lightEngine::clamp01;
using lightEngine::toU16;

const RgbFloat DefaultBandColours::colours[DefaultBandColours::count] = {
    { 0.71f, 0.47f, 1.0f },
    { 0.45f, 0.55f, 1.0f },
    { 0.27f, 0.85f, 1.0f },
    { 0.20f, 1.0f, 0.65f },
    { 1.0f, 0.53f, 0.0f },
    { 1.0f, 0.08f, 0.58f },
};

// Spreads the six colours over the layout: band 3 of 4 gives position 4.5, so entry 4. A band past
// the end gets the last entry, a negative one the first.
int DefaultBandColours::indexFor (int band, int bandCount) noexcept
{
    const auto position = static_cast<float> (band) / static_cast<float> (std::max (1, bandCount)) * 6.0f;

    if (! (position > 0.0f))
        return 0;

    return std::min (count - 1, static_cast<int> (std::min (position, 6.0f)));
}

RgbFloat DefaultBandColours::forBand (int band, int bandCount) noexcept
{
    return colours[indexFor (band, bandCount)];
}

// Per-band values are stored one higher than the effect numbers because 0 means the global effect:
// a stored 3 returns 2, strobe.
int EffectSettings::effectForBand (int band) const noexcept
{
    if (band >= 0 && band < maxBands && bandEffect[band] > 0)
        return bandEffect[band] - 1;

    return effectMode;
}

float lightEngine::sectionGain (const AnalysisFrame& frame) noexcept
{
    switch (frame.section)
    {
        case sectionCalm:       return 0.25f;
        case sectionBuilding:   return 0.2f + 0.8f * clamp01 (frame.intensity);
        case sectionSustained:  return 0.98f;
        case sectionFalling:    return 0.7f;
        case sectionBreakdown:  return 0.18f;
        default:                return 0.25f;
    }
}

float computeBandEffect (const AnalysisFrame& frame, int band, int lightIndex, int lightCount, int effect,
                         float master, float floor, float punch, float dynamics) noexcept
{
    if (band < 0 || band >= frame.bandCount || band >= maxBands)
        return 0.0f;

    const auto& level = frame.bands[band];
    const auto gain = lightEngine::sectionGain (frame);
    // More punch lowers the exponent and lifts quiet levels: before master and gain, 0.25 stays
    // 0.25 at punch 0 but becomes about 0.54 at punch 1. The exponent stays at or above 0.45, so a
    // level of 0 stays dark.
    const auto base = clamp01 (std::pow (clamp01 (level.gated), 1.0f - 0.55f * clamp01 (punch)) * master * gain);

    float shape = 1.0f;
    const auto phase = frame.beatPhase;

    switch (effect)
    {
        case lightEngine::effectPulse:
        {
            const auto remaining = 1.0f - clamp01 (phase);
            shape = remaining * remaining;
            break;
        }
        case lightEngine::effectStrobe:
            // Four flashes per beat, each lit for the first half of its quarter: phase 0.3 gives
            // 1.2, remainder 0.2, so lit.
            shape = std::fmod (phase * 4.0f, 1.0f) < 0.5f ? 1.0f : 0.08f;
            break;
        case lightEngine::effectWave:
        {
            const auto lights = static_cast<float> (std::max (1, lightCount));
            const auto d = std::abs (static_cast<float> (lightIndex) - phase * lights);
            // Distance around a ring, so the crest passes from the last light to the first without
            // a jump: light 0 of 8 at phase 0.875 has d = 7 but w = 1, a shape of about 0.54.
            const auto w = std::min (d, lights - d);
            shape = std::exp (-(w * w) / 1.62f);
            break;
        }
        default:
            break;
    }

    // Clamped here so that a NaN from the analysis ends up dark, not full.
    auto e = clamp01 (shape * base);

    // A band below its threshold gets neither flash nor hits, only its shaped level and the floor.
    if (level.belowThreshold == 0)
    {
        const auto flashTerm = clamp01 (master * 0.4f * frame.flash);

        if (dynamics <= 0.001f)
        {
            e = std::min (1.0f, flashTerm + e);
        }
        else
        {
            const auto hitTerm = (frame.hitDensity * 0.45f + 0.55f) * (master * level.hit) * dynamics;
            const auto ratio = std::clamp (frame.dynamicsRatio, 0.25f, 1.6f);
            // The larger of hit and level wins. The hit skips section gain and effect shape, so it
            // shows even in the dark part of a strobe. At dynamics 0.7 the ratio limit of 1.6
            // scales this by 1.42.
            const auto m = ((ratio - 1.0f) * dynamics + 1.0f) * std::max (hitTerm, e);
            e = std::min (1.0f, flashTerm + clamp01 (m));
        }
    }

    // Squeezes the result into the range above the floor instead of cutting it off: floor 0.2 at
    // full master turns 0.5 into 0.6. Silence drops the floor so that lights can go fully dark.
    const auto lift = frame.silent != 0 ? 0.0f : clamp01 (floor * clamp01 (master));
    return clamp01 (lift + (1.0f - lift) * clamp01 (e));
}

float scaledBrightness (const AnalysisFrame& frame, float a, float b) noexcept
{
    return frame.silent != 0 ? 0.0f : clamp01 (a) * clamp01 (b);
}

static float linearise (float c) noexcept
{
    return c <= 0.04045f ? c / 12.92f : std::pow ((c + 0.055f) / 1.055f, 2.4f);
}

// Undoes the sRGB curve, converts to XYZ and keeps only the proportions, so lightness is lost here
// and brightness has to travel separately. Black has no proportions and gets white.
void rgbToCieXy (float red, float green, float blue, float& x, float& y) noexcept
{
    const auto r = linearise (red);
    const auto g = linearise (green);
    const auto b = linearise (blue);

    const auto bigX = 0.4124f * r + 0.3576f * g + 0.1805f * b;
    const auto bigY = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    const auto bigZ = 0.0193f * r + 0.1192f * g + 0.9505f * b;
    const auto sum = bigX + bigY + bigZ;

    // Also catches NaN input: the comparison fails and white is used.
    if (! (sum >= 1.0e-6f) || ! std::isfinite (sum))
    {
        x = 0.3127f;
        y = 0.329f;
        return;
    }

    x = bigX / sum;
    y = bigY / sum;
}

void computeChannelColour (ChannelValue& out, const AnalysisFrame& frame, int band, int bandCount,
                           const Palette& palette, float brightness) noexcept
{
    RgbFloat colour;

    // A palette count above maxBands must not lead past the colour array, hence the last check.
    if (palette.count > 0 && band >= 0 && band < palette.count && band < maxBands)
    {
        const auto packed = palette.colours[band];
        colour = { static_cast<float> ((packed >> 16) & 0xff) / 255.0f,
                   static_cast<float> ((packed >> 8) & 0xff) / 255.0f,
                   static_cast<float> (packed & 0xff) / 255.0f };
    }
    else
    {
        colour = DefaultBandColours::forBand (band, bandCount);
    }

    float x = 0.0f, y = 0.0f;
    rgbToCieXy (colour.red, colour.green, colour.blue, x, y);

    // Even a full flash moves the point only 30 % of the way, so the band's hue remains: y 0.2
    // becomes 0.2387.
    const auto whitening = clamp01 (frame.flash) * 0.3f;
    x += (0.3227f - x) * whitening;
    y += (0.329f - y) * whitening;

    out.x = toU16 (x);
    out.y = toU16 (y);
    out.brightness = toU16 (brightness);
}

static void renderIdleGlow (ChannelValue& out, float idleGlow, float master) noexcept
{
    out.x = lightEngine::idleGlowX;
    out.y = lightEngine::idleGlowY;
    out.brightness = toU16 (idleGlow * clamp01 (master));
}

void renderSpreadChannels (const AnalysisFrame& frame, int channelCount, int zoneStart, int zoneCount,
                           float master, float floor, float punch, float dynamics,
                           const EffectSettings& effects, const Palette& palette,
                           ChannelValue* out, float idleGlow) noexcept
{
    const auto n = clampedLightCount (channelCount);

    // Only brightness is cleared: an unused light goes dark, but its x and y keep what they held.
    for (int i = 0; i < n; ++i)
        out[i].brightness = 0;

    // With 10 lights, start 8 and count 5, the zone is lights 8 and 9. A count of 0 or less runs
    // to the last light.
    const auto zs = std::clamp (zoneStart, 0, std::max (n - 1, 0));
    auto m = n - zs;

    if (zoneCount > 0)
        m = std::min (m, zoneCount);

    // At least 1, so that the clamp to k - 1 below has a valid range. A frame without bands then
    // asks for band 0, which computeBandEffect answers with 0.
    const auto k = std::max (1, std::min (frame.bandCount, maxBands));

    if (m <= 0)
        return;

    const auto glowing = frame.silent != 0 && idleGlow > 0.0005f;

    for (int j = 0; j < m; ++j)
    {
        const auto c = zs + j;

        if (glowing)
        {
            renderIdleGlow (out[c], idleGlow, master);
            continue;
        }

        // Six lights over four bands get 0, 0, 1, 2, 2, 3. With fewer lights than bands some are
        // passed over: two lights show bands 0 and 2 of four.
        const auto band = std::clamp (static_cast<int> (static_cast<float> (j) / static_cast<float> (std::max (1, m))
                                                        * static_cast<float> (k)),
                                      0, k - 1);
        const auto brightness = computeBandEffect (frame, band, c, n, effects.effectForBand (band),
                                                   master, floor, punch, dynamics);
        computeChannelColour (out[c], frame, band, k, palette, brightness);
    }
}

void renderMappedChannels (const AnalysisFrame& frame, const ChannelMap& map,
                           float master, float floor, float punch, float dynamics,
                           const EffectSettings& effects, const Palette& palette,
                           ChannelValue* out, int channelCount, float idleGlow) noexcept
{
    const auto n = clampedLightCount (channelCount);

    for (int i = 0; i < n; ++i)
        out[i].brightness = 0;

    const auto k = std::max (1, std::min (frame.bandCount, maxBands));
    const auto m = std::min (n, clampedLightCount (map.count));
    const auto glowing = frame.silent != 0 && idleGlow > 0.0005f;

    for (int i = 0; i < m; ++i)
    {
        const int band = map.bandOfLight[i];

        // A light mapped to no valid band stays dark, even while others show the idle glow.
        if (band < 0 || band >= k)
            continue;

        if (glowing)
        {
            renderIdleGlow (out[i], idleGlow, master);
            continue;
        }

        const auto brightness = computeBandEffect (frame, band, i, n, effects.effectForBand (band),
                                                   master, floor, punch, dynamics);
        computeChannelColour (out[i], frame, band, k, palette, brightness);
    }
}

} // namespace lumavera
