// Xlib through the functions JUCE has already loaded, so the test needs no
// X library of its own at link time.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/window/TestXClient.h"

namespace lumavera::test
{

namespace
{
    // Gives the table of X functions that JUCE fills when it connects, which is why the
    // constructor asks for JUCE's display before it uses this.
    juce::X11Symbols& x() { return *juce::X11Symbols::getInstance(); }

    ::Display* asDisplay (void* d) { return static_cast<::Display*> (d); }

    ::Window asWindow (void* w) { return (::Window) reinterpret_cast<juce::pointer_sized_uint> (w); }
}

TestXClient::TestXClient()
{
    // Without a display of JUCE's the pointer stays null and isOpen returns false. The window
    // methods pass it on unchecked, so callers ask isOpen first.
    if (juce::XWindowSystem::getInstance()->getDisplay() != nullptr) // loads the functions
        display = x().xOpenDisplay (nullptr);
}

TestXClient::~TestXClient()
{
    if (display != nullptr)
        x().xCloseDisplay (asDisplay (display));
}

void TestXClient::unmap (void* window)
{
    x().xUnmapWindow (asDisplay (display), asWindow (window));
    // Xlib queues requests; the sync sends them and waits until the server has handled them, so
    // the effect is in place on return. False keeps waiting events in the queue.
    x().xSync (asDisplay (display), False);
}

void TestXClient::map (void* window)
{
    x().xMapWindow (asDisplay (display), asWindow (window));
    x().xSync (asDisplay (display), False);
}

void* TestXClient::createHiddenWindow (int width, int height)
{
    auto* d = asDisplay (display);
    XSetWindowAttributes attributes {};
    // The value mask is 0, so the server ignores the attributes and uses its defaults.
    const auto window = x().xCreateWindow (d, x().xDefaultRootWindow (d), 0, 0, static_cast<unsigned int> (width),
                                           static_cast<unsigned int> (height), 0, CopyFromParent, InputOutput,
                                           nullptr, 0, &attributes);
    x().xSync (d, False);
    return reinterpret_cast<void*> (static_cast<juce::pointer_sized_uint> (window));
}

// The server destroys child windows along with their parent, so a window held inside must be moved
// out first if it is to live on.
void TestXClient::destroy (void* window)
{
    x().xDestroyWindow (asDisplay (display), asWindow (window));
    x().xSync (asDisplay (display), False);
}

juce::Image TestXClient::grab (void* window, int width, int height)
{
    auto* d = asDisplay (display);
    auto* shot = x().xGetImage (d, asWindow (window), 0, 0, static_cast<unsigned int> (width),
                                static_cast<unsigned int> (height), AllPlanes, ZPixmap);

    if (shot == nullptr)
        return {};

    juce::Image image;

    // Only 32-bit pixels with red, green and blue in the low three bytes are read; another layout
    // yields the empty image.
    if (shot->bits_per_pixel == 32 && shot->red_mask == 0xff0000 && shot->green_mask == 0xff00
        && shot->blue_mask == 0xff)
    {
        image = juce::Image (juce::Image::RGB, width, height, false, juce::SoftwareImageType());

        for (int y = 0; y < height; ++y)
        {
            // Steps by bytes_per_line, as rows may be padded beyond width * 4 bytes.
            const auto* row = reinterpret_cast<const juce::uint32*> (shot->data + y * shot->bytes_per_line);

            // The top byte of these pixels carries no colour, so it is set to 0xff for an opaque
            // one.
            for (int px = 0; px < width; ++px)
                image.setPixelAt (px, y, juce::Colour (row[px] | 0xff000000u));
        }
    }

    // Frees the pixels too, so it comes after the copying.
    x().xDestroyImage (shot);
    return image;
}

} // namespace lumavera::test
