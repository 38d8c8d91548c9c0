#pragma once

#include "engine/BandConfig.h"

#include <type_traits>

namespace lumavera
{

constexpr int gateHistogramBins = 64;

/** Auto-gate statistics: decaying counts of non-silent hops per value bin. */
struct GateHistogram
{
    float bins[maxBands][gateHistogramBins] = {};
    float totals[maxBands] = {};
};

static_assert (std::is_trivially_copyable_v<GateHistogram>);

} // namespace lumavera
