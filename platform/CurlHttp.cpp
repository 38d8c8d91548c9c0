/*
 * Carries out one blocking HTTP request with libcurl and reports how far it got. The request is
 * turned into options on a new easy handle, which is then driven through a multi handle in short
 * waits, so that cancels and stalls are noticed quickly. During the transfer curl calls back into
 * functions that fill the result: headers and body through a shared Sink, TLS traces directly.
 * Afterwards the final status, length and connection details are read from the handle, which must
 * still be alive then. The pin helper turns a certificate into the same text form that pinned
 * requests are checked against.
 */
#include "platform/CurlHttp.h"

#include "platform/JobTracker.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <mbedtls/base64.h>
#include <mbedtls/pk.h>
#include <mbedtls/sha256.h>
#include <mbedtls/x509_crt.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>

namespace lumavera
{

namespace
{
    // Global set-up has to be finished before a handle is made. Threads that arrive together wait
    // here until the first has done it.
    void initialiseCurlOnce()
    {
        static std::once_flag once;
        std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
    }

    struct EasyDeleter { void operator() (CURL* h) const noexcept { curl_easy_cleanup (h); } };
    struct ListDeleter { void operator() (curl_slist* l) const noexcept { curl_slist_free_all (l); } };
    struct MultiDeleter { void operator() (CURLM* m) const noexcept { curl_multi_cleanup (m); } };
    struct UrlDeleter { void operator() (CURLU* u) const noexcept { curl_url_cleanup (u); } };

    // How long one wait for the socket lasts: a cancelled job's request ends
    // within about this time.
    constexpr int pollSliceMs = 20;

    // A nonzero return makes curl end the transfer with CURLE_ABORTED_BY_CALLBACK, which
    // performCurlHttp reports as cancelled.
    int abortWhenCancelled (void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return JobTracker::isCancelled() ? 1 : 0;
    }

    /** curl looks a host name up on a thread of its own that it leaves behind
        when the request ends first; that thread must not lose its code. */
    bool needsNameLookup (const std::string& url)
    {
        // An address that cannot be taken apart counts as needing a lookup, the cautious answer
        // for the caller.
        std::unique_ptr<CURLU, UrlDeleter> parts (curl_url());
        char* host = nullptr;

        if (parts == nullptr || curl_url_set (parts.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK
            || curl_url_get (parts.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr)
            return true;

        std::string text (host);
        curl_free (host);

        // curl hands back IPv6 hosts in brackets, which inet_pton does not accept: [::1] becomes
        // ::1.
        if (text.size() > 2 && text.front() == '[' && text.back() == ']')
            text = text.substr (1, text.size() - 2);

        // Large enough for either family. Only whether the text parses matters, not the address.
        in6_addr address {};
        return ::inet_pton (AF_INET, text.c_str(), &address) != 1 && ::inet_pton (AF_INET6, text.c_str(), &address) != 1;
    }

    /** Whether no byte has moved for the limit since the connection stood.
        curl's own low-speed check averages over several seconds, so a pause
        after a burst would pass it. */
    struct StallWatch
    {
        // Zero or less switches the watch off.
        long limitMs = 0;
        bool secure = false;
        // No real total is negative, so the first check always counts as movement and starts the
        // clock.
        curl_off_t moved = -1;
        std::chrono::steady_clock::time_point since {};

        bool hasStalled (CURL* handle)
        {
            if (limitMs <= 0)
                return false;

            curl_off_t down = 0, up = 0, connectedAt = 0;
            long headerBytes = 0;
            curl_easy_getinfo (handle, CURLINFO_SIZE_DOWNLOAD_T, &down);
            curl_easy_getinfo (handle, CURLINFO_SIZE_UPLOAD_T, &up);
            curl_easy_getinfo (handle, CURLINFO_HEADER_SIZE, &headerBytes);
            // For https the connection stands only after the TLS handshake, for http after the TCP
            // connect. Both times are 0 until then.
            curl_easy_getinfo (handle, secure ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T, &connectedAt);

            const auto now = std::chrono::steady_clock::now();
            // Headers count as well, so a reply that is still sending its header lines is not
            // taken for stalled.
            const auto total = down + up + headerBytes;

            // The connection phase has a time-out of its own.
            if (connectedAt <= 0 || total != moved)
            {
                moved = total;
                since = now;
                return false;
            }

            // With a limit of 8000 and the last byte seen at 3 s, this turns true at the first
            // check from 11 s on.
            return now - since >= std::chrono::milliseconds (limitMs);
        }
    };

    /** Runs the transfer in short waits, so that curl's progress callback
        sees a cancel within a few milliseconds instead of once a second, and
        a stall is seen as soon as it lasts the limit. */
    CURLcode performInSlices (CURL* handle, StallWatch stall)
    {
        // Owns only the multi handle. The easy handle stays the caller's, who reads details from
        // it afterwards.
        std::unique_ptr<CURLM, MultiDeleter> multi (curl_multi_init());

        if (multi == nullptr || curl_multi_add_handle (multi.get(), handle) != CURLM_OK)
            return CURLE_OUT_OF_MEMORY;

        // Stands if the loop ends without curl reporting a result for the handle.
        CURLcode code = CURLE_RECV_ERROR;
        int running = 1;

        while (running > 0)
        {
            if (curl_multi_perform (multi.get(), &running) != CURLM_OK)
            {
                code = CURLE_RECV_ERROR;
                break;
            }

            // Returns early when the socket has something to do, so the slice limits only idle
            // waits and does not slow the transfer.
            if (running > 0 && curl_multi_poll (multi.get(), nullptr, 0, pollSliceMs, nullptr) != CURLM_OK)
            {
                code = CURLE_RECV_ERROR;
                break;
            }

            // Between the progress calls of a quiet phase.
            if (running > 0 && JobTracker::isCancelled())
            {
                code = CURLE_ABORTED_BY_CALLBACK;
                break;
            }

            if (running > 0 && stall.hasStalled (handle))
            {
                code = CURLE_OPERATION_TIMEDOUT;
                break;
            }
        }

        int queued = 0;
        // A finished transfer's own result replaces the preset code. One cut short for a cancel or
        // a stall was still running and has no such message, so the code set in the loop stays.
        while (auto* message = curl_multi_info_read (multi.get(), &queued))
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
                code = message->data.result;

        // The easy handle has to leave before the multi handle is cleaned up on return.
        curl_multi_remove_handle (multi.get(), handle);
        return code;
    }

    // Shared by the header and body callbacks. Its pointers are borrowed from performCurlHttp, so
    // it is valid only while that call runs.
    struct Sink
    {
        CURL* handle = nullptr;
        CurlHttpResult* result = nullptr;
        const CurlHttpRequest::BodySink* bodySink = nullptr;
        size_t limit = 0;
        bool replyKnown = false;   // status and length of the reply whose body arrives are in the result
    };

    std::string trimmed (const std::string& text)
    {
        const auto first = text.find_first_not_of (" \t\r\n");
        // Blank text has no first character to start from, and substr would throw on npos.
        if (first == std::string::npos)
            return {};
        return text.substr (first, text.find_last_not_of (" \t\r\n") - first + 1);
    }

    size_t writeBody (char* data, size_t size, size_t count, void* user)
    {
        auto& sink = *static_cast<Sink*> (user);
        auto& result = *sink.result;
        const size_t bytes = size * count;

        // Compares with the room left, so nothing can overflow or wrap. With a limit of 100 and 90
        // bytes in, 10 more are accepted and 11 set tooLarge. The refused piece is neither counted
        // nor delivered.
        if (bytes > sink.limit - std::min (sink.limit, result.bodyBytes))
        {
            result.tooLarge = true;
            return 0; // aborts the transfer
        }

        // Filled in before the first piece goes out, because a body sink may decide by status and
        // length whether it wants the body.
        if (! sink.replyKnown)
        {
            long status = 0;
            curl_off_t length = -1;
            curl_easy_getinfo (sink.handle, CURLINFO_RESPONSE_CODE, &status);
            curl_easy_getinfo (sink.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            result.status = status;
            result.contentLength = length;
            sink.replyKnown = true;
        }

        result.bodyBytes += bytes;

        // An empty std::function must not be called. Without a sink the body collects in the
        // result.
        if (sink.bodySink != nullptr && *sink.bodySink)
        {
            if (! (*sink.bodySink) (result, data, bytes))
            {
                // Tells the caller's own stop apart from a real write error, since curl reports
                // both the same way.
                result.sinkStopped = true;
                return 0;
            }

            return bytes;
        }

        result.body.append (data, bytes);
        return bytes;
    }

    /** Keeps the header lines of the newest reply: a redirect's are dropped
        when the next reply's status line arrives. */
    size_t collectHeader (char* data, size_t size, size_t count, void* user)
    {
        auto& sink = *static_cast<Sink*> (user);
        const size_t bytes = size * count;
        // curl's header data has no terminating zero, so the length has to be given.
        const std::string line (data, bytes);

        if (line.compare (0, 5, "HTTP/") == 0)
        {
            sink.result->headers.clear();
            // The next body belongs to a new reply, so writeBody must fetch status and length
            // again.
            sink.replyKnown = false;
        }
        else if (const auto colon = line.find (':'); colon != std::string::npos && colon > 0
                                                     && line[0] != ' ' && line[0] != '\t')
        {
            // Splits at the first colon, so later ones stay in the value. Lines that begin with a
            // blank continue an older header and are passed over.
            sink.result->headers.emplace_back (trimmed (line.substr (0, colon)), trimmed (line.substr (colon + 1)));
        }

        return bytes;
    }

    bool startsWithNoCase (const std::string& text, const char* prefix)
    {
        // The index check comes first, so text shorter than the prefix gives false. The casts are
        // needed because tolower is undefined for negative char values.
        for (size_t i = 0; prefix[i] != 0; ++i)
            if (i >= text.size()
                || std::tolower ((unsigned char) text[i]) != std::tolower ((unsigned char) prefix[i]))
                return false;
        return true;
    }

    std::string leafCertificatePem (CURL* handle)
    {
        curl_certinfo* info = nullptr;
        if (curl_easy_getinfo (handle, CURLINFO_CERTINFO, &info) != CURLE_OK || info == nullptr
            || info->num_of_certs < 1 || info->certinfo == nullptr)
            return {};

        // Entry 0 is the server's own certificate, and those after it are its issuers. Each entry
        // is "name:value" text, so skipping the 5 characters of "Cert:" leaves the PEM.
        for (auto* entry = info->certinfo[0]; entry != nullptr; entry = entry->next)
            if (entry->data != nullptr && startsWithNoCase (entry->data, "Cert:"))
                return std::string (entry->data + 5);

        return {};
    }

    /** Notes whether what came back on an https connection begins like a TLS
        record (a content type of 20 to 24, major version 3): a server that
        speaks TLS and fails the handshake is told from one that speaks
        something else. Nothing is kept or logged. */
    int noteTlsRecords (CURL*, curl_infotype type, char* data, size_t size, void* user)
    {
        auto& result = *static_cast<CurlHttpResult*> (user);
        const auto* bytes = reinterpret_cast<const unsigned char*> (data);

        // A record header is 5 bytes long, so shorter pieces are not judged. The flag is only ever
        // set, so later data cannot take it back.
        if (type == CURLINFO_SSL_DATA_IN && size >= 5 && bytes[0] >= 20 && bytes[0] <= 24 && bytes[1] == 3)
            result.tlsAnswered = true;

        return 0;
    }
}

std::string CurlHttpResult::header (const std::string& name) const
{
    // Equal length plus a matching prefix means the whole name matches, so "Content" does not find
    // "Content-Type".
    for (const auto& [key, value] : headers)
        if (key.size() == name.size() && startsWithNoCase (key, name.c_str()))
            return value;

    return {};
}

std::string publicKeyPinOfPemCertificate (const std::string& pem)
{
    if (pem.find ("-----BEGIN CERTIFICATE-----") == std::string::npos)
        return {};

    mbedtls_x509_crt crt;
    mbedtls_x509_crt_init (&crt);
    std::string pin;

    // PEM input must include its terminating zero in the length.
    if (mbedtls_x509_crt_parse (&crt, reinterpret_cast<const unsigned char*> (pem.c_str()), pem.size() + 1) == 0)
    {
        // A key too large for this buffer makes the write return a negative number, and the pin
        // stays empty.
        unsigned char der[4096];
        const int len = mbedtls_pk_write_pubkey_der (&crt.pk, der, sizeof (der));

        if (len > 0)
        {
            unsigned char hash[32];
            // mbedTLS writes the key at the end of the buffer, so the data starts at sizeof (der)
            // - len: for 294 bytes, at offset 3802.
            if (mbedtls_sha256_ret (der + sizeof (der) - (size_t) len, (size_t) len, hash, 0) == 0)
            {
                // 32 hash bytes become 44 characters and a terminating zero, which fits in 64.
                unsigned char b64[64];
                size_t written = 0;
                if (mbedtls_base64_encode (b64, sizeof (b64), &written, hash, sizeof (hash)) == 0)
                    pin = "sha256//" + std::string (reinterpret_cast<const char*> (b64), written);
            }
        }
    }

    mbedtls_x509_crt_free (&crt);
    return pin;
}

// Failures come back in the result's fields. A status of 200 can stand beside a nonzero curlCode
// when the body was cut off, so callers need to look at both.
CurlHttpResult performCurlHttp (const CurlHttpRequest& request)
{
    initialiseCurlOnce();

    // Declared before the handle and so destroyed after it, because curl holds a pointer to it for
    // the TLS trace.
    CurlHttpResult result;

    if (JobTracker::isCancelled())
    {
        result.curlCode = CURLE_ABORTED_BY_CALLBACK;
        result.cancelled = true;
        return result;
    }

    // Has to come before the transfer, since the lookup thread may outlive this call. Numeric
    // addresses start no such thread.
    if (needsNameLookup (request.url))
        JobTracker::keepModuleMapped();

    std::unique_ptr<CURL, EasyDeleter> handle (curl_easy_init());
    if (handle == nullptr)
    {
        result.curlCode = CURLE_FAILED_INIT;
        return result;
    }

    CURL* h = handle.get();
    // The TLS mode decides, not the address: an http address with a TLS mode is refused by the
    // protocol setting below.
    const bool secure = request.tls != CurlHttpRequest::Tls::none;
    const char* scheme = secure ? "https" : "http";

    curl_easy_setopt (h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt (h, CURLOPT_PROTOCOLS_STR, scheme);
    curl_easy_setopt (h, CURLOPT_REDIR_PROTOCOLS_STR, scheme);
    // Keeps curl from using signals for time-outs, which would affect the whole process and not
    // just this thread.
    curl_easy_setopt (h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (h, CURLOPT_FOLLOWLOCATION, request.maxRedirects > 0 ? 1L : 0L);
    // curl reads -1 as no limit, so negative values are raised to 0.
    curl_easy_setopt (h, CURLOPT_MAXREDIRS, (long) std::max (0, request.maxRedirects));
    // An empty proxy overrides the proxy environment variables that curl would otherwise follow.
    curl_easy_setopt (h, CURLOPT_PROXY, "");
    curl_easy_setopt (h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt (h, CURLOPT_HTTP_VERSION, (long) CURL_HTTP_VERSION_1_1);
    curl_easy_setopt (h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt (h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt (h, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
    curl_easy_setopt (h, CURLOPT_TIMEOUT_MS, request.totalTimeoutMs);
    curl_easy_setopt (h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // curl counts whole seconds here: 8000 ms gives 8, and 500 ms gives 1 instead of 0, which
    // would turn the check off. StallWatch keeps the exact limit.
    curl_easy_setopt (h, CURLOPT_LOW_SPEED_TIME, std::max (1L, request.stallTimeoutMs / 1000));
    // Refuses a reply whose announced length is too large before its body arrives. writeBody
    // catches those that announce none.
    curl_easy_setopt (h, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) request.maxResponseBytes);

    if (! request.userAgent.empty())
        curl_easy_setopt (h, CURLOPT_USERAGENT, request.userAgent.c_str());

    if (request.tls == CurlHttpRequest::Tls::verified)
    {
        curl_easy_setopt (h, CURLOPT_SSL_VERIFYPEER, 1L);
        // 2 demands that the certificate names the host.
        curl_easy_setopt (h, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt (h, CURLOPT_SSL_SESSIONID_CACHE, 0L);
        curl_easy_setopt (h, CURLOPT_SSLVERSION, (long) CURL_SSLVERSION_TLSv1_2);

        if (! request.caFile.empty())
            curl_easy_setopt (h, CURLOPT_CAINFO, request.caFile.c_str());
    }
    else if (secure)
    {
        // The bridge is reached by address and names itself by its id, so the chain and
        // the name cannot be checked; the key is checked against the pin instead.
        curl_easy_setopt (h, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt (h, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt (h, CURLOPT_SSL_SESSIONID_CACHE, 0L);
        curl_easy_setopt (h, CURLOPT_SSLVERSION, (long) CURL_SSLVERSION_TLSv1_2);

        // A key that does not match the pin ends the connection before the request is sent. The
        // other mode asks curl to keep the certificates, without which leafCertificatePem would
        // find nothing.
        if (request.tls == CurlHttpRequest::Tls::pinned)
            curl_easy_setopt (h, CURLOPT_PINNEDPUBLICKEY, request.pinnedPublicKey.c_str());
        else
            curl_easy_setopt (h, CURLOPT_CERTINFO, 1L);

        // curl hands TLS records to the debug function only in verbose mode.
        curl_easy_setopt (h, CURLOPT_DEBUGFUNCTION, noteTlsRecords);
        curl_easy_setopt (h, CURLOPT_DEBUGDATA, &result);
        curl_easy_setopt (h, CURLOPT_VERBOSE, 1L);
    }

    curl_slist* rawHeaders = nullptr;
    bool hasContentType = false;
    for (const auto& line : request.headers)
    {
        hasContentType = hasContentType || startsWithNoCase (line, "Content-Type:");
        rawHeaders = curl_slist_append (rawHeaders, line.c_str());
    }
    // A name without a value removes a header curl would add itself, here the wait for "100
    // Continue" before larger bodies.
    rawHeaders = curl_slist_append (rawHeaders, "Expect:");
    // Likewise stops curl from labelling the body as form data when the caller gave no type.
    if (request.verb != "GET" && ! hasContentType)
        rawHeaders = curl_slist_append (rawHeaders, "Content-Type:");
    const std::unique_ptr<curl_slist, ListDeleter> headers (rawHeaders);
    // curl keeps only the pointer, so the list has to live until the transfer is over.
    curl_easy_setopt (h, CURLOPT_HTTPHEADER, headers.get());

    if (request.verb == "GET" && request.body.empty())
    {
        curl_easy_setopt (h, CURLOPT_HTTPGET, 1L);
    }
    else
    {
        // The explicit size lets the body contain zero bytes. curl does not copy the body, so the
        // request must stay unchanged during the call.
        curl_easy_setopt (h, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) request.body.size());
        curl_easy_setopt (h, CURLOPT_POSTFIELDS, request.body.c_str());
        // Replaces only the verb: a PUT or DELETE is sent the way a POST is, with a length of 0
        // when the body is empty.
        if (request.verb != "POST")
            curl_easy_setopt (h, CURLOPT_CUSTOMREQUEST, request.verb.c_str());
    }

    Sink sink { h, &result, &request.bodySink, request.maxResponseBytes, false };
    curl_easy_setopt (h, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt (h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt (h, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt (h, CURLOPT_HEADERDATA, &sink);
    // Progress calls are off by default, and without them abortWhenCancelled would not run.
    curl_easy_setopt (h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt (h, CURLOPT_XFERINFOFUNCTION, abortWhenCancelled);

    result.curlCode = (int) performInSlices (h, { request.stallTimeoutMs, secure });
    // A body callback that refuses data ends in CURLE_WRITE_ERROR instead, so tooLarge and
    // sinkStopped are not mistaken for a cancel.
    result.cancelled = result.curlCode == CURLE_ABORTED_BY_CALLBACK;
    result.tooLarge = result.tooLarge || result.curlCode == CURLE_FILESIZE_EXCEEDED;

    long status = 0;
    // Read again here because writeBody does not run for a reply without a body, such as a 204.
    if (curl_easy_getinfo (h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
        result.status = status;

    curl_off_t length = -1;
    if (curl_easy_getinfo (h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
        result.contentLength = length;

    result.tooManyRedirects = result.curlCode == CURLE_TOO_MANY_REDIRECTS;
    // The 3xx status shows that a redirect led to the refused scheme. A first address with the
    // wrong scheme fails the same way but has no status.
    result.otherSchemeRedirect = result.curlCode == CURLE_UNSUPPORTED_PROTOCOL && result.status >= 300
                                 && result.status < 400;

    // The local port is known only once the TCP connection stands; the handshake
    // time only once TLS completed.
    long localPort = 0;
    curl_off_t secureTime = 0;
    curl_easy_getinfo (h, CURLINFO_LOCAL_PORT, &localPort);
    curl_easy_getinfo (h, CURLINFO_APPCONNECT_TIME_T, &secureTime);
    result.secured = secure && secureTime > 0;
    result.connected = localPort > 0 || result.secured || result.status > 0;

    // Needs the live handle, which owns the certificate list. The pin stays empty if the handshake
    // did not complete.
    if (request.tls == CurlHttpRequest::Tls::recordPresented && result.secured)
        result.presentedPin = publicKeyPinOfPemCertificate (leafCertificatePem (h));

    return result;
}

} // namespace lumavera
