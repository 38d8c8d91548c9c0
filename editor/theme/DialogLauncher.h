#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace lumavera
{

class LumaveraSyncProcessor;

/** Opens a page of the processor in a dialog window of its own: modal to the
    program's windows but not blocking, the theme's background, the page owned
    as content and sizing the window, Escape closes, native title bar, not
    resizable. The processor keeps the window in its dialog registry and closes
    it when it goes.

    A page taller than the screen's user area less the window's frame keeps
    its size and scrolls in a window that fits: the window's content is then
    a ScrollingPage holding it, one scroll bar wider than the page. */
struct DialogLauncher
{
    /** The window, or null when the page is null. Message thread only. */
    static juce::DialogWindow* open (LumaveraSyncProcessor& processor, std::unique_ptr<juce::Component> page,
                                     const juce::String& title);

    /** The tallest page a dialog shows whole on the screen it opens on (0
        when there is no display). */
    static int fittingPageHeight();

    /** The frame a window manager adds round a dialog, where none of the
        program's windows tells. */
    static constexpr int assumedTitleBarHeight = 40;
};

} // namespace lumavera
