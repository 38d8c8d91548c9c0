/*
 * Builds light routings, either empty or with the bands spread in order over the lights.
 */
#include "engine/ChannelMap.h"

#include <algorithm>
#include <iterator>

namespace lumavera
{

ChannelMap makeDefaultChannelMap() noexcept
{
    ChannelMap map;
    std::fill (std::begin (map.maxBrightness), std::end (map.maxBrightness), uint8_t { 255 });
    return map;
}

ChannelMap makeSpreadChannelMap (int lights, int bands) noexcept
{
    auto map = makeDefaultChannelMap();

    if (lights < 0)
        return map;

    map.count = std::min (lights, maxLights);
    const int k = std::max (bands, 1);
    const int n = std::max (static_cast<int> (map.count), 1);

    // Rounds down, so 4 lights over 6 bands get 0, 1, 3 and 4; 127 is the int8_t maximum.
    for (int i = 0; i < map.count; ++i)
        map.bandOfLight[i] = static_cast<int8_t> (std::min (i * k / n, 127));

    return map;
}

} // namespace lumavera
