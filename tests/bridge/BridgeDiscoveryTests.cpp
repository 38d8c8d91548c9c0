/*
 * Runs bridge discovery against scripted mDNS and SSDP responders and checks which addresses come
 * back, in what order and how quickly. Each test builds a JSON script, starts a double with it and
 * then calls browseMdnsBridges or discoverBridges. The loopback tests first redirect the endpoints
 * to the doubles' ports, while the namespace tests keep the default ports and move the calls into
 * a network namespace instead. Some tests also read the doubles' event logs to check what was
 * asked on the wire. The cancellation test shares the JobTracker singleton with other tests, so it
 * drains and reopens it around its jobs.
 */
#include "DiscoveryDoubleFixture.h"

#include "bridge/BridgeDiscovery.h"
#include "platform/JobTracker.h"

#include <future>

using namespace lumavera;
using namespace lumavera::test;

namespace
{
// Group size 0 leaves out the separators, so the bytes { 0xff, 0x00 } become "ff00". Scripts carry
// packets this way when they are not valid text.
juce::String hexOf (const std::vector<uint8_t>& bytes)
{
    return juce::String::toHexString (bytes.data(), (int) bytes.size(), 0);
}

// Going through juce::JSON escapes the CRLFs and quotes of the reply, which pasting the text into
// the script by hand would not. The var takes ownership of the new object.
juce::String ssdpReply (const juce::String& text, int delayMs = 0, int repeat = 1)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("text", text);
    o->setProperty ("delay_ms", delayMs);
    o->setProperty ("repeat", repeat);
    return juce::JSON::toString (juce::var (o), true);
}

// An empty id drops the whole hue-bridgeid line instead of sending an empty one, so callers can
// script a bridge that does not tell its id.
juce::String hueReply (const juce::String& location, const juce::String& id)
{
    return "HTTP/1.1 200 OK\r\nHOST: 239.255.255.250:1900\r\nEXT:\r\nCACHE-CONTROL: max-age=100\r\n"
           "LOCATION: " + location + "\r\nSERVER: Hue/1.0 UPnP/1.0 IpBridge/1.65.0\r\n"
           + (id.isNotEmpty() ? "hue-bridgeid: " + id + "\r\n" : juce::String())
           + "ST: upnp:rootdevice\r\nUSN: uuid:2f402f80-da50-11e1-9b23-001788255acc::upnp:rootdevice\r\n\r\n";
}

juce::StringArray ipsOf (const juce::Array<DiscoveredBridge>& found)
{
    juce::StringArray ips;
    for (const auto& b : found)
        ips.add (b.ip);
    return ips;
}
}

TEST (BridgeDiscovery, MdnsListsEveryLocalBridgeOnceInTextOrder)
{
    // Flag byte 0x84 marks the packet as a response, so the parser cannot dismiss it as a query.
    // In the rest each byte is 0xc0, which reads as a compression pointer wherever a name is
    // expected.
    std::vector<uint8_t> oversized (12000, 0xc0);
    oversized[2] = 0x84;
    // One answer is announced, and its name at offset 12 is a pointer back to offset 12.
    std::vector<uint8_t> pointerLoop { 0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0xc0, 12 };

    const juce::String script = "{\"bridges\":["
        + bridgeEntry ("Hue Bridge - 00000A", "ecb5fa00000a.local", "192.168.1.9") + ","
        + bridgeEntry ("Hue Bridge - 00000B", "ecb5fa00000b.local", "192.168.1.10", "[\"ptr\",\"srv\",\"a\"]", true, 0, 3) + ","
        + bridgeEntry ("Hue Bridge - 00000C", "ecb5fa00000c.local", "10.0.0.7", "[\"ptr\",\"srv\",\"a\"]", true, 1200) + ","
        + bridgeEntry ("Hue Bridge - 00000D", "ecb5fa00000d.local", "8.8.8.8") + ","
        + bridgeEntry ("Hue Bridge - 00000E", "ecb5fa00000e.local", "192.168.1.99", "[\"ptr\",\"srv\",\"a\"]", false, 6000)
        + "],\"extra\":["
        + "{\"hex\":\"" + hexOf (oversized) + "\"},"
        + "{\"hex\":\"" + hexOf (pointerLoop) + "\"},"
        + "{\"hex\":\"00008400000100000000\"},"
        + "{\"hex\":\"ffffffffffffffffffffffffffffffff\"}]}";

    TempDir temp;
    DiscoveryDouble mdns (temp, "mdns", script);
    ASSERT_TRUE (mdns.isRunning());
    // The second port is the SSDP one. This test only browses mDNS, so nothing has to listen
    // there.
    const ScopedEndpoints endpoints (loopbackEndpoints (mdns.getPort(), 9));

    const auto start = std::chrono::steady_clock::now();
    const auto found = browseMdnsBridges();
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

    // Text order, not numeric order; the late answer within the browse counts, the
    // one after it does not; a public address is never handed out.
    EXPECT_EQ (found, juce::Array<juce::String> ({ "10.0.0.7", "192.168.1.10", "192.168.1.9" }));
    // The browse listens for its whole window and does not return at the first answer, so a time
    // below 2.3 s would mean it ended early.
    EXPECT_GE (seconds, 2.3);
    EXPECT_LT (seconds, 8.0);

    const auto queries = mdns.events ("query");
    ASSERT_GE (queries.size(), 1);
    EXPECT_EQ (queries[0]["questions"][0][0].toString(), "_hue._tcp.local");
    // Type 12 is PTR: the browse asks for the instances of the service, not for a host.
    EXPECT_EQ ((int) queries[0]["questions"][0][1], 12);
}

TEST (BridgeDiscovery, MdnsResolvesInstancesTheBrowseOnlyNamed)
{
    // Three stages of knowledge after the browse: the first two instances are only named, while
    // the third also has its SRV record and lacks just the address. The second never answers a
    // resolve, so it must be left out without holding up or hiding the others.
    const juce::String script = "{\"bridges\":["
        + bridgeEntry ("Hue Bridge - 00001A", "ecb5fa00001a.local", "192.168.7.2", "[\"ptr\"]", true) + ","
        + bridgeEntry ("Hue Bridge - 00001B", "ecb5fa00001b.local", "192.168.7.3", "[\"ptr\"]", false) + ","
        + bridgeEntry ("Hue Bridge - 00001C", "ecb5fa00001c.local", "192.168.7.4", "[\"ptr\",\"srv\"]", true)
        + "]}";

    TempDir temp;
    DiscoveryDouble mdns (temp, "mdns", script);
    ASSERT_TRUE (mdns.isRunning());
    const ScopedEndpoints endpoints (loopbackEndpoints (mdns.getPort(), 9));

    const auto start = std::chrono::steady_clock::now();
    const auto found = browseMdnsBridges();
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

    EXPECT_EQ (found, juce::Array<juce::String> ({ "192.168.7.2", "192.168.7.4" }));
    // The browse, one resolve that never completes (1.2 s), two that complete at once.
    EXPECT_LT (seconds, 2.5 + 1.2 + 3.0);

    // Flattens the questions of all logged queries to "name/type", so that one lookup covers both.
    // Type 33 is SRV and type 1 is A.
    juce::StringArray asked;
    for (const auto& q : mdns.events ("query"))
        for (const auto& question : *q["questions"].getArray())
            asked.add (question[0].toString() + "/" + question[1].toString());
    EXPECT_TRUE (asked.contains ("Hue Bridge - 00001A._hue._tcp.local/33")) << asked.joinIntoString (", ");
    EXPECT_TRUE (asked.contains ("Hue Bridge - 00001B._hue._tcp.local/33"));
    EXPECT_TRUE (asked.contains ("ecb5fa00001c.local/1")) << "a known host is asked for its address too";
}

TEST (BridgeDiscovery, SsdpAnswersFollowMdnsFindsDistinctAndInArrivalOrder)
{
    juce::String bigReply = hueReply ("http://192.168.1.22:80/description.xml", {});
    // Cutting the last two characters removes the blank line that ends the headers, so the padding
    // is still a header. With 3000 bytes of it the reply no longer fits a usual Ethernet frame,
    // and a short receive buffer would lose its end.
    bigReply = bigReply.dropLastCharacters (2) + "X-PAD: " + juce::String::repeatedString ("p", 3000) + "\r\n\r\n";

    // Invalid UTF-8 and a NUL around an otherwise usable answer.
    const std::string garbledText = std::string ("\xff\xfeHTTP/1.1 200 OK\r\nLOCATION: http://192.168.1.25/d.xml\r\n")
                                  + std::string (1, '\0') + "\xc3IpBridge\xe2\x82\r\n";
    // Sent as hex because a JSON string could not carry these bytes unchanged.
    const std::vector<uint8_t> garbledBridge (garbledText.begin(), garbledText.end());

    // Eleven entries lead to seven results. The first repeats the mDNS find, the second is sent
    // three times, the media renderer is no bridge, and the eight loose bytes are no answer. The
    // public location and the host name both fall back to the loopback sender and so count once.
    // The reply delayed by 1500 ms comes last, and the one delayed by 4500 ms is too late.
    const juce::String ssdpScript = "{\"replies\":["
        + ssdpReply (hueReply ("http://192.168.1.10:80/description.xml", "001788FFFE00000B")) + ","
        + ssdpReply (hueReply ("http://192.168.1.20:80/description.xml", "001788FFFE2A3B4C"), 0, 3) + ","
        + ssdpReply ("HTTP/1.1 200 OK\r\nlocation: http://192.168.1.21/description.xml\r\nSERVER: linux ipbridge\r\n\r\n") + ","
        + ssdpReply ("HTTP/1.1 200 OK\r\nLOCATION: http://192.168.1.30:49152/rootDesc.xml\r\nSERVER: MediaRenderer/1.0\r\n\r\n") + ","
        + ssdpReply (hueReply ("http://203.0.113.5:80/description.xml", "0017880000000001")) + ","
        + ssdpReply (hueReply ("http://bridge.example.com/description.xml", {})) + ","
        + ssdpReply (bigReply) + ","
        + "{\"hex\":\"" + hexOf ({ 0xff, 0x00, 0xc3, 0x28, 0x80, 0x0d, 0x0a, 0xfe }) + "\"},"
        + "{\"hex\":\"" + hexOf (garbledBridge) + "\"},"
        + ssdpReply (hueReply ("http://192.168.1.23:80/description.xml", {}), 1500) + ","
        + ssdpReply (hueReply ("http://192.168.1.24:80/description.xml", {}), 4500)
        + "]}";
    const juce::String mdnsScript = "{\"bridges\":["
        + bridgeEntry ("Hue Bridge - 00000B", "ecb5fa00000b.local", "192.168.1.10") + "]}";

    TempDir temp;
    DiscoveryDouble mdns (temp, "mdns", mdnsScript);
    DiscoveryDouble ssdp (temp, "ssdp", ssdpScript);
    ASSERT_TRUE (mdns.isRunning() && ssdp.isRunning());
    const ScopedEndpoints endpoints (loopbackEndpoints (mdns.getPort(), ssdp.getPort()));

    const auto found = discoverBridges();

    EXPECT_EQ (ipsOf (found), juce::StringArray ({ "192.168.1.10", "192.168.1.20", "192.168.1.21",
                                                   "127.0.0.1", "192.168.1.22", "192.168.1.25", "192.168.1.23" }));
    ASSERT_EQ (found.size(), 7);
    // The SSDP reply for this address did carry an id, but the earlier mDNS entry stays as it was
    // and is not filled in afterwards.
    EXPECT_EQ (found[0].bridgeId, "") << "an mDNS find keeps no bridge id";
    EXPECT_EQ (found[1].bridgeId, "001788FFFE2A3B4C");
    EXPECT_EQ (found[2].bridgeId, "");
    EXPECT_EQ (found[3].bridgeId, "0017880000000001") << "a public location falls back to the sender";

    const auto searches = ssdp.events ("search");
    ASSERT_EQ (searches.size(), 1) << "one search datagram only";
    EXPECT_EQ (searches[0]["text"].toString(), juce::String (ssdpSearchText));
    // Pins the length as well as the text, so an edit to the datagram shows up here even though
    // the line above compares it with the same constant.
    EXPECT_EQ (std::strlen (ssdpSearchText), 94u);
}

TEST (BridgeDiscovery, ACancelledJobStopsListeningAtOnce)
{
    // The module's shutdown cancels a discovery in either stage: the mDNS
    // browse or the SSDP listen that follows it.
    struct Case { const char* stage; int cancelAfterMs; };
    // The browse takes about 2.5 s, so 300 ms falls inside it and 3200 ms falls into the SSDP
    // listen after it. These numbers must move along if the browse time changes.
    const Case cases[] = { { "mdns browse", 300 }, { "ssdp listen", 3200 } };

    TempDir temp;
    DiscoveryDouble mdns (temp, "mdns", "{\"bridges\":["
                          + bridgeEntry ("Hue Bridge - 0000C1", "ecb5fa0000c1.local", "127.0.0.1") + "]}");
    ASSERT_TRUE (mdns.isRunning());
    const ScopedEndpoints endpoints (loopbackEndpoints (mdns.getPort(), 9));

    auto& tracker = JobTracker::getInstance();
    // Jobs left by other tests would be counted in the wait measured below. Cancelling closes the
    // tracker, hence the reopen before the first launch.
    ASSERT_TRUE (tracker.cancelAndWait (5000)) << "jobs of earlier tests still run";
    tracker.reopen();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stage);
        std::promise<juce::Array<DiscoveredBridge>> outcome;
        auto found = outcome.get_future();
        // The job writes to the promise by reference, so it must have ended before this pass of
        // the loop does. The wait for the tracker and found.get() see to that.
        ASSERT_TRUE (tracker.launch ("test discovery", [&] { outcome.set_value (discoverBridges()); }));

        std::this_thread::sleep_for (std::chrono::milliseconds (c.cancelAfterMs));
        const auto cancelAt = std::chrono::steady_clock::now();
        EXPECT_TRUE (tracker.cancelAndWait (JobTracker::shutdownTimeoutMs));
        const double waitedMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - cancelAt).count();
        tracker.reopen();

        EXPECT_LT (waitedMs, 400.0) << "discovery held the shutdown";
        // Zero or one, because a cancel during the browse may come before or after the single
        // scripted bridge was heard.
        EXPECT_LE (found.get().size(), 1);
    }
}

namespace
{
// GTEST_SKIP returns only from the function it stands in. The calling test would run on, so it has
// to check isAvailable() itself and return.
void expectNamespace (const ScopedNetns& netns)
{
    if (! netns.isAvailable())
        GTEST_SKIP() << "network namespaces are not available here (needs root and ip netns)";
}
}

TEST (BridgeDiscoveryNetns, MdnsBrowsesTheRealGroupInsideANamespace)
{
    // Declared first so that it is destroyed last, after the double that runs inside the
    // namespace.
    const ScopedNetns netns;
    expectNamespace (netns);
    if (! netns.isAvailable())
        return;

    TempDir temp;
    DiscoveryDouble mdns (temp, "mdns", "{\"bridges\":[" + bridgeEntry ("Hue Bridge - 0000F1", "ecb5fa0000f1.local", "192.168.50.2") + "]}",
                          netns.exec ({}), "224.0.0.251", 5353);
    ASSERT_TRUE (mdns.isRunning());
    // No ScopedEndpoints is set here, so this makes sure the browse really uses the standard mDNS
    // port the double listens on.
    ASSERT_EQ (getBridgeEndpoints().mdnsPort, 5353);

    juce::Array<juce::String> found;
    ASSERT_TRUE (netns.runInside ([&] { found = browseMdnsBridges(); }));
    EXPECT_EQ (found, juce::Array<juce::String> ({ "192.168.50.2" }));
}

TEST (BridgeDiscoveryNetns, SsdpSearchesTheRealGroupInsideANamespace)
{
    const ScopedNetns netns;
    expectNamespace (netns);
    if (! netns.isAvailable())
        return;

    TempDir temp;
    DiscoveryDouble ssdp (temp, "ssdp", "{\"replies\":[" + ssdpReply (hueReply ("http://192.168.50.3:80/description.xml", "001788FFFE0000F2")) + "]}",
                          netns.exec ({}), "239.255.255.250", 1900);
    ASSERT_TRUE (ssdp.isRunning());
    ASSERT_EQ (getBridgeEndpoints().ssdpPort, 1900);

    juce::Array<DiscoveredBridge> found;
    // The mDNS stage runs first and hears nothing, as only an SSDP double was started. The single
    // result must therefore come from the search, which is also why it has an id.
    ASSERT_TRUE (netns.runInside ([&] { found = discoverBridges(); }));
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0].ip, "192.168.50.3");
    EXPECT_EQ (found[0].bridgeId, "001788FFFE0000F2");
}
