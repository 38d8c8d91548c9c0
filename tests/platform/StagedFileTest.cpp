#include "platform/StagedFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <sys/stat.h>

// Files that others rely on (the bridge settings, presets, a download) are
// put in place whole or not at all, private from their first byte, and a
// failure anywhere leaves the old file and no temporary behind.
namespace
{
using namespace lumavera;

struct Folder
{
    juce::File dir = lumavera_test::makeTempFolder ("lumavera-staged-test");
    ~Folder() { dir.deleteRecursively(); }

    juce::StringArray names() const
    {
        juce::StringArray found;
        for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
            found.add (f.getFileName());
        for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, false, ".*"))
            found.add (f.getFileName());
        found.sort (false);
        return found;
    }
};

int modeOf (const juce::File& f)
{
    struct stat st {};
    return ::stat (f.getFullPathName().toRawUTF8(), &st) == 0 ? (int) (st.st_mode & 07777) : -1;
}

bool writeText (StagedFile& f, const juce::String& text)
{
    return f.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

TEST (StagedFile, ReplacesWholeAndPrivate)
{
    Folder folder;
    const auto target = folder.dir.getChildFile ("settings.json");

    for (const auto* text : { "first", "second, longer" })
    {
        int modeWhileWriting = -1;
        const auto result = StagedFile::writeReplacing (target, [&] (StagedFile& f)
        {
            modeWhileWriting = modeOf (juce::File (f.path()));
            return writeText (f, text);
        });

        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ (modeWhileWriting, 0600);
        EXPECT_EQ (target.loadFileAsString(), text);
        EXPECT_EQ (modeOf (target), 0600);
        EXPECT_EQ (folder.names(), juce::StringArray ("settings.json"));
    }

    // A file that was readable by others before comes out private.
    ASSERT_TRUE (target.setReadOnly (false));
    ::chmod (target.getFullPathName().toRawUTF8(), 0644);
    ASSERT_TRUE (StagedFile::writeReplacing (target, [] (StagedFile& f) { return writeText (f, "third"); }).wasOk());
    EXPECT_EQ (modeOf (target), 0600);

    // The folder is made when missing.
    const auto deeper = folder.dir.getChildFile ("new/settings.json");
    EXPECT_TRUE (StagedFile::writeReplacing (deeper, [] (StagedFile& f) { return writeText (f, "x"); }).wasOk());
    EXPECT_EQ (deeper.loadFileAsString(), "x");
}

TEST (StagedFile, AFailureKeepsTheOldFileAndLeavesNoTemporary)
{
    Folder folder;
    const auto target = folder.dir.getChildFile ("bridge.json");
    ASSERT_TRUE (target.replaceWithText ("old"));

    const auto halfThenFail = [] (StagedFile& f) { return writeText (f, "half") && false; };
    const auto fine = [] (StagedFile& f) { return writeText (f, "new"); };

    // A folder in the file's place; a regular file in the folder's place.
    const auto folderInPlace = folder.dir.getChildFile ("taken.json");
    ASSERT_TRUE (folderInPlace.createDirectory());
    const auto notAFolder = folder.dir.getChildFile ("plain");
    ASSERT_TRUE (notAFolder.replaceWithText ("a file"));

    struct Case { const char* what; juce::File file; std::function<bool (StagedFile&)> writer; };
    const Case cases[] = {
        { "writer fails half way", target, halfThenFail },
        { "folder in the file's place", folderInPlace, fine },
        { "file in the folder's place", notAFolder.getChildFile ("bridge.json"), fine },
    };

    for (const auto& c : cases)
    {
        const auto result = StagedFile::writeReplacing (c.file, c.writer);
        EXPECT_TRUE (result.failed()) << c.what;
        EXPECT_EQ (result.getErrorMessage(), "Could not write " + c.file.getFullPathName()) << c.what;
    }

    EXPECT_EQ (target.loadFileAsString(), "old");
    EXPECT_TRUE (folderInPlace.isDirectory());
    EXPECT_EQ (notAFolder.loadFileAsString(), "a file");
    EXPECT_EQ (folder.names(), juce::StringArray ("bridge.json", "plain", "taken.json"));
}

TEST (StagedFile, PlaceNewNeverReplaces)
{
    Folder folder;
    const auto taken = folder.dir.getChildFile ("package.deb");
    ASSERT_TRUE (taken.replaceWithText ("someone else's"));

    StagedFile file;
    ASSERT_TRUE (file.create (folder.dir, ".download-", ".part"));
    EXPECT_TRUE (juce::File (file.path()).getFileName().startsWith (".download-"));
    EXPECT_TRUE (juce::File (file.path()).getFileName().endsWith (".part"));
    ASSERT_TRUE (writeText (file, "verified bytes"));
    ASSERT_TRUE (file.setMode (0644));

    EXPECT_EQ (file.placeNew (taken), StagedFile::Placed::nameTaken);
    EXPECT_EQ (taken.loadFileAsString(), "someone else's");

    const auto next = folder.dir.getChildFile ("package (1).deb");
    EXPECT_EQ (file.placeNew (next), StagedFile::Placed::yes);
    EXPECT_EQ (next.loadFileAsString(), "verified bytes");
    EXPECT_EQ (modeOf (next), 0644);
    EXPECT_EQ (folder.names(), juce::StringArray ("package (1).deb", "package.deb"));

    // A temporary never put in place goes with its object.
    {
        StagedFile abandoned;
        ASSERT_TRUE (abandoned.create (folder.dir, ".download-", ".part"));
        EXPECT_TRUE (juce::File (abandoned.path()).existsAsFile());
    }
    EXPECT_EQ (folder.names().size(), 2);
}

} // namespace
