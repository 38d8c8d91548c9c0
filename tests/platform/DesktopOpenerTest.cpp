/*
 * Checks which addresses and files DesktopOpener agrees to open, and that it passes them to
 * xdg-open as a single argument. Most of this runs with RecordingSpawner in place of the real
 * process start, so no program is launched and the argument lists can be compared. One test uses
 * the real spawner with a script of its own called xdg-open, found through a changed PATH. The
 * last one looks at what spawnDetached reports for missing, empty and working commands.
 */
#include "platform/DesktopOpener.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Pages and files are handed to the desktop's opener as one argument each:
// nothing in an address or a file name may ever reach a shell.
namespace
{
using namespace lumavera;

// Takes the place of the process start while it lives and reports success for each call. The
// installed function holds a pointer to this object, so the object must not be copied or moved.
struct RecordingSpawner
{
    RecordingSpawner()
    {
        DesktopOpener::setSpawner ([this] (const std::vector<std::string>& argv) { calls.push_back (argv); return true; });
    }

    // Without this the opener would keep a function that points to a destroyed object, and the
    // tests that need the real spawner would not get it.
    ~RecordingSpawner() { DesktopOpener::setSpawner ({}); }

    std::vector<std::vector<std::string>> calls;
};

TEST (DesktopOpener, OnlyHttpsAddressesAreOpened)
{
    struct Case { const char* url; bool opened; };
    // Quotes and $(id) are allowed, because they are plain characters when no shell is involved. A
    // space or line break, a leading dash, an empty host and any scheme not written as lower case
    // https are refused.
    const Case cases[] = {
        { "https://example.invalid/help", true },
        { "https://example.invalid/a?b=c&d='e'", true },
        { "https://example.invalid/$(id)`id`", true },
        { "http://example.invalid/", false },
        { "HTTPS://example.invalid/", false },
        { "https://", false },
        { "", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "-https://example.invalid", false },
        { "https://example.invalid/a b", false },
        { "https://example.invalid/\nrm", false },
    };

    for (const auto& c : cases)
    {
        // A new recorder for each case, so the calls start from none.
        RecordingSpawner spawner;
        EXPECT_EQ (DesktopOpener::openWebPage (c.url), c.opened) << c.url;

        if (c.opened)
        {
            ASSERT_EQ (spawner.calls.size(), 1u) << c.url;
            EXPECT_EQ (spawner.calls[0], (std::vector<std::string> { "xdg-open", c.url }));
        }
        else
        {
            EXPECT_TRUE (spawner.calls.empty()) << c.url;
        }
    }
}

TEST (DesktopOpener, OnlyFilesThatExistAreOpened)
{
    const auto folder = lumavera_test::makeTempFolder ("lvopen");
    // Spaces and brackets in the name would break it into pieces if a shell took part.
    const auto file = folder.getChildFile ("Lumavera Sync 0.1.3 (1).deb");
    ASSERT_TRUE (file.replaceWithText ("x"));

    RecordingSpawner spawner;
    EXPECT_TRUE (DesktopOpener::openFile (file));
    EXPECT_FALSE (DesktopOpener::openFile (folder.getChildFile ("missing.deb")));
    EXPECT_FALSE (DesktopOpener::openFile (folder));
    EXPECT_FALSE (DesktopOpener::openFile ({}));
    // One call for four attempts: the missing file, the folder and the empty path were turned down
    // before anything was started.
    ASSERT_EQ (spawner.calls.size(), 1u);
    EXPECT_EQ (spawner.calls[0], (std::vector<std::string> { "xdg-open", file.getFullPathName().toStdString() }));
    folder.deleteRecursively();
}

// The real spawner, with an opener of the test's own on PATH that writes down
// what it was given: a hostile name arrives as one argument and runs nothing.
TEST (DesktopOpener, TheRealOpenerGetsOneArgumentAndNoShell)
{
    const auto folder = lumavera_test::makeTempFolder ("lvopen");
    const auto bin = folder.getChildFile ("bin");
    ASSERT_TRUE (bin.createDirectory());
    const auto record = folder.getChildFile ("argv.txt");
    const auto script = bin.getChildFile ("xdg-open");
    // The script writes one line per argument, so a name that had been split would give several
    // lines. It writes to a temporary name and then renames it, so once argv.txt exists it is
    // complete and the wait below can go by its existence alone.
    ASSERT_TRUE (script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                                         + record.getFullPathName() + ".tmp'\nmv '" + record.getFullPathName()
                                         + ".tmp' '" + record.getFullPathName() + "'\n",
                                         false, false, "\n"));
    ASSERT_TRUE (script.setExecutePermission (true));

    // A shell would make these folders in the working directory.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto marker = cwd.getChildFile ("lvran1"), otherMarker = cwd.getChildFile ("lvran2");
    // The quote would end a quoted string and the mkdir would follow as a command. The $( ) part
    // would run even inside double quotes. Each would leave its own folder, so a failure shows
    // which way got through.
    const auto hostile = folder.getChildFile ("x'; mkdir lvran1; '$(mkdir lvran2).deb");
    ASSERT_TRUE (hostile.replaceWithText ("x"));

    // Copied into a string, because the pointer from getenv may no longer be valid after setenv.
    const std::string oldPath = std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "";
    ::setenv ("PATH", (bin.getFullPathName().toStdString() + ":" + oldPath).c_str(), 1);
    // The script's folder stands first in PATH, so it is found before an installed xdg-open. PATH
    // is put back before the result is checked, since a failed assertion leaves the test at once.
    const bool started = DesktopOpener::openFile (hostile);
    ::setenv ("PATH", oldPath.c_str(), 1);

    ASSERT_TRUE (started);
    // The opener runs as a process of its own and may still be at work when openFile returns.
    ASSERT_TRUE (lumavera_test::waitFor ([&] { return record.existsAsFile(); }, 5000));
    EXPECT_EQ (record.loadFileAsString(), hostile.getFullPathName() + "\n");
    EXPECT_FALSE (marker.exists());
    EXPECT_FALSE (otherMarker.exists());
    folder.deleteRecursively();
}

TEST (DesktopOpener, AMissingOpenerIsReported)
{
    // A program that cannot be found has to be reported to the caller, even though the process is
    // started detached.
    EXPECT_FALSE (DesktopOpener::spawnDetached ({ "lumavera-no-such-program" }));
    EXPECT_FALSE (DesktopOpener::spawnDetached ({}));
    EXPECT_TRUE (DesktopOpener::spawnDetached ({ "true" }));
}
} // namespace
