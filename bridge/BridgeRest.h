#pragma once

#include "bridge/BridgeConfig.h"

#include <juce_core/juce_core.h>

namespace lumavera
{

/** Outcome of one pairing attempt. */
struct PairResult
{
    bool ok = false;
    juce::String username;
    juce::String clientKey;
    juce::String error;
    juce::String certificatePin;   // pin of the key the bridge presented over HTTPS; never empty when ok
};

/** One entertainment area of the bridge. */
struct EntertainmentArea
{
    juce::String id;
    juce::String name;
    juce::Array<int> channelIds;
};

/** Asks the bridge for an application key and a client key. Only a bridge
    that completes a TLS handshake is asked; ok is true only with credentials
    the stream can use and the pin of the key the bridge presented. No error
    text holds anything of the reply but the bridge's own error words. */
PairResult requestPairing (const juce::String& bridgeAddress);

/** True when the reply is a pairing reply, a success or an error; ok only
    for a success with an application key and a 32-hex-digit client key. */
bool parsePairReply (const juce::String& reply, PairResult& result);

/** The stream's 16-byte pre-shared key as the bridge writes it: 32 hex digits. */
bool isStreamClientKey (const juce::String& clientKey);

/** What came back, without any of its content: "HTTP 200, 312 bytes of HTML". */
juce::String describeReply (int status, size_t bytes, const juce::String& body);

inline constexpr const char* pairNoApplicationKeyError = "the bridge gave no usable application key";
inline constexpr const char* pairNoClientKeyError
    = "the bridge gave no client key - entertainment needs a newer bridge or firmware";
inline constexpr const char* pairBadClientKeyError
    = "the bridge gave a client key that is not 32 hex digits - the light stream cannot use it";

/** Whether the bridge at an address is the one a pin was recorded from. */
struct BridgeIdentity
{
    enum class Match
    {
        same,    // the handshake went through with the pin
        other,   // another key answered
        unknown  // no handshake (nothing there, no TLS, no pin on file); error says why
    };

    Match match = Match::unknown;
    juce::String error;
};

/** Asks the address for the area list with the pinned key. */
BridgeIdentity checkBridgeIdentity (const juce::String& bridgeAddress, const juce::String& applicationKey,
                                    const juce::String& certificatePin);

/** The area list of a paired bridge, its key checked against the pin recorded at
    pairing. Empty on any failure; error (when given) then says why. A reply
    that is not an area list is a failure; only a real empty list leaves error
    empty. */
juce::Array<EntertainmentArea> fetchEntertainmentAreas (const juce::String& bridgeAddress,
                                                        const juce::String& applicationKey,
                                                        const juce::String& certificatePin,
                                                        juce::String* error = nullptr);

/** The areas of an entertainment_configuration reply, in the bridge's order. */
juce::Array<EntertainmentArea> parseEntertainmentAreas (const juce::String& reply);

/** An area id as bridges write them: hex digits and dashes only. */
bool isValidEntertainmentAreaId (const juce::String& id);

/** Starts or stops streaming mode of the configured area; leaves error as
    passed in (empty) on success. Holds one process-wide lock for the call. */
void putEntertainmentAction (const BridgeConfig& config, const char* action, juce::String& error);

juce::String entertainmentConfigurationPath (const BridgeConfig& config);

} // namespace lumavera
