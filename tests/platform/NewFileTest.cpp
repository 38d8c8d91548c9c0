/*
 * Runs NewFile against a real temporary folder to see which names it accepts and what becomes of
 * the file afterwards. Each test builds its own Folder first, so the paths it uses lie in a
 * directory that is deleted when the test ends. The first test sets up occupied names and links
 * and tries them from a table. The second takes one object through create, write and close, and
 * another through create, write and remove.
 */
#include "platform/NewFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <sys/stat.h>
#include <unistd.h>

// A download is written only into a file this process made itself: never
// into one that was there, never through a link someone put in its place.
namespace
{
using namespace lumavera;

struct Folder
{
    juce::File dir = lumavera_test::makeTempFolder ("lumavera-newfile-test");
    ~Folder() { dir.deleteRecursively(); }
    std::string path (const char* name) const { return dir.getChildFile (name).getFullPathName().toStdString(); }
};

TEST (NewFile, CreatesOnlyWhatIsNotThere)
{
    Folder folder;
    const auto elsewhere = folder.dir.getChildFile ("elsewhere.txt");
    ASSERT_TRUE (elsewhere.replaceWithText ("keep me"));
    folder.dir.getChildFile ("taken.deb").replaceWithText ("old");
    folder.dir.getChildFile ("folder.deb").createDirectory();
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), folder.path ("link.deb").c_str()), 0);
    // The target of this link does not exist. An open that creates without insisting on a new name
    // would follow the link and make nothing-here, which the last check of this test rules out.
    ASSERT_EQ (::symlink (folder.path ("nothing-here").c_str(), folder.path ("dangling.deb").c_str()), 0);

    struct Case { const char* name; NewFile::Created created; };
    const Case cases[] = {
        { "new.deb", NewFile::Created::yes },
        { "taken.deb", NewFile::Created::nameTaken },
        { "folder.deb", NewFile::Created::nameTaken },
        { "link.deb", NewFile::Created::nameTaken },
        { "dangling.deb", NewFile::Created::nameTaken },
        { "no-such-folder/x.deb", NewFile::Created::failed },
    };

    for (const auto& c : cases)
    {
        // A fresh object for each row, because a second create on the same object is refused
        // whatever the path, as the next test shows.
        NewFile file;
        EXPECT_EQ (file.create (folder.path (c.name)), c.created) << c.name;
        EXPECT_EQ (file.isOpen(), c.created == NewFile::Created::yes) << c.name;
    }

    // The results alone would not reveal a write through the link or a truncated old file, so the
    // contents are read back too.
    EXPECT_EQ (elsewhere.loadFileAsString(), "keep me");
    EXPECT_EQ (folder.dir.getChildFile ("taken.deb").loadFileAsString(), "old");
    EXPECT_FALSE (folder.dir.getChildFile ("nothing-here").exists());
}

TEST (NewFile, WritesKeepsAndRemoves)
{
    Folder folder;

    {
        // The inner scope destroys the object before the file is examined: a closed file has to
        // outlive its NewFile.
        NewFile file;
        ASSERT_EQ (file.create (folder.path ("kept.deb")), NewFile::Created::yes);
        EXPECT_TRUE (file.write ("abc", 3));
        EXPECT_TRUE (file.write ("", 0));
        EXPECT_TRUE (file.close());
        EXPECT_FALSE (file.write ("d", 1));
        EXPECT_EQ (file.create (folder.path ("second.deb")), NewFile::Created::failed); // once per object
    }

    EXPECT_EQ (folder.dir.getChildFile ("kept.deb").loadFileAsString(), "abc");
    EXPECT_FALSE (folder.dir.getChildFile ("second.deb").exists());

    struct stat info {};
    ASSERT_EQ (::stat (folder.path ("kept.deb").c_str(), &info), 0);
    // 0022 masks the write bits of group and others: mode 0644 gives 0 and passes, 0664 gives 0020
    // and fails.
    EXPECT_EQ (info.st_mode & 0022, 0u) << "never writable by others";

    NewFile partial;
    ASSERT_EQ (partial.create (folder.path ("partial.deb")), NewFile::Created::yes);
    EXPECT_TRUE (partial.write ("xyz", 3));
    partial.remove();
    EXPECT_FALSE (folder.dir.getChildFile ("partial.deb").exists());
    EXPECT_FALSE (partial.wasCreated());
}

} // namespace
