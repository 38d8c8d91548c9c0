/*
 * Runs the bridge's pairing, area list, start/stop and identity calls against a scripted double on
 * the loopback address, and compares both the returned values and the requests the double logged.
 * A test usually sets a script that maps "METHOD path" to a reply, makes the call, then reads the
 * log. The log is not cleared by a new script, so a count at the end covers the whole test.
 * Pairing yields the application key, client key and certificate pin, and the later calls need the
 * key and the pin. Where a test needs another port it installs other endpoints before calling.
 */
#include "BridgeDoubleFixture.h"

#include "bridge/BridgeHttpClient.h"
#include "bridge/BridgeRest.h"

#include <gmock/gmock.h>

#include <future>

using namespace lumavera;
using namespace lumavera::test;
using ::testing::HasSubstr;

namespace
{
// The client key has 32 hex digits, the one length that isStreamClientKey accepts. Another length
// would turn the successful pairings below into pairBadClientKeyError.
const juce::String pairSuccess = R"([{"success":{"username":"app-key-123","clientkey":"00112233445566778899AABBCCDDEEFF"}}])";
const juce::String linkNotPressed = R"([{"error":{"type":101,"address":"","description":"link button not pressed"}}])";

// The steady clock does not jump when the system time is set, so the deadline tests can rely on
// the difference.
double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

using BridgeRestTest = BridgeDoubleTest;
}

// A reply list is used up in order: the first POST gets the link button error, the second the
// success. The two calls share no state in the test, so the caller has to ask again by itself.
TEST_F (BridgeRestTest, PairingWaitsForTheLinkButtonThenRecordsKeysAndPin)
{
    bridge.setScript ("{\"POST /api\": [" + reply (200, linkNotPressed) + "," + reply (200, pairSuccess) + "]}");

    const auto before = requestPairing ("127.0.0.1");
    EXPECT_FALSE (before.ok);
    // The bridge's own description comes through as the error text, so rewording it on the way
    // would break a caller that looks for it.
    EXPECT_EQ (before.error, "link button not pressed");
    EXPECT_TRUE (before.username.isEmpty());

    // The spaces around the address are trimmed before use. fetchEntertainmentAreas does not do
    // this, as OutsideInputCannotChangeTheRequest shows.
    const auto after = requestPairing ("  127.0.0.1 ");
    EXPECT_TRUE (after.ok) << after.error;
    EXPECT_EQ (after.username, "app-key-123");
    EXPECT_EQ (after.clientKey, "00112233445566778899AABBCCDDEEFF");
    // The pin is not part of the reply body. It has to come from the certificate shown in the
    // handshake, hence the comparison with the double's own certificate.
    EXPECT_EQ (after.certificatePin, certificate.pin);
    EXPECT_TRUE (after.error.isEmpty());

    const auto requests = bridge.requests();
    ASSERT_EQ (requests.size(), 2);
    for (const auto& r : requests)
    {
        EXPECT_EQ (r["method"].toString(), "POST");
        EXPECT_EQ (r["path"].toString(), "/api");
        EXPECT_EQ (r["body"].toString(), R"({"devicetype":"lumavera#plugin","generateclientkey":true})");
        EXPECT_EQ (r["headers"]["accept"].toString(), "application/json");
        EXPECT_EQ (r["headers"]["content-type"].toString(), "application/json");
        EXPECT_EQ (r["headers"]["user-agent"].toString(), "LumaveraSync/1.0");
        EXPECT_FALSE (r["headers"].hasProperty ("hue-application-key"));
        // curl can add an Expect header to a POST by itself and then hold the body back until the
        // server agrees, so its absence is checked along with the application key, which pairing
        // does not have yet.
        EXPECT_FALSE (r["headers"].hasProperty ("expect"));
    }
}

TEST_F (BridgeRestTest, PairingAsksOnlyOverHttpsAndTellsWhatCameBack)
{
    // A second try over plain HTTP would bring the client key back in clear.
    // What came back is described, never shown: a reply may carry the keys.
    const auto html = juce::String::repeatedString ("<html>", 50);
    // The brackets are never closed, so this is not valid JSON, and a parser that recursed once
    // per bracket would go 65536 levels deep. The expected answer is a plain description as text.
    const juce::String nested = juce::String::repeatedString ("[", 65536);
    const juce::String keyInHtml = "<html><body>app-key-123 00112233445566778899AABBCCDDEEFF</body></html>";
    // The cut falls just behind the closing quote of the client key: the match starts at 79, plus
    // 5 characters gives 84 of the 87 in pairSuccess. Both credentials have then arrived whole and
    // only the final brackets are missing, yet the reply must not count as a success.
    const auto cutAfterTheKeys = pairSuccess.indexOf ("EEFF\"") + 5;
    // Wraps bare fields in the success envelope, so the cases differ only in the credentials.
    const auto success = [] (const juce::String& fields) { return reply (200, "[{\"success\":{" + fields + "}}]"); };

    struct Case { const char* what; juce::String httpsReply, expectedError; };
    // Sizes in the expected texts count the body: "<html>" is 6 bytes, 50 times makes 300. An
    // empty body gives "no response from bridge" only with status 200; with 503 the status is
    // named and the size left out. A description has each line break, tab or direction mark turned
    // into one space. One of 300 characters is cut to 117 plus "...", which makes 120, and one of
    // exactly 120 stays whole. The key that is not hex has the right length, so only its last
    // character, g, can refuse it.
    const Case cases[] = {
        { "empty object", reply (200, "{}"), "unexpected response: HTTP 200, 2 bytes of JSON that is no pairing reply" },
        { "an HTML page", reply (200, html), "unexpected response: HTTP 200, 300 bytes of HTML" },
        { "an HTML page holding the keys", reply (200, keyInHtml), "unexpected response: HTTP 200, " + juce::String (keyInHtml.length()) + " bytes of HTML" },
        { "not found", reply (404, "not here"), "unexpected response: HTTP 404, 8 bytes of text" },
        { "unavailable, no body", reply (503, ""), "unexpected response: HTTP 503" },
        { "empty reply", reply (200, ""), "no response from bridge" },
        { "neither success nor error", reply (200, "[{\"neither\":1}]"),
          "unexpected response: HTTP 200, 15 bytes of JSON that is no pairing reply" },
        { "cut after the credentials",
          "{\"status\":200,\"body\":" + juce::JSON::toString (pairSuccess) + ",\"cut\":" + juce::String (cutAfterTheKeys) + "}",
          "unexpected response: HTTP 200, " + juce::String (cutAfterTheKeys) + " bytes of text" },
        { "64 KiB of nested brackets", reply (200, nested), "unexpected response: HTTP 200, 65536 bytes of text" },
        { "success without client key", success ("\"username\":\"app-key-123\""), pairNoClientKeyError },
        { "success with an empty client key", success ("\"username\":\"app-key-123\",\"clientkey\":\"\""),
          pairNoClientKeyError },
        { "client key too short", success ("\"username\":\"app-key-123\",\"clientkey\":\"00112233\""),
          pairBadClientKeyError },
        { "client key not hex", success ("\"username\":\"app-key-123\",\"clientkey\":\"0011223344556677889900112233445g\""),
          pairBadClientKeyError },
        { "client key too long", success ("\"username\":\"app-key-123\",\"clientkey\":\"00112233445566778899AABBCCDDEEFF00\""),
          pairBadClientKeyError },
        { "success without username", success ("\"clientkey\":\"00112233445566778899AABBCCDDEEFF\""),
          pairNoApplicationKeyError },
        { "a username with a line break", success ("\"username\":\"app\\r\\nX: 1\",\"clientkey\":\"00112233445566778899AABBCCDDEEFF\""),
          pairNoApplicationKeyError },
        { "an error description with a newline",
          reply (200, R"([{"error":{"type":7,"description":"bridge\nbusy\tnow\u202e"}}])"), "bridge busy now " },
        { "a long error description",
          reply (200, "[{\"error\":{\"type\":7,\"description\":\"" + juce::String::repeatedString ("x", 300) + "\"}}]"),
          juce::String::repeatedString ("x", 117) + "..." },
        { "an error description of 120 characters",
          reply (200, "[{\"error\":{\"type\":7,\"description\":\"" + juce::String::repeatedString ("y", 120) + "\"}}]"),
          juce::String::repeatedString ("y", 120) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        bridge.setScript ("{\"POST /api\": " + c.httpsReply + "}");
        const auto result = requestPairing ("127.0.0.1");
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.error, c.expectedError);
        // A failure hands out no part of the result. A username left behind by a reply with a bad
        // client key could otherwise be stored as if pairing had worked.
        EXPECT_TRUE (result.username.isEmpty());
        EXPECT_TRUE (result.clientKey.isEmpty());
        EXPECT_TRUE (result.certificatePin.isEmpty());
        // These look redundant beside the exact comparison, but they still hold the rule when
        // somebody changes an expected text: no credential may turn up in an error.
        EXPECT_FALSE (result.error.contains ("app-key-123"));
        EXPECT_FALSE (result.error.containsIgnoreCase ("00112233"));
        EXPECT_FALSE (result.error.containsIgnoreCase ("link button") || result.error.containsIgnoreCase ("not pressed"))
            << "the page would ask again and again";
    }

    // One request for each case over the whole loop: a bad reply is not retried, neither on the
    // same port nor in another way.
    EXPECT_EQ (bridge.requests().size(), static_cast<int> (std::size (cases)));
    EXPECT_EQ (bridge.requests()[0]["body"].toString(), R"({"devicetype":"lumavera#plugin","generateclientkey":true})");
}

TEST_F (BridgeRestTest, OnlyAStreamKeyOfThirtyTwoHexDigitsCounts)
{
    // Upper and lower case digits both count.
    for (const auto* key : { "00112233445566778899AABBCCDDEEFF", "00112233445566778899aabbccddeeff" })
        EXPECT_TRUE (isStreamClientKey (key)) << key;

    // The lengths here include 31 and 33, one off on either side. The last two have 32 characters,
    // so only the G and the leading space can refuse them; the key is not trimmed.
    for (const auto* key : { "", "0011", "00112233445566778899AABBCCDDEEF", "00112233445566778899AABBCCDDEEFF0",
                             "00112233445566778899AABBCCDDEEFG", " 0112233445566778899AABBCCDDEEFF" })
        EXPECT_FALSE (isStreamClientKey (key)) << key;
}

TEST_F (BridgeRestTest, PairingRefusesABridgeThatHasNoHttpsPort)
{
    // A bridge without HTTPS could never be called again after pairing, and
    // pairing over plain HTTP would bring the client key back in clear.
    RefusingPort noHttps;
    // From here on the call goes to a port that refuses connections, while the fixture's own
    // double keeps running on another.
    BridgeEndpoints e;
    e.httpsPort = noHttps.port;
    const ScopedEndpoints scoped (e);

    const auto result = requestPairing ("127.0.0.1");
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.error, "cannot reach bridge at 127.0.0.1");
    EXPECT_TRUE (result.username.isEmpty());
    EXPECT_TRUE (result.clientKey.isEmpty());
    EXPECT_TRUE (result.certificatePin.isEmpty());
}

TEST_F (BridgeRestTest, PairingReportsAddressesWithoutAnyBridge)
{
    RefusingPort noHttps;
    BridgeEndpoints e;
    e.httpsPort = noHttps.port;
    const ScopedEndpoints scoped (e);

    // The message carries the trimmed address. An address of spaces only is treated like an empty
    // one, and one with a path is refused as a whole instead of being cut back to its host.
    EXPECT_EQ (requestPairing ("  127.0.0.1  ").error, "cannot reach bridge at 127.0.0.1");
    EXPECT_EQ (requestPairing ("   ").error, "no bridge IP");
    EXPECT_EQ (requestPairing ("").error, "no bridge IP");
    EXPECT_EQ (requestPairing ("127.0.0.1/api?x").error, "invalid bridge address");

    // No bridge behind the address: the failed connection's curl code.
    juce::String error;
    // The stop call reports the bare curl code where pairing names the address; 7 is curl's code
    // for a connection that could not be made.
    putEntertainmentAction (pairedConfig(), "stop", error);
    EXPECT_EQ (error, "request failed (curl 7)");
}

TEST_F (BridgeRestTest, PairingWithSomethingThatSpeaksNoTlsFailsAsInsecure)
{
    // Something that answers on the HTTPS port in plain HTTP (waiting for a
    // request line that never comes), and something that speaks TLS but
    // completes no handshake.
    struct Case { const char* mode; juce::String expected; };
    // For the plain server the expected text stops before the number, since only the start of the
    // message is compared. The failed TLS handshake is pinned to curl's code 35.
    const Case cases[] = {
        { "plain", "bridge at 127.0.0.1 offers no secure connection (curl " },
        { "refusetls", "secure connection to bridge at 127.0.0.1 failed (curl 35)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        // A double of its own for each case, without a certificate. It is stopped at the end of
        // the loop body, so the next case starts with an empty log.
        BridgeDouble notTls { temp, c.mode, c.mode, nullptr };
        ASSERT_TRUE (notTls.isRunning());

        BridgeEndpoints e;
        e.httpsPort = notTls.getPort();
        const ScopedEndpoints scoped (e);

        const auto result = requestPairing ("127.0.0.1");
        EXPECT_FALSE (result.ok);
        EXPECT_THAT (result.error.toStdString(), ::testing::StartsWith (c.expected.toStdString()));
        EXPECT_TRUE (result.clientKey.isEmpty());
        // A single connection shows that pairing did not come back for a second try after the
        // handshake failed.
        EXPECT_EQ (notTls.events ("connection").size(), 1);
    }
}

TEST_F (BridgeRestTest, AreaListReadsNamesAndChannelsInTheBridgesOrder)
{
    // The literal holds multi-byte characters, so it has to go through fromUTF8. Of the five
    // entries the two with an empty or missing id are dropped, since an area without an id could
    // not be started. A missing name gets a default, and channels that are not an array count as
    // none.
    const auto body = juce::String::fromUTF8 (R"({"errors":[],"data":[
        {"id":"aaaa-1","metadata":{"name":"Wohnzimmer Küche ✨"},"channels":[{"channel_id":3},{"channel_id":1},{"position":{}}]},
        {"id":"","metadata":{"name":"no id"}},
        {"metadata":{"name":"missing id"}},
        {"id":"bbbb-2"},
        {"id":"cccc-3","metadata":{},"channels":"not an array"}]})");
    bridge.setScript (juce::String ("{\"GET ") + areasPath + "\": " + reply (200, body) + "}");

    juce::String error;
    const auto areas = fetchEntertainmentAreas ("127.0.0.1", "app-key-123", certificate.pin, &error);
    ASSERT_EQ (areas.size(), 3) << error;
    EXPECT_EQ (areas[0].id, "aaaa-1");
    // The literal is split after \xbc because a hex escape takes in every hex digit that follows,
    // and the c of "che" is one.
    EXPECT_EQ (areas[0].name, juce::String (juce::CharPointer_UTF8 ("Wohnzimmer K\xc3\xbc" "che \xe2\x9c\xa8")));
    // The order is the bridge's, not sorted, and a channel without a channel_id is kept as 0
    // instead of being left out.
    EXPECT_EQ (areas[0].channelIds, juce::Array<int> ({ 3, 1, 0 }));
    EXPECT_EQ (areas[1].name, "Entertainment area");
    EXPECT_TRUE (areas[1].channelIds.isEmpty());
    EXPECT_EQ (areas[2].name, "Entertainment area");
    EXPECT_TRUE (areas[2].channelIds.isEmpty());

    const auto requests = bridge.requests();
    ASSERT_EQ (requests.size(), 1);
    EXPECT_EQ (requests[0]["method"].toString(), "GET");
    EXPECT_EQ (requests[0]["path"].toString(), areasPath);
    EXPECT_EQ (requests[0]["headers"]["hue-application-key"].toString(), "app-key-123");
    EXPECT_EQ (requests[0]["headers"]["accept"].toString(), "application/json");
    // A GET has no body, so it must not announce a content type either.
    EXPECT_FALSE (requests[0]["headers"].hasProperty ("content-type"));
    EXPECT_EQ (requests[0]["body"].toString(), "");
}

TEST_F (BridgeRestTest, AreaListIsEmptyOnEveryBadReply)
{
    // Only a real empty list leaves the error empty: the page offers manual
    // entry for that and says "Could not load areas" for the rest.
    const juce::String noList ("the bridge did not answer with an area list");
    struct Case { const char* what; juce::String script; juce::String error; };
    // With "forbidden" the caller gets the status and not the bridge's description, unlike in
    // pairing. The 3000000 byte body is refused for its size before its content matters. A reply
    // that is valid JSON but holds no data array gets the same text as one that is no JSON at all.
    const Case cases[] = {
        { "empty data", reply (200, R"({"data":[]})"), {} },
        { "no data", reply (200, R"({"errors":[]})"), noList },
        { "data not an array", reply (200, R"({"data":{}})"), noList },
        { "not JSON", reply (200, "<html>hello</html>"), noList },
        { "top level array", reply (200, "[1,2]"), noList },
        { "deep nesting", reply (200, juce::String::repeatedString ("[", 200000)), noList },
        { "forbidden", reply (403, R"({"errors":[{"description":"unauthorized user"}]})"), "HTTP 403" },
        { "huge body", R"({"status":200,"repeat":"x","count":3000000})", "response too large" },
    };

    for (const auto& c : cases)
    {
        bridge.setScript (juce::String ("{\"GET ") + areasPath + "\": " + c.script + "}");
        // A fresh error for each case, so that a text left from the one before cannot make a check
        // pass.
        juce::String error;
        EXPECT_TRUE (fetchEntertainmentAreas ("127.0.0.1", "app-key-123", certificate.pin, &error).isEmpty()) << c.what;
        EXPECT_EQ (error, c.error) << c.what;
    }
}

TEST_F (BridgeRestTest, StartAndStopSendTheActionAndReportTheStatus)
{
    const auto path = juce::String (areasPath) + "/" + areaId;
    struct Case { const char* action; int status; juce::String expected; };
    // 204 counts as success just as 200 does; the double sends no body with it, so an empty body
    // must not be taken for a failure here. Pairing differs: there an empty reply with status 200
    // is an error.
    const Case cases[] = {
        { "start", 200, {} }, { "stop", 204, {} }, { "start", 403, "HTTP 403" }, { "stop", 404, "HTTP 404" },
    };

    for (const auto& c : cases)
    {
        bridge.setScript ("{\"PUT " + path + "\": " + reply (c.status, c.status == 204 ? "" : "{\"data\":[]}") + "}");
        juce::String error;
        putEntertainmentAction (pairedConfig(), c.action, error);
        EXPECT_EQ (error, c.expected) << c.action << " " << c.status;
    }

    const auto requests = bridge.requests();
    ASSERT_EQ (requests.size(), 4);
    EXPECT_EQ (requests[0]["method"].toString(), "PUT");
    EXPECT_EQ (requests[0]["path"].toString(), path);
    EXPECT_EQ (requests[0]["body"].toString(), R"({"action":"start"})");
    EXPECT_EQ (requests[1]["body"].toString(), R"({"action":"stop"})");
    EXPECT_EQ (requests[0]["headers"]["hue-application-key"].toString(), "app-key-123");
    EXPECT_EQ (requests[0]["headers"]["content-type"].toString(), "application/json");
    // The path the double was scripted with is built by hand, so this ties the production helper
    // to the same result.
    EXPECT_EQ (entertainmentConfigurationPath (pairedConfig()), path);
}

TEST_F (BridgeRestTest, AWrongPinSendsNothingAndSaysTheCertificateChanged)
{
    TestCertificate other { temp.dir, "other" };
    ASSERT_NE (other.pin, certificate.pin);
    // The scripted reply is a good one. If the request got through, the list would hold an area,
    // so the empty list can only come from the pin.
    bridge.setScript (juce::String ("{\"GET ") + areasPath + "\": " + reply (200, R"({"data":[{"id":"a"}]})") + "}");

    auto config = pairedConfig();
    config.certificatePin = other.pin;
    juce::String error;
    putEntertainmentAction (config, "start", error);
    EXPECT_EQ (error, bridgeCertificateChangedError);

    juce::String listError;
    EXPECT_TRUE (fetchEntertainmentAreas ("127.0.0.1", "app-key-123", other.pin, &listError).isEmpty());
    // Written out in full, where the check above uses the constant, so that a change to the text
    // users read is noticed.
    EXPECT_EQ (listError, juce::String ("the bridge's certificate is not the one it had when paired - if you replaced or "
                                        "reset it, Pair again; if not, something else may be answering in its place"));

    // The connection count comes first because it gives the zero below its meaning: without it, a
    // client that never dialled would pass as well.
    EXPECT_GE (bridge.waitForEvents ("connection", 2), 2) << "the handshake must have been tried";
    EXPECT_EQ (bridge.requests().size(), 0) << "no request byte may reach a bridge with another key";

    // The right pin goes through on the same double.
    EXPECT_EQ (fetchEntertainmentAreas ("127.0.0.1", "app-key-123", certificate.pin).size(), 1);
}

// Covers the three outcomes. A 403 still gives "same", because the handshake with the pinned key
// has succeeded by then. A different key gives "other" before any request is sent. With no
// connection there is no certificate to compare, so the answer is "unknown" and must not be read
// as a changed bridge.
TEST_F (BridgeRestTest, TheIdentityCheckTellsTheSameBridgeFromAnother)
{
    TestCertificate other { temp.dir, "other" };
    RefusingPort nothing;
    bridge.setScript (juce::String ("{\"GET ") + areasPath + "\": " + reply (403, R"({"errors":[]})") + "}");

    // The pin decides; an application key the bridge no longer knows does not.
    const auto same = checkBridgeIdentity ("127.0.0.1", "app-key-123", certificate.pin);
    EXPECT_EQ (same.match, BridgeIdentity::Match::same) << same.error;

    const auto changed = checkBridgeIdentity ("127.0.0.1", "app-key-123", other.pin);
    EXPECT_EQ (changed.match, BridgeIdentity::Match::other);
    EXPECT_EQ (changed.error, bridgeCertificateChangedError);
    EXPECT_EQ (bridge.requests().size(), 1) << "the other key got no request";

    BridgeEndpoints e;
    e.httpsPort = nothing.port;
    // The endpoints are switched only now, since the two checks above need the fixture's double.
    const ScopedEndpoints scoped (e);
    const auto unknown = checkBridgeIdentity ("127.0.0.1", "app-key-123", certificate.pin);
    EXPECT_EQ (unknown.match, BridgeIdentity::Match::unknown);
    EXPECT_EQ (unknown.error, "request failed (curl 7)");
}

// An empty pin and one that is no valid pin end alike: the call stops before it connects. Going on
// without a pin would accept any certificate and send the application key to whoever answers.
TEST_F (BridgeRestTest, AMissingPinAsksForBridgeSetupAndSendsNothing)
{
    auto config = pairedConfig();
    config.certificatePin = {};
    juce::String error;
    putEntertainmentAction (config, "start", error);
    EXPECT_EQ (error, "bridge certificate unknown - run bridge setup again");

    config.certificatePin = "sha256//not-a-pin";
    // Cleared because both calls expect the same text; the first result would otherwise hide a
    // second call that set nothing.
    error = {};
    putEntertainmentAction (config, "stop", error);
    EXPECT_EQ (error, "bridge certificate unknown - run bridge setup again");

    juce::String listError;
    EXPECT_TRUE (fetchEntertainmentAreas ("127.0.0.1", "app-key-123", {}, &listError).isEmpty());
    EXPECT_EQ (listError, "bridge certificate unknown - run bridge setup again");
    EXPECT_EQ (bridge.events ("connection").size(), 0);
}

TEST_F (BridgeRestTest, OutsideInputCannotChangeTheRequest)
{
    struct Case { juce::String ip, key, area; const char* expected; };
    // Each case spoils one field and leaves the others valid, so the message shows which check
    // refused it. "1.2.3" has only digits and dots but one part too few. The line breaks would
    // start a header of their own, 0x7f is the control character just above the printable ASCII
    // range, and "../" or "?" would lead the PUT to another path.
    const Case cases[] = {
        { "127.0.0.1/evil", "k", areaId, "invalid bridge address" },
        { "127.0.0.1:8080", "k", areaId, "invalid bridge address" },
        { "user@127.0.0.1", "k", areaId, "invalid bridge address" },
        { "bridge local", "k", areaId, "invalid bridge address" },
        { "1.2.3", "k", areaId, "invalid bridge address" },
        { "127.0.0.1\r\nX: y", "k", areaId, "invalid bridge address" },
        { "", "k", areaId, "invalid bridge address" },
        { "127.0.0.1", "k\r\nX-Evil: 1", areaId, "invalid application key" },
        { "127.0.0.1", juce::String ("k") + juce::String::charToString (0x7f), areaId, "invalid application key" },
        { "127.0.0.1", "k", "../../api", "invalid entertainment area id" },
        { "127.0.0.1", "k", "abc?x=1", "invalid entertainment area id" },
        { "127.0.0.1", "k", "abc def", "invalid entertainment area id" },
        { "127.0.0.1", "k", "", "invalid entertainment area id" },
    };

    for (const auto& c : cases)
    {
        auto config = pairedConfig();
        config.bridgeIp = c.ip;
        config.username = c.key;
        config.entertainmentConfigId = c.area;
        juce::String error;
        putEntertainmentAction (config, "start", error);
        EXPECT_EQ (error, c.expected) << c.ip << " / " << c.key << " / " << c.area;
    }

    juce::String error;
    // The action is placed in a JSON body. This one would close the string and the object early,
    // so it is refused instead of being sent.
    putEntertainmentAction (pairedConfig(), "start\"}", error);
    EXPECT_EQ (error, "invalid entertainment action");

    EXPECT_TRUE (fetchEntertainmentAreas ("127.0.0.1", "a\nb", certificate.pin).isEmpty());
    EXPECT_TRUE (fetchEntertainmentAreas (" 127.0.0.1", "k", certificate.pin).isEmpty()) << "the area fetch uses the address unchanged";
    // No connection at all in this test: every refusal comes before the network is touched.
    EXPECT_EQ (bridge.events ("connection").size(), 0);
}

TEST_F (BridgeRestTest, FollowsNoRedirectAndNoProxyFromTheEnvironment)
{
    // The redirects lead back to the double itself, so a client that followed one would show up as
    // an extra request in the log.
    const auto elsewhere = "https://127.0.0.1:" + juce::String (bridge.getPort()) + "/api";
    bridge.setScript (juce::String ("{\"GET ") + areasPath + "\": {\"status\":301,\"body\":\"\",\"headers\":{\"Location\":\""
                      + elsewhere + "\"}}, \"POST /api\": {\"status\":302,\"body\":\"\",\"headers\":{\"Location\":\""
                      + elsewhere + "\"}}}");

    // Nothing listens on the proxy port. If curl took a proxy from the environment, the calls
    // would end in a connection error instead of the 301 and 302 expected below.
    RefusingPort proxy;
    const auto proxyUrl = "http://127.0.0.1:" + juce::String (proxy.port);
    const char* names[] = { "https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY" };
    for (const auto* name : names)
        ::setenv (name, proxyUrl.toRawUTF8(), 1);

    juce::String error;
    EXPECT_TRUE (fetchEntertainmentAreas ("127.0.0.1", "app-key-123", certificate.pin, &error).isEmpty());
    EXPECT_EQ (error, "HTTP 301");
    // Pairing has to run before the variables are removed, so its result is kept and checked
    // afterwards.
    const auto paired = requestPairing ("127.0.0.1");

    for (const auto* name : names)
        ::unsetenv (name);

    EXPECT_FALSE (paired.ok);
    EXPECT_EQ (paired.error, "unexpected response: HTTP 302");
    EXPECT_EQ (bridge.requests().size(), 2) << "a redirect is never followed";
}

// The double holds each reply for 700 ms. If both calls were on the wire together, their arrival
// times would be almost equal; one after the other, they lie at least about 0.7 s apart.
TEST_F (BridgeRestTest, StartAndStopNeverOverlapOnTheWire)
{
    const auto path = juce::String (areasPath) + "/" + areaId;
    bridge.setScript ("{\"PUT " + path + "\": {\"status\":200,\"body\":\"{}\",\"delay_ms\":700}}");

    auto call = [this] (const char* action) {
        // The async policy is needed. With the default one the library may put a call off until
        // get(), and the two would then run in turn whatever the client does.
        return std::async (std::launch::async, [this, action] {
            juce::String error;
            putEntertainmentAction (pairedConfig(), action, error);
            return error;
        });
    };

    auto first = call ("stop");
    auto second = call ("start");
    EXPECT_EQ (first.get(), "");
    EXPECT_EQ (second.get(), "");

    const auto requests = bridge.requests();
    ASSERT_EQ (requests.size(), 2);
    // Either thread may get there first, so only the distance counts, not which action led. The
    // limit of 0.6 s leaves 0.1 s for scheduling and clock differences.
    const double gap = std::abs ((double) requests[1]["t"] - (double) requests[0]["t"]);
    EXPECT_GE (gap, 0.6) << "the second request reached the bridge while the first was still open";
}

TEST_F (BridgeRestTest, ABridgeThatStallsCannotHoldACallPastItsDeadline)
{
    BridgeDouble silent { temp, "silent", "silent", nullptr };
    ASSERT_TRUE (silent.isRunning());
    bridge.setScript (juce::String ("{\"GET ") + areasPath + "\": {\"mode\":\"drip\"},"
                      + "\"PUT " + areasPath + "/" + areaId + "\": {\"mode\":\"hang\"}}");

    const auto start = std::chrono::steady_clock::now();
    // The deadline in seconds plus 4 s of slack for a slow machine; the checks are about not
    // hanging, not about precision.
    const double limit = BridgeHttpLimits::deadlineMs / 1000.0 + 4.0;

    // Never answers after the handshake.
    auto put = std::async (std::launch::async, [&] {
        juce::String error;
        putEntertainmentAction (pairedConfig(), "start", error);
        return std::make_pair (error, secondsSince (start));
    });

    // Answers one byte a second for ever.
    auto list = std::async (std::launch::async, [&] {
        juce::String error;
        const auto areas = fetchEntertainmentAreas ("127.0.0.1", "app-key-123", certificate.pin, &error);
        // The suffix puts both results into one string: a list that was not empty would spoil the
        // comparison of the error below.
        return std::make_pair (error + (areas.isEmpty() ? "" : " (areas)"), secondsSince (start));
    });

    // Both calls run at the same time, so the test waits about one deadline and not two. The
    // threads use start by reference, which is still alive when they are joined here.
    const auto [putError, putSeconds] = put.get();
    const auto [listError, listSeconds] = list.get();
    EXPECT_EQ (putError, "request failed (curl 28)");
    // The drip came with a 200 status: the deadline cuts the body short,
    // which is no failure of the request; the spaces that came are no area list.
    EXPECT_EQ (listError, "the bridge did not answer with an area list");
    // 28 is curl's time-out code. The stop of the PUT has no lower bound, because a stall may end
    // it before the deadline does.
    EXPECT_LT (putSeconds, limit);
    EXPECT_LT (listSeconds, limit);
    EXPECT_GE (listSeconds, BridgeHttpLimits::deadlineMs / 1000.0 - 1.0) << "the drip keeps the stall timer quiet; the deadline ends it";

    // Accepts the connection and never starts TLS: pairing gives up within the
    // connect time-out and does not go on to plain HTTP.
    BridgeEndpoints e;
    e.httpsPort = silent.getPort();
    // Both threads have ended by now, so the change of port cannot reach their calls.
    const ScopedEndpoints scoped (e);
    const auto pairStart = std::chrono::steady_clock::now();
    const auto paired = requestPairing ("127.0.0.1");
    EXPECT_LT (secondsSince (pairStart), BridgeHttpLimits::connectTimeoutMs / 1000.0 + 3.0);
    EXPECT_EQ (paired.error, "bridge at 127.0.0.1 offers no secure connection (curl 28)");
}

TEST (BridgeRestNetns, PairsAndListsAreasOnTheRealPortInsideANamespace)
{
    // Declared first and so destroyed last: the double is stopped before its certificate, its
    // folder and the namespace go away. This test uses no fixture, so nothing has changed the
    // endpoints.
    const ScopedNetns netns;
    if (! netns.isAvailable())
        GTEST_SKIP() << "network namespaces are not available here (needs root and ip netns)";

    TempDir temp;
    TestCertificate certificate { temp.dir, "bridge" };
    BridgeDouble bridge { temp, "https", "tls", &certificate, netns.exec ({}), 443 };
    ASSERT_TRUE (bridge.isRunning());
    ASSERT_EQ (bridge.getPort(), 443);
    bridge.setScript ("{\"POST /api\": " + reply (200, pairSuccess) + ", \"GET " + BridgeDoubleTest::areasPath + "\": "
                      + reply (200, R"({"data":[{"id":"abcd-1","metadata":{"name":"Studio"}}]})") + "}");

    // Makes sure the calls use the default port. With an override in force the test could pass
    // without ever trying 443.
    ASSERT_EQ (getBridgeEndpoints().httpsPort, 443);
    PairResult paired;
    juce::Array<EntertainmentArea> areas;
    // The results are written to variables outside the lambda and checked after it. The area call
    // takes the key and pin just as pairing returned them, which shows that they work unchanged.
    ASSERT_TRUE (netns.runInside ([&] {
        paired = requestPairing ("127.0.0.1");
        areas = fetchEntertainmentAreas ("127.0.0.1", paired.username, paired.certificatePin);
    }));

    EXPECT_TRUE (paired.ok) << paired.error;
    EXPECT_EQ (paired.certificatePin, certificate.pin);
    ASSERT_EQ (areas.size(), 1);
    EXPECT_EQ (areas[0].name, "Studio");
}
