#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace lumavera
{

/** Bridge settings of a session, as kept in the bridge settings file. */
struct BridgeConfig
{
    juce::String bridgeIp;              // the bridge's address
    juce::String username;              // application key, also the DTLS PSK identity
    juce::String clientKey;             // pre-shared key as hex text
    juce::String entertainmentConfigId;
    int32_t channelCount = 0;
    uint8_t channelIds[64] = {};        // bridge channel id of each light, in order
    juce::String certificatePin;        // pin of the bridge's TLS key recorded at pairing ("sha256//" + base64)

    /** All four strings set and 1..64 channels. */
    bool isComplete() const noexcept
    {
        return bridgeIp.isNotEmpty() && username.isNotEmpty() && clientKey.isNotEmpty()
            && entertainmentConfigId.isNotEmpty() && channelCount >= 1 && channelCount <= 64;
    }
};

} // namespace lumavera
