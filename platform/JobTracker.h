#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumavera
{

/** The one register of this module's background jobs.

    A host unloads the plug-in module when its last instance goes; a thread
    still running the module's code then crashes the host. So every job of
    ours that nobody joins (bridge requests, name lookups, and the window's
    discovery, pairing, area lists, update checks and downloads) is started
    here, and before the module's JUCE shuts down the module's shutdown hook
    cancels the jobs and waits for them, bounded.

    A job's side:
    - `JobTracker::getInstance().launch ("pairing", [..] { ... })` starts it on
      a thread of its own. False when it could not start (no thread, or the
      tracker is closed because shutdown began): do the work another way or
      report the failure; the function was not run.
    - Between waits the job checks `JobTracker::isCancelled()` and returns;
      `JobTracker::sleepUnlessCancelled (ms)` sleeps and returns false at once
      on a cancel. A cancelled job posts no results (the message queue may be
      about to go).
    - HTTP requests through platform/CurlHttp on a job end by themselves soon
      after a cancel (curl's progress callback, checked every few ms).
    - Work that must still be done when the module goes (the final "stop" of
      a session) runs inside a `ScopedShutdownWork`: it is told to stop only
      when the bound is nearly used up, so a stop already queued still
      reaches the bridge.
    - A call that cannot be interrupted (a name lookup in getaddrinfo) is
      launched as `Kind::uncancellable`: it is not waited for, and launching
      it keeps the module mapped until the process ends (keepModuleMapped),
      so its code cannot vanish under it.

    The module's side:
    - cancelAndWait (timeoutMs) closes the tracker, cancels and waits; used
      by the shutdown hook with shutdownTimeoutMs. Jobs still running at the
      end of the bound make it keep the module mapped.
    - reopen() accepts jobs again. The shutdown hook runs when the module's
      JUCE shuts down, not when the last processor goes: test programs and
      hosts make and drop processors many times in one process, and a
      cancel each time would cut short the stop of the last session. A host
      that keeps the module loaded and starts its JUCE again creates a
      processor first, which reopens the tracker.

    The tracker itself is never destroyed: jobs can outlive static objects.
*/
class JobTracker
{
public:
    enum class Kind
    {
        cancellable,    // told to stop at once on shutdown, and waited for
        uncancellable   // cannot be stopped: not waited for, keeps the module mapped
    };

    static JobTracker& getInstance();

    /** Runs `job` on a new thread named `name` (the first 15 characters).
        False when no thread could be started or the tracker is closed; the
        function is then dropped without running. */
    bool launch (const char* name, std::function<void()> job, Kind kind = Kind::cancellable);

    /** On a tracked job: its cancel flag (inside ScopedShutdownWork only
        the late one). Any other thread: false. */
    static bool isCancelled() noexcept;

    /** Sleeps `milliseconds`; on a tracked job returns false as soon as it is
        cancelled. True when the whole time passed. */
    static bool sleepUnlessCancelled (int milliseconds);

    /** Marks the calling job's work, for its lifetime, as work that shutdown
        lets finish within the bound. Does nothing on other threads. */
    class ScopedShutdownWork
    {
    public:
        ScopedShutdownWork() noexcept;
        ~ScopedShutdownWork();
        ScopedShutdownWork (const ScopedShutdownWork&) = delete;
        ScopedShutdownWork& operator= (const ScopedShutdownWork&) = delete;
    };

    /** Closes the tracker (launch refuses), cancels every job, lets shutdown
        work go on until shutdownWorkGraceMs before the end, and waits at most
        timeoutMs in all. True when no waited-for job is left. */
    bool cancelAndWait (int timeoutMs);

    /** Accepts jobs again after cancelAndWait. Jobs from before stay cancelled. */
    void reopen();

    bool isOpen() const;

    /** Cancellable jobs that have not ended yet. */
    int getNumRunning() const;

    /** Keeps this module's code and its libraries mapped until the process
        ends, even when the host closes it: the module opens itself once more
        with RTLD_NODELETE. For threads that cannot be stopped. In a program
        that is not a loaded module it changes nothing. */
    static void keepModuleMapped() noexcept;

    static constexpr int shutdownTimeoutMs = 2000;
    static constexpr int shutdownWorkGraceMs = 250;

private:
    struct Job;
    friend struct JobTrackerReaper;

    JobTracker() = default;
    ~JobTracker() = delete;

    void run (const std::shared_ptr<Job>& job, std::function<void()>& body);
    void cancelAll (int level);
    bool waitUntilDone (std::unique_lock<std::mutex>& lock, double untilMs);
    int countRunning() const;
    void reapFinished();

    static thread_local Job* current;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<Job>> jobs;   // running, and ended but not yet joined
    bool open = true;
};

} // namespace lumavera
