#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace lumavera_test
{

/** An X server of this test program's own: Xvfb on a free display number,
    started once per process and ended with it. A test never draws on the
    user's display, and CI has none. Its screen is tall enough for the
    tallest page at its own size; LUMAVERA_TEST_SCREEN ("1366x768") gives
    a process another one. */
class PrivateDisplay
{
public:
    /** Starts the server on first use and points DISPLAY at it; false when
        Xvfb could not start. Call before anything in the process asks for the
        desktop (JUCE connects to the display once, on first use). */
    static bool use()
    {
        static PrivateDisplay display;

        if (display.name.empty())
            return false;

        ::setenv ("DISPLAY", display.name.c_str(), 1);
        return true;
    }

    /** Xlib's default error handler ends the process. Hosts and JUCE's
        standalone programs install their own; a test program that puts
        windows on this display (which has no window manager, so requests
        naming its atoms fail harmlessly) installs this one, which keeps
        going. */
    static void keepGoingOnXErrors()
    {
        if (auto* xlib = ::dlopen ("libX11.so.6", RTLD_LAZY))
        {
            using Handler = int (*) (void*, void*);
            if (auto* setHandler = reinterpret_cast<Handler (*) (Handler)> (::dlsym (xlib, "XSetErrorHandler")))
                setHandler ([] (void*, void*) { return 0; });
        }
    }

    ~PrivateDisplay()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            ::waitpid (pid, nullptr, 0);
        }
    }

private:
    PrivateDisplay()
    {
        // Numbers well above 0: with no DISPLAY set, JUCE (the VST3 module's
        // message thread, for one) connects to :0, and must not find a test's
        // server there. A number in use makes Xvfb end at once; try the next.
        const int first = 200 + static_cast<int> (::getpid() % 500);

        for (int number = first; number < first + 40 && name.empty(); ++number)
            start (number);
    }

    /** The screen size asked for, if it reads as WIDTHxHEIGHT, else the default. */
    static std::string screenSize()
    {
        const char* asked = ::getenv ("LUMAVERA_TEST_SCREEN");

        if (asked != nullptr)
        {
            int width = 0, height = 0;
            char end = 0;

            if (std::sscanf (asked, "%dx%d%c", &width, &height, &end) == 2 && width >= 320 && height >= 240
                && width <= 8192 && height <= 8192)
                return std::to_string (width) + "x" + std::to_string (height);
        }

        return defaultScreenSize;
    }

    static constexpr const char* defaultScreenSize = "1280x1200";

    void start (int number)
    {
        int fds[2];

        if (::pipe (fds) != 0)
            return;

        // Everything the child needs is made before the fork: after it only
        // async-signal-safe calls may run.
        const auto display = ":" + std::to_string (number);
        const auto fdText = std::to_string (fds[1]);
        const auto screen = screenSize() + "x24";
        const char* argv[] = { "Xvfb", display.c_str(), "-displayfd", fdText.c_str(), "-screen", "0", screen.c_str(),
                               "-nolisten", "tcp", "-noreset", nullptr };
        const pid_t parent = ::getpid();

        const pid_t child = ::fork();

        if (child == 0)
        {
            ::prctl (PR_SET_PDEATHSIG, SIGTERM); // the server goes when the test program goes

            if (::getppid() != parent)
                ::_exit (1);

            ::close (fds[0]);
            const int null = ::open ("/dev/null", O_RDWR);
            ::dup2 (null, 0);
            ::dup2 (null, 1);
            ::dup2 (null, 2);
            ::execvp ("Xvfb", const_cast<char* const*> (argv));
            ::_exit (127);
        }

        ::close (fds[1]);

        if (child < 0)
        {
            ::close (fds[0]);
            return;
        }

        // The server writes its number once it accepts clients; a server
        // that ends first closes the pipe.
        std::string written;
        pollfd readable { fds[0], POLLIN, 0 };

        while (::poll (&readable, 1, 20000) > 0)
        {
            char c = 0;

            if (::read (fds[0], &c, 1) != 1 || c == '\n')
                break;

            written += c;
        }

        ::close (fds[0]);

        if (written == std::to_string (number))
        {
            pid = child;
            name = display;
            makeWindowManagerAtoms();
            return;
        }

        ::kill (child, SIGTERM);
        ::waitpid (child, nullptr, 0);
    }

    /** A desktop's window manager creates the atoms of its protocols; JUCE
        only looks them up, and without them a top-level window with a native
        title bar fails on its first property. The server keeps them, since
        it never resets. */
    void makeWindowManagerAtoms() const
    {
        void* x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);

        if (x11 == nullptr)
            return;

        using OpenDisplay = void* (*) (const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);
        using CloseDisplay = int (*) (void*);
        auto open = reinterpret_cast<OpenDisplay> (::dlsym (x11, "XOpenDisplay"));
        auto intern = reinterpret_cast<InternAtom> (::dlsym (x11, "XInternAtom"));
        auto close = reinterpret_cast<CloseDisplay> (::dlsym (x11, "XCloseDisplay"));

        if (open != nullptr && intern != nullptr && close != nullptr)
        {
            if (void* display = open (name.c_str()))
            {
                for (const char* atom : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                          "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                                          "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE_NORMAL",
                                          "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_STATE_SKIP_TASKBAR",
                                          "_NET_WM_STATE_ABOVE", "_NET_WM_NAME", "_NET_FRAME_EXTENTS",
                                          "_MOTIF_WM_HINTS", "_NET_WM_ICON", "_NET_SUPPORTED" })
                    intern (display, atom, 0);

                close (display);
            }
        }

        ::dlclose (x11);
    }

    pid_t pid = -1;
    std::string name;
};

} // namespace lumavera_test
