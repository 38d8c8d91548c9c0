/*
 * Fills a copy of the default layout with log-spaced edges and names, then joins neighbouring
 * edges so that they are exactly equal.
 */
#include "editor/bands/GeneratedBandLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lumavera
{

BandConfig makeGeneratedBandLayout (int count) noexcept
{
    static constexpr const char* sixNames[] = { "Sub", "Bass", "Low-Mid", "High-Mid", "Presence", "Brilliance" };

    const int k = std::clamp (count, 2, maxBands);
    // Entries from k on keep their default contents; `count` tells how many are in use.
    auto config = makeDefaultBandConfig();
    config.count = k;

    for (int i = 0; i < k; ++i)
    {
        auto& band = config.bands[i];
        // With k = 3, band 1 runs from 200 to 2000 Hz.
        band.lowHz = 20.0f * std::pow (1000.0f, static_cast<float> (i) / static_cast<float> (k));
        band.highHz = 20.0f * std::pow (1000.0f, static_cast<float> (i + 1) / static_cast<float> (k));

        if (k == 6)
        {
            setBandName (band, sixNames[i]);
        }
        else
        {
            // The longest name here is B12, well within the buffer.
            char name[16] = {};
            std::snprintf (name, sizeof (name), "B%d", i + 1);
            setBandName (band, name);
        }
    }

    // The edges meet exactly, whatever pow rounds to.
    for (int i = 1; i < k; ++i)
        config.bands[i].lowHz = config.bands[i - 1].highHz;

    return config;
}

} // namespace lumavera
