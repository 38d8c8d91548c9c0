#pragma once

#include "bridge/BridgeConfig.h"
#include "engine/LightFrame.h"
#include "bridge/LightMixer.h"
#include "engine/LightSource.h"
#include "engine/TripleBuffer.h"
#include "platform/SessionLock.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace lumavera
{

class DtlsStream;

/** The one object per process that owns the bridge session: the registered
    light sources of every processor instance, the bridge settings in use, the
    session status and the newest merged light output. Processors share it
    through getShared; it lives as long as one of them holds it.

    Its thread runs only while a session is started.
*/
class LumaveraBus : private juce::Thread
{
public:
    /** Status text and request flags of the bridge session: created once per
        bus, reused by every start, shared with background jobs. */
    struct Session
    {
        juce::CriticalSection lock;
        juce::String status;
        std::atomic<bool> requestInFlight { false };
        std::atomic<bool> restartRequested { false };

        // Changed under the lock by every start and release: a start job of
        // an earlier session leaves the flags and status of a later one alone.
        uint32_t generation = 0;
    };

    /** Sends "start" or "stop" for the area of a configuration; returns the
        error text, empty on success. */
    using EntertainmentAction = std::function<juce::String (const BridgeConfig&, const char* action)>;

    /** Runs a detached job on another thread (never the caller's); false
        when it could not be started. The default launches it on the
        JobTracker, which waits for it before the module goes. */
    using JobLauncher = std::function<bool (std::function<void()>)>;

    LumaveraBus();
    ~LumaveraBus() override;

    /** The process-wide bus, created on first use. Safe against concurrent
        first use from several threads. */
    static std::shared_ptr<LumaveraBus> getShared();

    /** Registers a new light source with the next id; the bus owns it. */
    LightSource* addSource();

    /** Unregisters and deletes a source; unknown pointers are ignored. */
    void removeSource (LightSource* source);

    int getSourceCount() const noexcept { return sourceCount.load (std::memory_order_relaxed); }

    void setConfig (const BridgeConfig& newConfig);
    BridgeConfig getConfig() const;

    void setStatus (const juce::String& text);
    juce::String getStatus() const;

    std::shared_ptr<Session> getSession() const { return session; }

    /** Starts a session; true when the bus runs afterwards. */
    bool start (bool limitRetriesForThisStart);

    /** Ends the session without waiting for the bridge's answer. The
        one-session lock stays taken until the stop request has finished, so
        another process cannot start the area before this stop reaches the
        bridge; a start in this process meanwhile takes the lock over. */
    void stop();

    /** A session is started (the bus thread runs). */
    bool isRunning() const noexcept { return running.load (std::memory_order_relaxed); }

    /** An automatic session ran out of retries; cleared by a start and when audio starts again. */
    bool hasGivenUp() const noexcept { return gaveUp.load (std::memory_order_relaxed); }

    /** The user stopped the show; automatic starts wait for a start by the user. */
    bool isUserStopped() const noexcept { return userStopped.load (std::memory_order_relaxed); }

    /** The DTLS stream is up. Read lock-free by the timer and the editor. */
    bool isStreamConnected() const noexcept;

    /** Test flash of one channel for one second; a flash still pending when a
        session starts is dropped. */
    void flashChannel (int channelIndex) noexcept;

    /** Message thread: reads the newest merged light output. */
    LightFrame readLightFrame() noexcept { return lightFrames.read(); }

    DtlsStream& getStream() noexcept { return *stream; }

    // Seams, set before the first start: where the area requests go, how
    // background jobs are launched, the streaming port, the name of the
    // machine-wide lock, and the clock of the 20 ms tick.
    void setEntertainmentAction (EntertainmentAction action);
    void setJobLauncher (JobLauncher launcher);
    void setStreamPort (int port);
    void setSessionLockName (const juce::String& name);
    void setClock (std::function<double()> nowMs, std::function<void (int)> waitMs);

    static constexpr const char* defaultSessionLockName = "LumaveraSync-stream";
    static constexpr int restartTicks = 150;
    static constexpr int maxLimitedRequests = 3;

    // Plain flags, each written by one side and read by the others lock-free.
    std::atomic<bool> running { false };
    std::atomic<bool> limitRetries { false };
    std::atomic<bool> gaveUp { false };
    std::atomic<bool> userStopped { false };

private:
    struct RequestQueue;
    struct HeldLock;

    void run() override;
    void mixFrame (ChannelValue* perSource, ChannelValue* mix);
    void serviceConnection();
    void releaseSession (bool synchronous);
    void launchStartRequest (const BridgeConfig& requestConfig);
    BridgeConfig getSessionConfig() const;

    juce::CriticalSection sourcesLock;
    juce::CriticalSection configLock;
    juce::OwnedArray<LightSource> sources;
    std::atomic<int32_t> sourceCount { 0 };
    int32_t nextSourceId = 1;

    BridgeConfig config;
    BridgeConfig sessionConfig;     // what the running session started with
    std::shared_ptr<Session> session;
    std::unique_ptr<DtlsStream> stream;
    std::shared_ptr<RequestQueue> requests;

    TripleBuffer<LightFrame> lightFrames;
    TestFlash testFlash;

    // Bus thread, and start before the thread runs.
    uint8_t frameSequence = 0;
    int32_t tickCounter = 0;
    bool confirmed = false;
    int32_t retryCount = 0;

    std::unique_ptr<SessionLock> sessionLock;
    juce::String sessionLockName { defaultSessionLockName };

    EntertainmentAction entertainmentAction;
    JobLauncher jobLauncher;
    std::function<double()> clockNow;
    std::function<void (int)> clockWait;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumaveraBus)
};

} // namespace lumavera
