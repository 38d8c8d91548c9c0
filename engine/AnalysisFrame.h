#pragma once

#include "engine/BandConfig.h"

#include <cstdint>
#include <type_traits>

namespace lumavera
{

constexpr int displayBinCount = 96;

/** The result for one band in one hop. */
struct BandLevel
{
    float level = 0.0f;         // band RMS magnitude times the band's gain
    float gated = 0.0f;         // smoothed value after the threshold gate, 0..1
    float value = 0.0f;         // normalised, smoothed band value, 0..1
    float hit = 0.0f;           // hit envelope, 0 whenever gated is 0
    uint8_t belowThreshold = 0; // threshold active and value did not exceed it
};

/** Musical section codes of the section tracker. */
enum SectionState : int32_t
{
    sectionCalm = 0,
    sectionBuilding = 1,
    sectionSustained = 2,
    sectionFalling = 3,
    sectionBreakdown = 4
};

/** The result of one analysis hop (512 input samples).

    How old its audio is when its light goes out, at 48 kHz:
    - window: the transform sees the newest 2048 samples, weighted towards the
      middle, 1024 samples (21.3 ms) back;
    - hop: a frame is made every 512 samples, so an event waits 0 to 10.7 ms;
    - queue: the bus drains the source's queue on its next tick, 0 to 20 ms;
    - tick: the mix and the HueStream frame are built on that tick (well
      under 1 ms);
    - send: the DTLS thread sends the newest frame at once (under 1 ms).
    About 21 to 53 ms in all, plus the host's buffer before processBlock. */
struct AnalysisFrame
{
    AnalysisFrame() noexcept = default;

    int32_t hopIndex = 0;        // 1 for the first hop; wraps after INT32_MAX
    double bpm = 120.0;
    double beatPosition = 0.0;   // in beats
    float beatPhase = 0.0f;      // 0..1
    uint8_t hostSynced = 0;
    int32_t bandCount = 6;
    BandLevel bands[maxBands] = {};
    float spectrum[displayBinCount] = {};
    float level = 0.0f;
    float crest = 1.0f;
    float flux = 0.0f;
    float flash = 0.0f;
    float dynamicsRatio = 1.0f;
    float hitDensity = 0.0f;
    uint8_t silent = 0;
    uint8_t onset = 0;
    int32_t section = sectionCalm;
    float intensity = 0.0f;
    uint8_t sectionChange = 0;
};

/** Next hop index after `index`: counts 1, 2, ... and wraps from INT32_MAX back
    to 1 without signed overflow. */
inline int32_t nextHopIndex (int32_t index) noexcept
{
    return index >= INT32_MAX || index < 0 ? 1 : index + 1;
}

static_assert (std::is_trivially_copyable_v<AnalysisFrame>);

} // namespace lumavera
