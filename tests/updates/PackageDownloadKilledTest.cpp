// A download in a process that dies on the way (SIGKILL: no handler, no
// clean-up) leaves no file under a package name, only its hidden temporary,
// and the next download removes that unless a running download holds it.

#include "updates/UpdateServiceFixture.h"

#include "updates/PackageFileName.h"
#include "platform/StagedFile.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts real downloads in a child process, kills the child at two different moments, and checks
// what stays on disk and how a later download treats it. The parent spawns its own executable with
// a filter naming one test; that child reads its settings from a file and downloads from the
// parent's service. Meanwhile the parent watches the download folder and the service's requests to
// choose the moment for SIGKILL. Both kills share one service and one folder, so the second child
// meets the first one's leftover, and the last download meets the second's; the checks depend on
// that order.
extern char** environ;

namespace lumavera
{
namespace
{
using namespace test;

// Doubles as the switch for the child test, which skips itself when the variable is absent, so an
// ordinary run of the whole program starts no download there.
constexpr const char* childSetupVariable = "LUMAVERA_TEST_DOWNLOAD_CHILD";

/** This test program run again (not a fork of this one) to download from
    the service until it is killed; what it needs is in a file named by its
    environment. */
class DownloadingProcess
{
public:
    explicit DownloadingProcess (const UpdateService& service)
        : setup (service.temp.dir.getChildFile ("child-setup.txt")), log (service.temp.dir.getChildFile ("child.log"))
    {
        // The child reads these lines by position: service address, path of the CA certificate,
        // path of the maker's public key. A change of order here needs the same change in
        // DownloadsUntilKilled.
        setup.replaceWithText (service.base() + "\n" + service.pki.caCert.getFullPathName() + "\n"
                               + service.maker.publicKey.getFullPathName() + "\n");

        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
        // The filter must match the suite and test name of the child exactly. After a rename the
        // child would run no test and exit, and the parent would wait its full 30 seconds for a
        // download that never starts.
        std::vector<std::string> args { self, "--gtest_filter=PackageDownloadChild.DownloadsUntilKilled" };
        std::vector<std::string> environment;
        // posix_spawn gives the child just what envp holds, so the parent's variables are copied
        // before the extra one is added.
        for (char** e = environ; *e != nullptr; ++e)
            environment.emplace_back (*e);
        environment.push_back (std::string (childSetupVariable) + "=" + setup.getFullPathName().toStdString());

        // These arrays point into the strings of args and environment, so both vectors must be
        // complete before this and stay alive until posix_spawn returns. The null at the end of
        // each array marks its length.
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back (a.data());
        argv.push_back (nullptr);
        for (auto& e : environment) envp.push_back (e.data());
        envp.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // Actions run in the order they were added: stdout is opened on the log first, then stderr
        // becomes a copy of it. output() reads that log for the failure messages.
        posix_spawn_file_actions_addopen (&actions, 1, log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);

        if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;

        posix_spawn_file_actions_destroy (&actions);
    }

    // An ASSERT that leaves the test early still ends the child here, before the service it
    // downloads from is destroyed.
    ~DownloadingProcess() { kill(); }

    /** Ends it at once, as a crash or an out-of-memory kill would. */
    void kill()
    {
        // Signalling -1 would reach every process this user may signal, and 0 the test's own
        // process group, so a failed spawn must stop here.
        if (pid <= 0)
            return;

        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
        // Once waitpid has reaped the child its number can be reused; the reset makes the
        // destructor's second call do nothing.
        pid = -1;
    }

    // With WNOHANG, waitpid returns 0 while the child has not ended, and its pid once it has.
    bool isRunning() const { return pid > 0 && ::waitpid (pid, nullptr, WNOHANG) == 0; }
    juce::String output() const { return log.loadFileAsString(); }

private:
    juce::File setup, log;
    pid_t pid = -1;
};

// Runs only as the child of the test below.
TEST (PackageDownloadChild, DownloadsUntilKilled)
{
    const auto* setupPath = std::getenv (childSetupVariable);
    if (setupPath == nullptr)
        GTEST_SKIP() << "runs only as a child process of the killed-download test";

    juce::StringArray setup;
    setup.addLines (juce::File (juce::String::fromUTF8 (setupPath)).loadFileAsString());
    ASSERT_GE (setup.size(), 3);

    const UpdateSettings::ScopedOverride settings ({ setup[0], "", "" });
    // The key goes in as the text of its file, the CA certificate as a path.
    const UpdateChecker::ScopedTestOverride seams ({ {}, juce::File (setup[2]).loadFileAsString().toStdString(),
                                                     setup[1].toStdString(), {} });
    const auto checker = UpdateChecker::getShared();
    // The check has to finish first, because the download takes its version from it and refuses
    // one that is not newer.
    checker->checkForUpdateAsync (true);
    ASSERT_TRUE (waitForJobs());
    ASSERT_EQ (checker->getLatestVersion(), "0.2.0");

    auto done = std::make_shared<bool> (false);
    // In the planned run SIGKILL arrives while this waits. The 60 seconds outlast the parent's 30,
    // so the child does not give up before the parent does.
    checker->downloadInstallerAsync (nullptr, [done] (juce::File, juce::String) { *done = true; });
    EXPECT_FALSE (dispatchUntil ([done] { return *done; }, 60000)) << "the download should have been killed";
}

bool isTemporary (const juce::String& name)
{
    // The same prefix and suffix are passed to removeUnlocked further down; all of them must
    // change together.
    return name.startsWith (".lumavera-download-") && name.endsWith (".part");
}

int modeOf (const juce::File& f)
{
    // The mask keeps the set-id and sticky bits as well as the permissions, so an unexpected
    // special bit fails the comparison. A missing file gives -1, which equals no mode.
    struct stat st {};
    return ::stat (f.getFullPathName().toRawUTF8(), &st) == 0 ? (int) (st.st_mode & 07777) : -1;
}

TEST (PackageDownload, AKilledDownloadLeavesNoPackageAndTheNextOneTidiesUp)
{
    UpdateService service;
    ASSERT_TRUE (service.isReady());

    const auto package = service.makeFile ("package", 400000);
    const auto signature = UpdateService::fileReply (service.signatureOf (package));
    const auto named = [] (const juce::var& reply)
    {
        return withHeader (reply, "Content-Disposition", R"(attachment; filename="Lumavera Sync 0.2.0.deb")");
    };

    const auto temporaries = [&service]
    {
        juce::StringArray found;
        for (const auto& name : service.downloadedNames())
            if (isTemporary (name))
                found.add (name);
        return found;
    };

    const auto bodyArriving = [&]
    {
        // With pieces of 4096 bytes, 16384 means four have reached the disk. The 400000 bytes need
        // 98 pieces at 50 ms each, close to five seconds, which leaves ample time to kill the
        // child midway.
        const auto found = temporaries();
        return found.size() == 1 && service.downloads().getChildFile (found[0]).getSize() >= 16384;
    };
    // The first child dies before it asks for a signature, so the request of the second brings the
    // count to 1. By then the package's body is complete but not yet verified.
    const auto signatureAsked = [&] { return service.requestsFor ("/download/linux.sig") == 1; };

    struct Case { const char* what; juce::var packageReply; juce::var signatureReply; std::function<bool()> killWhen; };
    const Case cases[] = {
        { "during the package's body", named (with (with (UpdateService::fileReply (package), "chunk", 4096), "chunk_delay_ms", 50)),
          signature, bodyArriving },
        { "while the server holds the signature", named (UpdateService::fileReply (package)),
          with (httpReply (200), "mode", "hang"), signatureAsked },
    };

    juce::StringArray leftBefore;

    for (const auto& c : cases)
    {
        service.serve (routes ({ { "GET /version", httpReply (200, R"({"version":"0.2.0"})") },
                                 { "GET /download/linux", c.packageReply },
                                 { "GET /download/linux.sig", c.signatureReply } }));

        DownloadingProcess child (service);
        ASSERT_TRUE (lumavera_test::waitFor (c.killWhen, 30000)) << c.what << ": " << child.output();
        ASSERT_TRUE (child.isRunning()) << c.what << ": " << child.output();

        // While it runs, its temporary is locked: another download starting
        // now leaves it alone.
        const auto held = temporaries();
        StagedFile::removeUnlocked (service.downloads(), ".lumavera-download-", ".part");
        EXPECT_EQ (temporaries(), held) << c.what << ": " << held.joinIntoString (", ");

        // kill() also waits for the process to end, so the listing that follows cannot change
        // under the checks.
        child.kill();

        const auto names = service.downloadedNames();
        for (const auto& name : names)
            EXPECT_EQ (PackageFileName::packageExtension (name), "") << c.what << ": " << name;

        // Only its own temporary: the one an earlier killed download left
        // went when this one started.
        ASSERT_EQ (names.size(), 1) << c.what << ": " << names.joinIntoString (", ");
        EXPECT_TRUE (isTemporary (names[0])) << c.what << ": " << names[0];
        EXPECT_FALSE (leftBefore.contains (names[0])) << c.what;
        // An unfinished download is readable by its owner alone; the finished package further down
        // has 0644.
        EXPECT_EQ (modeOf (service.downloads().getChildFile (names[0])), 0600) << c.what;
        leftBefore = names;
    }

    // Another leftover is held by a download that still runs (the lock of a
    // plug-in's download while the standalone program starts its own).
    const auto running = service.downloads().getChildFile (".lumavera-download-Runs00.part");
    ASSERT_TRUE (running.replaceWithText ("in progress"));
    // A flock lock belongs to this open descriptor and lasts until the close at the end, so it
    // covers the whole download. LOCK_NB makes a lock held elsewhere fail the test rather than
    // block it.
    const int runningFd = ::open (running.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE (runningFd, 0);
    ASSERT_EQ (::flock (runningFd, LOCK_EX | LOCK_NB), 0);

    service.announce ("0.2.0");
    service.serve (routes ({ { "GET /download/linux", named (UpdateService::fileReply (package)) },
                             { "GET /download/linux.sig", signature } }));
    const auto result = service.download();
    EXPECT_EQ (result.error, "");
    EXPECT_EQ (result.file.getFileName(), "Lumavera Sync 0.2.0.deb");
    EXPECT_EQ (modeOf (result.file), 0644);
    // The second child's leftover was still in the folder when this download began. It is gone
    // from the list, while the locked file remains.
    EXPECT_EQ (service.downloadedNames(), juce::StringArray ({ ".lumavera-download-Runs00.part", "Lumavera Sync 0.2.0.deb" }));
    ::close (runningFd);
}

} // namespace
} // namespace lumavera
