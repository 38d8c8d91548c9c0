#pragma once

#include "engine/GateHistogram.h"

#include <cstdint>
#include <optional>

namespace lumavera
{

/** The value (0..1) below which the given fraction of a band's recent values
    lies, from its 64 histogram bins and their total; 1 when no bin reaches it. */
float histogramPercentile (const float (&bins)[gateHistogramBins], float total, float fraction) noexcept;

/** The gate threshold the auto gate derives for one band, or nothing when
    the band has too little recent audio (total below 60). */
std::optional<float> autoGateThreshold (const float (&bins)[gateHistogramBins], float total) noexcept;

/** Repeat interval of the auto gate for an "autoGateInterval" value: the
    choice index truncated and clamped to 0..3 (0.5, 1, 2, 3 s). */
uint32_t autoGateIntervalMs (float intervalValue) noexcept;

} // namespace lumavera
