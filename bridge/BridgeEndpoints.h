#pragma once

#include <juce_core/juce_core.h>

namespace lumavera
{

/** Where the bridge calls go: the bridge's ports and the two discovery groups.
    The defaults are the real values; tests point them at doubles on loopback. */
struct BridgeEndpoints
{
    int httpsPort = 443;
    juce::String ssdpGroup { "239.255.255.250" };
    int ssdpPort = 1900;
    juce::String mdnsGroup { "224.0.0.251" };
    int mdnsPort = 5353;
};

/** The endpoints every bridge call uses; each call takes one copy when it starts. */
BridgeEndpoints getBridgeEndpoints();
void setBridgeEndpoints (const BridgeEndpoints& endpoints);

} // namespace lumavera
