// What the standalone program costs while nothing plays: the CPU time of its
// whole process (every thread) on a private X server with no sound device,
// first with its window shown, then with the window unmapped, each beside
// the same figures for a process that shows an empty JUCE window of the same
// size (this program, started again with --empty-window) as the floor.
//
// Goals: shown at most 1 % of a core, unmapped at most 0.2 %.
//
//   bench_StandaloneIdleBench [--seconds n] [--settle n] [--runs n] [--standalone path]
//
// The CPU time is the scheduler's count of every thread's time on a
// processor over the measured seconds (see CpuTime); each figure is the best
// of the runs, since other work on the machine only ever adds to it.

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/support/PrivateDisplay.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

//==============================================================================
/** The process that only shows an empty window, as the standalone program's
    main window is shown: a document window with JUCE's own title bar. */
int runEmptyWindow()
{
    const juce::ScopedJuceInitialiser_GUI gui;
    juce::DocumentWindow window ("Empty", juce::Colours::darkgrey,
                                 juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton);
    auto content = std::make_unique<juce::Component>();
    content->setSize (680, 560);
    window.setContentOwned (content.release(), true);
    window.centreWithSize (window.getWidth(), window.getHeight());
    window.setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoop(); // until the measurer ends the process
    return 0;
}

//==============================================================================
double secondsNow()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

/** The CPU time of a whole process so far. The scheduler's own count of
    each thread's time on a processor (/proc/<pid>/task/<tid>/schedstat, in
    nanoseconds) is the figure: the user and system times of
    /proc/<pid>/stat come from sampling at the kernel's tick, which misses
    most of a process that wakes a hundred times a second for a few
    microseconds each time. Threads that end take their time with them, so
    the tick-based figure is read as well, as a check. */
struct CpuTime
{
    std::map<std::string, double> threads; // seconds on a processor, by thread id
    double ticked = -1.0;                  // user + system seconds from /proc/<pid>/stat

    static CpuTime of (pid_t pid)
    {
        CpuTime t;
        const auto folder = "/proc/" + std::to_string (pid);
        std::ifstream stat (folder + "/stat");
        std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
        const auto afterName = text.rfind (')');

        if (afterName == std::string::npos)
            return t;

        // Fields after the name: state is field 3, utime 14 and stime 15.
        std::istringstream fields (text.substr (afterName + 2));
        std::vector<std::string> values { std::istream_iterator<std::string> (fields), {} };

        if (values.size() < 13)
            return t;

        t.ticked = (std::stod (values[11]) + std::stod (values[12])) / static_cast<double> (::sysconf (_SC_CLK_TCK));

        for (const auto& task : juce::File (folder + "/task").findChildFiles (juce::File::findDirectories, false))
        {
            std::ifstream schedstat (task.getChildFile ("schedstat").getFullPathName().toStdString());
            double nanoseconds = 0.0;

            if (schedstat >> nanoseconds)
                t.threads[task.getFileName().toStdString()] = nanoseconds * 1.0e-9;
        }

        return t;
    }

    bool isValid() const { return ticked >= 0.0; }

    /** Seconds on a processor since `earlier`, and whether a thread ended
        meanwhile (its time is then missing). */
    double since (const CpuTime& earlier, bool& threadEnded) const
    {
        double total = 0.0;
        threadEnded = false;

        for (const auto& [id, seconds] : threads)
        {
            const auto before = earlier.threads.find (id);
            total += seconds - (before != earlier.threads.end() ? before->second : 0.0);
        }

        for (const auto& [id, seconds] : earlier.threads)
            threadEnded = threadEnded || threads.count (id) == 0;

        return total;
    }
};

/** A test client of the X server: finds a process's windows and maps or
    unmaps them, as a window manager or a host hiding its window would. */
class XClient
{
public:
    XClient()
    {
        x = juce::X11Symbols::getInstance();
        x->loadAllSymbols();
        display = x->xOpenDisplay (nullptr);
    }

    ~XClient()
    {
        if (display != nullptr)
            x->xCloseDisplay (display);
    }

    bool isOpen() const { return display != nullptr; }

    /** The top-level windows whose _NET_WM_PID is the process. */
    std::vector<::Window> windowsOf (pid_t pid) const
    {
        std::vector<::Window> found;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;

        if (x->xQueryTree (display, x->xDefaultRootWindow (display), &root, &parent, &children, &count) == 0)
            return found;

        const auto pidAtom = x->xInternAtom (display, "_NET_WM_PID", False);

        for (unsigned int i = 0; i < count; ++i)
        {
            ::Atom type = 0;
            int format = 0;
            unsigned long items = 0, remaining = 0;
            unsigned char* data = nullptr;

            if (x->xGetWindowProperty (display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                                       &items, &remaining, &data) == Success
                && data != nullptr)
            {
                if (format == 32 && items == 1 && static_cast<pid_t> (*reinterpret_cast<unsigned long*> (data)) == pid)
                    found.push_back (children[i]);

                x->xFree (data);
            }
        }

        if (children != nullptr)
            x->xFree (children);

        return found;
    }

    bool isViewable (::Window window) const
    {
        XWindowAttributes attributes {};
        return x->xGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable;
    }

    void unmap (::Window window) const
    {
        x->xUnmapWindow (display, window);
        x->xSync (display, False);
    }

private:
    juce::X11Symbols* x = nullptr;
    ::Display* display = nullptr;
};

struct Options
{
    double seconds = 25.0, settle = 5.0;
    int runs = 1;
    std::string standalone;
};

struct Figures
{
    double shown = 1.0e9, unmapped = 1.0e9; // per cent of one core
};

/** Per cent of one core that the process used over the next `seconds`
    (negative when it ended meanwhile). */
double measure (pid_t pid, double seconds)
{
    const auto before = CpuTime::of (pid);
    const auto start = secondsNow();
    std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
    const auto after = CpuTime::of (pid);
    const auto elapsed = secondsNow() - start;

    if (! before.isValid() || ! after.isValid())
        return -1.0;

    bool threadEnded = false;
    const auto onProcessor = after.since (before, threadEnded);
    const auto ticked = after.ticked - before.ticked;

    std::cout << "    " << 100.0 * onProcessor / elapsed << " % (tick-sampled " << 100.0 * ticked / elapsed << " %)"
              << (threadEnded ? ", a thread ended meanwhile" : "") << std::endl;

    return 100.0 * (threadEnded ? std::max (onProcessor, ticked) : onProcessor) / elapsed;
}

/** Starts the program with a home of its own and no sound to be found,
    waits for its window, measures it shown and unmapped, and ends it. */
bool measureProgram (const std::vector<std::string>& argv, const Options& options, XClient& client, Figures& best)
{
    char home[] = "/tmp/lumavera-idle-home.XXXXXX";

    if (::mkdtemp (home) == nullptr)
        return false;

    const std::string homeText (home);
    const pid_t pid = ::fork();

    if (pid == 0)
    {
        ::setenv ("HOME", home, 1);
        ::setenv ("XDG_CONFIG_HOME", home, 1);
        ::setenv ("XDG_RUNTIME_DIR", home, 1);
        ::setenv ("PULSE_SERVER", ("unix:" + homeText + "/no-pulse").c_str(), 1); // no sound server either
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back (const_cast<char*> (a.c_str()));
        args.push_back (nullptr);
        ::execv (args[0], args.data());
        ::_exit (127);
    }

    if (pid < 0)
        return false;

    std::vector<::Window> windows;
    const auto until = secondsNow() + 30.0;

    while (secondsNow() < until)
    {
        windows = client.windowsOf (pid);

        if (std::any_of (windows.begin(), windows.end(), [&] (auto w) { return client.isViewable (w); }))
            break;

        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }

    bool ok = ! windows.empty();

    if (ok)
    {
        std::this_thread::sleep_for (std::chrono::duration<double> (options.settle));
        const auto shown = measure (pid, options.seconds);

        for (auto w : windows)
            client.unmap (w);

        std::this_thread::sleep_for (std::chrono::seconds (2));
        const auto unmapped = measure (pid, options.seconds);

        ok = shown >= 0.0 && unmapped >= 0.0;

        if (ok)
        {
            std::cout << "  " << argv[0] << ": shown " << shown << " %, unmapped " << unmapped << " %" << std::endl;
            best.shown = std::min (best.shown, shown);
            best.unmapped = std::min (best.unmapped, unmapped);
        }
    }
    else
    {
        std::cerr << argv[0] << ": no window appeared" << std::endl;
    }

    ::kill (pid, SIGTERM);

    for (int i = 0; i < 50 && ::waitpid (pid, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (100));

    if (::waitpid (pid, nullptr, WNOHANG) == 0)
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }

    juce::File (homeText).deleteRecursively();
    return ok;
}

std::string defaultStandalonePath()
{
    // This program sits in <build>/bench; the standalone program in the
    // plug-in's artefacts of the same build.
    const auto build = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory()
                           .getParentDirectory();

    for (const auto* configuration : { "Release", "RelWithDebInfo", "Debug", "Sanitize" })
    {
        const auto program = build.getChildFile ("plugin/LumaveraSync_artefacts").getChildFile (configuration)
                                 .getChildFile ("Standalone/Lumavera Sync");

        if (program.existsAsFile())
            return program.getFullPathName().toStdString();
    }

    return {};
}

} // namespace

int main (int argc, char** argv)
{
    Options options;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg (argv[i]);

        if (arg == "--empty-window")
            return runEmptyWindow();

        if (i + 1 < argc && arg == "--seconds")
            options.seconds = std::atof (argv[++i]);
        else if (i + 1 < argc && arg == "--settle")
            options.settle = std::atof (argv[++i]);
        else if (i + 1 < argc && arg == "--runs")
            options.runs = std::max (1, std::atoi (argv[++i]));
        else if (i + 1 < argc && arg == "--standalone")
            options.standalone = argv[++i];
        else
        {
            std::cerr << "usage: " << argv[0] << " [--seconds n] [--settle n] [--runs n] [--standalone path]\n";
            return 2;
        }
    }

    if (options.standalone.empty())
        options.standalone = defaultStandalonePath();

    if (options.standalone.empty() || ::access (options.standalone.c_str(), X_OK) != 0)
    {
        std::cerr << "no standalone program (build the LumaveraSync_Standalone target, or give --standalone)\n";
        return 1;
    }

    if (! lumavera_test::PrivateDisplay::use())
    {
        std::cerr << "Xvfb did not start\n";
        return 1;
    }

    XClient client;

    if (! client.isOpen())
        return 1;

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName()
                          .toStdString();
    Figures floor, program;

    for (int run = 0; run < options.runs; ++run)
    {
        std::cout << "run " << run + 1 << " of " << options.runs << ", " << options.seconds << " s each" << std::endl;

        if (! measureProgram ({ self, "--empty-window" }, options, client, floor)
            || ! measureProgram ({ options.standalone }, options, client, program))
            return 1;
    }

    std::printf ("\n%-22s %10s %10s\n", "best of runs", "shown", "unmapped");
    std::printf ("%-22s %9.3f%% %9.3f%%\n", "empty JUCE window", floor.shown, floor.unmapped);
    std::printf ("%-22s %9.3f%% %9.3f%%\n", "standalone program", program.shown, program.unmapped);
    std::printf ("%-22s %9.3f%% %9.3f%%\n", "goal", 1.0, 0.2);
    return 0;
}
