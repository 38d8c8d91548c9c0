/*
 * Wraps one Xlib connection, opened by the constructor and closed by the destructor, through which
 * tests steer focus and pointer and read back window state, properties and pixels. Apart from the
 * destructor, the methods pass the connection on unchecked, so isOpen() must hold before they are
 * called.
 */
#include "editor/XServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

namespace lumavera::test
{

namespace
{
    ::Display* xDisplay (void* d) { return static_cast<::Display*> (d); }
}

// DISPLAY is read here, so it must already name the private display. A failed open leaves a null
// pointer.
XServer::XServer() : display (::XOpenDisplay (std::getenv ("DISPLAY"))) {}

XServer::~XServer()
{
    if (display != nullptr)
        ::XCloseDisplay (xDisplay (display));
}

bool XServer::isViewable (unsigned long window)
{
    XWindowAttributes attributes {};
    // Id 0 stands for a window without a peer. IsViewable also requires every ancestor to be
    // mapped.
    return window != 0 && ::XGetWindowAttributes (xDisplay (display), window, &attributes) != 0
           && attributes.map_state == IsViewable;
}

// X refuses focus for a window that is not viewable, so wait for isViewable() first. XSync returns
// once the server has handled the request.
void XServer::setInputFocus (unsigned long window)
{
    ::XSetInputFocus (xDisplay (display), window, RevertToParent, CurrentTime);
    ::XSync (xDisplay (display), False);
}

void XServer::movePointer (int x, int y)
{
    auto* d = xDisplay (display);
    ::XWarpPointer (d, None, DefaultRootWindow (d), 0, 0, 0, 0, x, y);
    ::XSync (d, False);
}

XServer::Property XServer::property (unsigned long window, const char* name)
{
    auto* d = xDisplay (display);
    Property result;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;

    // The length counts 32-bit units, so at most 16384 bytes are read. An unset property still
    // succeeds, with type None.
    if (::XGetWindowProperty (d, window, ::XInternAtom (d, name, False), 0, 4096, False, AnyPropertyType, &type,
                              &format, &count, &remaining, &data) == Success)
    {
        if (type != None)
        {
            char* typeName = ::XGetAtomName (d, type);
            result.type = typeName;
            ::XFree (typeName);
        }

        if (data != nullptr && format == 8)
            result.bytes.assign (reinterpret_cast<const char*> (data), count);
    }

    if (data != nullptr)
        ::XFree (data);

    return result;
}

XServer::Screen XServer::grabScreen()
{
    auto* d = xDisplay (display);
    const auto root = DefaultRootWindow (d);
    XWindowAttributes attributes {};
    Screen screen;

    if (::XGetWindowAttributes (d, root, &attributes) == 0)
        return screen;

    // The root window's image includes the visible windows on top of it.
    auto* shot = ::XGetImage (d, root, 0, 0, static_cast<unsigned> (attributes.width),
                              static_cast<unsigned> (attributes.height), AllPlanes, ZPixmap);

    if (shot == nullptr)
        return screen;

    // Set only once the image exists, so a failed grab stays 0 x 0 with no pixels.
    screen.width = attributes.width;
    screen.height = attributes.height;
    screen.rgb.reserve (static_cast<size_t> (screen.width) * static_cast<size_t> (screen.height));

    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x)
            screen.rgb.push_back (static_cast<uint32_t> (XGetPixel (shot, x, y) & 0xffffff));

    XDestroyImage (shot);
    return screen;
}

} // namespace lumavera::test
