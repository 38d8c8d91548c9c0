/*
 * Carries out HTTPS calls to the bridge and reports each outcome as a bool with an error text. The
 * GET, POST and PUT helpers all end in bridgeRequest, which checks address, key, path and pin
 * first, so a bad argument fails before anything is sent. It then builds one request, hands it to
 * performCurlHttp and sorts the result into refusals, transport failures and HTTP statuses. Reply
 * bodies pass through decodeNetworkText before they become JUCE strings.
 */
#include "bridge/BridgeHttpClient.h"

#include "bridge/BridgeEndpoints.h"
#include "platform/CurlHttp.h"

#include <arpa/inet.h>
#include <curl/curl.h>

namespace lumavera
{

namespace
{
    // inet_pton takes four decimal parts only, so short forms such as 1.2.3 fail here and have to
    // be turned down by isHostName as well.
    bool isIpv4Literal (const juce::String& text)
    {
        in_addr a {};
        return inet_pton (AF_INET, text.toRawUTF8(), &a) == 1;
    }

    bool isIpv6Literal (const juce::String& text)
    {
        in6_addr a {};
        return inet_pton (AF_INET6, text.toRawUTF8(), &a) == 1;
    }

    bool isHostName (const juce::String& text)
    {
        if (text.isEmpty() || text.length() > 253 || text.endsWithChar ('.'))
            return false;

        const auto labels = juce::StringArray::fromTokens (text, ".", {});
        // There must be one label more than there are dots: a.b.c has 2 dots and 3 labels. The
        // list is therefore never empty when its last entry is read below.
        if (labels.size() != text.retainCharacters (".").length() + 1)
            return false;

        for (const auto& label : labels)
        {
            if (label.isEmpty() || label.length() > 63 || label.startsWithChar ('-') || label.endsWithChar ('-'))
                return false;
            if (! label.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-"))
                return false;
        }

        // A numeric last label would be read as an address in some other form (1.2.3, 0x7f.1).
        return ! labels[labels.size() - 1].containsOnly ("0123456789");
    }

    // The path goes into the URL as it stands. Spaces, control characters and non-ASCII are
    // refused, and so are '?' and '#', which would start a query or a fragment.
    bool isValidPath (const juce::String& path)
    {
        if (! path.startsWithChar ('/'))
            return false;

        for (auto p = path.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            if (c <= 0x20 || c >= 0x7f || c == '?' || c == '#' || c == '\\')
                return false;
        }
        return true;
    }

    bool isWellFormedPin (const juce::String& pin)
    {
        // sha256// followed by the 44 base64 characters of a 32-byte hash.
        return pin.startsWith ("sha256//") && pin.length() == 8 + 44
            && pin.substring (8).containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=");
    }

    std::string toStdString (const juce::String& s)
    {
        return s.toStdString();
    }
}

bool isValidBridgeAddress (const juce::String& address)
{
    return isIpv4Literal (address) || isIpv6Literal (address) || isHostName (address);
}

// The key becomes part of a header line, where a CR or LF would end that line and begin another.
// An empty key is invalid here, so bridgeRequest, which allows calls without a key, tests for
// emptiness first.
bool isValidApplicationKey (const juce::String& key)
{
    if (key.isEmpty())
        return false;

    for (auto p = key.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return false;

    return true;
}

// Turns arbitrary bytes into valid UTF-8: well-formed sequences are copied, zero bytes dropped,
// and every other bad byte becomes U+FFFD.
juce::String decodeNetworkText (const char* data, size_t size)
{
    std::string clean;
    clean.reserve (size);

    const auto* bytes = reinterpret_cast<const unsigned char*> (data);
    size_t i = 0;

    while (i < size)
    {
        const unsigned char c = bytes[i];
        // Stays 0 for a stray continuation byte or a lead byte of 0xf8 and above, which makes the
        // sequence invalid.
        size_t length = 0;
        // Smallest code point that needs this length; it catches overlong forms. C0 AF decodes to
        // 0x2F, below 0x80, and is refused.
        uint32_t minimum = 0;

        if (c < 0x80)                { length = 1; }
        else if ((c & 0xe0) == 0xc0) { length = 2; minimum = 0x80; }
        else if ((c & 0xf0) == 0xe0) { length = 3; minimum = 0x800; }
        else if ((c & 0xf8) == 0xf0) { length = 4; minimum = 0x10000; }

        // The length test keeps the loop below from reading past the end when a sequence is cut
        // short.
        bool valid = length > 0 && i + length <= size;
        // The mask keeps the lead byte's payload bits: 0x1f, 0x0f or 0x07 for lengths 2, 3 and 4.
        // E2 82 AC starts with 2, then gives 0x82, then 0x20AC.
        uint32_t codePoint = length <= 1 ? c : (uint32_t) (c & (0x3fu >> (length - 1)));

        for (size_t k = 1; valid && k < length; ++k)
        {
            const unsigned char next = bytes[i + k];
            valid = (next & 0xc0) == 0x80;
            codePoint = (codePoint << 6) | (next & 0x3fu);
        }

        valid = valid && codePoint >= minimum && codePoint <= 0x10ffff
                && ! (codePoint >= 0xd800 && codePoint <= 0xdfff) && codePoint != 0;

        if (valid)
        {
            clean.append (data + i, length);
            i += length;
        }
        else
        {
            if (c != 0)
                clean.append ("\xef\xbf\xbd");
            // Moves on by one byte only, so a good character after a broken sequence survives: E2
            // 41 gives U+FFFD and then "A".
            ++i;
        }
    }

    return juce::String::fromUTF8 (clean.data(), (int) clean.size());
}

// Returns true only for a 2xx status. The response is left untouched unless a status arrived; info
// may be null.
bool bridgeRequest (const char* verb, const juce::String& host, const juce::String& path,
                    const juce::String& applicationKey, const juce::MemoryBlock& body,
                    const BridgeTrust& trust, juce::String& response, juce::String& error,
                    BridgeCallInfo* info)
{
    BridgeCallInfo localInfo;
    auto& call = info != nullptr ? *info : localInfo;
    // Clears a reused object, so an early refusal can't leave values from a previous call.
    call = {};

    if (! isValidBridgeAddress (host))
    {
        error = "invalid bridge address";
        return false;
    }

    if (applicationKey.isNotEmpty() && ! isValidApplicationKey (applicationKey))
    {
        error = "invalid application key";
        return false;
    }

    if (! isValidPath (path))
    {
        error = "invalid request path";
        return false;
    }

    // A pinned call without a usable pin stops here, before any connection is made.
    if (trust.mode == BridgeTrust::Mode::pinned && ! isWellFormedPin (trust.certificatePin))
    {
        error = bridgeCertificateUnknownError;
        return false;
    }

    const auto endpoints = getBridgeEndpoints();
    // An IPv6 literal needs brackets, since its colons would run into the one before the port.
    const auto hostPart = isIpv6Literal (host) ? "[" + host + "]" : host;

    CurlHttpRequest request;
    request.url = toStdString ("https://" + hostPart + ":" + juce::String (endpoints.httpsPort) + path);
    request.verb = verb != nullptr ? verb : "GET";
    request.userAgent = "LumaveraSync/1.0";
    // Only firstUse records the presented key; any other mode demands the pin.
    request.tls = trust.mode == BridgeTrust::Mode::firstUse ? CurlHttpRequest::Tls::recordPresented
                                                            : CurlHttpRequest::Tls::pinned;
    request.pinnedPublicKey = toStdString (trust.certificatePin);
    request.connectTimeoutMs = BridgeHttpLimits::connectTimeoutMs;
    request.stallTimeoutMs = BridgeHttpLimits::stallTimeoutMs;
    request.totalTimeoutMs = BridgeHttpLimits::deadlineMs;
    request.maxResponseBytes = BridgeHttpLimits::maxResponseBytes;

    request.headers.push_back ("Accept: application/json");
    if (applicationKey.isNotEmpty())
        request.headers.push_back ("hue-application-key: " + toStdString (applicationKey));
    if (body.getSize() > 0)
    {
        request.headers.push_back ("Content-Type: application/json");
        request.body.assign (static_cast<const char*> (body.getData()), body.getSize());
    }

    call.sent = true;
    const auto result = performCurlHttp (request);

    // Copied before the failure checks, so the caller has these details for failed calls too.
    call.reachable = result.connected;
    call.secured = result.secured;
    call.tlsAnswered = result.tlsAnswered;
    call.curlCode = result.curlCode;
    call.bodyBytes = result.bodyBytes;
    call.presentedPin = juce::String (result.presentedPin);

    // Size and cancellation come before the status check, which would accept a partial body as a
    // reply if a status had already arrived.
    if (result.tooLarge)
    {
        error = "response too large";
        return false;
    }

    if (result.cancelled)
    {
        error = "request cancelled";
        return false;
    }

    // The pin is ours, so is the wording of its failure; every caller shows it.
    if (trust.mode == BridgeTrust::Mode::pinned && result.curlCode == CURLE_SSL_PINNEDPUBKEYNOTMATCH)
    {
        error = bridgeCertificateChangedError;
        return false;
    }

    // A reply whose status arrived counts as a reply, even when its body was
    // cut short afterwards: the body ends where it stands, and the status says
    // whether the call succeeded.
    if (result.status <= 0)
    {
        error = "request failed (curl " + juce::String (result.curlCode) + ")";
        return false;
    }

    call.responded = true;
    call.status = (int) result.status;
    // Decoded before the status is judged, so the body of an HTTP error reaches the caller as
    // well.
    response = decodeNetworkText (result.body.data(), result.body.size());

    if (result.status < 200 || result.status > 299)
    {
        error = "HTTP " + juce::String (result.status);
        return false;
    }

    return true;
}

bool bridgeGet (const juce::String& host, const juce::String& path, const juce::String& applicationKey,
                const juce::String& certificatePin, juce::String& response, juce::String& error)
{
    return bridgeRequest ("GET", host, path, applicationKey, {}, BridgeTrust::pinned (certificatePin),
                          response, error);
}

// Sends no application key and leaves the trust mode to the caller, whereas bridgeGet and
// bridgePut always pin.
bool bridgePost (const juce::String& host, const juce::String& path, const juce::String& bodyText,
                 const BridgeTrust& trust, juce::String& response, juce::String& error, BridgeCallInfo* info)
{
    const auto utf8 = bodyText.toUTF8();
    // sizeInBytes counts the terminating zero, which must not be sent. Empty text gives a body of
    // 0 bytes, and then no Content-Type header.
    const juce::MemoryBlock body (utf8.getAddress(), utf8.sizeInBytes() - 1);
    return bridgeRequest ("POST", host, path, {}, body, trust, response, error, info);
}

bool bridgePut (const juce::String& host, const juce::String& path, const juce::String& applicationKey,
                const juce::String& certificatePin, const juce::String& bodyText, juce::String& error)
{
    const auto utf8 = bodyText.toUTF8();
    const juce::MemoryBlock body (utf8.getAddress(), utf8.sizeInBytes() - 1);
    // The reply's text is discarded; callers learn only success or the error.
    juce::String dropped;
    return bridgeRequest ("PUT", host, path, applicationKey, body, BridgeTrust::pinned (certificatePin),
                          dropped, error);
}

} // namespace lumavera
