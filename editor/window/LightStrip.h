#pragma once

#include "engine/AnalysisFrame.h"
#include "engine/ChannelMap.h"
#include "engine/LightEngine.h"
#include "engine/LightFrame.h"
#include "engine/Palette.h"

#include <juce_graphics/juce_graphics.h>

namespace lumavera
{

/** What the window's LIGHT OUTPUT strip shows: a colour and a level for each
    light, taken from the bus's newest output while a session runs, else a
    preview made with the light engine from the newest analysis frame.

    The colour carries hue and saturation only (its brightest channel is full
    before the sRGB curve); the level is drawn apart from it. This is the one
    place where a light's CIE xy turns back into a screen colour. Nothing here
    allocates. */
class LightStrip
{
public:
    /** The parameters the preview lights with. */
    struct PreviewSettings
    {
        float master = 1.0f;      // "masterBrightness"
        float floor = 0.0f;       // "brightnessFloor"
        float punch = 0.5f;       // "punch"
        float dynamics = 0.7f;    // "dynamics"
        EffectSettings effects;   // "effectMode" and the per-band "bandEffect"
    };

    /** The number of lights to show, 0..64 (the slow refresh sets it). */
    void setCount (int lights) noexcept { count = clampedLightCount (lights); }

    /** Takes the bus's light frame; false, changing nothing, when it holds no
        light (the preview is shown then). */
    bool showBusFrame (const LightFrame& frame) noexcept;

    /** Lights the strip from the analysis frame as the engine would, through
        the routing; lights the routing leaves out stay dark. */
    void showPreview (const AnalysisFrame& frame, const ChannelMap& map, const Palette& palette,
                      const PreviewSettings& settings) noexcept;

    int getCount() const noexcept { return count; }
    juce::Colour getColour (int light) const noexcept { return colours[light]; }
    float getLevel (int light) const noexcept { return levels[light]; }

    /** A light's screen colour: its hue from x and y, opaque; the unlit cell
        colour at brightness 0.003 and below. */
    static juce::Colour displayColour (const ChannelValue& value) noexcept;

    /** CIE 1931 x and y to sRGB 0..1 with the brightest channel at 1 (before
        the transfer curve); black when y is about 0. */
    static RgbFloat xyToDisplayRgb (float x, float y) noexcept;

private:
    juce::Colour colours[maxLights] = {};
    float levels[maxLights] = {};
    int count = 0;
};

} // namespace lumavera
