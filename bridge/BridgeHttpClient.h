#pragma once

#include <juce_core/juce_core.h>

namespace lumavera
{

/** How one call trusts the bridge's TLS certificate. Bridges are reached by
    address and name themselves by their id, so no name or chain check can pass;
    the bridge's public key is pinned on first use instead. */
struct BridgeTrust
{
    enum class Mode
    {
        pinned,     // https; the presented key must match `certificatePin` during the handshake
        firstUse    // https; pairing: any key is accepted and its pin handed back
    };

    Mode mode = Mode::pinned;
    juce::String certificatePin;   // "sha256//" + base64 of the SHA-256 of the DER SubjectPublicKeyInfo

    static BridgeTrust pinned (const juce::String& pin)  { return { Mode::pinned, pin }; }
    static BridgeTrust firstUse()                        { return { Mode::firstUse, {} }; }
};

/** What a call learned beyond its result, for callers that tell failures apart. */
struct BridgeCallInfo
{
    bool sent = false;        // the request passed its checks and was handed to curl
    bool reachable = false;   // the TCP connection was made
    bool secured = false;     // the TLS handshake completed (and the pin matched)
    bool tlsAnswered = false; // the host answered in TLS, whether or not the handshake completed
    bool responded = false;   // a response with a status arrived
    int status = 0;
    int curlCode = 0;
    size_t bodyBytes = 0;     // of the response as received
    juce::String presentedPin; // firstUse: the pin of the key the bridge presented
};

/** Limits of every call; a bridge that drip-feeds or never ends its reply cannot
    hold the calling job for longer than the deadline. */
struct BridgeHttpLimits
{
    static constexpr int connectTimeoutMs = 4000;
    static constexpr int stallTimeoutMs = 8000;
    static constexpr int deadlineMs = 12000;
    static constexpr size_t maxResponseBytes = 1u << 20;
};

/** One blocking request to the bridge on the endpoints' HTTPS port. True only when a response with a 2xx status arrived. The
    response is written whenever a response arrived, the error only on failure.
    A body cut short after the status (the bridge went away, the deadline
    passed) is no failure: the response holds what arrived. A call on a
    cancelled job fails with "request cancelled". Nothing is kept between
    calls. */
bool bridgeRequest (const char* verb, const juce::String& host, const juce::String& path,
                    const juce::String& applicationKey, const juce::MemoryBlock& body,
                    const BridgeTrust& trust, juce::String& response, juce::String& error,
                    BridgeCallInfo* info = nullptr);

bool bridgeGet (const juce::String& host, const juce::String& path, const juce::String& applicationKey,
                const juce::String& certificatePin, juce::String& response, juce::String& error);

bool bridgePost (const juce::String& host, const juce::String& path, const juce::String& bodyText,
                 const BridgeTrust& trust, juce::String& response, juce::String& error,
                 BridgeCallInfo* info = nullptr);

bool bridgePut (const juce::String& host, const juce::String& path, const juce::String& applicationKey,
                const juce::String& certificatePin, const juce::String& bodyText, juce::String& error);

/** An IPv4 or IPv6 literal or a plain host name; nothing that could change the URL. */
bool isValidBridgeAddress (const juce::String& address);

/** Non-empty and free of control characters: safe inside a header line. */
bool isValidApplicationKey (const juce::String& key);

/** Bytes from the network as text; invalid UTF-8 becomes U+FFFD. */
juce::String decodeNetworkText (const char* data, size_t size);

inline constexpr const char* bridgeCertificateUnknownError = "bridge certificate unknown - run bridge setup again";

/** A pinned call met another key than the one recorded at pairing. */
inline constexpr const char* bridgeCertificateChangedError
    = "the bridge's certificate is not the one it had when paired - if you replaced or reset it, Pair again; "
      "if not, something else may be answering in its place";

} // namespace lumavera
