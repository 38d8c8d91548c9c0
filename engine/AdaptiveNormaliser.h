#pragma once

namespace lumavera
{

/** Maps a level of any scale to 0..1 by following its recent peak (fast up,
    slow down) and floor (fast down, slow up). */
struct AdaptiveNormaliser
{
    /** Sets the coefficients for the given update rate (per second) and
        clears both followers. */
    void setRate (double rate) noexcept;

    /** Feeds one value and returns it normalised to 0..1. */
    float process (float x) noexcept;

    float peakRise = 0.3f;
    float peakFall = 0.01f;
    float floorFall = 0.3f;
    float floorRise = 0.01f;
    float peak = 0.0f;
    float floor = 0.0f;
};

} // namespace lumavera
