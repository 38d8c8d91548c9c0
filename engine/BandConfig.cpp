/*
 * Builds the six-band starting layout, whose bands meet edge to edge from 20 Hz to 20 kHz, and
 * stores each name through one bounded copy.
 */
#include "engine/BandConfig.h"

#include <cstring>

namespace lumavera
{

void setBandName (BandDef& band, const char* utf8) noexcept
{
    // Clearing all 16 bytes supplies the terminating zero, since the copy below moves only the
    // text; a null name therefore ends up empty.
    std::memset (band.name, 0, sizeof (band.name));

    if (utf8 == nullptr)
        return;

    size_t length = std::strlen (utf8);
    const size_t limit = sizeof (band.name) - 1;

    if (length > limit)
    {
        length = limit;

        // Never leave half a UTF-8 sequence: back off over continuation bytes
        // and the lead byte they belong to.
        if ((static_cast<unsigned char> (utf8[length]) & 0xc0) == 0x80)
        {
            // Stops with length at the lead byte's index, so the copy excludes it: 14 ASCII bytes
            // plus a two-byte character go from 15 to 14.
            while (length > 0 && (static_cast<unsigned char> (utf8[length]) & 0xc0) == 0x80)
                --length;
        }
    }

    std::memcpy (band.name, utf8, length);
}

BandConfig makeDefaultBandConfig() noexcept
{
    struct Entry { const char* name; float low, high; };
    static constexpr Entry entries[] = {
        { "Sub", 20.0f, 60.0f },
        { "Bass", 60.0f, 250.0f },
        { "Low-Mid", 250.0f, 500.0f },
        { "High-Mid", 500.0f, 2000.0f },
        { "Presence", 2000.0f, 6000.0f },
        { "Brilliance", 6000.0f, 20000.0f },
    };

    BandConfig config;
    config.count = 6;

    for (int i = 0; i < 6; ++i)
    {
        config.bands[i].lowHz = entries[i].low;
        config.bands[i].highHz = entries[i].high;
        setBandName (config.bands[i], entries[i].name);
    }

    return config;
}

} // namespace lumavera
