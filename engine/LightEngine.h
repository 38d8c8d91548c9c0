#pragma once

#include "engine/LightFrame.h"
#include "engine/AnalysisFrame.h"
#include "engine/ChannelMap.h"
#include "engine/Palette.h"

#include <cstdint>

namespace lumavera
{

/** sRGB colour as floats 0..1. */
struct RgbFloat
{
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
};

/** The six colours of bands without a palette colour. */
struct DefaultBandColours
{
    static constexpr int count = 6;
    static const RgbFloat colours[count];

    /** Entry used by band `band` of a layout with `bandCount` bands. */
    static int indexFor (int band, int bandCount) noexcept;
    static RgbFloat forBand (int band, int bandCount) noexcept;
};

/** The global effect and the per-band choices handed to the renderers. */
struct EffectSettings
{
    int32_t effectMode = 0;             // 0 Direct, 1 Pulse, 2 Strobe, 3 Wave
    int8_t bandEffect[maxBands] = {};   // 0 Global, 1 Direct, 2 Pulse, 3 Strobe, 4 Wave

    int effectForBand (int band) const noexcept;
};

namespace lightEngine
{
    enum Effect { effectDirect = 0, effectPulse = 1, effectStrobe = 2, effectWave = 3 };

    /** The idle glow colour as 16-bit CIE x and y. */
    constexpr uint16_t idleGlowX = 16652;
    constexpr uint16_t idleGlowY = 11571;

    /** v limited to 0..1; NaN gives 0. */
    inline float clamp01 (float v) noexcept
    {
        if (! (v > 0.0f))
            return 0.0f;
        return v < 1.0f ? v : 1.0f;
    }

    /** 0..1 to 0..65535, truncated; NaN and infinities are clamped first. */
    inline uint16_t toU16 (float v) noexcept
    {
        return static_cast<uint16_t> (clamp01 (v) * 65535.0f);
    }

    float sectionGain (const AnalysisFrame& frame) noexcept;
}

float computeBandEffect (const AnalysisFrame& frame, int band, int lightIndex, int lightCount, int effect,
                         float master, float floor, float punch, float dynamics) noexcept;

float scaledBrightness (const AnalysisFrame& frame, float a, float b) noexcept;

void rgbToCieXy (float red, float green, float blue, float& x, float& y) noexcept;

void computeChannelColour (ChannelValue& out, const AnalysisFrame& frame, int band, int bandCount,
                           const Palette& palette, float brightness) noexcept;

void renderSpreadChannels (const AnalysisFrame& frame, int channelCount, int zoneStart, int zoneCount,
                           float master, float floor, float punch, float dynamics,
                           const EffectSettings& effects, const Palette& palette,
                           ChannelValue* out, float idleGlow) noexcept;

void renderMappedChannels (const AnalysisFrame& frame, const ChannelMap& map,
                           float master, float floor, float punch, float dynamics,
                           const EffectSettings& effects, const Palette& palette,
                           ChannelValue* out, int channelCount, float idleGlow) noexcept;

} // namespace lumavera
