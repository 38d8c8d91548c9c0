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
    that completes a TLS handshake is asked; ok is true only with the pin of
    the key it presented. */
PairResult requestPairing (const juce::String& bridgeAddress);
bool parsePairReply (const juce::String& reply, PairResult& result);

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
