#include "platform/UserFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lumavera
{

namespace
{
    juce::String environmentValue (const char* name)
    {
        const char* value = std::getenv (name);
        return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
    }

    juce::String homeFromPasswordDatabase()
    {
        long size = sysconf (_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer (static_cast<size_t> (size > 0 ? size : 16384));

        passwd entry {};
        passwd* found = nullptr;

        if (getpwuid_r (getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr
            || found->pw_dir == nullptr)
            return {};

        return juce::String::fromUTF8 (found->pw_dir);
    }

    bool isAbsolute (const juce::String& path)
    {
        return path.startsWithChar ('/');
    }
}

juce::File getUserConfigHome()
{
    const auto xdg = environmentValue ("XDG_CONFIG_HOME");

    // A relative XDG_CONFIG_HOME is invalid and must be ignored.
    if (isAbsolute (xdg))
        return juce::File (xdg);

    auto home = environmentValue ("HOME");

    if (! isAbsolute (home))
        home = homeFromPasswordDatabase();

    if (! isAbsolute (home))
        return {};

    return juce::File (home).getChildFile (".config");
}

juce::File getUserSettingsFolder()
{
    const auto configHome = getUserConfigHome();

    if (configHome == juce::File())
        return {};

    return configHome.getChildFile ("Lumavera Sync");
}

bool createUserSettingsFolder()
{
    const auto folder = getUserSettingsFolder();

    if (folder == juce::File())
        return false;

    if (folder.isDirectory())
        return true;

    const auto parent = folder.getParentDirectory();

    if (! parent.createDirectory() && ! parent.isDirectory())
        return false;

    if (::mkdir (folder.getFullPathName().toRawUTF8(), 0700) != 0 && ! folder.isDirectory())
        return false;

    return folder.isDirectory();
}

bool createFolderForWriting (const juce::File& folder)
{
    if (folder != juce::File() && folder == getUserSettingsFolder())
        return createUserSettingsFolder();

    // Another writer may create the folder at the same moment.
    return folder.createDirectory() || folder.isDirectory();
}

} // namespace lumavera
