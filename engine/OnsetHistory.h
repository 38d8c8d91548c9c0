#pragma once

#include <cstdint>

namespace lumavera
{

/** The onset strength of one flux signal, hop by hop: the flux's rise above
    its running mean, smoothed over three hops, kept in a ring of the last
    1024 values. Audio thread only; fixed-size, no allocation. */
class OnsetHistory
{
public:
    static constexpr int ringSize = 1024;

    /** Clears the history; meanCoef is the running mean's one-pole coefficient. */
    void prepare (float meanCoef) noexcept;

    /** Adds the flux of one hop (a value that is not finite counts as 0). */
    void push (float flux) noexcept;

    /** Onset value n hops before the newest one. */
    float back (int n) const noexcept { return ring[(writeIndex - 1 - n) & (ringSize - 1)]; }

    /** Copies the whole ring newest first into out[0..ringSize - 1]. */
    void copyNewestFirst (float* out) const noexcept;

private:
    float ring[ringSize] = {};
    float smoothCoef = 0.0f;
    float mean = 0.0f;
    float prev1 = 0.0f, prev2 = 0.0f;
    int32_t writeIndex = 0;
};

} // namespace lumavera
