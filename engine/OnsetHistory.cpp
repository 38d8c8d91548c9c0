#include "engine/OnsetHistory.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace lumavera
{

void OnsetHistory::prepare (float meanCoef) noexcept
{
    std::fill (std::begin (ring), std::end (ring), 0.0f);
    smoothCoef = meanCoef;
    mean = prev1 = prev2 = 0.0f;
    writeIndex = 0;
}

void OnsetHistory::push (float flux) noexcept
{
    if (! std::isfinite (flux))
        flux = 0.0f;

    mean += (flux - mean) * smoothCoef;
    const float d = std::max (flux - mean, 0.0f);
    ring[writeIndex] = 0.25f * prev2 + 0.5f * prev1 + 0.25f * d;
    prev2 = prev1;
    prev1 = d;
    writeIndex = (writeIndex + 1) & (ringSize - 1);
}

void OnsetHistory::copyNewestFirst (float* out) const noexcept
{
    // Two straight runs: from the newest back to the ring's start, then
    // from its end back to the oldest.
    const int newest = (writeIndex - 1) & (ringSize - 1);
    int n = 0;

    for (int i = newest; i >= 0; --i)
        out[n++] = ring[i];

    for (int i = ringSize - 1; i > newest; --i)
        out[n++] = ring[i];
}

} // namespace lumavera
