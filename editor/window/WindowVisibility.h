#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumavera
{

/** Whether a window can be seen, for a refresh that has nothing to do while
    it cannot. JUCE's isShowing() stays true for a window that is unmapped or
    sits inside a hidden host window, so the X server's map state of the
    window's peer (viewable only when every window it sits in is mapped) is
    read as well. Each reading costs a round trip to the server, so it is
    read at most once per interval and the answer kept in between. Where the
    map state cannot be read (no X connection), a visible window counts as
    seen. Message thread only. */
class WindowVisibility
{
public:
    static constexpr juce::uint32 defaultIntervalMs = 250;

    explicit WindowVisibility (juce::Component& window, juce::uint32 intervalMs = defaultIntervalMs) noexcept;

    enum class Frame
    {
        hidden,     // cannot be seen: nothing to refresh
        shown,      // can be seen, as at the last frame
        shownAgain  // can be seen again after it could not: everything is stale
    };

    /** Once per display frame; times are juce::Time::getMillisecondCounter
        values, their wrap harmless. */
    Frame check (juce::uint32 nowMs);

private:
    bool canBeSeen() const;

    juce::Component& window;
    const juce::uint32 interval;
    juce::uint32 nextReading = 0;
    bool read = false;
    bool seen = true;
};

} // namespace lumavera
