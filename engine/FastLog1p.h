#pragma once

#include <cstdint>
#include <cstring>

namespace lumavera
{

/** log1p for x >= 0 (magnitudes), within a few float ulps of std::log1p but
    without a library call, so a loop over a spectrum can vectorise. Inputs
    must be finite; negative inputs are not supported. */
inline float log1pNonNegative (float x) noexcept
{
    const float u = 1.0f + x;

    // u = m x 2^e with m in [sqrt(0.5), sqrt(2)).
    uint32_t bits;
    std::memcpy (&bits, &u, sizeof (bits));
    bits += 0x3f800000u - 0x3f3504f3u;      // shift so the split falls at sqrt(0.5)
    const int32_t e = static_cast<int32_t> (bits >> 23) - 127;
    bits = (bits & 0x007fffffu) + 0x3f3504f3u;
    float m;
    std::memcpy (&m, &bits, sizeof (m));

    // log(m) = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.172.
    const float s = (m - 1.0f) / (m + 1.0f);
    const float s2 = s * s;
    const float series = s2 * (0.33333333f + s2 * (0.2f + s2 * (0.14285715f + s2 * 0.11111111f)));
    const float logM = 2.0f * s + 2.0f * s * series;

    // What 1 + x lost to rounding, as a first-order correction.
    const float correction = (x - (u - 1.0f)) / u;

    const float ln2Hi = 0.693145751953125f;
    const float ln2Lo = 1.428606765330187e-06f;
    const float fe = static_cast<float> (e);
    return fe * ln2Hi + (logM + (correction + fe * ln2Lo));
}

} // namespace lumavera
