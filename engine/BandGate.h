#pragma once

#include <cstdint>

namespace lumavera
{

/** A band's value after its threshold gate. */
struct GateResult
{
    float gated = 0.0f;
    bool below = false;
};

/** Threshold gate: at or below t the band is shut, above it the rest of the
    range is stretched to 0..1; a threshold of 0.001 or less is no gate. */
inline GateResult gateBandValue (float value, float threshold) noexcept
{
    if (threshold > 0.001f)
    {
        const bool below = value <= threshold;
        return { below ? 0.0f : (value - threshold) / (1.0f - threshold), below };
    }

    return { value, false };
}

/** Per-band hit envelope with a cool-down against retriggering. */
struct BandHit
{
    float envelope = 0.0f;
    int32_t cooldown = 0;

    /** One hop with normalised flux nf; true when a new hit starts. */
    bool step (float nf, float decay, int32_t cooldownHops) noexcept
    {
        if (cooldown > 0)
            --cooldown;

        envelope *= decay;

        if (nf > 0.6f && cooldown == 0)
        {
            envelope = 1.0f;
            cooldown = cooldownHops;
            return true;
        }

        return false;
    }

    /** The hit as the frame shows it: nothing while the gate is shut. */
    float shown (float gated) const noexcept { return gated > 0.0f ? envelope : 0.0f; }
};

} // namespace lumavera
