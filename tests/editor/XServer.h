#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumavera::test
{

/** The test's own connection to the X server of the private display, for
    what a window manager does (the input focus) and for reading back what
    the server holds. Windows are X window ids. Kept apart from JUCE's types:
    Xlib's headers define names (KeyPress, Font, None) that JUCE uses. */
class XServer
{
public:
    XServer();
    ~XServer();

    XServer (const XServer&) = delete;
    XServer& operator= (const XServer&) = delete;

    bool isOpen() const noexcept { return display != nullptr; }

    bool isViewable (unsigned long window);

    /** As a window manager sets it when the user activates a window. */
    void setInputFocus (unsigned long window);

    /** Moves the pointer to a point of the screen, as the user moves the mouse. */
    void movePointer (int x, int y);

    struct Property
    {
        std::string type;   // the name of its type, empty when unset
        std::string bytes;  // its data, for 8-bit properties
    };

    Property property (unsigned long window, const char* name);

    struct Screen
    {
        int width = 0, height = 0;
        std::vector<uint32_t> rgb; // 0xRRGGBB, row by row
    };

    Screen grabScreen();

private:
    void* display = nullptr;
};

} // namespace lumavera::test
