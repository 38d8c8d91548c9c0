#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumavera
{

/** One painted part of the window and what it showed when it was last
    repainted: the part is repainted only when what it would show now
    differs, or when it moved. Shown is a plain value with ==, holding what
    the part draws as finely as it can be seen (so that a change too small to
    change a pixel repaints nothing). Until the first call anything counts as
    a change. */
template <typename Shown>
class ChangedRegion
{
public:
    /** Repaints the area of the window (and where the part was before) when
        `now` or the area differs from last time. */
    void show (juce::Component& window, juce::Rectangle<int> area, const Shown& now)
    {
        if (known && area == place && now == shown)
            return;

        window.repaint (known ? area.getUnion (place) : area);
        place = area;
        shown = now;
        known = true;
    }

private:
    Shown shown {};
    juce::Rectangle<int> place;
    bool known = false;
};

} // namespace lumavera
