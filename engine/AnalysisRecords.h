#pragma once

#include <cstdint>
#include <type_traits>

namespace lumavera
{

constexpr int maxBands = 12;
constexpr int maxLights = 64;
constexpr int displayBinCount = 96;
constexpr int gateHistogramBins = 64;

//==============================================================================
/** One band of the layout. The name is UTF-8, at most 15 bytes plus a zero. */
struct BandDef
{
    float lowHz = 0.0f;
    float highHz = 0.0f;
    char name[16] = {};
};

/** The band layout. Writers keep count in 1..maxBands; entries at count and
    above are ignored by every reader. */
struct BandConfig
{
    int32_t count = 0;
    BandDef bands[maxBands] = {};
};

BandConfig makeDefaultBandConfig() noexcept;

/** Copies a UTF-8 name into a band, cut to whole characters within 15 bytes. */
void setBandName (BandDef& band, const char* utf8) noexcept;

/** Number of bands a reader may loop over, whatever the record holds. */
inline int clampedBandCount (int32_t count) noexcept
{
    return count < 1 ? 1 : (count > maxBands ? maxBands : static_cast<int> (count));
}

/** Number of lights a reader may loop over, whatever the record holds. */
inline int clampedLightCount (int32_t count) noexcept
{
    return count < 0 ? 0 : (count > maxLights ? maxLights : static_cast<int> (count));
}

//==============================================================================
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

/** The result of one analysis hop (512 input samples). */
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

//==============================================================================
/** Routing of bands to lights, one entry per light in the bridge's order. */
struct ChannelMap
{
    int32_t count = 0;                  // 0 = no explicit routing: spread lights over bands
    int8_t bandOfLight[maxLights] = {}; // band index 0..11, negative = follows no band
    uint8_t maxBrightness[maxLights] = {};
};

ChannelMap makeDefaultChannelMap() noexcept;
ChannelMap makeSpreadChannelMap (int lights, int bands) noexcept;

/** Up to 12 colours as 0x00RRGGBB, one per band; count 0 = default band colours. */
struct Palette
{
    int32_t count = 0;
    uint32_t colours[maxBands] = {};
};

/** Auto-gate statistics: decaying counts of non-silent hops per value bin. */
struct GateHistogram
{
    float bins[maxBands][gateHistogramBins] = {};
    float totals[maxBands] = {};
};

static_assert (std::is_trivially_copyable_v<BandConfig>);
static_assert (std::is_trivially_copyable_v<AnalysisFrame>);
static_assert (std::is_trivially_copyable_v<ChannelMap>);
static_assert (std::is_trivially_copyable_v<Palette>);
static_assert (std::is_trivially_copyable_v<GateHistogram>);

} // namespace lumavera
