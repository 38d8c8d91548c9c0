/*
 * Checks how the settings and download folders are found from the environment and from
 * user-dirs.dirs, and that only the create call makes a folder. Tests that touch the file system
 * first set up a ScopedTestHome, whose paths are the expected results, so it has to exist before
 * any lookup. The entry parser gets its text and home as arguments and is checked from a table
 * without any files.
 */
#include "platform/ScopedTestHome.h"
#include "platform/UserFolders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace lumavera
{

TEST (UserFolders, XdgConfigHomeWinsWhenAbsolute)
{
    test::ScopedTestHome home;
    EXPECT_EQ (getUserConfigHome(), home.configHome);
    EXPECT_EQ (getUserSettingsFolder(), home.configHome.getChildFile ("Lumavera Sync"));
}

TEST (UserFolders, FallsBackToDotConfigInHome)
{
    test::ScopedTestHome home (test::ScopedTestHome::Xdg::unset);
    EXPECT_EQ (getUserConfigHome(), home.home.getChildFile (".config"));

    // A relative XDG_CONFIG_HOME is not a valid one and is ignored.
    ::setenv ("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ (getUserConfigHome(), home.home.getChildFile (".config"));

    ::setenv ("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ (getUserConfigHome(), home.home.getChildFile (".config"));
}

TEST (UserFolders, ReaderNeverCreatesWriterDoesPrivately)
{
    test::ScopedTestHome home;

    const auto folder = getUserSettingsFolder();
    // Checked after the path was asked for: neither the folder nor its parent may appear just
    // because somebody looked.
    EXPECT_FALSE (folder.exists());
    EXPECT_FALSE (home.configHome.exists());

    ASSERT_TRUE (createUserSettingsFolder());
    ASSERT_TRUE (folder.isDirectory());

    struct stat info {};
    ASSERT_EQ (::stat (folder.getFullPathName().toRawUTF8(), &info), 0);
    // The mask removes the file type bits. What is left must be 0700, so group and others have no
    // access at all.
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    // A second call finds it in place.
    EXPECT_TRUE (createUserSettingsFolder());
}

TEST (UserFolders, WriterFailsWhenAFileBlocksTheFolder)
{
    test::ScopedTestHome home;
    // The parent has to exist so that the plain file can sit exactly where the settings folder
    // belongs.
    home.configHome.createDirectory();
    home.settingsFolder().replaceWithText ("not a folder");

    EXPECT_FALSE (createUserSettingsFolder());
    // The blocking file must survive the failed call; it is not removed to make room.
    EXPECT_TRUE (home.settingsFolder().existsAsFile());
}

TEST (UserFolders, UserDirsEntries)
{
    const juce::String home = "/home/ada";
    struct Case { const char* text; const char* key; const char* folder; };
    // An empty result means there is no usable entry. The last of several entries wins, so "a"
    // then "b" gives "b". $HOME counts only as a whole path part, so $HOMEWORK is refused, and an
    // entry that names the home itself counts as switched off.
    const Case cases[] = {
        { "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "XDG_DOWNLOAD_DIR", "/home/ada/Downloads" },
        { "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"",
          "XDG_DOWNLOAD_DIR", "/home/ada/Téléchargements" },
        { "  XDG_DOWNLOAD_DIR=\"/srv/downloads\"  ", "XDG_DOWNLOAD_DIR", "/srv/downloads" },
        { "XDG_DOWNLOAD_DIR=\"$HOME/My \\\"Files\\\"\"", "XDG_DOWNLOAD_DIR", "/home/ada/My \"Files\"" },
        { "XDG_DOWNLOAD_DIR=$HOME/plain", "XDG_DOWNLOAD_DIR", "/home/ada/plain" },
        { "XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"", "XDG_DOWNLOAD_DIR", "/home/ada/b" },
        { "XDG_DOWNLOAD_DIR=\"$HOME/\"", "XDG_DOWNLOAD_DIR", "" },          // switched off
        { "XDG_DOWNLOAD_DIR=\"$HOME\"", "XDG_DOWNLOAD_DIR", "" },
        { "XDG_DOWNLOAD_DIR=\"Downloads\"", "XDG_DOWNLOAD_DIR", "" },       // relative: not valid
        { "XDG_DOWNLOAD_DIR=\"$HOMEWORK/x\"", "XDG_DOWNLOAD_DIR", "" },
        { "XDG_DOWNLOAD_DIR=\"$HOME/open", "XDG_DOWNLOAD_DIR", "" },         // unclosed quote
        { "# XDG_DOWNLOAD_DIR=\"$HOME/commented\"", "XDG_DOWNLOAD_DIR", "" },
        { "XDG_DOWNLOAD_DIRS=\"$HOME/other\"", "XDG_DOWNLOAD_DIR", "" },
        { "XDG_DESKTOP_DIR=\"$HOME/Desktop\"", "XDG_DOWNLOAD_DIR", "" },
        { "", "XDG_DOWNLOAD_DIR", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parseUserDirsEntry (juce::String::fromUTF8 (c.text), c.key, home), juce::String::fromUTF8 (c.folder))
            << c.text;

    // A relative home would turn $HOME/x into a relative path, so the result is empty although the
    // entry itself is well formed.
    EXPECT_EQ (parseUserDirsEntry ("XDG_DOWNLOAD_DIR=\"$HOME/x\"", "XDG_DOWNLOAD_DIR", "relative"), "");
}

TEST (UserFolders, DownloadFolderInOrderOfPreference)
{
    test::ScopedTestHome home;
    const auto userDirs = home.configHome.getChildFile ("user-dirs.dirs");
    // The order of preference is named download folder, Downloads, named desktop, Desktop. The
    // steps below create them from the last to the first, so each new folder has to win over those
    // already there.
    const auto named = home.home.getChildFile ("Named Downloads"), downloads = home.home.getChildFile ("Downloads"),
               desktopNamed = home.home.getChildFile ("Named Desktop"), desktop = home.home.getChildFile ("Desktop");
    juce::File tried;

    // Nothing there: the first place looked at is reported.
    EXPECT_EQ (getUserDownloadFolder (&tried), juce::File());
    EXPECT_EQ (tried, downloads);

    home.configHome.createDirectory();
    userDirs.replaceWithText ("XDG_DOWNLOAD_DIR=\"$HOME/Named Downloads\"\nXDG_DESKTOP_DIR=\"$HOME/Named Desktop\"\n");
    EXPECT_EQ (getUserDownloadFolder (&tried), juce::File());
    // With an entry in the file, the named folder is now the first place looked at, ahead of the
    // plain Downloads reported before.
    EXPECT_EQ (tried, named);

    desktop.createDirectory();
    EXPECT_EQ (getUserDownloadFolder(), desktop) << "the named desktop is missing";

    desktopNamed.createDirectory();
    EXPECT_EQ (getUserDownloadFolder (&tried), desktopNamed);
    // Still held the named download folder from the earlier call, so this shows that a successful
    // lookup clears it.
    EXPECT_EQ (tried, juce::File());

    downloads.createDirectory();
    EXPECT_EQ (getUserDownloadFolder(), downloads);

    named.createDirectory();
    EXPECT_EQ (getUserDownloadFolder(), named);

    // A file in the folder's place is not a folder.
    userDirs.replaceWithText ("XDG_DOWNLOAD_DIR=\"$HOME/blocked\"\n");
    home.home.getChildFile ("blocked").replaceWithText ("a file");
    // "Named Downloads" still exists, but the rewritten file no longer mentions it, so the next
    // choice is the plain Downloads folder.
    EXPECT_EQ (getUserDownloadFolder(), downloads);

    // Without XDG_CONFIG_HOME the file is read from ~/.config.
    test::ScopedTestHome plain (test::ScopedTestHome::Xdg::unset);
    plain.home.getChildFile (".config").createDirectory();
    plain.home.getChildFile ("Elsewhere").createDirectory();
    // The entry is the only link to "Elsewhere", so finding that folder proves that this file was
    // read.
    plain.home.getChildFile (".config/user-dirs.dirs").replaceWithText ("XDG_DOWNLOAD_DIR=\"$HOME/Elsewhere\"");
    EXPECT_EQ (getUserDownloadFolder(), plain.home.getChildFile ("Elsewhere"));
}

} // namespace lumavera
