/*
 * Ties the string ID of each parameter to the atomic float the parameter tree keeps for it. Code
 * that needs a parameter object looks it up by ID, while code that only needs the current number
 * reads through a RawParameterValues, built once from the tree. The struct owns nothing, so the
 * tree must outlive it.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace lumavera
{

namespace ParamIDs
{
    // These strings are also what the tree writes into saved state as each parameter's id, so
    // renaming one leaves values saved under the old ID unmatched.
    inline constexpr const char* sensitivity = "sensitivity";
    inline constexpr const char* masterBrightness = "masterBrightness";
    inline constexpr const char* zoneStart = "zoneStart";
    inline constexpr const char* zoneCount = "zoneCount";
    inline constexpr const char* mergePolicy = "mergePolicy";
    inline constexpr const char* brightnessFloor = "brightnessFloor";
    inline constexpr const char* punch = "punch";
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

    // Prefixes rather than complete IDs: band (bandGain, 3) gives "bandGain3". The bare prefix
    // names no parameter.
    inline constexpr const char* bandGain = "bandGain";
    inline constexpr const char* bandEffect = "bandEffect";
    inline constexpr const char* bandThresh = "bandThresh";
    inline constexpr const char* bandAutoGate = "bandAutoGate";

    /** A per-band ID: the prefix followed by the band index 0..11. */
    inline juce::String band (const char* prefix, int index) { return juce::String (prefix) + juce::String (index); }
}

/** The 70 parameters: 22 global ones, then the four of each band 0..11. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** The tree's live value of every parameter, in layout order. */
struct RawParameterValues
{
    // The tree must already hold the full layout, since the pointers are looked up here and not
    // refreshed later.
    explicit RawParameterValues (juce::AudioProcessorValueTreeState& tree);

    // The values are in each parameter's own range, not normalised to 0..1. Choices and switches
    // are floats too, so readers truncate them or compare them with 0.5.
    std::atomic<float>* sensitivity;
    std::atomic<float>* masterBrightness;
    std::atomic<float>* zoneStart;
    std::atomic<float>* zoneCount;
    std::atomic<float>* mergePolicy;
    std::atomic<float>* brightnessFloor;
    std::atomic<float>* punch;
    std::atomic<float>* aggressiveness;
    std::atomic<float>* dynamics;
    std::atomic<float>* effectMode;
    std::atomic<float>* idleGlow;
    std::atomic<float>* scene;
    std::atomic<float>* optColorRotate;
    std::atomic<float>* optDropFlash;
    std::atomic<float>* optAutoStrobe;
    std::atomic<float>* optRoamCalm;
    std::atomic<float>* optHueBreath;
    std::atomic<float>* optAutoGate;
    std::atomic<float>* autoGateInterval;
    std::atomic<float>* optTempoTrack;
    std::atomic<float>* strobeThreshold;
    std::atomic<float>* strobePattern;

    // Indexed by band number, 0..11, so a loop over these arrays must stay below 12.
    std::atomic<float>* bandGain[12];
    std::atomic<float>* bandEffect[12];
    std::atomic<float>* bandThresh[12];
    std::atomic<float>* bandAutoGate[12];
};

} // namespace lumavera
