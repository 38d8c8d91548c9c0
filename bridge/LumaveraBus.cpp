#include "bridge/LumaveraBus.h"

#include "bridge/BridgeRest.h"
#include "bridge/DtlsStream.h"
#include "bridge/HueStreamFrame.h"
#include "platform/JobTracker.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace lumavera
{

namespace
{
    // Plain constants: a start job may read them while the process exits,
    // after objects with destructors are gone.
    constexpr const char* anotherSessionText =
        "another Lumavera Sync (in another app or process) is already streaming - stop it first, the bridge allows one session";
    constexpr const char* startingText = "starting the bridge session\xe2\x80\xa6";
    constexpr const char* handshakeText = "DTLS handshake\xe2\x80\xa6";

    juce::String defaultEntertainmentAction (const BridgeConfig& bridgeConfig, const char* action)
    {
        juce::String error;
        putEntertainmentAction (bridgeConfig, action, error);
        return error;
    }

    bool defaultLauncher (std::function<void()> job)
    {
        return JobTracker::getInstance().launch ("bridge requests", std::move (job));
    }
}

//==============================================================================
/** The one-session lock of a session whose stop request is still out: the
    stop keeps it until the bridge has answered, so that no other process can
    start the area first and have its stream ended by this late stop. */
struct LumaveraBus::HeldLock
{
    std::unique_ptr<SessionLock> take()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return std::move (lock);
    }

    void release()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        lock.reset();
    }

    std::mutex mutex;
    std::unique_ptr<SessionLock> lock;
};

//==============================================================================
/** Runs the start and stop requests of every bus of the process one after
    the other, in the order they were issued, on detached jobs. One queue for
    the whole process: the stop of a bus that is going must reach the bridge
    before the start of the next bus. Never destroyed, since detached jobs
    can outlive everything else. */
struct LumaveraBus::RequestQueue : std::enable_shared_from_this<RequestQueue>
{
    static std::shared_ptr<RequestQueue> forProcess()
    {
        static auto* queue = new std::shared_ptr<RequestQueue> (std::make_shared<RequestQueue>());
        return *queue;
    }

    /** False when no job could be launched; the task is then not queued. */
    bool post (std::function<void()> task, const JobLauncher& launch)
    {
        std::unique_lock<std::mutex> lock (mutex);
        tasks.push_back (std::move (task));

        if (workerActive)
            return true;

        // Launched under the lock: the new job waits for it before draining,
        // and nothing else can be queued behind a task that is taken back.
        workerActive = true;
        auto self = shared_from_this();

        if (launch ([self] { self->drain(); }))
            return true;

        tasks.pop_back();
        workerActive = false;
        return false;
    }

    /** Lets the lock of a session go with its stop request. */
    void keepForStop (const juce::String& lockName, const std::shared_ptr<HeldLock>& held)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        dropReleased();
        heldForStops.emplace_back (lockName.toStdString(), held);
    }

    /** A start in this process while its own stop is pending: the lock
        passes to the new session. The stop was queued first, so it still
        reaches the bridge before the new start. */
    std::unique_ptr<SessionLock> takeOver (const juce::String& lockName)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        dropReleased();
        const auto name = lockName.toStdString();

        for (auto it = heldForStops.rbegin(); it != heldForStops.rend(); ++it)
        {
            if (it->first != name)
                continue;

            if (auto held = it->second.lock())
                if (auto taken = held->take(); taken != nullptr && taken->isHeld())
                    return taken;
        }

        return nullptr;
    }

    /** Takes its place in the queue now, waits for every earlier request, then
        runs this one on the calling thread. */
    void runHere (std::function<void()> task, const JobLauncher& launch)
    {
        std::unique_lock<std::mutex> lock (mutex);

        if (workerActive)
        {
            // The worker stops at this place in the queue until the task has run here.
            struct Turn { bool reached = false, finished = false; };
            auto turn = std::make_shared<Turn>();

            tasks.push_back ([this, turn]
            {
                std::unique_lock<std::mutex> l (mutex);
                turn->reached = true;
                changed.notify_all();
                changed.wait (l, [&] { return turn->finished; });
            });

            changed.wait (lock, [&] { return turn->reached; });
            lock.unlock();
            task();
            lock.lock();
            turn->finished = true;
            changed.notify_all();
            return;
        }

        workerActive = true;
        lock.unlock();
        task();
        lock.lock();

        if (tasks.empty())
        {
            workerActive = false;
            return;
        }

        // Requests issued meanwhile go on in a job of their own.
        auto self = shared_from_this();
        lock.unlock();

        if (! launch ([self] { self->drain(); }))
            drain();
    }

private:
    void drain()
    {
        for (;;)
        {
            std::function<void()> task;

            {
                std::unique_lock<std::mutex> lock (mutex);

                if (tasks.empty())
                {
                    workerActive = false;
                    return;
                }

                task = std::move (tasks.front());
                tasks.pop_front();
            }

            task();
        }
    }

    void dropReleased()
    {
        heldForStops.erase (std::remove_if (heldForStops.begin(), heldForStops.end(),
                                            [] (const auto& entry) { return entry.second.expired(); }),
                            heldForStops.end());
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> tasks;
    bool workerActive = false;
    std::vector<std::pair<std::string, std::weak_ptr<HeldLock>>> heldForStops;
};

//==============================================================================
LumaveraBus::LumaveraBus()
    : juce::Thread ("LumaveraBus"),
      session (std::make_shared<Session>()),
      stream (std::make_unique<DtlsStream>()),
      requests (RequestQueue::forProcess()),
      lightFrames (LightFrame {}),
      entertainmentAction (defaultEntertainmentAction),
      jobLauncher (defaultLauncher)
{
}

LumaveraBus::~LumaveraBus()
{
    releaseSession (true);
    sessionLock.reset();
    stream->stop();
    stream.reset();

    const juce::ScopedLock sl (sourcesLock);

    // Whatever is still registered goes last to first.
    while (! sources.isEmpty())
        sources.removeLast();

    sourceCount.store (0, std::memory_order_relaxed);
}

std::shared_ptr<LumaveraBus> LumaveraBus::getShared()
{
    static juce::SpinLock lock;
    static auto* shared = new std::weak_ptr<LumaveraBus>();   // never destroyed: hosts may call in at exit

    const juce::SpinLock::ScopedLockType sl (lock);

    if (auto existing = shared->lock())
        return existing;

    auto bus = std::make_shared<LumaveraBus>();
    *shared = bus;
    return bus;
}

LightSource* LumaveraBus::addSource()
{
    const juce::ScopedLock sl (sourcesLock);

    auto* source = sources.add (new LightSource());
    source->id = nextSourceId++;
    sourceCount.store (sources.size(), std::memory_order_relaxed);
    return source;
}

void LumaveraBus::removeSource (LightSource* source)
{
    const juce::ScopedLock sl (sourcesLock);

    sources.removeObject (source, true);
    sourceCount.store (sources.size(), std::memory_order_relaxed);
}

void LumaveraBus::setConfig (const BridgeConfig& newConfig)
{
    const juce::ScopedLock sl (configLock);
    config = newConfig;
}

BridgeConfig LumaveraBus::getConfig() const
{
    const juce::ScopedLock sl (configLock);
    return config;
}

BridgeConfig LumaveraBus::getSessionConfig() const
{
    const juce::ScopedLock sl (configLock);
    return sessionConfig;
}

void LumaveraBus::setStatus (const juce::String& text)
{
    const juce::ScopedLock sl (session->lock);
    session->status = text;
}

juce::String LumaveraBus::getStatus() const
{
    const juce::ScopedLock sl (session->lock);
    return session->status;
}

void LumaveraBus::setEntertainmentAction (EntertainmentAction action)
{
    entertainmentAction = action ? std::move (action) : EntertainmentAction (defaultEntertainmentAction);
}

void LumaveraBus::setJobLauncher (JobLauncher launcher)
{
    jobLauncher = launcher ? std::move (launcher) : JobLauncher (defaultLauncher);
}

void LumaveraBus::setStreamPort (int port)
{
    stream->setPort (port);
}

void LumaveraBus::setSessionLockName (const juce::String& name)
{
    if (sessionLock == nullptr || ! sessionLock->isHeld())
    {
        sessionLockName = name;
        sessionLock.reset();
    }
}

void LumaveraBus::setClock (std::function<double()> nowMs, std::function<void (int)> waitMs)
{
    clockNow = std::move (nowMs);
    clockWait = std::move (waitMs);
}

bool LumaveraBus::start (bool limitRetriesForThisStart)
{
    if (running.load())
        releaseSession (false);

    const auto startConfig = getConfig();

    if (! startConfig.isComplete())
    {
        setStatus ("bridge setup is incomplete");
        return false;
    }

    if (sessionLock == nullptr)
        sessionLock = std::make_unique<SessionLock> (sessionLockName);

    if (! sessionLock->isHeld())
    {
        if (auto ours = requests->takeOver (sessionLockName))
            sessionLock = std::move (ours);
    }

    if (! sessionLock->isHeld())
    {
        const auto result = sessionLock->tryEnter();

        if (result == SessionLock::Result::heldElsewhere)
        {
            setStatus (anotherSessionText);
            return false;
        }

        if (result != SessionLock::Result::acquired)
        {
            setStatus ("could not take the one-session lock (" + sessionLock->getError() + ")");
            return false;
        }
    }

    {
        const juce::ScopedLock sl (session->lock);
        ++session->generation;
        session->requestInFlight.store (false);
        session->restartRequested.store (false);
        session->status = juce::String::fromUTF8 (startingText);
    }

    // A test flash asked for while no session ran belongs to no show.
    testFlash.trigger (-1, 0);

    {
        const juce::ScopedLock sl (configLock);
        sessionConfig = startConfig;
    }

    tickCounter = restartTicks;
    confirmed = false;
    retryCount = 0;
    limitRetries.store (limitRetriesForThisStart);
    gaveUp.store (false);

    if (! limitRetriesForThisStart)
        userStopped.store (false);

    {
        // Frames that waited while no session ran belong to music long gone.
        const juce::ScopedLock sl (sourcesLock);
        for (auto* source : sources)
            source->discardFrames();
    }

    running.store (true);

    if (! isThreadRunning() && ! startThread (juce::Thread::Priority::high))
    {
        running.store (false);
        sessionLock->exit();
        setStatus ("could not start the bus thread");
        return false;
    }

    return true;
}

void LumaveraBus::stop()
{
    releaseSession (false);
}

void LumaveraBus::releaseSession (bool synchronous)
{
    const auto wasRunning = running.exchange (false);

    signalThreadShouldExit();
    stopThread (600);
    stream->stop();

    // Freed at the end of this call, unless a stop request takes it along.
    auto lockOfSession = std::move (sessionLock);

    {
        // A start request still running belongs to the session that ends here.
        const juce::ScopedLock sl (session->lock);
        ++session->generation;
        session->requestInFlight.store (false);
        session->restartRequested.store (false);
    }

    if (! wasRunning)
        return;

    // The stop goes to the area this session ran with, whatever the
    // configuration says by now.
    const auto stopConfig = getSessionConfig();

    if (! stopConfig.isComplete())
        return;

    auto held = std::make_shared<HeldLock>();

    if (lockOfSession != nullptr && lockOfSession->isHeld())
    {
        held->lock = std::move (lockOfSession);
        requests->keepForStop (sessionLockName, held);
    }

    auto action = entertainmentAction;
    auto task = [action, stopConfig, held]
    {
        {
            // The last word to the bridge: sent even while the module goes.
            const JobTracker::ScopedShutdownWork lastWork;
            (void) action (stopConfig, "stop");
        }

        held->release();
    };

    if (synchronous || ! requests->post (task, jobLauncher))
        requests->runHere (task, jobLauncher);
}

bool LumaveraBus::isStreamConnected() const noexcept
{
    return stream != nullptr && stream->isConnected();
}

void LumaveraBus::flashChannel (int channelIndex) noexcept
{
    testFlash.trigger (channelIndex);
}

void LumaveraBus::run()
{
    ChannelValue perSource[maxLights] {};
    ChannelValue mix[maxLights] {};

    const auto now = [this] { return clockNow ? clockNow() : juce::Time::getMillisecondCounterHiRes(); };
    auto base = now();

    while (! threadShouldExit())
    {
        mixFrame (perSource, mix);

        if (running.load())
            serviceConnection();

        const auto deadline = base + 20.0;
        const auto current = now();

        if (deadline > current)
        {
            const auto waitMs = static_cast<int> (deadline - current);

            if (clockWait)
                clockWait (waitMs);
            else
                wait (waitMs);

            base = deadline;
        }
        else
        {
            base = current;
        }
    }
}

void LumaveraBus::mixFrame (ChannelValue* perSource, ChannelValue* mix)
{
    int n = 0;
    juce::String areaId;

    {
        const juce::ScopedLock sl (configLock);
        n = clampedLightCount (sessionConfig.channelCount);

        for (int i = 0; i < maxLights; ++i)
            mix[i] = ChannelValue { i < n ? sessionConfig.channelIds[i] : uint8_t { 0 }, 0, 0, 0 };

        areaId = sessionConfig.entertainmentConfigId;
    }

    {
        const juce::ScopedLock sl (sourcesLock);

        for (auto* source : sources)
            lightMixer::mixSource (*source, n, perSource, mix);

        testFlash.apply (mix, n);

        LightFrame frame;
        frame.count = n;
        for (int i = 0; i < n; ++i)
            frame.channels[i] = mix[i];

        lightFrames.publish (frame);
    }

    if (n <= 0)
        return;

    const auto sequence = frameSequence++;
    const auto bytes = buildHueStreamFrame (sequence, areaId, mix, n);

    if (! bytes.empty() && stream->isConnected())
        stream->submitFrame (bytes.data(), bytes.size());
}

void LumaveraBus::serviceConnection()
{
    if (stream->isConnected())
    {
        if (! confirmed)
        {
            confirmed = true;
            retryCount = 0;
        }

        tickCounter = 0;
        return;
    }

    confirmed = false;

    if (gaveUp.load())
        return;

    if (session->restartRequested.exchange (false))
    {
        const auto streamConfig = getSessionConfig();
        stream->stop();

        if (streamConfig.isComplete())
            stream->startDtlsStream (streamConfig);

        tickCounter = 0;
        return;
    }

    if (session->requestInFlight.load())
        return;

    if (++tickCounter < restartTicks)
        return;

    tickCounter = 0;

    if (limitRetries.load() && ++retryCount > maxLimitedRequests)
    {
        // The text goes first: whoever sees the flag reads the give-up text.
        setStatus ("could not reach the bridge (" + getStatus() + ") - press Connect to retry");
        gaveUp.store (true);
        return;
    }

    const auto requestConfig = getSessionConfig();

    if (requestConfig.isComplete())
        launchStartRequest (requestConfig);
}

void LumaveraBus::launchStartRequest (const BridgeConfig& requestConfig)
{
    uint32_t generation = 0;

    {
        const juce::ScopedLock sl (session->lock);
        generation = session->generation;
        session->requestInFlight.store (true);
    }

    auto job = [sharedSession = session, action = entertainmentAction, requestConfig, generation]
    {
        const auto error = action (requestConfig, "start");

        const juce::ScopedLock sl (sharedSession->lock);

        if (sharedSession->generation != generation)
            return;

        sharedSession->status = error.isNotEmpty() ? error : juce::String::fromUTF8 (handshakeText);
        sharedSession->restartRequested.store (true);
        sharedSession->requestInFlight.store (false);
    };

    if (! requests->post (std::move (job), jobLauncher))
    {
        // Counts as a failed attempt: the next one comes after the usual wait.
        const juce::ScopedLock sl (session->lock);
        session->requestInFlight.store (false);
        session->status = "could not launch the bridge start request";
    }
}

} // namespace lumavera
