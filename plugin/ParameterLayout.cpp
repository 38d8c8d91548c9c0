/*
 * Declares the parameters the host sees, with their ranges, defaults and display names. Small
 * helpers wrap the JUCE parameter classes, and createParameterLayout() calls them for 22 global
 * parameters and then four for each of 12 bands, 70 in all. The finished layout is handed to the
 * processor's parameter tree when that is constructed.
 */
#include "plugin/ParameterLayout.h"

#include "plugin/ParamIDs.h"

namespace lumavera
{

namespace
{
    using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

    // The 1 is JUCE's version hint, which Audio Unit hosts use to order parameters; one added in a
    // later release should carry a higher hint.
    juce::ParameterID pid (const juce::String& id) { return juce::ParameterID (id, 1); }

    // Values snap to steps of 0.001. A skew of 1 is linear, and one below 1 gives the low end of
    // the range more of the slider's travel.
    void addFloat (Layout& layout, const juce::String& id, const juce::String& name,
                   float start, float end, float skew, float defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            pid (id), name, juce::NormalisableRange<float> (start, end, 0.001f, skew), defaultValue));
    }

    void addInt (Layout& layout, const juce::String& id, const juce::String& name, int lo, int hi, int defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterInt> (pid (id), name, lo, hi, defaultValue));
    }

    // The value is the index into choices, so saved states and factory looks depend on the order:
    // append new entries rather than inserting them.
    void addChoice (Layout& layout, const juce::String& id, const juce::String& name,
                    const juce::StringArray& choices, int defaultIndex)
    {
        layout.add (std::make_unique<juce::AudioParameterChoice> (pid (id), name, choices, defaultIndex));
    }

    void addBool (Layout& layout, const juce::String& id, const juce::String& name, bool defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterBool> (pid (id), name, defaultValue));
    }
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    namespace P = ParamIDs;
    Layout layout;

    // With skew 0.4 the slider's middle is 0.1 + 7.9 * 0.5^2.5, about 1.5, although the range
    // reaches 8.
    addFloat (layout, P::sensitivity, "Sensitivity", 0.1f, 8.0f, 0.4f, 1.0f);
    addFloat (layout, P::masterBrightness, "Master Brightness", 0.0f, 1.0f, 1.0f, 1.0f);
    addInt (layout, P::zoneStart, "Zone Start", 0, 63, 0);
    addInt (layout, P::zoneCount, "Zone Count (0=all)", 0, 64, 0);
    addChoice (layout, P::mergePolicy, "Merge Policy", { "Max", "Additive", "Priority" }, 0);
    addFloat (layout, P::brightnessFloor, "Brightness Floor", 0.0f, 0.6f, 1.0f, 0.0f);
    addFloat (layout, P::punch, "Punch", 0.0f, 1.0f, 1.0f, 0.5f);
    addFloat (layout, P::aggressiveness, "Reactivity", 0.0f, 1.0f, 1.0f, 0.5f);
    addFloat (layout, P::dynamics, "Dynamics", 0.0f, 1.0f, 1.0f, 0.7f);
    addChoice (layout, P::effectMode, "Effect", { "Direct", "Pulse", "Strobe", "Wave" }, 0);
    addFloat (layout, P::idleGlow, "Idle Glow", 0.0f, 0.3f, 1.0f, 0.06f);
    addChoice (layout, P::scene, "Scene", { "Normal", "Blackout", "Strobe" }, 0);
    addBool (layout, P::optColorRotate, "Color Rotate (Sections)", false);
    addBool (layout, P::optDropFlash, "Drop Flash", true);
    addBool (layout, P::optAutoStrobe, "Auto Strobe", false);
    addBool (layout, P::optRoamCalm, "Calm Roaming", true);
    addBool (layout, P::optHueBreath, "Hue Breath", true);
    addBool (layout, P::optAutoGate, "Auto Gate (repeat)", false);
    // Default index 3 selects "3 s", the longest interval.
    addChoice (layout, P::autoGateInterval, "Auto Gate Interval", { "0.5 s", "1 s", "2 s", "3 s" }, 3);
    addBool (layout, P::optTempoTrack, "Tempo Tracking", true);
    addFloat (layout, P::strobeThreshold, "Auto Strobe Threshold", 0.2f, 0.95f, 1.0f, 0.8f);
    addChoice (layout, P::strobePattern, "Strobe Pattern", { "Rig", "Chase", "Ping-pong", "Split", "Random" }, 0);

    // Must cover the indexes 0 to 11 that band() is documented for; a band left out would have no
    // parameters to look up.
    for (int i = 0; i < 12; ++i)
    {
        const auto prefix = "Band " + juce::String (i + 1);
        // Skew 0.5 squares the slider position, so the middle gives 4 * 0.25 = 1, the default
        // gain.
        addFloat (layout, P::band (P::bandGain, i), prefix + " Gain", 0.0f, 4.0f, 0.5f, 1.0f);
        // "Global" takes index 0, so the effects sit one higher than in effectMode: "Pulse" is 1
        // there and 2 here.
        addChoice (layout, P::band (P::bandEffect, i), prefix + " Effect",
                   { "Global", "Direct", "Pulse", "Strobe", "Wave" }, 0);
        addFloat (layout, P::band (P::bandThresh, i), prefix + " Threshold", 0.0f, 0.95f, 1.0f, 0.0f);
        addBool (layout, P::band (P::bandAutoGate, i), prefix + " Auto Gate", true);
    }

    return layout;
}

} // namespace lumavera
