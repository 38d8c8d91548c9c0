#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <vector>

namespace lumavera
{

/** Opens a web page or a file we saved with the desktop's opener (xdg-open).

    The opener is started with an argument vector, never through a shell:
    JUCE's own launchers hand the text to /bin/sh, where a quote or "$(...)"
    in an address or a file name would run commands. Only https addresses
    and existing regular files are opened; anything else is refused.
*/
struct DesktopOpener
{
    /** Starts argv[0] (found on PATH) with the given arguments, detached;
        true when the program started. Tests put their own in its place. */
    using Spawner = std::function<bool (const std::vector<std::string>& argv)>;

    /** True when the opener was started for an https:// address. */
    static bool openWebPage (const juce::String& url);

    /** True when the opener was started for an existing regular file. */
    static bool openFile (const juce::File& file);

    /** An address the opener may be given: https://, no control characters
        and no spaces (a page address from a server is data, not a command). */
    static bool isOpenableWebAddress (const juce::String& url);

    /** Tests: the spawner used from now on; an empty one restores the real one. */
    static void setSpawner (Spawner spawner);

    /** The real spawner: fork and exec with no shell; the opener is not waited
        for (it is left to init), and an exec that fails is reported. */
    static bool spawnDetached (const std::vector<std::string>& argv);
};

} // namespace lumavera
