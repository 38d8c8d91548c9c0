/*
 * Saves two environment variables, replaces them with paths below a new temporary folder, and puts
 * the old values back on destruction. The environment belongs to the whole process, so code under
 * test has to look up its folders while the object lives, and objects may nest but not otherwise
 * overlap.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace lumavera::test
{

/** Points HOME and XDG_CONFIG_HOME at a fresh temporary folder for the life of
    the object, so no test ever reads or writes the real user's settings. */
class ScopedTestHome
{
public:
    // With unset, the settings are expected in .config below the home folder, the standard
    // fallback when XDG_CONFIG_HOME is missing.
    enum class Xdg { set, unset };

    explicit ScopedTestHome (Xdg xdg = Xdg::set)
        : root (juce::File::createTempFile ("lumavera-home")),
          oldHome (get ("HOME")), oldXdg (get ("XDG_CONFIG_HOME"))
    {
        // createTempFile only chooses an unused name, so the folder still has to be made.
        // configHome is left uncreated.
        root.createDirectory();
        home = root.getChildFile ("home");
        home.createDirectory();
        configHome = xdg == Xdg::set ? root.getChildFile ("config") : home.getChildFile (".config");

        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

        if (xdg == Xdg::set)
            ::setenv ("XDG_CONFIG_HOME", configHome.getFullPathName().toRawUTF8(), 1);
        else
            ::unsetenv ("XDG_CONFIG_HOME");
    }

    ~ScopedTestHome()
    {
        restore ("HOME", oldHome);
        restore ("XDG_CONFIG_HOME", oldXdg);
        root.deleteRecursively();
    }

    juce::File settingsFolder() const { return configHome.getChildFile ("Lumavera Sync"); }
    juce::File bridgeFile() const { return settingsFolder().getChildFile ("bridge.json"); }
    juce::File presetsFolder() const { return settingsFolder().getChildFile ("presets"); }

    juce::File root, home, configHome;

private:
    static std::optional<std::string> get (const char* name)
    {
        // The value is copied because a later setenv may invalidate the pointer from getenv.
        const char* value = std::getenv (name);
        return value != nullptr ? std::optional<std::string> (value) : std::nullopt;
    }

    static void restore (const char* name, const std::optional<std::string>& value)
    {
        // A variable that was missing is removed again, not set to an empty text, since programs
        // can tell the two apart.
        if (value)
            ::setenv (name, value->c_str(), 1);
        else
            ::unsetenv (name);
    }

    std::optional<std::string> oldHome, oldXdg;

    JUCE_DECLARE_NON_COPYABLE (ScopedTestHome)
};

} // namespace lumavera::test
