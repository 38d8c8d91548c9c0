#pragma once

#include "bridge/BridgeConfig.h"

#include <juce_core/juce_core.h>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/ssl.h>
#include <mbedtls/timing.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lumavera
{

/** The client for the bridge's entertainment streaming endpoint: DTLS 1.2
    over UDP with a pre-shared key. Its thread connects, shakes hands and then
    sends only the newest frame handed to it; nothing is read afterwards.

    Every wait of the thread (handshake reads, write retries, the wait for a
    frame) ends at once when stop is called, so stop never waits for a
    retransmission time-out of a silent bridge.
*/
class DtlsStream
{
public:
    static constexpr int defaultPort = 2100;

    DtlsStream();
    ~DtlsStream();

    /** UDP port of the streaming endpoint, taken by the next start. */
    void setPort (int newPort);
    int getPort() const noexcept { return port.load(); }

    /** Ends any running thread, then starts a new one for this configuration,
        unless its client key does not decode. */
    void startDtlsStream (const BridgeConfig& bridgeConfig);

    /** Ends and joins the thread. Never called on the stream's own thread. */
    void stop();

    /** Hands over the newest frame; a frame not yet taken is replaced. */
    void submitFrame (const uint8_t* bytes, size_t length);

    bool isConnected() const noexcept { return connected.load (std::memory_order_relaxed); }

    /** The thread exists and has not ended yet. */
    bool isActive() const noexcept { return threadActive.load (std::memory_order_relaxed); }

    /** Called on the stream's thread after each write with the time the frame
        was submitted and the time it was written (ms, high-resolution clock).
        Set it only while no stream runs. */
    std::function<void (double submittedMs, double sentMs)> onFrameSent;

    /** Turns a host name into an address text, empty when it has none. Runs
        on an uncancellable job of the JobTracker that the stream leaves
        behind when stopped, since name lookups cannot be interrupted. Empty:
        the system's resolver. Set it only while no stream runs. */
    std::function<std::string (const std::string& host)> resolveHost;

    static std::vector<uint8_t> hexToBytes (const juce::String& text);

private:
    void threadBody();
    bool setUp();
    std::string resolveAddress (const std::string& host);
    void freeContexts();
    void wake();

    static int sendCallback (void* context, const unsigned char* buffer, size_t length);
    static int receiveCallback (void* context, unsigned char* buffer, size_t length, uint32_t timeoutMs);

    mbedtls_net_context net;
    mbedtls_ssl_context ssl;
    mbedtls_ssl_config conf;
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context ctrDrbg;
    mbedtls_timing_delay_context timer;

    std::thread thread;
    std::mutex mutex;
    std::condition_variable condition;
    std::vector<uint8_t> pendingFrame;
    double pendingSubmittedMs = 0.0;

    std::atomic<bool> framePending { false };
    std::atomic<bool> connected { false };
    std::atomic<bool> stopRequested { false };
    std::atomic<bool> threadActive { false };
    std::atomic<int> port { defaultPort };

    int wakeFd = -1;    // readable while stop is requested

    BridgeConfig config;
    std::vector<uint8_t> psk;
    std::string identity;
    std::string portText;

    JUCE_DECLARE_NON_COPYABLE (DtlsStream)
};

} // namespace lumavera
