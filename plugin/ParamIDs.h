/*
 * Holds one spelling of each parameter ID, shared by the code that registers a parameter and the
 * code that looks it up. Global parameters use their constant as it stands, while per-band ones
 * join a prefix and an index.
 */
#pragma once

#include <juce_core/juce_core.h>

namespace lumavera
{

/** The string IDs of every parameter; per-band IDs are built with band(). */
namespace ParamIDs
{
    // The parameter tree stores values under these texts, so changing one cuts existing sessions
    // and presets off from their value. The constant's own name can change freely.
    inline constexpr const char* sensitivity = "sensitivity";
    inline constexpr const char* masterBrightness = "masterBrightness";
    inline constexpr const char* zoneStart = "zoneStart";
    inline constexpr const char* zoneCount = "zoneCount";
    inline constexpr const char* mergePolicy = "mergePolicy";
    inline constexpr const char* brightnessFloor = "brightnessFloor";
    inline constexpr const char* punch = "punch";
    // Shown to the user as "Reactivity"; the ID and the display name are independent.
    inline constexpr const char* aggressiveness = "aggressiveness";
    inline constexpr const char* dynamics = "dynamics";
    inline constexpr const char* effectMode = "effectMode";
    inline constexpr const char* idleGlow = "idleGlow";
    inline constexpr const char* scene = "scene";
    inline constexpr const char* optColorRotate = "optColorRotate";
    inline constexpr const char* optDropFlash = "optDropFlash";
    inline constexpr const char* optAutoStrobe = "optAutoStrobe";
    inline constexpr const char* optRoamCalm = "optRoamCalm";
    inline constexpr const char* optHueBreath = "optHueBreath";
    inline constexpr const char* optAutoGate = "optAutoGate";
    inline constexpr const char* autoGateInterval = "autoGateInterval";
    inline constexpr const char* optTempoTrack = "optTempoTrack";
    inline constexpr const char* strobeThreshold = "strobeThreshold";
    inline constexpr const char* strobePattern = "strobePattern";

    // Prefixes, not whole IDs. The index counts from 0 but display names count from 1, so band
    // (bandGain, 3) gives "bandGain3", shown as "Band 4 Gain". band() does not check the index.
    inline constexpr const char* bandGain = "bandGain";
    inline constexpr const char* bandEffect = "bandEffect";
    inline constexpr const char* bandThresh = "bandThresh";
    inline constexpr const char* bandAutoGate = "bandAutoGate";

    /** A per-band ID: the prefix followed by the band index 0..11. */
    inline juce::String band (const char* prefix, int index) { return juce::String (prefix) + juce::String (index); }
}

} // namespace lumavera
