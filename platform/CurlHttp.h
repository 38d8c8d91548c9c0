#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lumavera
{

/** One HTTP exchange over libcurl, blocking the caller. Nothing is kept between
    calls: every call has its own handle and connection, no proxy, no redirects,
    no cookies, no TLS session reuse. On a job of the JobTracker the call ends
    within a few milliseconds of the job's cancel. */
struct CurlHttpRequest
{
    enum class Tls
    {
        none,            // plain http
        pinned,          // https, the server's public key must match `pinnedPublicKey`
        recordPresented  // https, any key is accepted and its pin is handed back
    };

    std::string url;
    std::string verb { "GET" };
    std::vector<std::string> headers;   // complete header lines without CRLF
    std::string body;                   // sent only when not empty
    std::string userAgent;
    Tls tls = Tls::none;
    std::string pinnedPublicKey;        // "sha256//" + base64 of the SHA-256 of the DER SubjectPublicKeyInfo

    long connectTimeoutMs = 4000;       // name resolution, TCP connect and TLS handshake
    long stallTimeoutMs = 8000;         // no byte moving for this long ends the call
    long totalTimeoutMs = 12000;        // hard deadline of the whole call
    size_t maxResponseBytes = 1 << 20;
};

struct CurlHttpResult
{
    int curlCode = -1;          // CURLcode, 0 on a completed exchange
    long status = 0;            // HTTP status, 0 when none arrived
    bool connected = false;     // the TCP connection was made
    bool secured = false;       // the TLS handshake completed
    bool tooLarge = false;      // the response passed maxResponseBytes
    bool cancelled = false;     // the calling job was cancelled; the exchange was cut off or never began
    std::string body;
    std::string presentedPin;   // recordPresented: the pin of the key the server showed
};

CurlHttpResult performCurlHttp (const CurlHttpRequest& request);

/** Pin text of the public key of a PEM certificate, empty when it cannot be read. */
std::string publicKeyPinOfPemCertificate (const std::string& pem);

} // namespace lumavera
