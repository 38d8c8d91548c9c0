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
    it when it goes. */
struct DialogLauncher
{
    /** The window, or null when the page is null. Message thread only. */
    static juce::DialogWindow* open (LumaveraSyncProcessor& processor, std::unique_ptr<juce::Component> page,
                                     const juce::String& title);
};

} // namespace lumavera
