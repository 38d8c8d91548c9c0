#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumavera::test
{

/** A client of the test's X server with a connection of its own, doing to a
    window what a window manager or a host does: unmapping and mapping it,
    making a hidden window to hold another, and reading back what the
    server shows. Windows are given by their native handle. Call only after
    JUCE has connected to the display. */
class TestXClient
{
public:
    TestXClient();
    ~TestXClient();

    bool isOpen() const noexcept { return display != nullptr; }

    void unmap (void* window);
    void map (void* window);

    /** A top-level window that is never mapped, to hold other windows. */
    void* createHiddenWindow (int width, int height);
    void destroy (void* window);

    /** The pixels the server shows of a viewable window; an empty image
        when it cannot read them. */
    juce::Image grab (void* window, int width, int height);

private:
    void* display = nullptr;

    JUCE_DECLARE_NON_COPYABLE (TestXClient)
};

} // namespace lumavera::test
