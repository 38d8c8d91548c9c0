#pragma once

#include "engine/AnalysisFrame.h"

#include <cstdint>

namespace lumavera
{

/** Compares the band pattern of the last second with the one before through
    a checkerboard kernel over a self-similarity window, and fires when the
    novelty stands out from its recent history. Audio thread only. */
class NoveltyDetector
{
public:
    static constexpr int historyRows = 64;
    static constexpr int kernelSize = 8;
    static constexpr int valueHistory = 40;
    // Identical rows give 0 (rounding noise about 1e-5), a switch between two
    // unrelated band patterns up to about 11.5; music mostly stays above 0.1.
    static constexpr float minimumNovelty = 0.02f;

    void prepare (double hopRate) noexcept;

    /** True when a section change fires at this hop. */
    bool update (const AnalysisFrame& frame) noexcept;

    int32_t getInterval() const noexcept { return interval; }
    float getLastNovelty() const noexcept { return lastNovelty; }

private:
    float rows[historyRows][maxBands] = {};
    float kernel[kernelSize][kernelSize] = {};
    float values[valueHistory] = {};
    int32_t interval = 9;
    int32_t counter = 0;
    int32_t rowCount = 0;
    int32_t valueCount = 0;
    int32_t valuePos = 0;
    int32_t evaluationsSinceFire = 100;
    float lastNovelty = 0.0f;
};

} // namespace lumavera
