#pragma once

#include "editor/window/LightStrip.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace lumavera
{

/** The window's LIGHT OUTPUT strip: a cell per light, lit in its colour to
    its level, and the brightness floor as a dashed line across the cells;
    without lights, a hint to set up the bridge. */
class LightStripPainter
{
public:
    LightStripPainter();

    /** Where the strip's parts sit for a window size. */
    struct Geometry
    {
        juce::Rectangle<float> caption;   // "LIGHT OUTPUT"
        juce::Rectangle<float> cells;     // the band the cells fill
    };

    static Geometry geometry (int width, int height) noexcept;

    /** The rectangle of cell `light` of `count` inside the cells' band; never
        narrower than 0. */
    static juce::Rectangle<float> cellBounds (const Geometry& where, int light, int count) noexcept;

    /** The floor line's height in the cells' band, for a floor level 0..1. */
    static float floorY (const Geometry& where, float floorLevel) noexcept;

    /** The "LIGHT OUTPUT" caption, which never changes (the window draws it
        into its cached background). */
    void paintStatic (juce::Graphics& g, const Geometry& where);

    /** The cells, or the hint without lights, and the floor line. floorLevel
        is the engine's scaled brightness floor (0 while silent); no line at
        0.005 and below. */
    void paint (juce::Graphics& g, const Geometry& where, const LightStrip& strip, float floorLevel);

    /** What the strip shows: each light's colour and its level in steps of
        1/1024 (finer than a pixel of its bar or a step of its alphas), and
        the floor line's level (-1 without one). */
    struct Shown
    {
        int count = 0;
        std::array<juce::uint32, maxLights> colours {};
        std::array<int, maxLights> levels {};
        int floor = -1;

        bool operator== (const Shown& other) const noexcept
        {
            return count == other.count && floor == other.floor && colours == other.colours && levels == other.levels;
        }
    };

    static Shown shown (const LightStrip& strip, float floorLevel) noexcept;

    /** Where the strip draws with that many lights: the cells with their
        glow (at narrow windows beyond the band's right end), the floor line
        and its label, or the hint. */
    static juce::Rectangle<int> area (const Geometry& where, int count) noexcept;

    static constexpr float stripY = 106.0f;

private:
    void paintCell (juce::Graphics& g, juce::Rectangle<float> cell, juce::Colour colour, float level);
    void paintFloor (juce::Graphics& g, const Geometry& where, float floorLevel);
    void fillRounded (juce::Graphics& g, juce::Rectangle<float> area, float corner, juce::Colour colour);

    juce::Path shape; // reused by every fill, so a frame builds no new path
    juce::RectangleList<float> dashes;

    juce::Font captionFont, hintFont, floorFont;
    const juce::String caption { "LIGHT OUTPUT" };
    const juce::String hint { "connect a bridge (Setup) to map channels" };
    const juce::String floorText { "FLOOR" };
};

} // namespace lumavera
