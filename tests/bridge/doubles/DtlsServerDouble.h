/*
 * Serves one DTLS client at a time on a background thread and keeps the decrypted records for the
 * test to inspect. start() prepares the mbedtls objects, binds the port and launches serve(),
 * which waits for a datagram, accepts its sender, shakes hands and reads until the stream ends.
 * Test threads see the results through copies taken under a mutex and through atomic counters.
 * stop() wakes the thread through an eventfd and joins it before it frees what the thread was
 * using.
 */
#pragma once

// A DTLS 1.2 PSK server on 127.0.0.1 for the stream and bus tests. It can
// accept and record what it decrypts, stall every handshake, die in the
// middle of a stream, or end a stream with close_notify.

#include <juce_core/juce_core.h>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/ssl.h>
#include <mbedtls/ssl_cookie.h>
#include <mbedtls/timing.h>

#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lumavera::testing
{

class DtlsServerDouble
{
public:
    enum class Mode
    {
        accept,          // handshake and record every record
        stallHandshake,  // read datagrams, never answer
        dieMidStream,    // after some records: close the port without a word
        closeNotify      // after some records: send close_notify, then close the port
    };

    struct Options
    {
        Mode mode = Mode::accept;
        std::string identity = "test-identity";
        std::vector<uint8_t> psk { 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                   0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff };
        // Counted anew for each stream, and used by dieMidStream and closeNotify only.
        int recordsBeforeEnd = 10;
        int deadMs = 1000;      // how long the port stays closed after dying; < 0 for ever
        int port = 0;           // 0 picks a free one
    };

    struct Record
    {
        std::vector<uint8_t> bytes;
        // Taken from the high-resolution counter after decryption, so tests can compare it with
        // their own readings of that clock.
        double receivedMs = 0.0;
    };

    // Opens nothing yet: a double that was never started has nothing to free, and stop() returns
    // at once.
    explicit DtlsServerDouble (Options o) : options (std::move (o)) {}
    ~DtlsServerDouble() { stop(); }

    static std::string pskHex (const std::vector<uint8_t>& psk)
    {
        static const char digits[] = "0123456789abcdef";
        std::string text;
        for (auto b : psk)
        {
            // High half first: 0xaf becomes "af".
            text += digits[b >> 4];
            text += digits[b & 15];
        }
        return text;
    }

    bool start()
    {
        // Nothing reads this descriptor, so after one write it stays readable and each later poll
        // sees the stop as well.
        wakeFd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
        mbedtls_net_init (&listener);
        mbedtls_net_init (&client);
        mbedtls_ssl_init (&ssl);
        mbedtls_ssl_config_init (&conf);
        mbedtls_ssl_cookie_init (&cookies);
        mbedtls_entropy_init (&entropy);
        mbedtls_ctr_drbg_init (&drbg);
        // Set before the first step that can fail, so that stop() also cleans up after a start()
        // that returned false.
        initialised = true;

        // mbedtls keeps the pointer and does not copy the list, hence static. The zero ends the
        // list.
        static const int suites[] = { MBEDTLS_TLS_PSK_WITH_AES_128_GCM_SHA256, 0 };

        if (mbedtls_ctr_drbg_seed (&drbg, mbedtls_entropy_func, &entropy, nullptr, 0) != 0
            || mbedtls_ssl_config_defaults (&conf, MBEDTLS_SSL_IS_SERVER, MBEDTLS_SSL_TRANSPORT_DATAGRAM,
                                            MBEDTLS_SSL_PRESET_DEFAULT) != 0)
            return false;

        mbedtls_ssl_conf_rng (&conf, mbedtls_ctr_drbg_random, &drbg);
        mbedtls_ssl_conf_ciphersuites (&conf, suites);
        // Major 3, minor 3 is TLS 1.2, which over datagrams means DTLS 1.2. Minimum and maximum
        // are the same, so no other version is negotiated.
        mbedtls_ssl_conf_min_version (&conf, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
        mbedtls_ssl_conf_max_version (&conf, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
        // Reaches receive() as its timeout, so a read on a quiet stream returns after 50 ms and
        // serve() can look at the stop flag.
        mbedtls_ssl_conf_read_timeout (&conf, 50);

        if (mbedtls_ssl_conf_psk (&conf, options.psk.data(), options.psk.size(),
                                  reinterpret_cast<const unsigned char*> (options.identity.data()),
                                  options.identity.size()) != 0
            || mbedtls_ssl_cookie_setup (&cookies, mbedtls_ctr_drbg_random, &drbg) != 0)
            return false;

        // A first hello without a cookie is answered with a verify request and its handshake call
        // fails. The client's second hello, with the cookie, comes in through the listener as a
        // new accept.
        mbedtls_ssl_conf_dtls_cookies (&conf, mbedtls_ssl_cookie_write, mbedtls_ssl_cookie_check, &cookies);

        if (mbedtls_ssl_setup (&ssl, &conf) != 0)
            return false;

        // DTLS has to resend lost handshake messages itself, and mbedtls needs these timer
        // callbacks to know when.
        mbedtls_ssl_set_timer_cb (&ssl, &timer, mbedtls_timing_set_delay, mbedtls_timing_get_delay);

        // Bound before the thread starts, so port() holds the real number as soon as start()
        // returns true.
        if (! bindPort (options.port))
            return false;

        thread = std::thread ([this] { serve(); });
        return true;
    }

    void stop()
    {
        if (! initialised)
            return;

        stopping = true;
        const uint64_t one = 1;
        (void) ! ::write (wakeFd, &one, sizeof (one));

        // The thread uses the sockets and the mbedtls contexts until it ends, so nothing may be
        // freed before the join.
        if (thread.joinable())
            thread.join();

        mbedtls_net_free (&client);
        mbedtls_net_free (&listener);
        mbedtls_ssl_free (&ssl);
        mbedtls_ssl_config_free (&conf);
        mbedtls_ssl_cookie_free (&cookies);
        mbedtls_ctr_drbg_free (&drbg);
        mbedtls_entropy_free (&entropy);
        ::close (wakeFd);
        // Turns a second call, such as the destructor's after an explicit stop(), into a no-op.
        initialised = false;
    }

    int port() const noexcept { return boundPort; }

    // Returns a copy, because serve() may append to the list while the caller is still reading.
    std::vector<Record> records() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return received;
    }

    int recordCount() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return static_cast<int> (received.size());
    }

    // Counts completed handshakes; the cookie round trip before one is not included.
    int handshakes() const noexcept { return handshakeCount.load(); }
    int datagramsIgnored() const noexcept { return ignoredCount.load(); }
    int closeNotifiesReceived() const noexcept { return peerCloseCount.load(); }
    int deaths() const noexcept { return deathCount.load(); }
    double lastDeathMs() const noexcept { return lastDeath.load(); }

private:
    bool bindPort (int wanted)
    {
        const auto text = std::to_string (wanted);
        // Port 0 lets the system choose, and getsockname() below reads back the choice. After a
        // death serve() passes the stored number, so clients find the server at the same port
        // again.
        if (mbedtls_net_bind (&listener, "127.0.0.1", text.c_str(), MBEDTLS_NET_PROTO_UDP) != 0)
            return false;

        keepFromChildren (listener.fd);
        sockaddr_in address {};
        socklen_t length = sizeof (address);
        ::getsockname (listener.fd, reinterpret_cast<sockaddr*> (&address), &length);
        boundPort = ntohs (address.sin_port);
        listening = true;
        return true;
    }

    static double now() { return juce::Time::getMillisecondCounterHiRes(); }

    /** A child process the test starts later (a bridge double, a lock
        holder) must not inherit the port: the socket that becomes a client's
        connection would live on in the child and swallow that client's
        datagrams after this double let it go. */
    static void keepFromChildren (int fd)
    {
        if (fd >= 0)
            ::fcntl (fd, F_SETFD, ::fcntl (fd, F_GETFD) | FD_CLOEXEC);
    }

    /** Waits for fd to be readable; false on stop or time-out. */
    bool waitReadable (int fd, int timeoutMs)
    {
        // poll() skips a negative descriptor, so with fd -1 this is a sleep that a stop can cut
        // short.
        pollfd fds[2] = { { fd, POLLIN, 0 }, { wakeFd, POLLIN, 0 } };
        const auto ready = ::poll (fds, 2, timeoutMs);
        return ready > 0 && (fds[1].revents & POLLIN) == 0 && (fds[0].revents & POLLIN) != 0 && ! stopping;
    }

    static int receive (void* context, unsigned char* buffer, size_t length, uint32_t timeoutMs)
    {
        auto& self = *static_cast<DtlsServerDouble*> (context);
        pollfd fds[2] = { { self.client.fd, POLLIN, 0 }, { self.wakeFd, POLLIN, 0 } };
        // mbedtls passes 0 for no time limit, which poll() spells as -1.
        const auto ready = ::poll (fds, 2, timeoutMs == 0 ? -1 : static_cast<int> (timeoutMs));

        // Checked before the data, so that a stop ends a handshake or read even while datagrams
        // keep coming.
        if (self.stopping || (ready > 0 && (fds[1].revents & POLLIN) != 0))
            return MBEDTLS_ERR_NET_RECV_FAILED;
        if (ready == 0)
            return MBEDTLS_ERR_SSL_TIMEOUT;
        if (ready < 0)
            return MBEDTLS_ERR_NET_RECV_FAILED;

        return mbedtls_net_recv (&self.client, buffer, length);
    }

    static int send (void* context, const unsigned char* buffer, size_t length)
    {
        auto& self = *static_cast<DtlsServerDouble*> (context);
        return mbedtls_net_send (&self.client, buffer, length);
    }

    void closePort()
    {
        mbedtls_net_free (&client);
        mbedtls_net_free (&listener);
        listening = false;
        // Stored before the counter goes up: a test that sees the new count also finds the time
        // that belongs to it.
        lastDeath = now();
        ++deathCount;
    }

    void serve()
    {
        double reopenAt = 0.0;

        while (! stopping)
        {
            if (! listening)
            {
                // A negative deadMs keeps the port closed for good. If the bind fails, listening
                // stays false and the next round tries again.
                if (options.deadMs >= 0 && now() >= reopenAt)
                    bindPort (boundPort);
                else
                    waitReadable (-1, 10);
                continue;
            }

            // The connected socket of the last client goes first: while it is
            // open it takes that client's datagrams away from the listener.
            mbedtls_net_free (&client);

            if (! waitReadable (listener.fd, 50))
                continue;

            if (options.mode == Mode::stallHandshake)
            {
                unsigned char buffer[2048];
                // The datagram has to be taken off the socket, or the next poll would report the
                // same one again.
                if (::recv (listener.fd, buffer, sizeof (buffer), 0) >= 0)
                    ++ignoredCount;
                continue;
            }

            // One ssl context serves all clients in turn, so the state of the previous one has to
            // be cleared first.
            mbedtls_ssl_session_reset (&ssl);

            unsigned char clientIp[16];
            size_t clientIpLength = 0;

            // The listening socket becomes the client's; a new one listens.
            const bool accepted = mbedtls_net_accept (&listener, &client, clientIp, sizeof (clientIp), &clientIpLength) == 0;
            // The accept replaced the listener with a new socket, which does not carry the flag
            // set in bindPort().
            keepFromChildren (listener.fd);

            // The cookie is tied to the client's address, so the handshake cannot check it without
            // this id.
            if (! accepted || mbedtls_ssl_set_client_transport_id (&ssl, clientIp, clientIpLength) != 0)
                continue;

            // receive goes in as the variant with a timeout; the plain receive slot stays null.
            mbedtls_ssl_set_bio (&ssl, this, send, nullptr, receive);

            int result = 0;
            do
                result = mbedtls_ssl_handshake (&ssl);
            while (! stopping && (result == MBEDTLS_ERR_SSL_WANT_READ || result == MBEDTLS_ERR_SSL_WANT_WRITE));

            if (result != 0)
                continue;   // includes the cookie round trip

            ++handshakeCount;
            int recordsThisStream = 0;

            while (! stopping)
            {
                unsigned char buffer[4096];
                const auto got = mbedtls_ssl_read (&ssl, buffer, sizeof (buffer));

                // A quiet client is no error; going round again only rechecks the stop flag.
                if (got == MBEDTLS_ERR_SSL_TIMEOUT || got == MBEDTLS_ERR_SSL_WANT_READ)
                    continue;

                if (got == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY)
                {
                    ++peerCloseCount;
                    break;
                }

                if (got <= 0)
                    break;

                {
                    // Held for the append alone, so a test asking for records does not wait for a
                    // network read.
                    const std::lock_guard<std::mutex> lock (mutex);
                    received.push_back ({ std::vector<uint8_t> (buffer, buffer + got), now() });
                }

                // The record is stored before this check: with the default of 10, the tenth is
                // still kept and then the stream ends.
                if (++recordsThisStream >= options.recordsBeforeEnd
                    && (options.mode == Mode::dieMidStream || options.mode == Mode::closeNotify))
                {
                    // Has to come before closePort(), which frees the socket the alert is sent
                    // through.
                    if (options.mode == Mode::closeNotify)
                        mbedtls_ssl_close_notify (&ssl);

                    closePort();
                    reopenAt = now() + options.deadMs;
                    break;
                }
            }
        }
    }

    Options options;
    std::atomic<bool> stopping { false };
    bool initialised = false;
    // Touched by start() before the thread exists and by serve() after that, so it needs no lock.
    bool listening = false;
    int boundPort = 0;
    int wakeFd = -1;

    mbedtls_net_context listener, client;
    mbedtls_ssl_context ssl;
    mbedtls_ssl_config conf;
    mbedtls_ssl_cookie_ctx cookies;
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    mbedtls_timing_delay_context timer;
    std::thread thread;

    // Guards the received list; the counters below are atomic and are read without it.
    mutable std::mutex mutex;
    std::vector<Record> received;
    std::atomic<int> handshakeCount { 0 }, ignoredCount { 0 }, peerCloseCount { 0 }, deathCount { 0 };
    std::atomic<double> lastDeath { 0.0 };
};

} // namespace lumavera::testing
