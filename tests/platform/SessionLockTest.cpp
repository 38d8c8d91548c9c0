/*
 * Checks that a named lock has at most one owner at a time, first between objects of one process,
 * then between processes with different homes or users. For the process checks the test program
 * starts itself again, with a filter that selects the holder test and the lock name in an
 * environment variable. The child writes HELD or REFUSED to a log file, which the parent polls
 * before it goes on. A child that got the lock then blocks on its input until the parent closes
 * the pipe or kills it.
 */
#include "platform/SessionLock.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lumavera
{
namespace
{

// The process id keeps runs at the same time apart: process 1234 and "homes" give
// "lumavera-test-1234-homes". A child must be handed the finished name, because building it there
// would use the child's own id.
juce::String testLockName (const char* test)
{
    return "lumavera-test-" + juce::String (static_cast<int> (::getpid())) + "-" + test;
}

TEST (SessionLock, TwoObjectsExcludeEachOtherAndOwnTheirLock)
{
    const auto name = testLockName ("objects");
    SessionLock first (name), second (name);

    EXPECT_EQ (first.tryEnter(), SessionLock::Result::acquired);
    EXPECT_EQ (first.tryEnter(), SessionLock::Result::acquired) << "entering again while held is fine";
    EXPECT_EQ (second.tryEnter(), SessionLock::Result::heldElsewhere);
    EXPECT_FALSE (second.isHeld());

    second.exit();  // holds nothing: must not free the first's lock
    // A third object makes the attempt and is gone at the end of the statement, so it cannot get
    // in the way of the steps below.
    EXPECT_EQ (SessionLock (name).tryEnter(), SessionLock::Result::heldElsewhere);

    // Another name is another lock.
    SessionLock other (testLockName ("objects-other"));
    EXPECT_EQ (other.tryEnter(), SessionLock::Result::acquired);

    first.exit();
    // The object that was refused above can simply try again; a refusal does not use it up.
    EXPECT_EQ (second.tryEnter(), SessionLock::Result::acquired);
}

TEST (SessionLock, NeedsNoFileAndNoFolder)
{
    // Nothing about the user's folders matters: not the runtime folder, not the home.
    const auto* oldRuntime = std::getenv ("XDG_RUNTIME_DIR");
    // Copied because setenv may invalidate the text that getenv returned. Afterwards the old
    // pointer serves only for the null check.
    const std::string saved = oldRuntime != nullptr ? oldRuntime : "";
    ::setenv ("XDG_RUNTIME_DIR", "/nonexistent-lumavera-folder", 1);

    const auto name = testLockName ("nofile");
    SessionLock lock (name);
    EXPECT_EQ (lock.tryEnter(), SessionLock::Result::acquired) << lock.getError();
    EXPECT_EQ (SessionLock (name).tryEnter(), SessionLock::Result::heldElsewhere);

    // A variable that was unset must become unset again, not empty, since later tests in this
    // process share the environment.
    if (oldRuntime != nullptr)
        ::setenv ("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        ::unsetenv ("XDG_RUNTIME_DIR");
}

TEST (SessionLock, NamesAreCleanedAndBounded)
{
    struct Case { juce::String name; juce::String expected; };
    // Slashes, the non-ASCII letter and the line break are dropped and dots stay, so "../../etc/x"
    // loses its three slashes and becomes "....etcx". Overlong names are cut, here from 300
    // characters to 107.
    const Case cases[] = {
        { "LumaveraSync-stream", "LumaveraSync-stream" },
        { "../../etc/x", "....etcx" },
        { juce::String::fromUTF8 ("b\xc3\xbchne\n\0x"), "bhne" },
        { juce::String::repeatedString ("a", 300), juce::String::repeatedString ("a", 107) },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SessionLock::addressNameFor (c.name), c.expected) << c.name;

    // Cleaning leaves nothing of this name. That has to show as a failure with an error text, not
    // as a lock held elsewhere.
    SessionLock nameless ("///");
    EXPECT_EQ (nameless.tryEnter(), SessionLock::Result::failed);
    EXPECT_FALSE (nameless.getError().isEmpty());
}

/** This test program run again as a lock holder: it takes the lock named in
    its environment, says HELD and keeps it until its input ends or it dies. */
class LockHolder
{
public:
    // A uid of 0 means "stay the current user", not "switch to root". If the pipe or the start
    // fails, the object still exists but has no child, and the caller notices only because no
    // answer appears in the log.
    LockHolder (const juce::String& lockName, const juce::File& home, const juce::File& output, uid_t uid = 0)
        : outputFile (output)
    {
        home.createDirectory();
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();

        std::vector<std::string> args;
        // With a uid, setpriv becomes the program that is started. It changes user and group,
        // drops the extra groups and then runs the test program given after it.
        if (uid != 0)
            args = { "setpriv", "--reuid=" + std::to_string (uid), "--regid=" + std::to_string (uid), "--clear-groups" };
        args.insert (args.end(), { self, "--gtest_filter=SessionLockHolder.HoldsTheLock" });

        std::vector<std::string> environment;
        // The parent's two entries are left out so that the ones appended below are the only ones;
        // with duplicates, getenv could return the parent's value.
        for (char** e = environ; *e != nullptr; ++e)
            if (! juce::String (*e).startsWith ("HOME=") && ! juce::String (*e).startsWith ("XDG_RUNTIME_DIR="))
                environment.emplace_back (*e);
        environment.push_back ("HOME=" + home.getFullPathName().toStdString());
        environment.push_back ("XDG_RUNTIME_DIR=" + home.getFullPathName().toStdString());
        environment.push_back ("LUMAVERA_TEST_HOLD_LOCK=" + lockName.toStdString());

        // Close-on-exec keeps both ends from leaking into other children. A leaked write end would
        // stay open after the parent closed its own, and the holder would never see the end of its
        // input.
        int pipeFds[2] = { -1, -1 };
        if (::pipe2 (pipeFds, O_CLOEXEC) != 0)
            return;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, pipeFds[0], 0);
        // The actions run in the order they were added: output goes to the log first, then
        // descriptor 2 copies it. The other way round, errors would go to the parent's output.
        posix_spawn_file_actions_addopen (&actions, 1, output.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);

        // These arrays point into the strings of args and environment, so neither vector may
        // change before the start call has returned. Both arrays must end in a null pointer.
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back (a.data());
        argv.push_back (nullptr);
        for (auto& e : environment) envp.push_back (e.data());
        envp.push_back (nullptr);

        // This variant searches PATH, which the bare name "setpriv" needs; the full path of the
        // test program is used as it is.
        if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;

        posix_spawn_file_actions_destroy (&actions);
        ::close (pipeFds[0]);
        // The parent never writes to this end. Keeping it open is what keeps the child's read
        // blocked, and so the lock held.
        input = pipeFds[1];
    }

    ~LockHolder()
    {
        // Closing the input already lets a holder finish; the kill covers a child that is stuck,
        // and the wait reaps it so that no zombie stays behind.
        if (input >= 0)
            ::close (input);
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    bool waitUntilHeld() const
    {
        // Gives false when the time runs out, which is also the outcome for a child that was
        // refused or never started.
        return lumavera_test::waitFor ([this] { return outputFile.loadFileAsString().contains ("HELD"); }, 20000);
    }

    void kill()
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
        // The child is reaped, so its id may be given to another process; the destructor must not
        // signal it again.
        pid = -1;
    }

    juce::String output() const { return outputFile.loadFileAsString(); }

private:
    juce::File outputFile;
    pid_t pid = -1;
    int input = -1;
};

// Runs only as the child of the tests below.
TEST (SessionLockHolder, HoldsTheLock)
{
    const auto* name = std::getenv ("LUMAVERA_TEST_HOLD_LOCK");
    if (name == nullptr)
        GTEST_SKIP() << "runs only as a child process of the session lock tests";

    SessionLock lock (name);
    const auto result = lock.tryEnter();
    // Being refused is a proper answer that a parent may be waiting for, so only a real failure
    // fails the child.
    ASSERT_NE (result, SessionLock::Result::failed) << lock.getError();
    std::printf (result == SessionLock::Result::acquired ? "HELD\n" : "REFUSED\n");
    // Output to a file is buffered, so without the flush HELD would stay in memory while the read
    // below blocks, and the parent would time out.
    std::fflush (stdout);

    if (result != SessionLock::Result::acquired)
        return;

    char c;
    while (::read (0, &c, 1) > 0) {}
}

TEST (SessionLock, ProcessesWithTheirOwnHomesExcludeEachOtherAndAKilledHolderFreesIt)
{
    const auto folder = lumavera_test::makeTempFolder ("lumavera-lock");
    const auto name = testLockName ("homes");

    // The first child must be seen holding the lock before the second starts, or either of them
    // could win.
    LockHolder holder (name, folder.getChildFile ("home-a"), folder.getChildFile ("a.log"));
    ASSERT_TRUE (holder.waitUntilHeld()) << holder.output();

    // The second process has another home and runtime folder.
    LockHolder refused (name, folder.getChildFile ("home-b"), folder.getChildFile ("b.log"));
    ASSERT_TRUE (lumavera_test::waitFor ([&] { return refused.output().contains ("REFUSED"); }, 20000))
        << refused.output();
    EXPECT_EQ (SessionLock (name).tryEnter(), SessionLock::Result::heldElsewhere);

    // A holder that dies without a word frees the lock at once.
    holder.kill();
    SessionLock after (name);
    // Polls for a short while instead of trying once, so a small delay in freeing the lock after
    // the death does not fail the test.
    EXPECT_TRUE (lumavera_test::waitFor ([&] { return after.tryEnter() == SessionLock::Result::acquired; }, 2000));
    folder.deleteRecursively();
}

TEST (SessionLock, AnotherUserIsRefusedToo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a holder as another user";

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    struct stat info {};
    // Looks only at the program's own permission for others, not at the folders leading to it,
    // which is why a child that never answers is skipped further down as well.
    if (::stat (self.getFullPathName().toRawUTF8(), &info) != 0 || (info.st_mode & S_IXOTH) == 0
        || ::access ("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "the test program cannot be run as another user here";

    // The other user needs a home it may write to and an output it may open.
    const auto folder = lumavera_test::makeTempFolder ("lumavera-lock-user");
    ::chmod (folder.getFullPathName().toRawUTF8(), 0777);
    const auto name = testLockName ("users");

    SessionLock mine (name);
    // Taken before the child starts, so the only right answer from the other user is REFUSED.
    ASSERT_EQ (mine.tryEnter(), SessionLock::Result::acquired);

    LockHolder other (name, folder.getChildFile ("home-nobody"), folder.getChildFile ("nobody.log"), 65534);
    // HELD ends the wait too. Otherwise a lock wrongly granted to the other user would look like a
    // child that could not run, and the test would be skipped instead of failing.
    const auto answered = [&] { return other.output().contains ("REFUSED") || other.output().contains ("HELD"); };
    if (! lumavera_test::waitFor (answered, 20000))
        GTEST_SKIP() << "the test program did not run as another user: " << other.output();

    EXPECT_TRUE (other.output().contains ("REFUSED")) << other.output();
    folder.deleteRecursively();
}

} // namespace
} // namespace lumavera
