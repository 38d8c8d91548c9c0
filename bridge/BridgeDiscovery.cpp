/*
 * Finds bridges on the local network in two passes, first by mDNS and then by SSDP, and returns
 * each address once. The mDNS pass sends a browse query, gathers parsed replies in an MdnsState
 * and asks again for instances that still lack an address. The SSDP pass sends one search and
 * filters the replies by their text. Both passes block the calling thread, poll JobTracker for
 * cancellation and let only local IPv4 addresses through. Packet parsing is kept apart from the
 * sockets and treats every length and offset as possibly wrong.
 */
#include "bridge/BridgeDiscovery.h"

#include "bridge/BridgeEndpoints.h"
#include "bridge/BridgeHttpClient.h"
#include "platform/JobTracker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <set>

namespace lumavera
{

// MX lets devices delay their answer by up to 2 seconds, which is why ssdpListenMs is longer than
// that. The search asks for every kind of device, so parseSsdpReply has to pick out the bridges.
const char* const ssdpSearchText =
    "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\nST: ssdp:all\r\n\r\n";

namespace
{
    // Must stay lower case: absorb compares it with names already passed through lowerAscii.
    constexpr const char* hueService = "_hue._tcp.local";
    constexpr uint16_t typeA = 1, typePtr = 12, typeSrv = 33;
    constexpr int browseMs = 2500;
    constexpr int resolveMs = 1200;
    constexpr int ssdpListenMs = 3000;
    constexpr int maxMdnsPacket = 9000;
    constexpr int maxSsdpPacket = 2047;

    using Clock = std::chrono::steady_clock;

    // Never negative, so the result can go straight into a wait or a sleep. Less than a
    // millisecond left counts as 0 and ends the callers' loops.
    int msUntil (Clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
        return (int) std::max<long long> (0, left);
    }

    //==============================================================================
    struct Reader
    {
        const uint8_t* data;
        size_t size;

        // Big-endian read that leaves pos and value untouched when fewer than two bytes remain.
        bool u16 (size_t& pos, uint16_t& value) const
        {
            if (pos + 2 > size)
                return false;
            value = (uint16_t) ((data[pos] << 8) | data[pos + 1]);
            pos += 2;
            return true;
        }

        // Reads a possibly compressed name. Pointers must point backwards, so no
        // packet can make this loop.
        bool name (size_t& pos, std::string& out) const
        {
            out.clear();
            // cursor follows the pointers, while pos moves only to where the record continues in
            // the packet.
            size_t cursor = pos;
            bool jumped = false;
            // Each pointer must aim below this, and then lowers it. A name starting at 40 may jump
            // to 12, but the next jump must land below 12, so the chain has to end.
            size_t lowestJump = cursor;
            size_t wireLength = 0;

            for (;;)
            {
                if (cursor >= size)
                    return false;

                const uint8_t length = data[cursor];

                if ((length & 0xc0) == 0xc0)
                {
                    if (cursor + 1 >= size)
                        return false;
                    // The lower 14 bits are an offset from the packet's start: bytes c0 0c point
                    // to 12, just behind the header.
                    const size_t target = (size_t) (((length & 0x3f) << 8) | data[cursor + 1]);
                    if (target >= lowestJump)
                        return false;
                    // Only the first pointer sets pos, because the record goes on right after its
                    // two bytes wherever the name itself leads.
                    if (! jumped)
                        pos = cursor + 2;
                    jumped = true;
                    lowestJump = target;
                    cursor = target;
                    continue;
                }

                // Lengths starting with bits 01 or 10 are neither plain labels nor pointers, so
                // the name is refused.
                if ((length & 0xc0) != 0)
                    return false;

                if (length == 0)
                {
                    if (! jumped)
                        pos = cursor + 1;
                    return true;
                }

                if (cursor + 1 + length > size)
                    return false;

                // Counts labels with their length bytes across all jumps, which also bounds the
                // size of out.
                wireLength += (size_t) length + 1;
                if (wireLength > 255)
                    return false;

                if (! out.empty())
                    out += '.';

                for (size_t i = 0; i < length; ++i)
                {
                    const char c = (char) data[cursor + 1 + i];
                    // A label may itself contain a dot, as in an instance called "Hue.1". It is
                    // stored as "Hue\.1" so that splitLabels can tell it from a separator.
                    if (c == '.' || c == '\\')
                        out += '\\';
                    out += c;
                }

                cursor += 1 + (size_t) length;
            }
        }
    };

    // Changes A to Z only and leaves UTF-8 bytes alone. DNS names match without regard to ASCII
    // case, so map keys and lookups must both go through here.
    std::string lowerAscii (std::string text)
    {
        for (auto& c : text)
            if (c >= 'A' && c <= 'Z')
                c = (char) (c - 'A' + 'a');
        return text;
    }

    // Undoes the escaping of Reader::name: "Hue\.1.local" gives the labels "Hue.1" and "local". A
    // lone backslash at the end is kept as it is.
    std::vector<std::string> splitLabels (const std::string& name)
    {
        std::vector<std::string> labels (1);
        for (size_t i = 0; i < name.size(); ++i)
        {
            if (name[i] == '\\' && i + 1 < name.size())
                labels.back() += name[++i];
            else if (name[i] == '.')
                labels.emplace_back();
            else
                labels.back() += name[i];
        }
        return labels;
    }

    juce::String dottedText (const uint8_t address[4])
    {
        return juce::String (address[0]) + "." + juce::String (address[1]) + "."
             + juce::String (address[2]) + "." + juce::String (address[3]);
    }

    //==============================================================================
    // What the querier has learned so far, keyed by lower-case names.
    struct MdnsState
    {
        std::vector<std::string> instances;                  // arrival order, duplicates possible
        std::map<std::string, std::string> targets;          // instance -> host
        std::map<std::string, std::set<std::string>> hosts;  // host -> IPv4 texts
        std::set<std::string> browseAddresses;               // A records that came with a hue answer

        void absorb (const MdnsRecords& records)
        {
            // Settled over all pointers before the addresses are looked at, so the order of
            // records within the packet does not matter.
            bool carriesHueAnswer = false;

            for (const auto& p : records.pointers)
                if (lowerAscii (p.name) == hueService && ! p.target.empty())
                {
                    instances.push_back (p.target);
                    carriesHueAnswer = true;
                }

            // A later answer for the same instance replaces its host.
            for (const auto& s : records.services)
                if (! s.target.empty())
                    targets[lowerAscii (s.name)] = lowerAscii (s.target);

            // Addresses are kept for any host name, since the service record that makes one
            // relevant may arrive in a later packet.
            for (const auto& a : records.addresses)
            {
                const auto text = dottedText (a.address).toStdString();
                hosts[lowerAscii (a.name)].insert (text);
                if (carriesHueAnswer)
                    browseAddresses.insert (text);
            }
        }

        // Goes from instance to host to addresses and gives nullptr while either step is unknown.
        // The pointer refers into hosts, so it must not outlive this state.
        const std::set<std::string>* addressesOf (const std::string& instance) const
        {
            const auto t = targets.find (lowerAscii (instance));
            if (t == targets.end())
                return nullptr;
            const auto h = hosts.find (t->second);
            return h == hosts.end() || h->second.empty() ? nullptr : &h->second;
        }

        std::set<std::string> allAddresses() const
        {
            std::set<std::string> all;
            for (const auto& a : browseAddresses)
                all.insert (a);
            for (const auto& instance : instances)
                if (const auto* found = addressesOf (instance))
                    all.insert (found->begin(), found->end());
            return all;
        }
    };

    bool isMulticastGroup (const juce::String& group)
    {
        in_addr a {};
        return inet_pton (AF_INET, group.toRawUTF8(), &a) == 1 && (ntohl (a.s_addr) >> 28) == 0xe;
    }

    // The query goes out on every IPv4 interface, like a system browse on all
    // interfaces, so a VPN's default route cannot swallow it; with no other
    // interface it follows the routing table.
    void sendMdnsQuery (juce::DatagramSocket& socket, const BridgeEndpoints& endpoints,
                        const std::vector<uint8_t>& query)
    {
        int sent = 0;

        if (isMulticastGroup (endpoints.mdnsGroup))
        {
            const int fd = socket.getRawSocketHandle();
            const unsigned char ttl = 255;
            setsockopt (fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof (ttl));

            for (const auto& local : juce::IPAddress::getAllAddresses (false))
            {
                if (local.isIPv6 || local.toString().startsWith ("127."))
                    continue;

                in_addr interfaceAddress {};
                // The write happens only if the interface was selected. Otherwise the query would
                // leave again through the one chosen before.
                if (inet_pton (AF_INET, local.toString().toRawUTF8(), &interfaceAddress) == 1
                    && setsockopt (fd, IPPROTO_IP, IP_MULTICAST_IF, &interfaceAddress, sizeof (interfaceAddress)) == 0
                    && socket.write (endpoints.mdnsGroup, endpoints.mdnsPort, query.data(), (int) query.size()) > 0)
                    ++sent;
            }

            // Undoes the last interface choice, so the fallback below follows the routing table.
            in_addr any {};
            any.s_addr = htonl (INADDR_ANY);
            setsockopt (fd, IPPROTO_IP, IP_MULTICAST_IF, &any, sizeof (any));
        }

        // Also the normal route for a group that is not multicast, which skips the loop over
        // interfaces.
        if (sent == 0)
            socket.write (endpoints.mdnsGroup, endpoints.mdnsPort, query.data(), (int) query.size());
    }

    // Feeds matching replies into state until done() holds, the deadline passes or the job is
    // cancelled. done() is checked again after each packet and each wait.
    template <typename Done>
    void collectMdns (juce::DatagramSocket& socket, uint16_t id, MdnsState& state,
                      Clock::time_point deadline, Done&& done)
    {
        std::vector<uint8_t> buffer ((size_t) maxMdnsPacket);

        // A cancelled job (the module is going) stops listening at once.
        while (! done() && ! JobTracker::isCancelled())
        {
            const int left = msUntil (deadline);
            if (left <= 0)
                return;

            // Waits at most 100 ms at a time so that a cancellation is noticed soon.
            const int ready = socket.waitUntilReady (true, std::min (left, 100));
            if (ready < 0)
            {
                // A socket that keeps failing returns at once, and the pause keeps the loop from
                // spinning until the deadline.
                juce::Thread::sleep (std::min (left, 20));
                continue;
            }
            if (ready == 0)
                continue;

            juce::String sender;
            int senderPort = 0;
            const int n = socket.read (buffer.data(), maxMdnsPacket, false, sender, senderPort);
            if (n <= 0)
                continue;

            MdnsRecords records;
            // The result is ignored on purpose: records read before a damaged spot remain in the
            // list and are still used.
            parseMdnsPacket (buffer.data(), (size_t) n, records);
            // Multicast mDNS responses carry id 0, while direct answers to a query repeat its id.
            if (records.isResponse && (records.id == id || records.id == 0))
                state.absorb (records);
        }
    }
}

//==============================================================================
bool isLocalNetworkAddress (const juce::String& address)
{
    in_addr a {};
    if (inet_pton (AF_INET, address.toRawUTF8(), &a) != 1)
        return false;

    const uint32_t v = ntohl (a.s_addr);
    return (v >> 24) == 10 || (v >> 24) == 127
        || (v >> 20) == ((172u << 4) | 1u)
        || (v >> 16) == ((192u << 8) | 168u)
        || (v >> 16) == ((169u << 8) | 254u);
}

// Appends the PTR, SRV and A records it understands. False means the packet was too short or broke
// off, yet records found up to there stay in the list.
bool parseMdnsPacket (const uint8_t* data, size_t size, MdnsRecords& records)
{
    if (data == nullptr || size < 12)
        return false;

    const Reader r { data, size };
    size_t pos = 0;
    uint16_t flags = 0, questions = 0, answers = 0, authorities = 0, additionals = 0;
    // These six reads cannot fail, as the 12 header bytes were checked above.
    r.u16 (pos, records.id);
    r.u16 (pos, flags);
    r.u16 (pos, questions);
    r.u16 (pos, answers);
    r.u16 (pos, authorities);
    r.u16 (pos, additionals);
    records.isResponse = (flags & 0x8000) != 0;

    std::string name, target;
    // Questions are read only to find where the records begin.
    for (int q = 0; q < questions; ++q)
    {
        uint16_t type = 0, cls = 0;
        if (! r.name (pos, name) || ! r.u16 (pos, type) || ! r.u16 (pos, cls))
            return false;
    }

    // The counts come from the packet and may be far too high; the loop then ends at the first
    // read beyond the data.
    const int total = answers + authorities + additionals;
    for (int i = 0; i < total; ++i)
    {
        uint16_t type = 0, cls = 0, ttlHigh = 0, ttlLow = 0, length = 0;
        if (! r.name (pos, name) || ! r.u16 (pos, type) || ! r.u16 (pos, cls)
            || ! r.u16 (pos, ttlHigh) || ! r.u16 (pos, ttlLow) || ! r.u16 (pos, length))
            return false;

        if (pos + length > size)
            return false;

        const size_t end = pos + length;
        // With 2 answers and 1 authority record, index 2 is skipped, while 0, 1 and any from 3 on
        // are used.
        const bool authority = i >= answers && i < answers + authorities;

        // mDNS uses the top bit of the class as a cache-flush flag, so it is masked off before the
        // comparison with class 1, Internet.
        if (! authority && (cls & 0x7fff) == 1)
        {
            // Reads the data through its own position, so a malformed record is dropped without
            // losing the place of the next one.
            size_t p = pos;
            if (type == typePtr)
            {
                // A compressed target may point outside the record, but the bytes it occupies here
                // must end within it.
                if (r.name (p, target) && p <= end)
                    records.pointers.push_back ({ name, target });
            }
            else if (type == typeSrv)
            {
                uint16_t priority = 0, weight = 0, port = 0;
                if (r.u16 (p, priority) && r.u16 (p, weight) && r.u16 (p, port) && p <= end
                    && r.name (p, target) && p <= end)
                    records.services.push_back ({ name, target, port });
            }
            else if (type == typeA && length == 4)
            {
                MdnsRecords::A a;
                a.name = name;
                std::copy (data + pos, data + pos + 4, a.address);
                records.addresses.push_back (a);
            }
        }

        // Moves on by the stated length, whatever was read, which also steps over unknown types.
        pos = end;
    }

    return true;
}

// Names must be in the escaped form that Reader::name produces. The header holds the id, zero
// flags, the question count and three empty record counts.
std::vector<uint8_t> buildMdnsQuery (uint16_t id, const std::vector<std::pair<std::string, uint16_t>>& questions)
{
    std::vector<uint8_t> packet { (uint8_t) (id >> 8), (uint8_t) id, 0, 0,
                                  (uint8_t) (questions.size() >> 8), (uint8_t) questions.size(),
                                  0, 0, 0, 0, 0, 0 };

    for (const auto& [name, type] : questions)
    {
        for (const auto& label : splitLabels (name))
        {
            // 63 is the longest label the format allows; a larger length byte would set the bits
            // that mark a pointer.
            const auto length = std::min<size_t> (label.size(), 63);
            packet.push_back ((uint8_t) length);
            packet.insert (packet.end(), label.begin(), label.begin() + (std::ptrdiff_t) length);
        }
        // A zero byte ends the name, then come the type and class 1.
        packet.insert (packet.end(), { 0, (uint8_t) (type >> 8), (uint8_t) type, 0, 1 });
    }

    return packet;
}

// Takes 2.5 s for the browse plus up to 1.2 s for each instance left unresolved, so three of those
// can make it 6.1 s. The same socket and id serve every query, so a late browse answer still
// counts during the resolve steps.
juce::Array<juce::String> browseMdnsBridges()
{
    const auto endpoints = getBridgeEndpoints();
    juce::Array<juce::String> result;

    juce::DatagramSocket socket (false);
    if (! socket.bindToPort (0))
        return result;

    const auto id = (uint16_t) juce::Random::getSystemRandom().nextInt (0x10000);
    MdnsState state;

    sendMdnsQuery (socket, endpoints, buildMdnsQuery (id, { { hueService, typePtr } }));
    // Never done early, because several bridges may answer and their number is unknown.
    collectMdns (socket, id, state, Clock::now() + std::chrono::milliseconds (browseMs), [] { return false; });

    // Resolve each instance the browse named but did not fully describe.
    std::set<std::string> handled;
    // A copy, since collectMdns can append to state.instances while the loop runs and would
    // invalidate its iterators.
    const auto instances = state.instances;
    for (const auto& instance : instances)
    {
        if (JobTracker::isCancelled())
            break;

        // Skips repeated names, which differ at most in case, and instances whose address already
        // came with the browse.
        if (! handled.insert (lowerAscii (instance)).second || state.addressesOf (instance) != nullptr)
            continue;

        // The host's address can be asked for only once its name is known. Until then, the address
        // has to arrive along with the service answer.
        std::vector<std::pair<std::string, uint16_t>> questions { { instance, typeSrv } };
        const auto t = state.targets.find (lowerAscii (instance));
        if (t != state.targets.end())
            questions.push_back ({ t->second, typeA });

        sendMdnsQuery (socket, endpoints, buildMdnsQuery (id, questions));
        collectMdns (socket, id, state, Clock::now() + std::chrono::milliseconds (resolveMs),
                     [&] { return state.addressesOf (instance) != nullptr; });
    }

    for (const auto& address : state.allAddresses())
        if (isLocalNetworkAddress (address))
            result.add (address);

    return result;
}

// On false, address and bridgeId are left unchanged. A reply without an id line still succeeds,
// with an empty bridgeId.
bool parseSsdpReply (const juce::String& reply, const juce::String& senderAddress,
                     juce::String& address, juce::String& bridgeId)
{
    // The search draws answers from all sorts of devices; only replies with one of these two marks
    // go on.
    if (! reply.containsIgnoreCase ("IpBridge") && ! reply.containsIgnoreCase ("hue-bridgeid"))
        return false;

    juce::String fromLocation;
    const int location = reply.indexOfIgnoreCase ("LOCATION:");
    if (location >= 0)
    {
        auto line = reply.substring (location);
        const int lineEnd = line.indexOf ("\r\n");
        if (lineEnd >= 0)
            line = line.substring (0, lineEnd);

        // Without a scheme the host stays empty, fails the local address test and leaves the
        // choice to the sender's address.
        const int scheme = line.indexOf ("://");
        auto host = scheme >= 0 ? line.substring (scheme + 3) : juce::String();
        const int colon = host.indexOfChar (':');
        if (colon >= 0)
            host = host.substring (0, colon);
        const int slash = host.indexOfChar ('/');
        if (slash >= 0)
            host = host.substring (0, slash);
        fromLocation = host.trim();
    }

    // A location that names a public address or a host name could send pairing
    // anywhere; only local-network literals are taken, else the sender's address.
    if (isLocalNetworkAddress (fromLocation))
        address = fromLocation;
    else if (isLocalNetworkAddress (senderAddress))
        address = senderAddress;
    else
        return false;

    bridgeId.clear();
    const int idStart = reply.indexOfIgnoreCase ("hue-bridgeid:");
    if (idStart >= 0)
    {
        // 13 is the length of "hue-bridgeid:".
        auto value = reply.substring (idStart + 13);
        const int lineEnd = value.indexOf ("\r\n");
        if (lineEnd >= 0)
            value = value.substring (0, lineEnd);
        bridgeId = value.trim();
    }

    return true;
}

// Blocks for at least 5.5 s, 2.5 for the browse and 3 for SSDP, unless it is cancelled or a socket
// cannot be bound. What was found before such an early end is still returned.
juce::Array<DiscoveredBridge> discoverBridges()
{
    juce::Array<DiscoveredBridge> result;
    juce::StringArray seen;

    for (const auto& ip : browseMdnsBridges())
        if (! seen.contains (ip))
        {
            seen.add (ip);
            // mDNS yields no bridge id here, so it stays empty. An SSDP reply from the same
            // address is later skipped as seen and does not fill it in.
            result.add ({ {}, ip });
        }

    if (JobTracker::isCancelled())
        return result;

    const auto endpoints = getBridgeEndpoints();
    // The flag enables broadcasting on the socket, and port 0 below lets the system pick a free
    // port, where the replies arrive.
    juce::DatagramSocket socket (true);
    if (! socket.bindToPort (0))
        return result;

    socket.write (endpoints.ssdpGroup, endpoints.ssdpPort, ssdpSearchText, (int) std::strlen (ssdpSearchText));
    const auto deadline = Clock::now() + std::chrono::milliseconds (ssdpListenMs);
    char buffer[maxSsdpPacket + 1];

    for (int left = msUntil (deadline); left > 0 && ! JobTracker::isCancelled(); left = msUntil (deadline))
    {
        const int ready = socket.waitUntilReady (true, std::min (left, 300));
        if (ready < 0)
            juce::Thread::sleep (std::min (left, 20));
        // Covers both a timeout and the error case above, after its pause.
        if (ready != 1)
            continue;

        juce::String sender;
        int senderPort = 0;
        const int n = socket.read (buffer, maxSsdpPacket, false, sender, senderPort);
        if (n <= 0)
            continue;

        juce::String address, bridgeId;
        if (! parseSsdpReply (decodeNetworkText (buffer, (size_t) n), sender, address, bridgeId))
            continue;

        // A device may answer once for each of its services, so repeats are expected.
        if (seen.contains (address))
            continue;

        seen.add (address);
        result.add ({ bridgeId, address });
    }

    return result;
}

} // namespace lumavera
