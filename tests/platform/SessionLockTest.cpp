#include "platform/SessionLock.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace lumavera
{
namespace
{

/** Points the runtime folder at a fresh temporary folder for one test. */
struct RuntimeFolder
{
    RuntimeFolder()
        : folder (lumavera_test::makeTempFolder ("lumavera-runtime"))
    {
        const auto* old = std::getenv ("XDG_RUNTIME_DIR");
        hadOld = old != nullptr;
        if (hadOld)
            oldValue = old;
        ::setenv ("XDG_RUNTIME_DIR", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~RuntimeFolder()
    {
        if (hadOld)
            ::setenv ("XDG_RUNTIME_DIR", oldValue.c_str(), 1);
        else
            ::unsetenv ("XDG_RUNTIME_DIR");
        folder.deleteRecursively();
    }

    juce::File folder;
    bool hadOld = false;
    std::string oldValue;
};

TEST (SessionLock, TwoObjectsExcludeEachOtherAndOwnTheirLock)
{
    RuntimeFolder runtime;
    SessionLock first ("test-stream"), second ("test-stream");

    EXPECT_EQ (first.getPath(), runtime.folder.getChildFile ("test-stream.lock").getFullPathName());
    EXPECT_EQ (first.tryEnter(), SessionLock::Result::acquired);
    EXPECT_EQ (first.tryEnter(), SessionLock::Result::acquired) << "entering again while held is fine";
    EXPECT_EQ (second.tryEnter(), SessionLock::Result::heldElsewhere);

    second.exit();  // holds nothing: must not free the first's lock
    EXPECT_EQ (SessionLock ("test-stream").tryEnter(), SessionLock::Result::heldElsewhere);

    first.exit();
    EXPECT_EQ (second.tryEnter(), SessionLock::Result::acquired);
}

TEST (SessionLock, NamesCannotLeaveTheRuntimeFolder)
{
    RuntimeFolder runtime;
    SessionLock lock ("../../etc/x");
    EXPECT_EQ (juce::File (lock.getPath()).getParentDirectory(), runtime.folder);
}

TEST (SessionLock, FallsBackToAPerUserNameInTmp)
{
    RuntimeFolder runtime;
    ::unsetenv ("XDG_RUNTIME_DIR");
    EXPECT_EQ (SessionLock::pathFor ("a"), "/tmp/" + juce::String (static_cast<int> (::getuid())) + "-a.lock");
}

TEST (SessionLock, RefusesFilesItCannotTrust)
{
    RuntimeFolder runtime;

    // A symbolic link planted where the lock goes is not followed.
    const auto target = runtime.folder.getChildFile ("elsewhere");
    target.replaceWithText ("x");
    ASSERT_TRUE (target.createSymbolicLink (runtime.folder.getChildFile ("linked.lock"), true));
    SessionLock linked ("linked");
    EXPECT_EQ (linked.tryEnter(), SessionLock::Result::failed);
    EXPECT_TRUE (linked.getError().startsWith ("cannot open the session lock file")) << linked.getError();
    EXPECT_FALSE (linked.isHeld());

    // A folder that cannot be written reports an error, not success.
    ::setenv ("XDG_RUNTIME_DIR", "/nonexistent-lumavera-folder", 1);
    SessionLock nowhere ("x");
    EXPECT_EQ (nowhere.tryEnter(), SessionLock::Result::failed);

    if (::geteuid() == 0)
    {
        ::setenv ("XDG_RUNTIME_DIR", runtime.folder.getFullPathName().toRawUTF8(), 1);
        const auto foreign = runtime.folder.getChildFile ("foreign.lock");
        foreign.replaceWithText ("");
        ASSERT_EQ (::chown (foreign.getFullPathName().toRawUTF8(), 65534, 65534), 0);
        SessionLock lock ("foreign");
        EXPECT_EQ (lock.tryEnter(), SessionLock::Result::failed);
        EXPECT_TRUE (lock.getError().contains ("belongs to someone else")) << lock.getError();
    }
}

} // namespace
} // namespace lumavera
