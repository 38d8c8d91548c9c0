#pragma once

#include <vector>

namespace lumavera
{

/** Symmetric Hann window of the given length, scaled so that its values sum
    to the length (mean 1): a windowed full-scale sine keeps its magnitude. */
std::vector<float> makeHannWindow (int size);

} // namespace lumavera
