#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumavera
{

/** The dialog windows a processor's pages were opened in. A page's parameter
    attachments detach from the processor's tree when the page goes, so no
    page may outlive its processor: the processor closes every window still
    open here first thing in its destructor. Message thread only. */
class DialogRegistry
{
public:
    DialogRegistry() = default;
    ~DialogRegistry();

    /** Keeps track of a top-level window until it closes by itself or closeAll. */
    void add (juce::Component& window);

    /** Deletes every window still open, newest first (a dialog opened from a
        page goes before that page's own window). */
    void closeAll();

    /** Windows still open. */
    int getNumOpen() const;

private:
    juce::Array<juce::Component::SafePointer<juce::Component>> windows;

    JUCE_DECLARE_NON_COPYABLE (DialogRegistry)
};

} // namespace lumavera
