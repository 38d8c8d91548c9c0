#pragma once

#include <cstdint>
#include <type_traits>

namespace lumavera
{

/** One light's output: CIE 1931 x and y times 65535 and a 16-bit brightness. */
struct ChannelValue
{
    uint8_t channelId = 0;
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t brightness = 0;
};

/** The bus's newest merged light output; entries at and beyond count are zero. */
struct LightFrame
{
    int32_t count = 0;
    ChannelValue channels[64] = {};
};

static_assert (std::is_trivially_copyable_v<LightFrame>);

} // namespace lumavera
