/*
 * Gives the processor direct pointers to the live parameter values, which the block processing and
 * the timer load as atomics. They point into the tree passed to the constructor and are valid only
 * as long as it exists.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace lumavera
{

/** The tree's live value of every parameter, in layout order. */
struct RawParameterValues
{
    explicit RawParameterValues (juce::AudioProcessorValueTreeState& tree);

    // Uninitialised until the constructor assigns them, so a new member also needs its lookup
    // there.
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

    // One entry for each possible band, filled whatever the band count in use.
    std::atomic<float>* bandGain[12];
    std::atomic<float>* bandEffect[12];
    std::atomic<float>* bandThresh[12];
    std::atomic<float>* bandAutoGate[12];
};

} // namespace lumavera
