/*
 * Works out the user's folders from the environment, the password database and the text of
 * "user-dirs.dirs", and answers with an empty File or String when it finds none. The home folder
 * feeds the configuration home, which in turn gives the settings folder and the file that the
 * download search reads. Nothing is cached, so each call looks at the environment and the disk
 * again. Only createUserSettingsFolder and createFolderForWriting change the disk.
 */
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
        // sysconf gives -1 when the system names no size, hence the fallback.
        std::vector<char> buffer (static_cast<size_t> (size > 0 ? size : 16384));

        passwd entry {};
        passwd* found = nullptr;

        if (getpwuid_r (getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr
            || found->pw_dir == nullptr)
            return {};

        // The entry's strings live in the local buffer, so the path has to be copied into a String
        // before returning.
        return juce::String::fromUTF8 (found->pw_dir);
    }

    bool isAbsolute (const juce::String& path)
    {
        return path.startsWithChar ('/');
    }
}

juce::File getUserHomeFolder()
{
    auto home = environmentValue ("HOME");

    // An unset HOME arrives as an empty string, which is not absolute, so unset and relative
    // values take the same fallback.
    if (! isAbsolute (home))
        home = homeFromPasswordDatabase();

    if (! isAbsolute (home))
        return {};

    return juce::File (home);
}

juce::File getUserConfigHome()
{
    const auto xdg = environmentValue ("XDG_CONFIG_HOME");

    // A relative XDG_CONFIG_HOME is invalid and must be ignored.
    if (isAbsolute (xdg))
        return juce::File (xdg);

    const auto home = getUserHomeFolder();

    if (home == juce::File())
        return {};

    return home.getChildFile (".config");
}

juce::String parseUserDirsEntry (const juce::String& text, const juce::String& key, const juce::String& home)
{
    juce::String value;
    bool found = false;
    juce::StringArray lines;
    lines.addLines (text);

    for (const auto& raw : lines)
    {
        const auto line = raw.trim();

        // The "=" belongs to the match: without it a longer key that starts with this one would
        // match too. Commented-out lines fail here because they start with "#".
        if (! line.startsWith (key + "="))
            continue;

        auto rest = line.substring (key.length() + 1).trim();

        // The file's values are double-quoted shell words; a backslash
        // takes the next character as it is.
        if (rest.startsWithChar ('"'))
        {
            juce::String unquoted;
            bool closed = false;

            for (int i = 1; i < rest.length(); ++i)
            {
                const auto c = rest[i];

                // The character after a backslash is added without being looked at, so \" does not
                // end the value. A backslash that is the last character of the line has nothing to
                // escape and is added as it is.
                if (c == '\\' && i + 1 < rest.length())
                {
                    unquoted += rest[++i];
                }
                else if (c == '"')
                {
                    closed = true;
                    break;
                }
                else
                {
                    unquoted += c;
                }
            }

            // A value without its closing quote is dropped, and one found on an earlier line stays
            // in force.
            if (! closed)
                continue;

            rest = unquoted;
        }

        value = rest;
        found = true;
    }

    if (! found || ! isAbsolute (home))
        return {};

    // Without its trailing slash the home can be joined to the rest of the value: "/home/u/" and
    // "$HOME/Music" give "/home/u" + "/Music". The 5 below is the length of "$HOME".
    const auto homePath = home.trimCharactersAtEnd ("/");

    if (value == "$HOME" || value.startsWith ("$HOME/"))
        value = homePath + value.substring (5);
    else if (! isAbsolute (value))
        return {};

    // "$HOME/" has become "/home/u/" by now, so the value needs the same trimming before it can
    // equal the home.
    if (value.trimCharactersAtEnd ("/") == homePath)
        return {};

    return value;
}

namespace
{
    /** A folder of the user-dirs file, else the named folder in the home. */
    juce::File userDirOrDefault (const juce::String& userDirs, const char* key, const char* fallback,
                                 const juce::File& home, juce::File& firstTried)
    {
        // firstTried is filled only while it is empty. The caller passes the same File for the
        // desktop search, so it goes on naming the first download folder tried.
        const auto named = parseUserDirsEntry (userDirs, key, home.getFullPathName());

        if (named.isNotEmpty())
        {
            const juce::File folder (named);

            if (firstTried == juce::File())
                firstTried = folder;

            if (folder.isDirectory())
                return folder;
        }

        const auto folder = home.getChildFile (fallback);

        if (firstTried == juce::File())
            firstTried = folder;

        return folder.isDirectory() ? folder : juce::File();
    }
}

juce::File getUserDownloadFolder (juce::File* firstTried)
{
    juce::File tried;
    const auto home = getUserHomeFolder();
    juce::File folder;

    if (home != juce::File())
    {
        // Cannot be empty here: with a home folder found, getUserConfigHome has at least ".config"
        // to return.
        const auto configHome = getUserConfigHome();
        juce::String userDirs;

        // The file is small; anything larger is not one.
        if (const auto file = configHome.getChildFile ("user-dirs.dirs"); file.existsAsFile() && file.getSize() < 65536)
            userDirs = file.loadFileAsString();

        folder = userDirOrDefault (userDirs, "XDG_DOWNLOAD_DIR", "Downloads", home, tried);

        if (folder == juce::File())
            folder = userDirOrDefault (userDirs, "XDG_DESKTOP_DIR", "Desktop", home, tried);
    }

    // On success the caller's File is cleared, so a path in it means that the search failed.
    if (firstTried != nullptr)
        *firstTried = folder == juce::File() ? tried : juce::File();

    return folder;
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

    // The parents are made first because mkdir creates one level only. They get the ordinary
    // permissions; just the last folder is private.
    const auto parent = folder.getParentDirectory();

    if (! parent.createDirectory() && ! parent.isDirectory())
        return false;

    // The mode is given at creation, so the new folder is never open to others, not even briefly.
    // If mkdir fails because another process has just made the folder, the directory check still
    // accepts it.
    if (::mkdir (folder.getFullPathName().toRawUTF8(), 0700) != 0 && ! folder.isDirectory())
        return false;

    return folder.isDirectory();
}

bool createFolderForWriting (const juce::File& folder)
{
    // The empty check comes first because getUserSettingsFolder is empty too without a home
    // folder, and the two would compare equal.
    if (folder != juce::File() && folder == getUserSettingsFolder())
        return createUserSettingsFolder();

    // Another writer may create the folder at the same moment.
    return folder.createDirectory() || folder.isDirectory();
}

} // namespace lumavera
