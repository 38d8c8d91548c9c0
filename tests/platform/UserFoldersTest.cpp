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
    EXPECT_FALSE (folder.exists());
    EXPECT_FALSE (home.configHome.exists());

    ASSERT_TRUE (createUserSettingsFolder());
    ASSERT_TRUE (folder.isDirectory());

    struct stat info {};
    ASSERT_EQ (::stat (folder.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    // A second call finds it in place.
    EXPECT_TRUE (createUserSettingsFolder());
}

TEST (UserFolders, WriterFailsWhenAFileBlocksTheFolder)
{
    test::ScopedTestHome home;
    home.configHome.createDirectory();
    home.settingsFolder().replaceWithText ("not a folder");

    EXPECT_FALSE (createUserSettingsFolder());
    EXPECT_TRUE (home.settingsFolder().existsAsFile());
}

} // namespace lumavera
