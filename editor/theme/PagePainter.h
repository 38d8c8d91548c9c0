#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumavera
{

/** What every dialog page paints behind its controls. */
struct PagePainter
{
    /** The page's background: Theme::backgroundTop at the top left corner
        to Theme::background at the bottom right one. */
    static void paintBackground (juce::Graphics& g, juce::Rectangle<int> page);

    /** A page title in the embedded bold face, its outline filled from
        Theme::violet at its left edge to Theme::cyan at its right edge. */
    static void paintTitle (juce::Graphics& g, const juce::String& text, float height, float x, float baseline);
};

} // namespace lumavera
