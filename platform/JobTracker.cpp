#include "platform/JobTracker.h"

#include <algorithm>
#include <chrono>
#include <dlfcn.h>
#include <pthread.h>
#include <system_error>

namespace lumavera
{

struct JobTracker::Job
{
    std::string name;
    Kind kind = Kind::cancellable;

    // 1: ordinary work is to stop; 2: shutdown work too.
    std::atomic<int> cancelLevel { 0 };
    std::atomic<int> shutdownWork { 0 };

    std::mutex mutex;               // with wake: sleeps that end on a cancel
    std::condition_variable wake;

    std::thread thread;
    bool ended = false;             // under the tracker's mutex
};

thread_local JobTracker::Job* JobTracker::current = nullptr;

namespace
{
    using Clock = std::chrono::steady_clock;

    bool cancelledNow (int level, int shutdownWork) noexcept
    {
        return level >= (shutdownWork > 0 ? 2 : 1);
    }

    // An address inside this module, for finding the module's own file.
    const char moduleMarker = 0;
}

/** Joins the threads of jobs that ended since the last launch when this
    module is closed or the program ends: it reads nothing a job uses. */
struct JobTrackerReaper
{
    ~JobTrackerReaper() { JobTracker::getInstance().reapFinished(); }
};

static JobTrackerReaper reaper;

JobTracker& JobTracker::getInstance()
{
    static auto* tracker = new JobTracker();
    return *tracker;
}

bool JobTracker::launch (const char* name, std::function<void()> body, Kind kind)
{
    if (! body)
        return false;

    reapFinished();

    auto job = std::make_shared<Job>();
    job->name = name != nullptr ? name : "job";
    job->kind = kind;

    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (! open)
            return false;

        jobs.push_back (job);

        try
        {
            // The new thread marks itself ended under this lock, so it cannot
            // be reaped before its handle is stored.
            job->thread = std::thread ([this, job, work = std::move (body)]() mutable { run (job, work); });
        }
        catch (const std::system_error&)
        {
            jobs.pop_back();
            return false;
        }
    }

    if (kind == Kind::uncancellable)
        keepModuleMapped();

    return true;
}

void JobTracker::run (const std::shared_ptr<Job>& job, std::function<void()>& body)
{
    ::pthread_setname_np (::pthread_self(), job->name.substr (0, 15).c_str());
    current = job.get();

    try
    {
        body();
    }
    catch (...)
    {
        // An exception leaving a thread would end the host's process.
    }

    // What the job holds goes while it still counts as running.
    body = nullptr;
    current = nullptr;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        job->ended = true;
    }

    changed.notify_all();
}

bool JobTracker::isCancelled() noexcept
{
    const auto* job = current;
    return job != nullptr && cancelledNow (job->cancelLevel.load(), job->shutdownWork.load());
}

bool JobTracker::sleepUnlessCancelled (int milliseconds)
{
    auto* job = current;
    const auto span = std::chrono::milliseconds (std::max (0, milliseconds));

    if (job == nullptr)
    {
        std::this_thread::sleep_for (span);
        return true;
    }

    std::unique_lock<std::mutex> lock (job->mutex);
    return ! job->wake.wait_for (lock, span, [job]
    {
        return cancelledNow (job->cancelLevel.load(), job->shutdownWork.load());
    });
}

JobTracker::ScopedShutdownWork::ScopedShutdownWork() noexcept
{
    if (current != nullptr)
        ++current->shutdownWork;
}

JobTracker::ScopedShutdownWork::~ScopedShutdownWork()
{
    if (current != nullptr)
        --current->shutdownWork;
}

void JobTracker::cancelAll (int level)
{
    const std::lock_guard<std::mutex> lock (mutex);

    for (auto& job : jobs)
    {
        if (job->ended)
            continue;

        {
            const std::lock_guard<std::mutex> jobLock (job->mutex);
            job->cancelLevel.store (std::max (job->cancelLevel.load(), level));
        }

        job->wake.notify_all();
    }
}

int JobTracker::countRunning() const
{
    return static_cast<int> (std::count_if (jobs.begin(), jobs.end(), [] (const std::shared_ptr<Job>& job)
    {
        return ! job->ended && job->kind == Kind::cancellable;
    }));
}

bool JobTracker::cancelAndWait (int timeoutMs)
{
    const auto start = Clock::now();
    const auto end = start + std::chrono::milliseconds (std::max (0, timeoutMs));
    const auto late = end - std::chrono::milliseconds (std::min (shutdownWorkGraceMs, std::max (0, timeoutMs)));
    const auto noneLeft = [this] { return countRunning() == 0; };

    {
        const std::lock_guard<std::mutex> lock (mutex);
        open = false;
    }

    cancelAll (1);

    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait_until (lock, late, noneLeft);
    }

    cancelAll (2);

    bool done = false;

    {
        std::unique_lock<std::mutex> lock (mutex);
        done = changed.wait_until (lock, end, noneLeft);
    }

    reapFinished();

    // A thread that outlived the bound must not lose its code under it.
    if (! done)
        keepModuleMapped();

    return done;
}

void JobTracker::reopen()
{
    const std::lock_guard<std::mutex> lock (mutex);
    open = true;
}

bool JobTracker::isOpen() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return open;
}

int JobTracker::getNumRunning() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return countRunning();
}

void JobTracker::reapFinished()
{
    std::vector<std::shared_ptr<Job>> finished;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto split = std::stable_partition (jobs.begin(), jobs.end(),
                                                  [] (const std::shared_ptr<Job>& job) { return ! job->ended; });
        finished.assign (std::make_move_iterator (split), std::make_move_iterator (jobs.end()));
        jobs.erase (split, jobs.end());
    }

    // Joined, not detached: a detached thread still runs this module's code
    // for a moment after it reported its end.
    for (auto& job : finished)
        if (job->thread.joinable())
            job->thread.join();
}

void JobTracker::keepModuleMapped() noexcept
{
    static std::atomic<bool> kept { false };

    if (kept.exchange (true))
        return;

    Dl_info info {};

    if (::dladdr (&moduleMarker, &info) == 0 || info.dli_fname == nullptr)
        return;

    // Opened once more and never closed; RTLD_NODELETE also outlasts a
    // host's dlclose of the last handle. A program's own file does not open
    // with RTLD_NOLOAD, which leaves it as it is.
    (void) ::dlopen (info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

} // namespace lumavera
