#include "editor/window/WindowVisibility.h"

#include "platform/X11Window.h"

namespace lumavera
{

WindowVisibility::WindowVisibility (juce::Component& windowToWatch, juce::uint32 intervalMs) noexcept
    : window (windowToWatch), interval (intervalMs)
{
}

WindowVisibility::Frame WindowVisibility::check (juce::uint32 nowMs)
{
    if (read && static_cast<juce::int32> (nowMs - nextReading) < 0)
        return seen ? Frame::shown : Frame::hidden;

    const bool wasSeen = seen;
    seen = canBeSeen();
    read = true;
    nextReading = nowMs + interval;

    if (! seen)
        return Frame::hidden;

    return wasSeen ? Frame::shown : Frame::shownAgain;
}

bool WindowVisibility::canBeSeen() const
{
    auto* peer = window.getPeer();

    if (peer == nullptr)
        return false;

    // Not isShowing(): it asks the server whether the window is minimised, a
    // round trip of its own, and a minimised window is unmapped anyway.
    for (auto* c = &window; c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;

    return X11Window::visibility (peer->getNativeHandle()) != X11Window::Visibility::hidden;
}

} // namespace lumavera
