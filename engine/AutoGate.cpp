#include "engine/AutoGate.h"

#include <algorithm>
#include <cmath>

namespace lumavera
{

float histogramPercentile (const float (&bins)[gateHistogramBins], float total, float fraction) noexcept
{
    const float target = fraction * total;
    float sum = 0.0f;

    for (int k = 0; k < gateHistogramBins; ++k)
    {
        sum += bins[k];

        if (target <= sum)
            return (static_cast<float> (k) + 0.5f) / static_cast<float> (gateHistogramBins);
    }

    return 1.0f;
}

std::optional<float> autoGateThreshold (const float (&bins)[gateHistogramBins], float total) noexcept
{
    // NaN fails this test too, so a broken histogram changes nothing.
    if (! (total >= 60.0f))
        return std::nullopt;

    const float p75 = histogramPercentile (bins, total, 0.75f);
    const float p98 = histogramPercentile (bins, total, 0.98f);

    if (p98 < 0.05f)
        return 0.0f;

    return std::clamp (std::min (0.85f * p98, p75), 0.0f, 0.9f);
}

uint32_t autoGateIntervalMs (float intervalValue) noexcept
{
    static constexpr uint32_t intervals[] = { 500, 1000, 2000, 3000 };

    // Compared as a float first: truncating NaN or a huge value is undefined.
    const int index = ! (intervalValue >= 0.0f) ? 0 : (intervalValue >= 3.0f ? 3 : static_cast<int> (intervalValue));
    return intervals[index];
}

} // namespace lumavera
