#pragma once

// Seams for bus tests: a recorder of the area start and stop requests, and
// a clock that runs the 20 ms tick as fast as the machine allows.

#include "bridge/LumaveraBus.h"

#include "TestProcess.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace lumavera::testing
{

/** Records every start and stop request with its area; can hold requests
    until the test lets them go. */
class ActionRecorder : public std::enable_shared_from_this<ActionRecorder>
{
public:
    struct Call
    {
        std::string action;
        std::string area;
        double atMs = 0.0;
    };

    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };
    juce::String startError;       // answer to every start
    int holdStarts = 0;            // this many start requests wait for release()
    int holdStops = 0;             // this many stop requests wait for release()

    LumaveraBus::EntertainmentAction action()
    {
        auto self = shared_from_this();
        return [self] (const BridgeConfig& config, const char* what) { return self->handle (config, what); };
    }

    juce::String handle (const BridgeConfig& config, const char* what)
    {
        std::unique_lock<std::mutex> lock (mutex);
        calls.push_back ({ what, config.entertainmentConfigId.toStdString(), clock() });
        changed.notify_all();

        const bool isStart = std::string (what) == "start";
        auto& holds = isStart ? holdStarts : holdStops;

        if (holds > 0)
        {
            --holds;
            ++waiting;
            changed.wait (lock, [this] { return releases > 0; });
            --releases;
            --waiting;
            return heldAnswer;
        }

        return std::string (what) == "start" ? startError : juce::String();
    }

    /** Lets every held request go, now and later: a test that fails half
        way must not leave the process-wide request queue blocked. */
    void releaseAll()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        holdStarts = holdStops = 0;
        releases += waiting;
        changed.notify_all();
    }

    /** Lets one held request go with the given answer. */
    void release (const juce::String& answer)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        heldAnswer = answer;
        ++releases;
        changed.notify_all();
    }

    std::vector<Call> snapshot() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return calls;
    }

    int count (const std::string& what) const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        int n = 0;
        for (auto& c : calls)
            n += c.action == what ? 1 : 0;
        return n;
    }

    bool waitForCalls (size_t n, int timeoutMs) const
    {
        return waitFor ([&] { return snapshot().size() >= n; }, timeoutMs);
    }

    int waitingCount() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return waiting;
    }

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Call> calls;
    int releases = 0;
    int waiting = 0;
    juce::String heldAnswer;
};

/** Lets a recorder's held requests go at the end of a scope. */
struct ReleaseHeldRequests
{
    ActionRecorder& recorder;
    ~ReleaseHeldRequests() { recorder.releaseAll(); }
};

/** Time that moves only when the bus thread waits: a 3 s wait takes a few
    milliseconds of real time. */
struct FakeClock
{
    std::atomic<double> nowMs { 1000.0 };

    // Fake time that passed while a start request ran. The bus's counter
    // waits for a request, and how long a job takes to get going depends on
    // the machine's load, so tests of the retry timing leave it out.
    std::atomic<double> requestingMs { 0.0 };

    /** Fake time without the time start requests were running. */
    double countingMs() const { return nowMs.load() - requestingMs.load(); }

    void install (LumaveraBus& bus)
    {
        auto session = bus.getSession();
        bus.setClock ([this] { return nowMs.load(); },
                      [this, session] (int ms)
                      {
                          if (session->requestInFlight.load())
                              requestingMs.store (requestingMs.load() + ms);
                          nowMs.store (nowMs.load() + ms);
                          std::this_thread::sleep_for (std::chrono::microseconds (100));
                      });
    }
};

inline juce::String uniqueLockName (const char* test)
{
    return "lumavera-test-" + juce::String (static_cast<int> (::getpid())) + "-" + test;
}

inline BridgeConfig testConfig (int channels = 4, const juce::String& area = "area-a",
                                const juce::String& key = "00112233445566778899aabbccddeeff")
{
    BridgeConfig config;
    config.bridgeIp = "127.0.0.1";
    config.username = "test-identity";
    config.clientKey = key;
    config.entertainmentConfigId = area;
    config.channelCount = channels;
    for (int i = 0; i < channels; ++i)
        config.channelIds[i] = static_cast<uint8_t> (i + 1);
    return config;
}

/** A bus of its own (not the process-wide one) with every seam pointed at
    the test. */
inline std::shared_ptr<LumaveraBus> makeTestBus (const std::shared_ptr<ActionRecorder>& recorder,
                                                 const char* test, int streamPort)
{
    auto bus = std::make_shared<LumaveraBus>();
    bus->setEntertainmentAction (recorder->action());
    bus->setSessionLockName (uniqueLockName (test));
    bus->setStreamPort (streamPort);
    return bus;
}

} // namespace lumavera::testing
