/*
 * Computes a raised cosine, then rescales it once its sum is known.
 */
#include "engine/HannWindow.h"

#include <cmath>

namespace lumavera
{

std::vector<float> makeHannWindow (int size)
{
    if (size <= 0)
        return {};

    std::vector<float> window (static_cast<size_t> (size), 1.0f);

    if (size == 1)
        return window;

    const float twoPi = 6.28318530717958647692f;
    // Would be zero for size 1, hence the early return above.
    const float denominator = static_cast<float> (size - 1);
    float sum = 0.0f;

    for (int n = 0; n < size; ++n)
    {
        const float w = 0.5f - 0.5f * std::cos (twoPi * static_cast<float> (n) / denominator);
        window[static_cast<size_t> (n)] = w;
        sum += w;
    }

    // For size 5 the values 0, 0.5, 1, 0.5, 0 sum to 2, giving 2.5.
    const float scale = static_cast<float> (size) / sum;

    for (auto& w : window)
        w *= scale;

    return window;
}

} // namespace lumavera
