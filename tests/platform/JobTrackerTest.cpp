/*
 * Checks the tracker that runs background jobs and stops them within a bounded time at shutdown.
 * Jobs go in through launch and ask isCancelled or sleepUnlessCancelled whether to go on;
 * cancelAndWait tells them to stop, waits and leaves the tracker closed until reopen. The tests
 * measure these waits against a steady clock, for jobs that obey, jobs that finish shutdown work,
 * jobs that ignore the cancel and jobs inside a curl request. The last pair runs this program
 * again as a child, to see whether a closed module stays mapped while its code may still be
 * running.
 */
#include "platform/CurlHttp.h"
#include "platform/JobTracker.h"
#include "support/WaitFor.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace lumavera
{
namespace
{

using Clock = std::chrono::steady_clock;

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

/** Every test starts and ends with an open tracker and no jobs. */
class JobTrackerTest : public ::testing::Test
{
protected:
    // One instance serves the whole process, so what a test leaves behind is met by the next one.
    JobTracker& tracker = JobTracker::getInstance();

    void SetUp() override
    {
        ASSERT_TRUE (tracker.isOpen());
        ASSERT_EQ (tracker.getNumRunning(), 0);
    }

    void TearDown() override
    {
        // The order matters: cancelAndWait closes the tracker, and without the reopen the next
        // SetUp would fail.
        tracker.cancelAndWait (5000);
        tracker.reopen();
    }
};

/** A TCP port on loopback that accepts connections and never says a word. */
struct SilentServer
{
    // The port stays 0 if any step of the setup fails, and the test checks for that before using
    // it.
    int fd = -1;
    int port = 0;

    SilentServer()
    {
        fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t len = sizeof (a);
        // The address asks for port 0, so the system picks a free one and getsockname reads it
        // back. There is no accept call: once listen has succeeded the system completes
        // connections by itself, so a client connects and then waits for a reply.
        if (::bind (fd, reinterpret_cast<sockaddr*> (&a), sizeof (a)) == 0 && ::listen (fd, 8) == 0
            && ::getsockname (fd, reinterpret_cast<sockaddr*> (&a), &len) == 0)
            port = ntohs (a.sin_port);
    }

    ~SilentServer() { ::close (fd); }
};

TEST_F (JobTrackerTest, RunsJobsAndTellsThemApartFromOtherThreads)
{
    EXPECT_FALSE (JobTracker::isCancelled());
    EXPECT_TRUE (JobTracker::sleepUnlessCancelled (1)) << "other threads just sleep";

    std::promise<bool> seen;
    ASSERT_TRUE (tracker.launch ("a job", [&] { seen.set_value (JobTracker::isCancelled()); }));
    EXPECT_FALSE (seen.get_future().get());

    // Refused although the tracker is open.
    EXPECT_FALSE (tracker.launch ("nothing", {})) << "an empty function is no job";

    // Many jobs from many threads at once all run and are all waited for.
    std::atomic<int> ran { 0 };
    std::vector<std::thread> launchers;
    for (int t = 0; t < 4; ++t)
        launchers.emplace_back ([&] { for (int i = 0; i < 25; ++i) EXPECT_TRUE (tracker.launch ("many", [&] { ++ran; })); });
    for (auto& t : launchers)
        t.join();

    EXPECT_TRUE (lumavera_test::waitFor ([&] { return ran.load() == 100; }, 5000));
    // A separate wait, because a job has counted itself in ran a moment before the tracker sees it
    // as ended.
    EXPECT_TRUE (lumavera_test::waitFor ([&] { return tracker.getNumRunning() == 0; }, 5000));
}

TEST_F (JobTrackerTest, CancelEndsWaitsAtOnceAndClosesUntilReopened)
{
    std::atomic<bool> sawCancel { false };
    std::atomic<int> rounds { 0 };

    ASSERT_TRUE (tracker.launch ("waiting", [&]
    {
        // sleepUnlessCancelled returns true after a full sleep, so rounds would go up only after
        // 10 seconds. That it stays 0 shows the first sleep was cut short.
        while (JobTracker::sleepUnlessCancelled (10000))
            ++rounds;
        sawCancel = JobTracker::isCancelled();
    }));

    // Gives the job time to get into its sleep, so that the cancel has something to interrupt.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_EQ (tracker.getNumRunning(), 1);

    const auto start = Clock::now();
    EXPECT_TRUE (tracker.cancelAndWait (JobTracker::shutdownTimeoutMs));
    EXPECT_LT (msSince (start), 200.0);
    EXPECT_TRUE (sawCancel.load());
    EXPECT_EQ (rounds.load(), 0);
    EXPECT_EQ (tracker.getNumRunning(), 0);

    // Closed: nothing new starts, and the function is not run.
    std::atomic<bool> ranWhileClosed { false };
    EXPECT_FALSE (tracker.isOpen());
    EXPECT_FALSE (tracker.launch ("late", [&] { ranWhileClosed = true; }));

    tracker.reopen();
    std::promise<bool> fresh;
    ASSERT_TRUE (tracker.launch ("fresh", [&] { fresh.set_value (JobTracker::isCancelled()); }));
    EXPECT_FALSE (fresh.get_future().get()) << "a job after reopening is not cancelled";
    EXPECT_FALSE (ranWhileClosed.load());
}

TEST_F (JobTrackerTest, ShutdownWorkRunsOnUntilTheBoundIsNearlyUp)
{
    struct Case { const char* name; int workMs; bool finishes; };
    // The bound is 1000 ms. The first job needs 600 and should end by itself, the second would
    // need 10 seconds and has to be interrupted.
    const Case cases[] = {
        { "work that fits the bound", 600, true },
        { "work longer than the bound", 10000, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The round before left the tracker closed, so launch would refuse this job.
        tracker.reopen();

        // The job holds references to these, so it must have ended before the round does. That is
        // why cancelAndWait is expected to return true.
        std::atomic<bool> finished { false }, cancelledOutside { false };
        std::atomic<double> stoppedAtMs { -1.0 };
        const auto start = Clock::now();

        ASSERT_TRUE (tracker.launch ("shutdown work", [&]
        {
            {
                // While this object lives the cancel does not reach the job at once, only when the
                // bound is nearly up. The inner block ends that before isCancelled is asked again.
                const JobTracker::ScopedShutdownWork lastWork;
                finished = JobTracker::sleepUnlessCancelled (c.workMs);
                stoppedAtMs = msSince (start);
            }

            // Outside the scope the first cancel counts again.
            cancelledOutside = JobTracker::isCancelled();
        }));

        // Lets the job enter its shutdown scope first; a cancel that came earlier could stop it
        // before the scope counts.
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        const auto ok = tracker.cancelAndWait (1000);
        const auto waited = msSince (start);

        EXPECT_TRUE (ok);
        EXPECT_EQ (finished.load(), c.finishes);
        EXPECT_TRUE (cancelledOutside.load());

        if (c.finishes)
        {
            EXPECT_GE (stoppedAtMs.load(), 600.0);
            // Clearly under the bound: the wait ends when the work does and does not use up the
            // full second.
            EXPECT_LT (waited, 950.0);
        }
        else
        {
            // Told to stop 250 ms before the end of the 1 s bound.
            EXPECT_GE (stoppedAtMs.load(), 1000.0 - JobTracker::shutdownWorkGraceMs);
            EXPECT_LT (stoppedAtMs.load(), 1000.0);
        }
    }
}

TEST_F (JobTrackerTest, TheWaitIsBoundedAndUncancellableJobsAreNotWaitedFor)
{
    std::atomic<bool> release { false };

    // Ignores every cancel, like a call that cannot be interrupted.
    ASSERT_TRUE (tracker.launch ("stubborn", [&] { while (! release) std::this_thread::sleep_for (std::chrono::milliseconds (2)); }));
    ASSERT_TRUE (tracker.launch ("lookup", [&] { while (! release) std::this_thread::sleep_for (std::chrono::milliseconds (2)); },
                                 JobTracker::Kind::uncancellable));
    EXPECT_EQ (tracker.getNumRunning(), 1) << "uncancellable jobs are not counted";

    const auto start = Clock::now();
    // False means that a counted job was still running when the 300 ms were over. The lower limit
    // below leaves a little room for timer rounding.
    EXPECT_FALSE (tracker.cancelAndWait (300));
    const auto waited = msSince (start);
    EXPECT_GE (waited, 290.0);
    EXPECT_LT (waited, 600.0);

    // Both jobs loop until this is set, so without it the counted one would still be running in
    // TearDown.
    release = true;
    EXPECT_TRUE (lumavera_test::waitFor ([&] { return tracker.getNumRunning() == 0; }, 5000));
}

TEST_F (JobTrackerTest, CurlRequestsOfACancelledJobEndWithinMilliseconds)
{
    SilentServer server;
    ASSERT_GT (server.port, 0);

    std::promise<CurlHttpResult> outcome;
    auto result = outcome.get_future();

    // The request is made inside the job's function, on the job's thread, which is how
    // performCurlHttp can learn of the cancel.
    ASSERT_TRUE (tracker.launch ("request", [&]
    {
        CurlHttpRequest request;
        request.url = "http://127.0.0.1:" + std::to_string (server.port) + "/";
        outcome.set_value (performCurlHttp (request));
    }));

    std::this_thread::sleep_for (std::chrono::milliseconds (300));   // connected, waiting for an answer that never comes
    const auto start = Clock::now();
    EXPECT_TRUE (tracker.cancelAndWait (JobTracker::shutdownTimeoutMs));
    EXPECT_LT (msSince (start), 150.0);

    const auto r = result.get();
    EXPECT_TRUE (r.cancelled);
    // The connection had been made, so the cancel ended a wait for the reply and not an attempt to
    // connect.
    EXPECT_TRUE (r.connected);
    EXPECT_EQ (r.status, 0);

    // Off a job nothing cancels it: the request runs to its own time-out.
    CurlHttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string (server.port) + "/";
    // Short, because the server does not answer and this time-out is the only thing that ends the
    // request.
    request.totalTimeoutMs = 300;
    const auto plain = performCurlHttp (request);
    EXPECT_FALSE (plain.cancelled);
    // 28 is curl's code for an operation that timed out, which tells this ending from a cancelled
    // one.
    EXPECT_EQ (plain.curlCode, 28);
}

// /proc/self/maps lists the files mapped into this process with their paths, so the module's name
// is found there for as long as it is loaded.
bool probeIsMapped()
{
    return juce::File ("/proc/self/maps").loadFileAsString().contains ("lumavera_pin_probe");
}

// Runs only as a child of the next test: opens the stand-in module, has it do
// one thing, closes it, and outlives whatever it left running.
TEST (ModulePinChild, OpensUsesAndClosesTheProbe)
{
    // The variable is set by the parent test. In an ordinary run it is missing and this test is
    // skipped.
    const auto* task = std::getenv ("LUMAVERA_TEST_PROBE_TASK");
    if (task == nullptr)
        GTEST_SKIP() << "runs only as a child process of KeepsAClosedModuleMappedOnlyUnderWorkThatCannotStop";

    auto* handle = ::dlopen (LUMAVERA_PIN_PROBE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << ::dlerror();
    auto* run = reinterpret_cast<int (*) (const char*)> (::dlsym (handle, "lumaveraProbeRun"));
    ASSERT_NE (run, nullptr);
    EXPECT_EQ (run (task), 1);

    ::dlclose (handle);
    std::printf ("MAPPED %d\n", probeIsMapped() ? 1 : 0);
    // Standard output to a pipe is buffered, and a crash during the sleep would lose the line the
    // parent needs to see.
    std::fflush (stdout);

    // A thread still in the module would now run on code that is gone.
    std::this_thread::sleep_for (std::chrono::milliseconds (800));
    std::printf ("SURVIVED\n");
}

// Each task runs in a process of its own, so a crash in one is reported as a failed case and does
// not take the other tests with it. It also gives each case a module that has not been loaded
// before.
TEST (JobTrackerModule, KeepsAClosedModuleMappedOnlyUnderWorkThatCannotStop)
{
    struct Case { const char* task; bool staysMapped; };
    const Case cases[] = {
        { "nothing", false },               // the stand-in really unloads
        { "job", false },                   // waited for and joined before the close
        { "request-by-address", false },
        { "lookup", true },                 // an uncancellable job still runs
        { "request-by-name", true },        // curl may leave its own lookup thread
    };

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.task);
        juce::ChildProcess child;
        // env sets the variable for the child alone, and the filter narrows this same program down
        // to the one test.
        ASSERT_TRUE (child.start (juce::StringArray { "env", juce::String ("LUMAVERA_TEST_PROBE_TASK=") + c.task, self,
                                                      "--gtest_filter=ModulePinChild.OpensUsesAndClosesTheProbe" }));
        // Read to the end before the wait, so the child cannot block on a full pipe.
        const auto output = child.readAllProcessOutput();
        ASSERT_TRUE (child.waitForProcessToFinish (30000));
        EXPECT_EQ (child.getExitCode(), 0u) << output;
        // The exit code alone is not enough, since a skipped test also ends with 0. This line
        // proves that the child got past its sleep.
        EXPECT_TRUE (output.contains ("SURVIVED")) << output;
        EXPECT_TRUE (output.contains (c.staysMapped ? "MAPPED 1" : "MAPPED 0")) << output;
    }
}

} // namespace
} // namespace lumavera
