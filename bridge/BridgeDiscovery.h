#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lumavera
{

/** One bridge found on the local network. */
struct DiscoveredBridge
{
    juce::String bridgeId;   // from the SSDP "hue-bridgeid:" header; empty for mDNS finds
    juce::String ip;
};

/** Browses for "_hue._tcp.local" (2.5 s), resolves each instance found (up to 1.2 s
    each), then sends one SSDP search and listens for 3 s. mDNS finds come first in
    ascending text order, then SSDP finds in arrival order; no address twice. */
juce::Array<DiscoveredBridge> discoverBridges();

/** The mDNS stage alone: IPv4 texts, unique, ascending text order. */
juce::Array<juce::String> browseMdnsBridges();

/** Private (10/8, 172.16/12, 192.168/16), link-local (169.254/16) or loopback
    (127/8) IPv4 dotted text: the only addresses discovery hands out. */
bool isLocalNetworkAddress (const juce::String& address);

/** The records of one mDNS packet that discovery uses. */
struct MdnsRecords
{
    struct Ptr { std::string name, target; };
    struct Srv { std::string name, target; uint16_t port = 0; };
    struct A   { std::string name; uint8_t address[4] = {}; };

    bool isResponse = false;
    uint16_t id = 0;
    std::vector<Ptr> pointers;
    std::vector<Srv> services;
    std::vector<A> addresses;
};

/** Parses a DNS message from answers and additional records (authority records
    are skipped). Names are dotted, without the final dot. False for a packet that
    is cut short or malformed; what was read before the fault is kept. */
bool parseMdnsPacket (const uint8_t* data, size_t size, MdnsRecords& records);

/** A DNS query message for the given names and record types (12 PTR, 33 SRV, 1 A). */
std::vector<uint8_t> buildMdnsQuery (uint16_t id, const std::vector<std::pair<std::string, uint16_t>>& questions);

/** One SSDP answer: false unless it names a Hue bridge and has a usable address.
    The address is the LOCATION's host when that is a local-network IP literal,
    else the sender's when that is one. */
bool parseSsdpReply (const juce::String& reply, const juce::String& senderAddress,
                     juce::String& address, juce::String& bridgeId);

/** The SSDP search datagram. */
extern const char* const ssdpSearchText;

} // namespace lumavera
