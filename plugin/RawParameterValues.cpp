/*
 * Resolves every parameter ID to the tree's atomic value once, at construction, so later reads,
 * including those on the audio thread, need no string lookup.
 */
#include "plugin/RawParameterValues.h"

#include "plugin/ParamIDs.h"

namespace lumavera
{

RawParameterValues::RawParameterValues (juce::AudioProcessorValueTreeState& tree)
{
    namespace P = ParamIDs;
    // An ID the layout does not declare yields null, and jassert reports that in debug builds
    // only. A parameter added here must therefore be in the layout as well.
    auto get = [&tree] (const juce::String& id)
    {
        auto* value = tree.getRawParameterValue (id);
        jassert (value != nullptr);
        return value;
    };

    sensitivity = get (P::sensitivity);
    masterBrightness = get (P::masterBrightness);
    zoneStart = get (P::zoneStart);
    zoneCount = get (P::zoneCount);
    mergePolicy = get (P::mergePolicy);
    brightnessFloor = get (P::brightnessFloor);
    punch = get (P::punch);
    aggressiveness = get (P::aggressiveness);
    dynamics = get (P::dynamics);
    effectMode = get (P::effectMode);
    idleGlow = get (P::idleGlow);
    scene = get (P::scene);
    optColorRotate = get (P::optColorRotate);
    optDropFlash = get (P::optDropFlash);
    optAutoStrobe = get (P::optAutoStrobe);
    optRoamCalm = get (P::optRoamCalm);
    optHueBreath = get (P::optHueBreath);
    optAutoGate = get (P::optAutoGate);
    autoGateInterval = get (P::autoGateInterval);
    optTempoTrack = get (P::optTempoTrack);
    strobeThreshold = get (P::strobeThreshold);
    strobePattern = get (P::strobePattern);

    // Pass i = 3 looks up "bandGain3", "bandEffect3", "bandThresh3" and "bandAutoGate3"; the bound
    // matches the array size in the struct.
    for (int i = 0; i < 12; ++i)
    {
        bandGain[i] = get (P::band (P::bandGain, i));
        bandEffect[i] = get (P::band (P::bandEffect, i));
        bandThresh[i] = get (P::band (P::bandThresh, i));
        bandAutoGate[i] = get (P::band (P::bandAutoGate, i));
    }
}

} // namespace lumavera
