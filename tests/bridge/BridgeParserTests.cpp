/*
 * Checks the parsers and validators that turn network input into bridge data: mDNS packets, SSDP
 * replies, pairing and area JSON, addresses, keys, ids and raw text. Each kind of reply has cases
 * with exact results, and random or mutated input is then run through the parsers to show that
 * they return and keep their limits. The generators have fixed seeds, so a failing round comes
 * back on the next run. No network is used: one packet is built by hand and serves both as the
 * good example and as the seed for mutation.
 */
#include "bridge/BridgeDiscovery.h"
#include "bridge/BridgeHttpClient.h"
#include "bridge/BridgeRest.h"

#include <gtest/gtest.h>

#include <random>

using namespace lumavera;

namespace
{
// A bridge's browse answer with name compression, as a responder would write it.
std::vector<uint8_t> browseAnswer()
{
    // Header of 12 bytes: id 0x1234, flags 0x8400 (an authoritative response), no questions, one
    // answer, no authority records, two additional records. The counts have to match the three
    // records appended below.
    std::vector<uint8_t> p { 0x12, 0x34, 0x84, 0x00, 0, 0, 0, 1, 0, 0, 0, 2 };
    auto put = [&p] (std::initializer_list<int> bytes) { for (int b : bytes) p.push_back ((uint8_t) b); };
    // The length goes into one byte, and a label may have at most 63 characters, since the two top
    // bits of that byte mark other forms such as the 0xc0 pointer.
    auto label = [&p] (const std::string& s) { p.push_back ((uint8_t) s.size()); p.insert (p.end(), s.begin(), s.end()); };

    // Offsets are noted while writing because compression pointers count from the start of the
    // packet. The whole packet is 110 bytes, so each offset fits the low byte after 0xc0.
    const auto serviceAt = p.size();               // 12
    label ("_hue"); label ("_tcp"); label ("local"); put ({ 0 });
    // Type 12 (PTR), class 1 (IN), time to live 120 seconds.
    put ({ 0, 12, 0, 1, 0, 0, 0, 120 });
    const auto rdataLengthAt = p.size();
    put ({ 0, 0 });
    const auto instanceAt = p.size();
    label ("Hue Bridge - 1A2B3C"); put ({ 0xc0, (int) serviceAt });
    // The length is known only after the data is written, so it is filled in afterwards: a label
    // of 1 + 19 bytes and a pointer of 2 give 22. The high byte stays 0.
    p[rdataLengthAt + 1] = (uint8_t) (p.size() - instanceAt);

    // An SRV record (33) whose name points at the instance name, which itself ends in a pointer to
    // the service name, so a reader has to follow two jumps. 0x80 in the class is the mDNS
    // cache-flush bit.
    put ({ 0xc0, (int) instanceAt, 0, 33, 0x80, 1, 0, 0, 0, 120 });
    const auto srvLengthAt = p.size();
    put ({ 0, 0 });
    const auto srvStart = p.size();
    // Priority 0, weight 0 and port 0x01bb, which is 443.
    put ({ 0, 0, 0, 0, 0x01, 0xbb });
    const auto hostAt = p.size();
    // "_hue" and "_tcp" take 5 bytes each with their length bytes, so "local" starts 10 bytes
    // after the service name, at offset 22.
    label ("ecb5fa1a2b3c"); put ({ 0xc0, (int) serviceAt + 10 });  // "local"
    p[srvLengthAt + 1] = (uint8_t) (p.size() - srvStart);

    // An A record whose name points into the data of the SRV record, followed by a data length of
    // 4 and the address 192.168.1.10.
    put ({ 0xc0, (int) hostAt, 0, 1, 0x80, 1, 0, 0, 0, 120, 0, 4, 192, 168, 1, 10 });
    return p;
}
}

TEST (MdnsPacket, ReadsCompressedPtrSrvAndARecords)
{
    const auto packet = browseAnswer();
    MdnsRecords r;
    ASSERT_TRUE (parseMdnsPacket (packet.data(), packet.size(), r));
    EXPECT_TRUE (r.isResponse);
    EXPECT_EQ (r.id, 0x1234);
    ASSERT_EQ (r.pointers.size(), 1u);
    EXPECT_EQ (r.pointers[0].name, "_hue._tcp.local");
    EXPECT_EQ (r.pointers[0].target, "Hue Bridge - 1A2B3C._hue._tcp.local");
    ASSERT_EQ (r.services.size(), 1u);
    EXPECT_EQ (r.services[0].target, "ecb5fa1a2b3c.local");
    EXPECT_EQ (r.services[0].port, 443);
    ASSERT_EQ (r.addresses.size(), 1u);
    EXPECT_EQ (r.addresses[0].name, "ecb5fa1a2b3c.local");
    EXPECT_EQ (r.addresses[0].address[3], 10);
}

TEST (MdnsPacket, RefusesCutAndMaliciousPackets)
{
    const auto packet = browseAnswer();
    // The header promises three records and the last one ends with the packet, so each shorter
    // prefix, the empty one included, must be refused, even if whole records came before the cut.
    for (size_t cut = 0; cut < packet.size(); ++cut)
    {
        MdnsRecords r;
        EXPECT_FALSE (parseMdnsPacket (packet.data(), cut, r)) << "cut at " << cut;
    }

    struct Case { const char* what; std::vector<uint8_t> bytes; };
    // In each case with a name, that name starts at offset 12, right behind the header. In the
    // loop, the name at 12 jumps to 16, and the pointer there jumps back to 12.
    const Case cases[] = {
        { "pointer to itself", { 0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0xc0, 12 } },
        { "pointer forwards", { 0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0xc0, 14, 0, 0 } },
        { "two pointers in a loop", { 0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 'a', 0xc0, 16, 0xc0, 12 } },
        { "reserved label type", { 0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0x40, 0 } },
        { "record longer than packet", { 0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0xff, 0xff } },
        { "more records than bytes", { 0, 0, 0x84, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff } },
    };
    for (const auto& c : cases)
    {
        MdnsRecords r;
        EXPECT_FALSE (parseMdnsPacket (c.bytes.data(), c.bytes.size(), r)) << c.what;
    }

    // A name longer than 255 bytes on the wire.
    std::vector<uint8_t> longName { 0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0 };
    // Five labels of the longest legal length take 5 * 64 = 320 bytes, so each label is valid and
    // only the total is too long.
    for (int i = 0; i < 5; ++i)
    {
        longName.push_back (63);
        longName.insert (longName.end(), 63, 'x');
    }
    // The rest of the record is well formed (root label, type A, class IN, four address bytes),
    // which leaves the name as the only ground for refusal.
    longName.insert (longName.end(), { 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 4, 1, 2, 3, 4 });
    MdnsRecords r;
    EXPECT_FALSE (parseMdnsPacket (longName.data(), longName.size(), r));
}

TEST (MdnsPacket, BuildsTheBrowseQuery)
{
    const auto q = buildMdnsQuery (0xbeef, { { "_hue._tcp.local", 12 } });
    // One question in plain, uncompressed labels, then type 12 and class 1; the flags are 0, as it
    // is a query.
    const std::vector<uint8_t> expected { 0xbe, 0xef, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,
                                          4, '_', 'h', 'u', 'e', 4, '_', 't', 'c', 'p', 5, 'l', 'o', 'c', 'a', 'l', 0,
                                          0, 12, 0, 1 };
    EXPECT_EQ (q, expected);

    // An instance name with an escaped dot keeps it inside its label.
    const auto withDot = buildMdnsQuery (1, { { "Hue\\.Bridge._hue._tcp.local", 33 } });
    // Byte 12 is the first length byte after the header. "Hue.Bridge" has 10 characters; a split
    // at the escaped dot would give a smaller number here.
    EXPECT_EQ (withDot[12], 10);
}

TEST (MdnsPacket, SurvivesRandomAndMutatedInput)
{
    std::mt19937 random (20261227u);
    const auto seed = browseAnswer();
    std::vector<uint8_t> buffer;

    for (int round = 0; round < 40000; ++round)
    {
        if (round % 2 == 0)
        {
            // Lengths run from 0 to 699, so empty input and input shorter than a header occur too.
            buffer.resize (random() % 700);
            for (auto& b : buffer)
                b = (uint8_t) random();
            if (buffer.size() > 12 && round % 4 == 0)
                buffer[2] = 0x84; // looks like a response
        }
        else
        {
            buffer = seed;
            const int edits = 1 + (int) (random() % 6);
            for (int e = 0; e < edits; ++e)
            {
                const size_t at = random() % buffer.size();
                switch (random() % 4)
                {
                    case 0: buffer[at] ^= (uint8_t) (1u << (random() % 8)); break;
                    case 1: buffer[at] = (uint8_t) random(); break;
                    // Cutting keeps at least one byte, so the modulo by the buffer size in the
                    // next edit never divides by zero.
                    case 2: buffer.resize (at + 1); break;
                    default: buffer.insert (buffer.begin() + (std::ptrdiff_t) at, (uint8_t) random()); break;
                }
            }
        }

        MdnsRecords r;
        // The result is ignored, since either answer is acceptable. The limits below must also
        // hold for what was collected before a refusal.
        parseMdnsPacket (buffer.data(), buffer.size(), r);
        for (const auto& p : r.pointers)
            ASSERT_LE (p.target.size(), 512u);
        // A record takes up bytes of the packet, so there can never be more records than bytes,
        // whatever the counts in the header claim.
        ASSERT_LE (r.pointers.size() + r.services.size() + r.addresses.size(), buffer.size());
    }
}

TEST (SsdpReply, TakesOnlyLocalAddressesOfHueBridges)
{
    struct Case { const char* what; juce::String reply, sender; bool ok; juce::String ip, id; };
    const Case cases[] = {
        { "location wins over the sender", "HTTP/1.1 200 OK\r\nLOCATION: http://192.168.1.20:80/description.xml\r\nSERVER: IpBridge/1.0\r\n\r\n",
          "192.168.1.99", true, "192.168.1.20", "" },
        { "lower-case header and mark", "location: http://10.1.2.3/x\r\nserver: ipbridge\r\n", "192.168.1.99", true, "10.1.2.3", "" },
        { "no scheme keeps the sender", "LOCATION: 192.168.1.20/x\r\nIpBridge\r\n", "192.168.1.99", true, "192.168.1.99", "" },
        { "no location", "SERVER: IpBridge\r\nhue-bridgeid: 001788FFFE2A3B4C  \r\n", "169.254.3.4", true, "169.254.3.4", "001788FFFE2A3B4C" },
        { "bridge id at the end", "IpBridge\r\nhue-bridgeid: ABC", "172.16.0.1", true, "172.16.0.1", "ABC" },
        { "public location", "LOCATION: http://8.8.8.8/x\r\nIpBridge\r\n", "192.168.1.99", true, "192.168.1.99", "" },
        { "host name location", "LOCATION: http://evil.example:80/x\r\nIpBridge\r\n", "127.0.0.1", true, "127.0.0.1", "" },
        { "public location and public sender", "LOCATION: http://8.8.8.8/x\r\nIpBridge\r\n", "8.8.4.4", false, "", "" },
        { "public sender", "SERVER: IpBridge\r\n", "203.0.113.9", false, "", "" },
        { "outside 172.16/12", "LOCATION: http://172.32.0.1/x\r\nIpBridge\r\n", "172.15.0.1", false, "", "" },
        { "not a bridge", "LOCATION: http://192.168.1.30/rootDesc.xml\r\nSERVER: MediaRenderer\r\n", "192.168.1.30", false, "", "" },
        { "empty", "", "192.168.1.30", false, "", "" },
    };

    for (const auto& c : cases)
    {
        // Preset so that an id the parser leaves untouched shows up: a reply without an id must
        // set it to empty. After a refusal the two values are not looked at.
        juce::String ip = "unchanged", id = "unchanged";
        EXPECT_EQ (parseSsdpReply (c.reply, c.sender, ip, id), c.ok) << c.what;
        if (c.ok)
        {
            EXPECT_EQ (ip, c.ip) << c.what;
            EXPECT_EQ (id, c.id) << c.what;
        }
    }
}

TEST (SsdpReply, SurvivesRandomAndMutatedInput)
{
    std::mt19937 random (4242u);
    const std::string seed = "HTTP/1.1 200 OK\r\nLOCATION: http://192.168.1.20:80/description.xml\r\n"
                             "SERVER: Hue/1.0 UPnP/1.0 IpBridge/1.65.0\r\nhue-bridgeid: 001788FFFE2A3B4C\r\n\r\n";
    // Replacement characters come from the header names and digits themselves, so many mutated
    // texts stay close to a real reply and get past the first checks.
    const char alphabet[] = "LOCATION:hue-bridgeid://IpBridge\r\n 0123456789./:";

    for (int round = 0; round < 20000; ++round)
    {
        std::string text = seed;
        if (round % 3 == 0)
        {
            text.resize (random() % 300);
            for (auto& ch : text)
                ch = (char) random();
        }
        else
        {
            // An erase can empty the text, and the loop must stop then, because the modulo by its
            // size would divide by zero.
            for (int e = 0, n = 1 + (int) (random() % 8); e < n && ! text.empty(); ++e)
            {
                const size_t at = random() % text.size();
                if (random() % 3 == 0)
                    text.erase (at, random() % 10);
                else
                    text[at] = alphabet[random() % (sizeof (alphabet) - 1)];
            }
        }

        juce::String ip, id;
        if (parseSsdpReply (decodeNetworkText (text.data(), text.size()), "192.168.1.99", ip, id))
        {
            // The sender passed in is local, so a reply may be accepted after losing its location,
            // but the address handed out must be local either way.
            ASSERT_TRUE (isLocalNetworkAddress (ip)) << ip;
        }
    }
}

TEST (PairReply, RecognisesSuccessAndErrorEntriesOnly)
{
    struct Case { juce::String reply; bool recognised, ok; juce::String username, clientKey, error; };
    // Two answers are kept apart: recognised means the reply has a success or error entry of the
    // right shape, ok means it holds usable credentials. An error without a description gets the
    // link button text, and a success entry ahead of an error decides the result. The last case
    // nests 100000 arrays and must be turned away without exhausting the stack.
    const Case cases[] = {
        { R"([{"success":{"username":"u1","clientkey":"00112233445566778899aabbccddeeff"}}])", true, true, "u1",
          "00112233445566778899aabbccddeeff", "" },
        // Credentials the stream cannot use are a failure with its own words.
        { R"([{"success":{"username":"u1","clientkey":"ABCD"}}])", true, false, "", "", pairBadClientKeyError },
        { R"([{"success":{"username":"u1"}}])", true, false, "", "", pairNoClientKeyError },
        { R"([{"success":{}}, {"error":{}}])", true, false, "", "", pairNoApplicationKeyError },
        { R"([{"error":{"type":101,"description":"link button not pressed"}}])", true, false, "", "", "link button not pressed" },
        { R"([{"error":{"type":7}}])", true, false, "", "", "link button not pressed" },
        { R"([{"error":{"description":"invalid value"}}])", true, false, "", "", "invalid value" },
        { "{}", false, false, "", "", "" },
        { "[]", false, false, "", "", "" },
        { "[1]", false, false, "", "", "" },
        { R"(["success"])", false, false, "", "", "" },
        { R"([{"success":"yes"}])", false, false, "", "", "" },
        { "<html>", false, false, "", "", "" },
        { "", false, false, "", "", "" },
        { juce::String::repeatedString ("[", 100000), false, false, "", "", "" },
    };

    for (const auto& c : cases)
    {
        PairResult r;
        EXPECT_EQ (parsePairReply (c.reply, r), c.recognised) << c.reply.substring (0, 60);
        EXPECT_EQ (r.ok, c.ok) << c.reply.substring (0, 60);
        // Also compared after a failure: a reply with a user name but no usable client key must
        // not hand out the name alone.
        EXPECT_EQ (r.username, c.username);
        EXPECT_EQ (r.clientKey, c.clientKey);
        EXPECT_EQ (r.error, c.error);
    }
}

TEST (JsonReplies, SurviveMutatedInput)
{
    std::mt19937 random (77u);
    const std::string seeds[] = {
        R"([{"success":{"username":"abc","clientkey":"0011"}}])",
        R"({"data":[{"id":"a-1","metadata":{"name":"Room"},"channels":[{"channel_id":1e300},{"channel_id":-7},{"channel_id":"3"}]}]})",
    };
    const char alphabet[] = "[]{}\",:0123456789e-.\\u";

    for (int round = 0; round < 6000; ++round)
    {
        std::string text = seeds[round % 2];
        for (int e = 0, n = 1 + (int) (random() % 6); e < n; ++e)
        {
            const size_t at = random() % text.size();
            if (random() % 2 == 0)
                text[at] = alphabet[random() % (sizeof (alphabet) - 1)];
            else
                text.insert (at, 1 + random() % 40, alphabet[random() % 4]);
        }

        const auto asText = decodeNetworkText (text.data(), text.size());
        PairResult r;
        parsePairReply (asText, r);
        // An area whose id was lost or emptied by the edits must be left out of the result, not
        // returned without one.
        for (const auto& area : parseEntertainmentAreas (asText))
            ASSERT_TRUE (area.id.isNotEmpty());
    }

    const auto areas = parseEntertainmentAreas (juce::String (seeds[1]));
    ASSERT_EQ (areas.size(), 1);
    // 1e300 does not fit an int and becomes 0, -7 is passed on as it is, and the string "3" is
    // read as a number.
    EXPECT_EQ (areas[0].channelIds, juce::Array<int> ({ 0, -7, 3 })) << "an id out of range reads as 0";
}

TEST (BridgeInputChecks, AddressesKeysAndAreaIds)
{
    for (const auto* ok : { "192.168.1.2", "::1", "fe80::1", "hue-bridge", "ecb5fa1a2b3c.local", "Bridge-1.lan" })
        EXPECT_TRUE (isValidBridgeAddress (ok)) << ok;
    // Ports, paths, brackets, zone ids and user parts are refused, so the address is a bare host.
    // "1.2.3" and "0x7f.1" are refused too, as system address functions may read such short forms
    // as IPv4. The last entry is not ASCII, hence fromUTF8 below.
    for (const auto* bad : { "", " 192.168.1.2", "192.168.1.2:443", "192.168.1.2/api", "a b", "1.2.3", "0x7f.1",
                             "[::1]", "fe80::1%eth0", "host.", ".host", "-host", "a..b", "user@host", "h\xc3\xa9" })
        EXPECT_FALSE (isValidBridgeAddress (juce::String::fromUTF8 (bad))) << bad;

    EXPECT_TRUE (isValidApplicationKey ("aZ0-_xyz"));
    EXPECT_FALSE (isValidApplicationKey (""));
    EXPECT_FALSE (isValidApplicationKey ("a\rb"));
    EXPECT_FALSE (isValidApplicationKey ("a\tb"));

    EXPECT_TRUE (isValidEntertainmentAreaId ("1a8d99cc-967b-44f2-9202-43f976c0fa6b"));
    // "xyz" would do no harm in a path and is still refused, so the check asks for more than the
    // absence of separators and escapes.
    for (const auto* bad : { "", "../api", "a/b", "a b", "xyz", "a%2f" })
        EXPECT_FALSE (isValidEntertainmentAreaId (bad)) << bad;

    for (const auto* local : { "10.0.0.1", "127.0.0.1", "169.254.0.9", "172.16.0.1", "172.31.255.255", "192.168.0.1" })
        EXPECT_TRUE (isLocalNetworkAddress (local)) << local;
    for (const auto* other : { "8.8.8.8", "172.32.0.1", "192.169.0.1", "100.64.0.1", "fe80::1", "bridge.local", "" })
        EXPECT_FALSE (isLocalNetworkAddress (other)) << other;
}

TEST (NetworkText, KeepsValidUtf8AndReplacesTheRest)
{
    // Sequences of two, three and four bytes. The literal is split after \xbc because a hex escape
    // takes in all hex digits that follow, and the "c" of "che" is one.
    const std::string valid = "K\xc3\xbc" "che \xe2\x9c\xa8 \xf0\x9f\x92\xa1";
    EXPECT_EQ (decodeNetworkText (valid.data(), valid.size()), juce::String::fromUTF8 (valid.c_str()));

    // Holds a lead byte without its continuation, a byte that is never valid, a cut three-byte
    // sequence, a zero byte, an encoded surrogate and an overlong slash. The zero byte is added as
    // a string of its own, because a literal would end there.
    const std::string broken = std::string ("a\xc3") + "b\xff\xe2\x9c" + std::string (1, '\0') + "c\xed\xa0\x80\xc0\xaf";
    const auto text = decodeNetworkText (broken.data(), broken.size());
    EXPECT_TRUE (text.startsWith ("a"));
    // The lone lead byte before "b" must not swallow it, and "c" shows that decoding goes on past
    // the zero byte.
    EXPECT_TRUE (text.contains ("b"));
    EXPECT_TRUE (text.contains ("c"));
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) std::strlen (text.toRawUTF8())));
}
