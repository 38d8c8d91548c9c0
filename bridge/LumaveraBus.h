#pragma once

#include "bridge/BridgeConfig.h"
#include "bridge/LightFrame.h"
#include "engine/LightSource.h"
#include "engine/TripleBuffer.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace lumavera
{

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
    };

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

    /** Ends the session without waiting for the bridge's answer. */
    void stop();

    /** The DTLS stream is up. Read lock-free by the timer and the editor. */
    bool isStreamConnected() const noexcept;

    /** Test flash of one channel for one second. */
    void flashChannel (int channelIndex) noexcept;

    /** Message thread: reads the newest merged light output. */
    LightFrame readLightFrame() noexcept { return lightFrames.read(); }

    // Plain flags, each written by one side and read by the others lock-free.
    std::atomic<bool> running { false };
    std::atomic<bool> limitRetries { false };
    std::atomic<bool> gaveUp { false };
    std::atomic<bool> userStopped { false };

private:
    void run() override;

    juce::CriticalSection sourcesLock;
    juce::CriticalSection configLock;
    juce::OwnedArray<LightSource> sources;
    std::atomic<int32_t> sourceCount { 0 };
    int32_t nextSourceId = 1;

    BridgeConfig config;
    std::shared_ptr<Session> session;

    TripleBuffer<LightFrame> lightFrames;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumaveraBus)
};

} // namespace lumavera
