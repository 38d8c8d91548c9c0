#pragma once

#include "engine/BandConfig.h"

namespace lumavera
{

/** A layout of `count` bands (limited to 2..12) with edges spaced evenly on
    a log scale from 20 Hz to 20 kHz: band i spans 20 x 1000^(i / k) to
    20 x 1000^((i + 1) / k). Six bands get the names Sub to Brilliance, other
    counts B1, B2 and so on. */
BandConfig makeGeneratedBandLayout (int count) noexcept;

} // namespace lumavera
