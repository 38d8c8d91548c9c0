#pragma once

// What a user does to a window on the private display, the way it reaches
// the program: the X focus set on the X server (as a window manager sets it),
// keys, clicks, pointer moves and the wheel through the window's peer (as
// JUCE's X event handling delivers them), and what the X server holds read
// back over a connection of the test's own.

#include "plugin/ProcessorTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/XServer.h"

#include <optional>

namespace lumavera::test
{

/** The X window of a window on the desktop (0 when it has no peer). */
inline unsigned long xWindowOf (const juce::Component& topLevel)
{
    auto* peer = topLevel.getPeer();
    return peer != nullptr ? static_cast<unsigned long> (reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle()))
                           : 0;
}

/** Waits, running the message loop, until the X server shows the window. */
inline bool waitUntilViewable (XServer& x, const juce::Component& topLevel, int timeoutMs = 3000)
{
    return dispatchUntil ([&] { return x.isViewable (xWindowOf (topLevel)); }, timeoutMs);
}

/** Puts the X input focus on the window, as a window manager does when the
    user activates it, and waits until JUCE has taken it in: its peer has
    the focus, and a component of the window the keyboard focus if any of
    them takes it. False when the window never got the X focus. */
inline bool giveXFocus (XServer& x, const juce::Component& topLevel, int timeoutMs = 3000)
{
    if (! waitUntilViewable (x, topLevel, timeoutMs))
        return false;

    x.setInputFocus (xWindowOf (topLevel));

    if (! dispatchUntil ([&] { auto* peer = topLevel.getPeer(); return peer != nullptr && peer->isFocused(); }, timeoutMs))
        return false;

    dispatchUntil ([&] { return topLevel.hasKeyboardFocus (true); }, 500);
    return true;
}

/** Moves the real pointer over a point of the component (its middle when
    none is given) and waits until JUCE has it over the component or one of
    its parts. */
inline bool movePointerTo (XServer& x, juce::Component& c, std::optional<juce::Point<int>> local = {})
{
    const auto at = c.localPointToGlobal (local.value_or (c.getLocalBounds().getCentre()));
    x.movePointer (at.x, at.y);

    return dispatchUntil ([&]
    {
        auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
        return under == &c || c.isParentOf (under);
    }, 2000);
}

/** The screen as the X server holds it. */
inline juce::Image grabScreen (XServer& x)
{
    const auto screen = x.grabScreen();

    if (screen.width <= 0 || screen.height <= 0)
        return {};

    juce::Image image (juce::Image::RGB, screen.width, screen.height, false, juce::SoftwareImageType());
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < screen.height; ++y)
        for (int x2 = 0; x2 < screen.width; ++x2)
            pixels.setPixelColour (x2, y, juce::Colour (0xff000000u | screen.rgb[static_cast<size_t> (y * screen.width + x2)]));

    return image;
}

/** A component in a top-level window with a native title bar, as the
    standalone program shows its editor. */
struct TitledWindow : juce::DocumentWindow
{
    explicit TitledWindow (juce::Component& content)
        : juce::DocumentWindow ("Lumavera Sync", juce::Colours::black, 0)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (&content, true);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }

    ~TitledWindow() override { clearContentComponent(); }
};

/** A component put straight on the desktop without a title bar, as a host
    shows a plug-in's editor in a window of its own. */
struct HostedWindow
{
    explicit HostedWindow (juce::Component& c) : content (c)
    {
        content.addToDesktop (0);
        content.centreWithSize (content.getWidth(), content.getHeight());
        content.setVisible (true);
    }

    ~HostedWindow() { content.removeFromDesktop(); }

    juce::Component& content;
};

/** Input through the peer of the window a component sits in. */
struct PeerInput
{
    static juce::ComponentPeer& peerOf (const juce::Component& c)
    {
        auto* peer = c.getPeer();
        jassert (peer != nullptr);
        return *peer;
    }

    /** A key as the X event handling hands it on: to the focused component
        of that window, then its parents. True when something used it. */
    static bool press (const juce::Component& window, const juce::KeyPress& key)
    {
        const bool used = peerOf (window).handleKeyPress (key);
        dispatchPendingMessages();
        return used;
    }

    static bool type (const juce::Component& window, const juce::String& text)
    {
        bool used = true;

        for (auto c : text)
            used = press (window, juce::KeyPress ((int) c, {}, c)) && used;

        return used;
    }

    static juce::Point<float> inPeer (const juce::Component& c, juce::Point<int> local)
    {
        return peerOf (c).getComponent().getLocalPoint (&c, local).toFloat();
    }

    static void mouse (const juce::Component& c, juce::Point<int> local, juce::ModifierKeys buttons)
    {
        // JUCE's X event handling keeps the buttons held in the process's
        // modifier state before it hands the event to the peer.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons()
                                                   .withFlags (buttons.getRawFlags());
        peerOf (c).handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer (c, local), buttons,
                                     juce::MouseInputSource::defaultPressure,
                                     juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    }

    /** A left click on the middle of the component (or a point of it). */
    static void click (const juce::Component& c, std::optional<juce::Point<int>> local = {})
    {
        const auto at = local.value_or (c.getLocalBounds().getCentre());
        mouse (c, at, {});
        mouse (c, at, juce::ModifierKeys::leftButtonModifier);
        mouse (c, at, {});
        dispatchPendingMessages();
    }

    /** One notch of the wheel over the middle of the component, downwards
        for a negative step. */
    static void wheel (const juce::Component& c, float step)
    {
        const auto at = c.getLocalBounds().getCentre();
        mouse (c, at, {});
        juce::MouseWheelDetails details;
        details.deltaX = 0.0f;
        details.deltaY = step;
        details.isReversed = false;
        details.isSmooth = false;
        details.isInertial = false;
        peerOf (c).handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, inPeer (c, at),
                                     juce::Time::currentTimeMillis(), details);
        dispatchPendingMessages();
    }
};

} // namespace lumavera::test
