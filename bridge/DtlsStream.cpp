/*
 * Sends frames to the bridge over DTLS with a pre-shared key, on a worker thread.
 * startDtlsStream() stores key, identity and port, then launches threadBody(), which resolves the
 * address, does the handshake and sends what submitFrame() leaves. There is one pending slot, so a
 * newer frame replaces one not yet taken. stop() reaches the worker in each of its waits through
 * stopRequested, the condition variable and the eventfd, then joins it. The worker sets up and
 * frees the mbed TLS contexts itself.
 */
#include "bridge/DtlsStream.h"

#include "platform/JobTracker.h"
#include "platform/ThreadPriority.h"

#include <mbedtls/error.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace lumavera
{

namespace
{
    // Ends with 0 as mbed TLS expects. The library keeps the pointer, not a copy, so the list must
    // outlive each configuration.
    const int cipherSuites[] = { MBEDTLS_TLS_PSK_WITH_AES_128_GCM_SHA256, 0 };
    constexpr char personalisation[] = "lumavera_dtls";
    constexpr int maxWriteAttempts = 8;

    double nowMs() noexcept { return juce::Time::getMillisecondCounterHiRes(); }

    int hexValue (juce::juce_wchar c) noexcept
    {
        if (c >= '0' && c <= '9') return static_cast<int> (c - '0');
        if (c >= 'a' && c <= 'f') return static_cast<int> (c - 'a') + 10;
        if (c >= 'A' && c <= 'F') return static_cast<int> (c - 'A') + 10;
        return -1;
    }

    bool isAddressLiteral (const std::string& host)
    {
        // Sized for IPv6, so the buffer also holds the shorter IPv4 result.
        in6_addr a {};
        return ::inet_pton (AF_INET, host.c_str(), &a) == 1 || ::inet_pton (AF_INET6, host.c_str(), &a) == 1;
    }

    // Gives the first address found as numeric text, or an empty string on failure.
    std::string systemResolve (const std::string& host)
    {
        addrinfo hints {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_DGRAM;
        hints.ai_protocol = IPPROTO_UDP;

        addrinfo* found = nullptr;
        if (::getaddrinfo (host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
            return {};

        char text[INET6_ADDRSTRLEN] = {};
        const void* address = found->ai_family == AF_INET6
            ? static_cast<const void*> (&reinterpret_cast<const sockaddr_in6*> (found->ai_addr)->sin6_addr)
            : static_cast<const void*> (&reinterpret_cast<const sockaddr_in*> (found->ai_addr)->sin_addr);
        // The text must be made before the list is freed, since address points into it.
        const bool ok = ::inet_ntop (found->ai_family, address, text, sizeof (text)) != nullptr;
        ::freeaddrinfo (found);
        return ok ? std::string (text) : std::string();
    }

    /** The answer of one name lookup, shared with the helper thread. */
    struct Lookup
    {
        // Guards finished and address.
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::string address;
    };
}

// Returns numeric text, or an empty string when the lookup fails, cannot be launched or is
// overtaken by a stop.
std::string DtlsStream::resolveAddress (const std::string& host)
{
    if (isAddressLiteral (host))
        return host;

    // A lookup can take the resolver's full time-out; the stream waits for it
    // only as long as it is not told to stop.
    auto lookup = std::make_shared<Lookup>();
    // The job holds copies and the shared Lookup, not this stream, so an abandoned lookup may
    // finish after the stream is gone.
    auto resolve = resolveHost ? resolveHost : std::function<std::string (const std::string&)> (systemResolve);

    // A lookup cannot be interrupted: the tracker does not wait for it and
    // keeps the module's code mapped for as long as it may run.
    const auto launched = JobTracker::getInstance().launch ("bridge lookup", [lookup, resolve, host]
    {
        auto address = resolve (host);
        const std::lock_guard<std::mutex> lock (lookup->mutex);
        lookup->address = std::move (address);
        lookup->finished = true;
        lookup->done.notify_all();
    }, JobTracker::Kind::uncancellable);

    if (! launched)
        return {};

    std::unique_lock<std::mutex> lock (lookup->mutex);

    // stop() does not notify this condition, so the 5 ms limit is what lets the loop notice
    // stopRequested.
    while (! lookup->finished && ! stopRequested.load())
        lookup->done.wait_for (lock, std::chrono::milliseconds (5));

    return lookup->finished && ! stopRequested.load() ? lookup->address : std::string();
}

DtlsStream::DtlsStream()
{
    // Non-blocking, so the loop that drains it in startDtlsStream() ends once it is empty.
    wakeFd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
}

DtlsStream::~DtlsStream()
{
    // The worker must be joined before the descriptor it polls is closed.
    stop();

    if (wakeFd >= 0)
        ::close (wakeFd);
}

void DtlsStream::setPort (int newPort)
{
    // Takes effect at the next start, where the port is turned into text.
    port.store (newPort);
}

// An odd length or a character that is no hex digit gives an empty result, which startDtlsStream()
// treats as no key. "1aF0" gives the bytes 0x1a and 0xf0.
std::vector<uint8_t> DtlsStream::hexToBytes (const juce::String& text)
{
    const auto trimmed = text.trim();
    const auto length = trimmed.length();
    std::vector<uint8_t> bytes;

    if (length % 2 != 0)
        return bytes;

    bytes.reserve (static_cast<size_t> (length / 2));

    for (int i = 0; i < length; i += 2)
    {
        const auto high = hexValue (trimmed[i]);
        const auto low = hexValue (trimmed[i + 1]);

        if (high < 0 || low < 0)
            return {};

        bytes.push_back (static_cast<uint8_t> ((high << 4) | low));
    }

    return bytes;
}

void DtlsStream::startDtlsStream (const BridgeConfig& bridgeConfig)
{
    // With the old worker joined, the fields below can be written without the lock, and thread can
    // be assigned again.
    stop();

    psk = hexToBytes (bridgeConfig.clientKey);

    if (psk.empty() || wakeFd < 0)
        return;

    config = bridgeConfig;
    identity = bridgeConfig.username.toStdString();
    portText = std::to_string (port.load());

    // Clear a wake-up left from the last stop.
    uint64_t drained = 0;
    // Otherwise the first receive of the new handshake would take it for a stop and fail.
    while (::read (wakeFd, &drained, sizeof (drained)) > 0) {}

    stopRequested.store (false);
    connected.store (false);
    framePending.store (false);
    // Set before the launch because the worker clears it when it ends; set afterwards, it could
    // hide a worker that had already finished.
    threadActive.store (true);

    try
    {
        thread = std::thread ([this] { threadBody(); });
    }
    catch (const std::system_error&)
    {
        // Stays not connected; the bus's retries treat it like a failed connection.
        threadActive.store (false);
    }
}

void DtlsStream::wake()
{
    // An eventfd takes writes of exactly 8 bytes. It stays readable until drained, so a wake-up
    // sent before the worker polls is not lost.
    const uint64_t one = 1;
    if (wakeFd >= 0)
        (void) ! ::write (wakeFd, &one, sizeof (one));
}

void DtlsStream::stop()
{
    {
        // Setting the flag under the mutex keeps it from falling between the worker's check and
        // its sleep, where the notification would be lost.
        const std::lock_guard<std::mutex> lock (mutex);
        stopRequested.store (true);
    }

    condition.notify_all();
    wake();

    // A repeated stop finds nothing to join. stop() must not be called from the worker itself, for
    // instance out of onFrameSent, as a thread cannot join itself.
    if (thread.joinable())
        thread.join();

    connected.store (false);
    framePending.store (false);
    threadActive.store (false);
}

void DtlsStream::submitFrame (const uint8_t* bytes, size_t length)
{
    // Frames that arrive before the handshake is done are dropped, not queued.
    if (length == 0 || ! connected.load (std::memory_order_relaxed))
        return;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        pendingFrame.assign (bytes, bytes + length);
        pendingSubmittedMs = nowMs();
        framePending.store (true);
    }

    condition.notify_one();
}

int DtlsStream::sendCallback (void* context, const unsigned char* buffer, size_t length)
{
    // Sends never wait long on UDP, and the close_notify of stop goes out here.
    auto& self = *static_cast<DtlsStream*> (context);
    return mbedtls_net_send (&self.net, buffer, length);
}

int DtlsStream::receiveCallback (void* context, unsigned char* buffer, size_t length, uint32_t timeoutMs)
{
    auto& self = *static_cast<DtlsStream*> (context);

    pollfd fds[2] = { { self.net.fd, POLLIN, 0 }, { self.wakeFd, POLLIN, 0 } };
    // For mbed TLS 0 means no time limit, which poll writes as -1.
    const int timeout = timeoutMs == 0 ? -1 : static_cast<int> (std::min<uint32_t> (timeoutMs, INT32_MAX));

    for (;;)
    {
        if (self.stopRequested.load())
            return MBEDTLS_ERR_NET_RECV_FAILED;

        const auto ready = ::poll (fds, 2, timeout);

        if (ready < 0 && errno == EINTR)
            continue;

        if (ready < 0)
            return MBEDTLS_ERR_NET_RECV_FAILED;

        // During the handshake this result makes mbed TLS send its last messages again.
        if (ready == 0)
            return MBEDTLS_ERR_SSL_TIMEOUT;

        // The wake-up is left unread, so later receives fail at once too, until the next start
        // drains it.
        if ((fds[1].revents & POLLIN) != 0 || self.stopRequested.load())
            return MBEDTLS_ERR_NET_RECV_FAILED;

        return mbedtls_net_recv (&self.net, buffer, length);
    }
}

// Returns false at the first step that fails and frees nothing; threadBody() then releases all
// contexts through finish.
bool DtlsStream::setUp()
{
    if (mbedtls_ctr_drbg_seed (&ctrDrbg, mbedtls_entropy_func, &entropy,
                               reinterpret_cast<const unsigned char*> (personalisation), sizeof (personalisation) - 1) != 0)
        return false;

    // Numeric text spares mbedtls_net_connect a name lookup of its own, which stop() could not cut
    // short.
    const auto address = resolveAddress (config.bridgeIp.toStdString());

    if (address.empty()
        || mbedtls_net_connect (&net, address.c_str(), portText.c_str(), MBEDTLS_NET_PROTO_UDP) != 0)
        return false;

    if (mbedtls_ssl_config_defaults (&conf, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_DATAGRAM,
                                     MBEDTLS_SSL_PRESET_DEFAULT) != 0)
        return false;

    // No certificates: the pre-shared key authenticates both sides.
    mbedtls_ssl_conf_authmode (&conf, MBEDTLS_SSL_VERIFY_NONE);
    mbedtls_ssl_conf_rng (&conf, mbedtls_ctr_drbg_random, &ctrDrbg);
    mbedtls_ssl_conf_ciphersuites (&conf, cipherSuites);

    if (mbedtls_ssl_conf_psk (&conf, psk.data(), psk.size(),
                              reinterpret_cast<const unsigned char*> (identity.data()), identity.size()) != 0)
        return false;

    // Major 3, minor 3 is how TLS 1.2 is numbered; the same minimum and maximum allow DTLS 1.2
    // alone.
    mbedtls_ssl_conf_min_version (&conf, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
    mbedtls_ssl_conf_max_version (&conf, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
    mbedtls_ssl_conf_read_timeout (&conf, 1000);

    if (mbedtls_ssl_setup (&ssl, &conf) != 0)
        return false;

    // DTLS needs these timer callbacks to know when to repeat lost handshake messages.
    mbedtls_ssl_set_timer_cb (&ssl, &timer, mbedtls_timing_set_delay, mbedtls_timing_get_delay);
    // The plain receive slot stays null because receiveCallback, the variant with a time-out,
    // takes its place.
    mbedtls_ssl_set_bio (&ssl, this, sendCallback, nullptr, receiveCallback);
    return true;
}

void DtlsStream::freeContexts()
{
    // Freed from user to used: ssl refers to conf, conf to ctrDrbg, and ctrDrbg to entropy.
    mbedtls_ssl_free (&ssl);
    mbedtls_ssl_config_free (&conf);
    mbedtls_ctr_drbg_free (&ctrDrbg);
    mbedtls_entropy_free (&entropy);
    mbedtls_net_free (&net);
}

void DtlsStream::threadBody()
{
    raiseCurrentThreadToTimeCritical();

    // All contexts are initialised before setUp(), so finish can free them whichever step fails.
    mbedtls_net_init (&net);
    mbedtls_ssl_init (&ssl);
    mbedtls_ssl_config_init (&conf);
    mbedtls_entropy_init (&entropy);
    mbedtls_ctr_drbg_init (&ctrDrbg);

    const auto finish = [this]
    {
        // Cleared first, so that submitFrame() turns new frames away while the contexts are
        // released.
        connected.store (false);
        freeContexts();
        threadActive.store (false);
    };

    if (! setUp())
        return finish();

    for (;;)
    {
        const auto result = mbedtls_ssl_handshake (&ssl);

        if (stopRequested.load())
            return finish();

        if (result == 0)
            break;

        // The two WANT results ask for another call; any other error ends the thread without a new
        // attempt.
        if (result != MBEDTLS_ERR_SSL_WANT_READ && result != MBEDTLS_ERR_SSL_WANT_WRITE)
            return finish();
    }

    connected.store (true);

    std::vector<uint8_t> frame;
    double submittedMs = 0.0;

    for (;;)
    {
        {
            std::unique_lock<std::mutex> lock (mutex);
            // The predicate also catches a frame or a stop that came before the wait began.
            condition.wait (lock, [this] { return framePending.load() || stopRequested.load(); });

            // A stop goes before a pending frame, which is then not sent.
            if (stopRequested.load())
            {
                lock.unlock();
                connected.store (false);
                mbedtls_ssl_close_notify (&ssl);
                return finish();
            }

            // Copied out so that submitFrame() is not held up by the lock while this frame is
            // encrypted and sent.
            frame.assign (pendingFrame.begin(), pendingFrame.end());
            submittedMs = pendingSubmittedMs;
            framePending.store (false);
        }

        auto result = mbedtls_ssl_write (&ssl, frame.data(), frame.size());

        // Makes at most 8 writes with up to 1 ms between them, so a blocked frame holds the loop
        // for roughly 7 ms. mbed TLS wants a repeated write to have the same arguments, and frame
        // does not change here.
        for (int attempt = 1; (result == MBEDTLS_ERR_SSL_WANT_READ || result == MBEDTLS_ERR_SSL_WANT_WRITE)
                              && attempt < maxWriteAttempts; ++attempt)
        {
            std::unique_lock<std::mutex> lock (mutex);
            // Only a stop ends this wait early; a newly submitted frame stays pending for the next
            // round.
            if (condition.wait_for (lock, std::chrono::milliseconds (1), [this] { return stopRequested.load(); }))
                break;
            lock.unlock();
            result = mbedtls_ssl_write (&ssl, frame.data(), frame.size());
        }

        if (result < 0 && result != MBEDTLS_ERR_SSL_WANT_READ && result != MBEDTLS_ERR_SSL_WANT_WRITE)
        {
            connected.store (false);
            mbedtls_ssl_close_notify (&ssl);
            return finish();
        }

        // A frame still blocked after the last attempt is dropped without a report. The callback
        // runs on the worker thread with the mutex free, so its duration delays the next frame.
        if (result > 0 && onFrameSent)
            onFrameSent (submittedMs, nowMs());
    }
}

} // namespace lumavera
