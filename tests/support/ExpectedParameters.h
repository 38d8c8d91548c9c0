/*
 * Builds a table of parameters with their ids, names, ranges, defaults and choice texts, for tests
 * to compare a real layout with. A fixed list comes first, then a loop appends four entries for
 * each of twelve bands, 70 in all. Each entry can also turn its plain default into the 0..1 value,
 * by a rule that depends on its kind.
 */
#pragma once

// The parameter layout as a host must see it, shared by the unit test of the
// layout and the host test that reads it back through the VST3 module.

#include <cmath>
#include <string>
#include <vector>

namespace lumavera_test
{

struct ExpectedParameter
{
    std::string id;
    std::string name;
    char kind; // 'f' float, 'i' int, 'c' choice, 'b' bool
    // Plain units, not normalised; for a choice, def is an index into choices. The table's rows
    // are filled by position, so skew comes before def.
    float lo, hi, skew, def;
    std::vector<std::string> choices;

    /** The default on the normalised 0..1 scale. */
    float normalisedDefault() const
    {
        switch (kind)
        {
            // The index is divided by the last index: default 3 of four choices gives 1.0. A list
            // of one or none gives 0 instead of dividing by zero.
            case 'c': return choices.size() > 1 ? def / float (choices.size() - 1) : 0.0f;
            case 'b': return def;
            default:  break;
        }
        // Float and int entries need hi different from lo, or this divides by zero.
        const float proportion = (def - lo) / (hi - lo);
        // A skew below 1 gives low values more of the scale: a gain of 1 in 0..4 is 0.25 of the
        // range, and 0.25 to the power 0.5 is 0.5.
        return skew == 1.0f ? proportion : std::pow (proportion, skew);
    }
};

inline std::vector<ExpectedParameter> expectedParameters()
{
    std::vector<ExpectedParameter> e = {
        { "sensitivity", "Sensitivity", 'f', 0.1f, 8, 0.4f, 1, {} },
        { "masterBrightness", "Master Brightness", 'f', 0, 1, 1, 1, {} },
        { "zoneStart", "Zone Start", 'i', 0, 63, 1, 0, {} },
        { "zoneCount", "Zone Count (0=all)", 'i', 0, 64, 1, 0, {} },
        { "mergePolicy", "Merge Policy", 'c', 0, 2, 1, 0, { "Max", "Additive", "Priority" } },
        { "brightnessFloor", "Brightness Floor", 'f', 0, 0.6f, 1, 0, {} },
        { "punch", "Punch", 'f', 0, 1, 1, 0.5f, {} },
        { "aggressiveness", "Reactivity", 'f', 0, 1, 1, 0.5f, {} },
        { "dynamics", "Dynamics", 'f', 0, 1, 1, 0.7f, {} },
        { "effectMode", "Effect", 'c', 0, 3, 1, 0, { "Direct", "Pulse", "Strobe", "Wave" } },
        { "idleGlow", "Idle Glow", 'f', 0, 0.3f, 1, 0.06f, {} },
        { "scene", "Scene", 'c', 0, 2, 1, 0, { "Normal", "Blackout", "Strobe" } },
        { "optColorRotate", "Color Rotate (Sections)", 'b', 0, 1, 1, 0, {} },
        { "optDropFlash", "Drop Flash", 'b', 0, 1, 1, 1, {} },
        { "optAutoStrobe", "Auto Strobe", 'b', 0, 1, 1, 0, {} },
        { "optRoamCalm", "Calm Roaming", 'b', 0, 1, 1, 1, {} },
        { "optHueBreath", "Hue Breath", 'b', 0, 1, 1, 1, {} },
        { "optAutoGate", "Auto Gate (repeat)", 'b', 0, 1, 1, 0, {} },
        { "autoGateInterval", "Auto Gate Interval", 'c', 0, 3, 1, 3, { "0.5 s", "1 s", "2 s", "3 s" } },
        { "optTempoTrack", "Tempo Tracking", 'b', 0, 1, 1, 1, {} },
        { "strobeThreshold", "Auto Strobe Threshold", 'f', 0.2f, 0.95f, 1, 0.8f, {} },
        { "strobePattern", "Strobe Pattern", 'c', 0, 4, 1, 0, { "Rig", "Chase", "Ping-pong", "Split", "Random" } },
    };

    for (int i = 0; i < 12; ++i)
    {
        // Ids count from 0 but names from 1, so bandGain0 is shown as "Band 1 Gain".
        const auto k = std::to_string (i);
        const auto band = "Band " + std::to_string (i + 1);
        e.push_back ({ "bandGain" + k, band + " Gain", 'f', 0, 4, 0.5f, 1, {} });
        // "Global" comes first here, so each effect's index is one higher than in effectMode:
        // Pulse is 2, not 1.
        e.push_back ({ "bandEffect" + k, band + " Effect", 'c', 0, 4, 1, 0, { "Global", "Direct", "Pulse", "Strobe", "Wave" } });
        e.push_back ({ "bandThresh" + k, band + " Threshold", 'f', 0, 0.95f, 1, 0, {} });
        e.push_back ({ "bandAutoGate" + k, band + " Auto Gate", 'b', 0, 1, 1, 1, {} });
    }

    return e;
}

} // namespace lumavera_test
