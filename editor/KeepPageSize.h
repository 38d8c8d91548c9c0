#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumavera
{

/** Gives a page in a just-opened dialog window the size it set for itself.
    JUCE's dialog sizes the window around the page with its own title bar and
    border, then switches to the native title bar and stretches the page over
    the whole window, 2 px wider and 28 px taller than it asked. */
inline void keepPageSize (juce::DialogWindow* window, juce::Rectangle<int> pageSize)
{
    if (window != nullptr)
        window->setContentComponentSize (pageSize.getWidth(), pageSize.getHeight());
}

} // namespace lumavera
