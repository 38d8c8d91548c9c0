/*
 * Turns choices made on the page into channel maps and stored values and back, without state of
 * its own; both map makers change only the count and the bands of the default map.
 */
#include "editor/routing/ChannelRouting.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumavera
{

ChannelMap ChannelRouting::makeMirrorMap (int lights, int bands) noexcept
{
    auto map = makeDefaultChannelMap();
    const int n = clampedLightCount (lights);
    const int k = std::max (1, bands);
    const int half = std::max (1, (n + 1) / 2);
    map.count = n;

    for (int i = 0; i < n; ++i)
    {
        const int fromEnd = std::min (i, n - 1 - i);
        // Spreads the distances 0 to half - 1 over k bands. With 8 lights and 2 bands, half is 4,
        // the distances are 0 1 2 3 3 2 1 0 and the bands 0 0 1 1 1 1 0 0.
        map.bandOfLight[i] = static_cast<int8_t> (std::clamp (fromEnd * k / half, 0, k - 1));
    }

    return map;
}

ChannelMap ChannelRouting::makeAllToOneMap (int lights, int band) noexcept
{
    auto map = makeDefaultChannelMap();
    map.count = clampedLightCount (lights);
    // Limited before the cast so that no value wraps in int8_t; every negative band becomes -1.
    const auto stored = static_cast<int8_t> (std::clamp (band, -1, maxBands - 1));

    for (int i = 0; i < map.count; ++i)
        map.bandOfLight[i] = stored;

    return map;
}

uint8_t ChannelRouting::maxBrightnessFromPercent (double percent) noexcept
{
    // std::round rounds halves away from zero; the product stays in double.
    const auto scaled = std::round (percent * 2.55);

    // Written as a negation so that NaN, which fails every comparison, also gives 0 and does not
    // reach the cast.
    if (! (scaled > 0.0))
        return 0;

    return static_cast<uint8_t> (std::min (scaled, 255.0));
}

int ChannelRouting::percentFromMaxBrightness (int maxBrightness) noexcept
{
    return juce::roundToInt (static_cast<double> (maxBrightness) / 255.0 * 100.0);
}

juce::String ChannelRouting::bandItemText (const BandConfig& config, int band)
{
    if (band < 0 || band >= maxBands)
        return {};

    // strnlen stops at the size of the buffer, so a name that fills it needs no terminator.
    const auto& stored = config.bands[band].name;
    const auto name = juce::String::fromUTF8 (stored, static_cast<int> (strnlen (stored, sizeof (stored))));
    return name.isNotEmpty() ? name : "B" + juce::String (band + 1);
}

} // namespace lumavera
