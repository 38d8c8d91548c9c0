#pragma once

#include <cstdint>
#include <type_traits>

namespace lumavera
{

constexpr int maxBands = 12;

/** One band of the layout. The name is UTF-8, at most 15 bytes plus a zero. */
struct BandDef
{
    float lowHz = 0.0f;
    float highHz = 0.0f;
    char name[16] = {};
};

/** The band layout. Writers keep count in 1..maxBands; entries at count and
    above are ignored by every reader. */
struct BandConfig
{
    int32_t count = 0;
    BandDef bands[maxBands] = {};
};

BandConfig makeDefaultBandConfig() noexcept;

/** Copies a UTF-8 name into a band, cut to whole characters within 15 bytes. */
void setBandName (BandDef& band, const char* utf8) noexcept;

/** Number of bands a reader may loop over, whatever the record holds. */
inline int clampedBandCount (int32_t count) noexcept
{
    return count < 1 ? 1 : (count > maxBands ? maxBands : static_cast<int> (count));
}

static_assert (std::is_trivially_copyable_v<BandConfig>);

} // namespace lumavera
