/*
 * Runs StagedFile on real files in a temporary folder and judges it by what is left on disk:
 * contents, permission bits and the full list of names. Two paths are covered: writeReplacing,
 * which takes a writer callback and swaps the target, and the manual sequence of create, write,
 * setMode and placeNew, which refuses a taken name. The last two tests cover the flock that tells
 * a temporary still being written from one left behind, which removeUnlocked relies on.
 */
#include "platform/StagedFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Files that others rely on (the bridge settings, presets, a download) are
// put in place whole or not at all, private from their first byte, and a
// failure anywhere leaves the old file and no temporary behind.
namespace
{
using namespace lumavera;

// Declared first in each test, so it is destroyed last: the StagedFile objects clean up their
// temporaries before the folder is deleted.
struct Folder
{
    juce::File dir = lumavera_test::makeTempFolder ("lumavera-staged-test");
    ~Folder() { dir.deleteRecursively(); }

    // Lists the folder in two passes, visible entries and then those starting with a dot. Without
    // the second, a forgotten temporary such as .download-Ab3x9Z.part would go unnoticed. The sort
    // is case-sensitive, so expected lists must be in that order too.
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

// Keeps the permission bits and drops the file type. A file that cannot be examined gives -1,
// which equals no real mode.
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

    // The first round creates the target, the second replaces an existing one.
    for (const auto* text : { "first", "second, longer" })
    {
        int modeWhileWriting = -1;
        const auto result = StagedFile::writeReplacing (target, [&] (StagedFile& f)
        {
            // Read inside the writer and before its first byte, so it shows the mode the temporary
            // was created with and not one set afterwards.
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
    // The old file's 0644 is not carried over, because the target is replaced by the new file and
    // not rewritten.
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

    // The write runs before the false is returned, so the temporary already holds bytes when the
    // writer reports failure.
    const auto halfThenFail = [] (StagedFile& f) { return writeText (f, "half") && false; };
    const auto fine = [] (StagedFile& f) { return writeText (f, "new"); };

    // A folder in the file's place; a regular file in the folder's place.
    const auto folderInPlace = folder.dir.getChildFile ("taken.json");
    ASSERT_TRUE (folderInPlace.createDirectory());
    // A regular file where a parent folder is needed: plain/bridge.json can neither be opened nor
    // have its folder made.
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
        // The message is the same wherever the failure happened and names the target, not the
        // temporary.
        EXPECT_EQ (result.getErrorMessage(), "Could not write " + c.file.getFullPathName()) << c.what;
    }

    EXPECT_EQ (target.loadFileAsString(), "old");
    EXPECT_TRUE (folderInPlace.isDirectory());
    EXPECT_EQ (notAFolder.loadFileAsString(), "a file");
    // Just the three entries set up above, so none of the failures left a temporary in this
    // folder.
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
    // The mode is set on the temporary, so the file already has it when it appears under its final
    // name.
    ASSERT_TRUE (file.setMode (0644));

    // A taken name is an answer of its own and does not use up the temporary: the same object is
    // placed under the next name below, with its bytes intact.
    EXPECT_EQ (file.placeNew (taken), StagedFile::Placed::nameTaken);
    EXPECT_EQ (taken.loadFileAsString(), "someone else's");

    const auto next = folder.dir.getChildFile ("package (1).deb");
    EXPECT_EQ (file.placeNew (next), StagedFile::Placed::yes);
    EXPECT_EQ (next.loadFileAsString(), "verified bytes");
    EXPECT_EQ (modeOf (next), 0644);
    // No .part name is left, so placing the file also took its temporary name away.
    EXPECT_EQ (folder.names(), juce::StringArray ("package (1).deb", "package.deb"));

    // A temporary never put in place goes with its object.
    {
        StagedFile abandoned;
        ASSERT_TRUE (abandoned.create (folder.dir, ".download-", ".part"));
        EXPECT_TRUE (juce::File (abandoned.path()).existsAsFile());
    }
    EXPECT_EQ (folder.names().size(), 2);
}

/** An open descriptor of a file, closed when the object goes. */
struct Descriptor
{
    // Opens the file anew, apart from the StagedFile's own descriptor. A flock belongs to the open
    // file description, so the two compete for the lock even within one process, and this can play
    // another program.
    explicit Descriptor (const juce::File& f) : fd (::open (f.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC)) {}
    ~Descriptor() { if (fd >= 0) ::close (fd); }
    int fd;
};

TEST (StagedFile, LeftoversGoUnlessTheirWriterHoldsThem)
{
    Folder folder;
    const std::string prefix = ".download-", suffix = ".part";

    StagedFile held;
    ASSERT_TRUE (held.create (folder.dir, prefix, suffix));
    ASSERT_TRUE (held.lock());
    // The middle part of the name is chosen by create, so it has to be asked for before it can be
    // listed among the kept names.
    const auto heldName = juce::File (held.path()).getFileName();

    // Only names of the exact pattern, and only regular files.
    const auto elsewhere = folder.dir.getChildFile ("elsewhere.txt");
    ASSERT_TRUE (elsewhere.replaceWithText ("not a temporary"));
    // The pattern is the prefix, six letters or digits, and the suffix. These two fit it and
    // nobody holds a lock on them, so they must go.
    for (const auto* name : { ".download-Ab3x9Z.part", ".download-000000.part" })
        ASSERT_TRUE (folder.dir.getChildFile (name).replaceWithText ("left by a killed process"));
    // Each name misses the pattern in one way: five characters, a hyphen among the six, no leading
    // dot, another suffix, and something after the suffix.
    for (const auto* name : { ".download-Ab3x9.part", ".download-Ab-x9Z.part", "download-Ab3x9Z.part",
                              ".download-Ab3x9Z.deb", ".download-Ab3x9Z.part.deb" })
        ASSERT_TRUE (folder.dir.getChildFile (name).replaceWithText ("another name"));
    // link00, folder and fifo00 are six characters each, so these names fit the pattern and only
    // the type of the entry keeps them. The link's target must stay untouched as well.
    ASSERT_TRUE (elsewhere.createSymbolicLink (folder.dir.getChildFile (".download-link00.part"), true));
    ASSERT_TRUE (folder.dir.getChildFile (".download-folder.part").createDirectory());
    // Opening a FIFO for reading normally waits for a writer, so the sweep must also get past this
    // entry without hanging.
    ASSERT_EQ (::mkfifo (folder.dir.getChildFile (".download-fifo00.part").getFullPathName().toRawUTF8(), 0600), 0);

    StagedFile::removeUnlocked (folder.dir, prefix, suffix);

    // Everything made above except the two unlocked regular files; heldName is there because of
    // its lock alone.
    juce::StringArray kept { heldName, ".download-Ab-x9Z.part", ".download-Ab3x9.part", ".download-Ab3x9Z.deb",
                             ".download-Ab3x9Z.part.deb", ".download-fifo00.part", ".download-folder.part",
                             ".download-link00.part", "download-Ab3x9Z.part", "elsewhere.txt" };
    kept.sort (false);
    EXPECT_EQ (folder.names(), kept);
    EXPECT_EQ (elsewhere.loadFileAsString(), "not a temporary");

    // A writer's lock holds only while the writer lives.
    const auto ofAnEndedWriter = folder.dir.getChildFile (".download-Ended0.part");
    ASSERT_TRUE (ofAnEndedWriter.replaceWithText ("partial"));
    {
        // Stands in for the writer. Leaving the block closes the descriptor, which releases the
        // lock, and the same file that the first sweep spared is removed by the second.
        const Descriptor writer (ofAnEndedWriter);
        ASSERT_EQ (::flock (writer.fd, LOCK_EX | LOCK_NB), 0);
        StagedFile::removeUnlocked (folder.dir, prefix, suffix);
        EXPECT_TRUE (ofAnEndedWriter.existsAsFile());
    }
    StagedFile::removeUnlocked (folder.dir, prefix, suffix);
    EXPECT_FALSE (ofAnEndedWriter.exists());
    EXPECT_EQ (folder.names(), kept);
}

TEST (StagedFile, LockFailsWhenHeldElsewhereOrTheNameWasTaken)
{
    Folder folder;

    StagedFile lockedElsewhere;
    ASSERT_TRUE (lockedElsewhere.create (folder.dir, ".download-", ".part"));
    const Descriptor other (juce::File (lockedElsewhere.path()));
    ASSERT_EQ (::flock (other.fd, LOCK_EX | LOCK_NB), 0);
    // Comes back with false while the other lock is still held, so it does not wait for it.
    EXPECT_FALSE (lockedElsewhere.lock());

    StagedFile removed;
    ASSERT_TRUE (removed.create (folder.dir, ".download-", ".part"));
    // The open descriptor stays usable after the name is gone, so a lock on it alone could succeed
    // and yet protect no file in the folder.
    ASSERT_EQ (::unlink (removed.path().c_str()), 0);
    EXPECT_FALSE (removed.lock());

    StagedFile replaced;
    ASSERT_TRUE (replaced.create (folder.dir, ".download-", ".part"));
    ASSERT_EQ (::unlink (replaced.path().c_str()), 0);
    // The name exists again but belongs to a different file. Checking that the path exists would
    // not be enough; lock has to notice that it no longer leads to the file it has open.
    ASSERT_TRUE (juce::File (replaced.path()).replaceWithText ("another file under the name"));
    EXPECT_FALSE (replaced.lock());

    StagedFile fine;
    ASSERT_TRUE (fine.create (folder.dir, ".download-", ".part"));
    EXPECT_TRUE (fine.lock());
    const Descriptor second (juce::File (fine.path()));
    // LOCK_NB makes the second attempt fail at once instead of blocking the test.
    EXPECT_NE (::flock (second.fd, LOCK_EX | LOCK_NB), 0) << "the lock is held while the object has the file";
}

} // namespace
