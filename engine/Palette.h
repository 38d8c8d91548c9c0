#pragma once

#include "engine/BandConfig.h"

#include <cstdint>
#include <type_traits>

namespace lumavera
{

/** Up to 12 colours as 0x00RRGGBB, one per band; count 0 = default band colours. */
struct Palette
{
    int32_t count = 0;
    uint32_t colours[maxBands] = {};
};

static_assert (std::is_trivially_copyable_v<Palette>);

} // namespace lumavera
