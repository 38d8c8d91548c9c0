// The one file of ours that sees JUCE's X11 internals (as JUCE's own plug-in
// wrappers do), so that it uses the connection JUCE already has open.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/X11Window.h"

namespace lumavera
{

namespace
{
    ::Display* displayOf (void* nativeHandle)
    {
        // A null display is how both callers learn that there is nothing to ask; they answer false
        // or unknown.
        if (nativeHandle == nullptr)
            return nullptr;

        // Only a window system that already exists is used, so a query never opens a connection.
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    }

    ::Window windowOf (void* nativeHandle)
    {
        // The handle is the X window id itself stored in a pointer, not an address to follow.
        return (::Window) reinterpret_cast<juce::pointer_sized_uint> (nativeHandle);
    }
}

bool X11Window::setTitle (void* nativeHandle, const juce::String& title)
{
    auto* display = displayOf (nativeHandle);

    if (display == nullptr)
        return false;

    auto* x = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto utf8 = x->xInternAtom (display, "UTF8_STRING", False);
    const auto bytes = title.toRawUTF8();
    // The property has 8-bit items, so its length is in bytes, not characters: "é" counts as 2.
    const auto length = (int) title.getNumBytesAsUTF8();

    for (const auto* name : { "_NET_WM_NAME", "WM_NAME" })
        x->xChangeProperty (display, windowOf (nativeHandle), x->xInternAtom (display, name, False), utf8, 8,
                            PropModeReplace, reinterpret_cast<const unsigned char*> (bytes), length);

    // Xlib queues requests; without the flush the new title could wait until later traffic.
    x->xFlush (display);
    return true;
}

X11Window::Visibility X11Window::visibility (void* nativeHandle)
{
    auto* display = displayOf (nativeHandle);

    if (display == nullptr)
        return Visibility::unknown;

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    XWindowAttributes attributes {};

    if (juce::X11Symbols::getInstance()->xGetWindowAttributes (display, windowOf (nativeHandle), &attributes) == 0)
        return Visibility::unknown;

    // IsUnviewable, a mapped window inside an unmapped one, counts as hidden just like IsUnmapped.
    return attributes.map_state == IsViewable ? Visibility::viewable : Visibility::hidden;
}

} // namespace lumavera
