/*
 * Fills one set of colours and levels from either of two sources. A bus frame brings its own light
 * count, while the preview lights as many as the last setCount or bus frame left in count, so that
 * must be set first. Entries from count upwards keep their old values.
 */
#include "editor/window/LightStrip.h"

#include "editor/theme/BandDisplayColour.h"
#include "editor/theme/Theme.h"

#include <algorithm>
#include <cmath>

namespace lumavera
{

namespace
{
    float srgbTransfer (float v) noexcept
    {
        return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow (v, 1.0f / 2.4f) - 0.055f;
    }
}

RgbFloat LightStrip::xyToDisplayRgb (float x, float y) noexcept
{
    // Written as a negated test so that NaN is turned away too, before the divisions by y.
    if (! (y >= 1.0e-6f))
        return {};

    const auto bigX = x / y;
    const auto bigZ = (1.0f - x - y) / y;

    auto r = 3.2406f * bigX - 1.5372f - 0.4986f * bigZ;
    auto g = -0.9689f * bigX + 1.8758f + 0.0415f * bigZ;
    auto b = 0.0557f * bigX - 0.2040f + 1.0570f * bigZ;

    // Scales by the largest channel, and the 1.0e-6 keeps the divisor above zero. Colours outside
    // sRGB give negative channels, cut to 0 below. For x = y = 1/3 the linear result 1.205, 0.948,
    // 0.909 becomes 1, 0.787, 0.754.
    const auto brightest = std::max ({ r, g, b, 1.0e-6f });
    r = std::max (0.0f, r / brightest);
    g = std::max (0.0f, g / brightest);
    b = std::max (0.0f, b / brightest);

    return { srgbTransfer (r), srgbTransfer (g), srgbTransfer (b) };
}

juce::Colour LightStrip::displayColour (const ChannelValue& value) noexcept
{
    const auto brightness = static_cast<float> (value.brightness) / 65535.0f;

    // In raw units, a brightness of up to 196 out of 65535 counts as unlit.
    if (! (brightness > 0.003f))
        return Theme::panel;

    const auto rgb = xyToDisplayRgb (static_cast<float> (value.x) / 65535.0f, static_cast<float> (value.y) / 65535.0f);
    return juce::Colour::fromFloatRGBA (rgb.red, rgb.green, rgb.blue, 1.0f);
}

bool LightStrip::showBusFrame (const LightFrame& frame) noexcept
{
    if (frame.count <= 0)
        return false;

    count = clampedLightCount (frame.count);

    for (int i = 0; i < count; ++i)
    {
        levels[i] = static_cast<float> (frame.channels[i].brightness) / 65535.0f;
        colours[i] = displayColour (frame.channels[i]);
    }

    return true;
}

void LightStrip::showPreview (const AnalysisFrame& frame, const ChannelMap& map, const Palette& palette,
                              const PreviewSettings& settings) noexcept
{
    const auto routed = clampedLightCount (map.count);
    const auto bands = frame.bandCount;

    for (int i = 0; i < count; ++i)
    {
        float level = 0.0f;
        auto colour = Theme::panel;
        // The routing may cover fewer lights than the strip shows; -1 keeps the rest dark, as does
        // a band the frame does not have.
        const int band = i < routed ? map.bandOfLight[i] : -1;

        if (band >= 0 && band < bands)
        {
            // The light's own limit scales the effect's result: a maxBrightness of 255 leaves it
            // whole, 51 leaves a fifth.
            level = computeBandEffect (frame, band, i, count, settings.effects.effectForBand (band), settings.master,
                                       settings.floor, settings.punch, settings.dynamics)
                  * static_cast<float> (map.maxBrightness[i]) / 255.0f;
            colour = bandDisplayColour (palette, band, bands);
        }

        levels[i] = level;
        colours[i] = colour;
    }
}

} // namespace lumavera
