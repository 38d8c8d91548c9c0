#pragma once

#include <cstdint>
#include <type_traits>

namespace lumavera
{

constexpr int maxLights = 64;

/** Number of lights a reader may loop over, whatever the record holds. */
inline int clampedLightCount (int32_t count) noexcept
{
    return count < 0 ? 0 : (count > maxLights ? maxLights : static_cast<int> (count));
}

/** Routing of bands to lights, one entry per light in the bridge's order. */
struct ChannelMap
{
    int32_t count = 0;                  // 0 = no explicit routing: spread lights over bands
    int8_t bandOfLight[maxLights] = {}; // band index 0..11, negative = follows no band
    uint8_t maxBrightness[maxLights] = {};
};

ChannelMap makeDefaultChannelMap() noexcept;
ChannelMap makeSpreadChannelMap (int lights, int bands) noexcept;

static_assert (std::is_trivially_copyable_v<ChannelMap>);

} // namespace lumavera
