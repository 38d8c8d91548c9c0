// The window on the test's X server, unmapped and mapped again from a
// connection of the test's own as a window manager or a host would do it,
// on its own (the standalone program's window) and inside a host's window
// (the plug-in): what the server says of it, a refresh that rests while it
// cannot be seen and catches up at once when it can, the pixels the server
// shows afterwards, and a show that still starts on Play meanwhile.

#include "editor/window/TestXClient.h"
#include "editor/window/WindowSessionSupport.h"

#include "editor/window/WindowVisibility.h"
#include "platform/X11Window.h"

#include <chrono>
#include <thread>

namespace lumavera
{
namespace
{

using test::colourDistance;
using test::dispatchUntil;
using Visibility = X11Window::Visibility;

/** Runs the message loop (display frames and the processor's timer), an
    audio block of music or silence every 16 ms as a sound card would deliver
    them, until the condition holds or the time is up. */
template <typename Condition>
bool playUntil (test::WindowSession& s, Condition condition, int milliseconds, bool music)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
    auto nextBlock = juce::Time::getMillisecondCounter();

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;

        if (juce::Time::getMillisecondCounter() >= nextBlock)
        {
            if (music)
                s.signal.render (s.buffer);
            else
                s.buffer.clear();

            s.processor->processBlock (s.buffer, s.midi);
            nextBlock += 16;
        }

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }

    return true;
}

void playFor (test::WindowSession& s, int milliseconds, bool music)
{
    playUntil (s, [] { return false; }, milliseconds, music);
}

/** The window on screen, by itself or inside a window of a host that the
    test maps and unmaps. */
class OnScreen
{
public:
    OnScreen (juce::Component& windowToShow, test::TestXClient& client, bool insideAHostWindow)
        : window (windowToShow), x (client)
    {
        lumavera_test::PrivateDisplay::keepGoingOnXErrors();

        if (insideAHostWindow)
        {
            host = x.createHiddenWindow (window.getWidth(), window.getHeight());
            x.map (host);
        }

        window.addToDesktop (0, host);
        window.setVisible (true);
    }

    ~OnScreen()
    {
        window.removeFromDesktop();

        if (host != nullptr)
            x.destroy (host);
    }

    void* handle() const { return window.getPeer()->getNativeHandle(); }

    /** The window itself, or the host window it sits in. */
    void hide() { x.unmap (host != nullptr ? host : handle()); }
    void show() { x.map (host != nullptr ? host : handle()); }

    Visibility visibility() const { return X11Window::visibility (handle()); }

private:
    juce::Component& window;
    test::TestXClient& x;
    void* host = nullptr;
};

TEST (WindowVisibility, TheServerSaysWhetherTheWindowAndEveryWindowItSitsInIsMapped)
{
    test::EditorFixture f;
    test::TestXClient x;
    ASSERT_TRUE (x.isOpen());

    for (const bool inHost : { false, true })
    {
        SCOPED_TRACE (inHost ? "inside a host window" : "a window of its own");
        OnScreen screen (*f.editor, x, inHost);
        ASSERT_TRUE (dispatchUntil ([&] { return screen.visibility() == Visibility::viewable; }, 5000));

        screen.hide();
        EXPECT_EQ (screen.visibility(), Visibility::hidden);
        screen.show();
        EXPECT_EQ (screen.visibility(), Visibility::viewable);
        screen.hide();
        EXPECT_EQ (screen.visibility(), Visibility::hidden);
    }

    EXPECT_EQ (X11Window::visibility (nullptr), Visibility::unknown);

    auto* gone = x.createHiddenWindow (10, 10);
    x.destroy (gone);
    EXPECT_EQ (X11Window::visibility (gone), Visibility::unknown) << "a window the server no longer has";
}

class HiddenWindow : public ::testing::TestWithParam<bool>
{
};

TEST_P (HiddenWindow, RestsAndIsBroughtUpToDateAtOnceWhenShownAgain)
{
    const bool inHost = GetParam();
    const auto name = juce::String (inHost ? "in-a-host" : "standalone");
    test::WindowSession s (! inHost);
    s.makeWindow ("visibility-catch-up");
    test::TestXClient x;
    ASSERT_TRUE (x.isOpen());
    OnScreen screen (*s.editor, x, inHost);
    const juce::String atRest ("idle   |   1 instance(s)");
    ASSERT_TRUE (dispatchUntil ([&] { return s.status() == atRest; }, 5000)) << s.status();

    screen.hide();
    playFor (s, static_cast<int> (WindowVisibility::defaultIntervalMs) + 150, false);

    // What a refresh would pick up: a bus status at once, ten lights with the
    // slow part of the refresh (every 16th frame).
    s.bus().setStatus ("could not reach the bridge - press Connect to retry");
    s.writeSettings (10, false);
    playFor (s, 1000, false);
    EXPECT_EQ (s.status(), atRest) << "refreshed while nobody could see it";
    EXPECT_EQ (s.editor->getLightStrip().getCount(), 0);

    screen.show();
    ASSERT_TRUE (dispatchUntil ([&] { return s.status() != atRest; }, 3000));
    EXPECT_EQ (s.editor->getLightStrip().getCount(), 10) << "the first frame seen again refreshes everything";
    EXPECT_EQ (s.status(), "idle | could not reach the bridge - press Connect to retry   |   1 instance(s)");

    // What the server shows (once the paint has reached it) is the window as
    // it is, nothing left over from before it was hidden.
    auto differingFromTheWindow = [&]
    {
        const auto shown = x.grab (screen.handle(), s.editor->getWidth(), s.editor->getHeight());
        const auto drawn = test::render (*s.editor);
        test::saveArtefact (shown, "window-shown-again-" + name + ".png");
        int differing = shown.isValid() ? 0 : -1;
        for (int y = 0; y < shown.getHeight(); ++y)
            for (int px = 0; px < shown.getWidth(); ++px)
                differing += colourDistance (shown.getPixelAt (px, y), drawn.getPixelAt (px, y)) > 3 ? 1 : 0;
        return differing;
    };
    int differing = -1;
    for (int i = 0; i < 30 && differing != 0; ++i)
    {
        playFor (s, 100, false);
        differing = differingFromTheWindow();
    }
    EXPECT_EQ (differing, 0);
}

INSTANTIATE_TEST_SUITE_P (Builds, HiddenWindow, ::testing::Values (false, true),
                          [] (const ::testing::TestParamInfo<bool>& build)
                          {
                              return build.param ? "InAHostWindow" : "Standalone";
                          });

TEST (WindowVisibility, TheShowStartsOnPlayWhileTheWindowIsHidden)
{
    // Auto-connect is the processor's: a hidden window, whose refresh rests,
    // does not hold it up.
    test::WindowSession s;
    s.writeSettings (10, true);
    s.makeWindow ("visibility-auto-connect");
    test::TestXClient x;
    ASSERT_TRUE (x.isOpen());
    OnScreen screen (*s.editor, x, true);
    ASSERT_TRUE (dispatchUntil ([&] { return s.status().startsWith ("armed"); }, 5000)) << s.status();
    const auto armed = s.status();

    // No audio yet: the first blocks of silence count as sound until the
    // analysis has heard enough of them, and would start the show.
    screen.hide();
    dispatchUntil ([] { return false; }, static_cast<int> (WindowVisibility::defaultIntervalMs) + 150);
    ASSERT_FALSE (s.bus().isRunning());

    ASSERT_TRUE (playUntil (s, [&] { return s.bus().isStreamConnected(); }, 10000, true)) << s.bus().getStatus();
    EXPECT_EQ (s.status(), armed) << "the hidden window refreshed";

    screen.show();
    EXPECT_TRUE (playUntil (s, [&] { return s.status().startsWith ("STREAMING | bridge connected"); }, 3000, true))
        << s.status();
}

} // namespace
} // namespace lumavera
