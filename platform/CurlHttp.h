#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace lumavera
{

struct CurlHttpResult;

/** One HTTP exchange over libcurl, blocking the caller. Nothing is kept between
    calls: every call has its own handle and connection, no proxy, no cookies,
    no TLS session reuse, and redirects only when asked for. On a job of the
    JobTracker the call ends within a few milliseconds of the job's cancel. */
struct CurlHttpRequest
{
    enum class Tls
    {
        none,            // plain http
        pinned,          // https, the server's public key must match `pinnedPublicKey`
        recordPresented, // https, any key is accepted and its pin is handed back
        verified         // https, the certificate chain and the host name are checked against the trusted authorities
    };

    /** Takes the body as it arrives instead of keeping it in the result. At
        its first call the result's status, headers and contentLength are those
        of the final reply. Returning false ends the exchange (`sinkStopped`). */
    using BodySink = std::function<bool (const CurlHttpResult& reply, const char* data, size_t size)>;

    std::string url;
    std::string verb { "GET" };
    std::vector<std::string> headers;   // complete header lines without CRLF
    std::string body;                   // sent only when not empty
    std::string userAgent;
    Tls tls = Tls::none;
    std::string pinnedPublicKey;        // "sha256//" + base64 of the SHA-256 of the DER SubjectPublicKeyInfo
    std::string caFile;                 // verified: trust only the authorities in this PEM file, not the system's (tests)

    /** Redirects followed, at most this many (0: none). From https they lead
        only to https, from http only to http. */
    int maxRedirects = 0;

    long connectTimeoutMs = 4000;       // name resolution, TCP connect and TLS handshake
    long stallTimeoutMs = 8000;         // no byte moving for this long, once connected, ends the call
    long totalTimeoutMs = 12000;        // hard deadline of the whole call; 0 for none
    size_t maxResponseBytes = 1 << 20;  // of the body, kept or handed to the sink

    BodySink bodySink;
};

struct CurlHttpResult
{
    int curlCode = -1;          // CURLcode, 0 on a completed exchange
    long status = 0;            // HTTP status, 0 when none arrived
    bool connected = false;     // the TCP connection was made
    bool secured = false;       // the TLS handshake completed
    bool tooLarge = false;      // the response passed maxResponseBytes
    bool cancelled = false;     // the calling job was cancelled; the exchange was cut off or never began
    bool sinkStopped = false;   // the body sink asked to stop
    bool otherSchemeRedirect = false; // a redirect led to another scheme (https to http, or the reverse)
    bool tooManyRedirects = false; // there were more redirects than maxRedirects
    std::string body;           // empty when a body sink took it
    size_t bodyBytes = 0;       // body bytes received, kept or not
    long long contentLength = -1; // as the final reply announced it; -1 when it did not
    std::vector<std::pair<std::string, std::string>> headers; // of the final reply, in order
    std::string presentedPin;   // recordPresented: the pin of the key the server showed
    bool tlsAnswered = false;   // https: the server sent back a TLS record, whether or not the handshake completed

    /** The first header of that name (compared ignoring case), else empty. */
    std::string header (const std::string& name) const;
};

CurlHttpResult performCurlHttp (const CurlHttpRequest& request);

/** Pin text of the public key of a PEM certificate, empty when it cannot be read. */
std::string publicKeyPinOfPemCertificate (const std::string& pem);

} // namespace lumavera
