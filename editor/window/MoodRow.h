#pragma once

#include "engine/AnalysisFrame.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>

namespace lumavera
{

/** The painted left part of the window's combo row: the mood chip of the
    musical section, the STROBE chip while the auto strobe would fire, and
    the intensity bar with its section-change flash. */
class MoodRow
{
public:
    MoodRow();

    /** Where the chips and the bar sit for a window size; widths are never
        negative (at narrow windows the bar gets no room at all). */
    struct Geometry
    {
        juce::Rectangle<float> moodChip;
        juce::Rectangle<float> strobeChip;   // empty when not shown
        juce::Rectangle<float> track;        // the intensity bar's full length, 6 px high
    };

    static Geometry geometry (int width, int height, bool withStrobeChip) noexcept;

    /** The auto strobe is on (a missing parameter counts as off), the input
        plays, the section is building or sustained and the intensity is at
        the threshold (0.8 when that parameter is missing) or above. */
    static bool showsStrobeChip (const AnalysisFrame& frame, const std::atomic<float>* autoStrobe,
                                 const std::atomic<float>* strobeThreshold) noexcept;

    /** "CALM", "BUILDING", "SUSTAINED", "FALLING", "BREAKDOWN"; any other
        section is calm. */
    static const char* moodName (int section) noexcept;
    static juce::Colour moodColour (int section) noexcept;

    void paint (juce::Graphics& g, const Geometry& where, const AnalysisFrame& frame);

    /** What the row shows of a frame: where its parts are, the section,
        the bar's fill in 1/32 px and its flash. */
    struct Shown
    {
        Geometry where;
        int section = 0;
        int fill = 0;
        bool flash = false;

        bool operator== (const Shown& other) const noexcept
        {
            return where.moodChip == other.where.moodChip && where.strobeChip == other.where.strobeChip
                && where.track == other.where.track && section == other.section && fill == other.fill
                && flash == other.flash;
        }
    };

    static Shown shown (const Geometry& where, const AnalysisFrame& frame) noexcept;

    /** Where the row draws, with or without the STROBE chip. */
    static juce::Rectangle<int> area (int width, int height) noexcept;

    static constexpr float rowY = 76.0f;
    static constexpr int comboBoxesWidth = 324;   // the three boxes, their gaps and 8 px before them

private:
    juce::Font moodFont, strobeFont;
    juce::String moodNames[5];
    const juce::String strobe { "STROBE" };
};

} // namespace lumavera
