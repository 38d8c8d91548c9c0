#pragma once

#include "engine/AdaptiveNormaliser.h"
#include "engine/AnalysisFrame.h"

#include <cstdint>

namespace lumavera
{

/** Classifies the music into a SectionState from the trend of its normalised
    level, with a hold time against flicker, and follows an intensity 0..1.
    Audio thread only. */
class SectionTracker
{
public:
    /** Resets for the given hop rate; the sensitivity is kept. */
    void prepare (double hopRate) noexcept;

    /** Reads the frame's silence, level and bands; writes section and intensity. */
    void update (AnalysisFrame& frame) noexcept;

    /** 0..1, from "aggressiveness"; higher reacts sooner. */
    void setSensitivity (float newSensitivity) noexcept;

    int32_t getState() const noexcept { return state; }
    float getIntensity() const noexcept { return intensity; }
    int32_t getHoldHops() const noexcept { return holdHops; }
    float getFast() const noexcept { return fast; }
    float getSlow() const noexcept { return slow; }

private:
    void hold (int32_t cls) noexcept;

    float sensitivity = 0.5f;
    double rate = 93.75;
    AdaptiveNormaliser energy;
    float fastCoef = 0.0f, slowCoef = 0.0f;
    float fast = 0.0f, slow = 0.0f;
    float intensity = 0.0f;
    float intensityUp = 0.0f, intensityDown = 0.0f;
    int32_t holdHops = 28;
    int32_t counter = 0;
    int32_t state = sectionCalm;
    int32_t candidate = sectionCalm;
};

} // namespace lumavera
