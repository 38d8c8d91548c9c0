// The Bridge Setup page on a real processor, with real peers on loopback: the
// discovery responders, the HTTPS bridge double for pairing, the area list and
// the area start, and the DTLS double taking the light stream. A new user's
// whole way from an empty settings folder to streaming lights, in both
// builds; the page's layout, its failures, and its end while a pairing waits.

#include "editor/PageTestSupport.h"

#include "bridge/BridgeDoubleFixture.h"
#include "bridge/DiscoveryDoubleFixture.h"
#include "bridge/doubles/BusTestSupport.h"
#include "bridge/doubles/DtlsServerDouble.h"
#include "bridge/doubles/TestProcess.h"

#include "bridge/BridgeSettingsFile.h"
#include "bridge/LumaveraBus.h"
#include "editor/theme/DialogLauncher.h"
#include "editor/setup/PairingComponent.h"
#include "editor/theme/Theme.h"
#include "platform/CredentialProtection.h"
#include "platform/JobTracker.h"
#include "platform/SessionLock.h"

namespace lumavera
{
namespace
{

using test::childOf;
using test::click;

// Second entry of twoAreas(), so the area box lists it under item id 2. The 36 characters also
// appear as raw bytes in the frames of the light stream, where the test of the whole way compares
// them.
const juce::String areaId = "5d3a0c1e-7f42-4b8a-9c61-2e8f0a4b7d19";
const juce::String officeId = "0a1b2c3d-0000-4000-8000-00000000beef";
const juce::String appKey = "page-app-key-Rk3vW9";
// 32 hex digits, the length the page insists on: a shorter key ends pairing with an error. The
// fixture starts the DTLS double with this same key, so a stream comes up when pairing, the
// settings file and the bus all carry it unchanged.
const juce::String clientKey = "0F1E2D3C4B5A69788796A5B4C3D2E1F0";
const juce::String areasPath = "/clip/v2/resource/entertainment_configuration";
// The countdown's fixed part, without the seconds. It is a plain char pointer, so the seconds have
// to be added as a juce::String, as in pressNow + juce::String ("30s").
const char* const pressNow = "PRESS the round button on top of your Hue Bridge NOW  -  ";

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

// The bridge's reply is an array with one object, and its "clientkey" is all lower case, unlike
// the "clientKey" of the settings file.
juce::String pairSuccess()
{
    return "[{\"success\":{\"username\":\"" + appKey + "\",\"clientkey\":\"" + clientKey + "\"}}]";
}

// Error type 101 is the one reply that keeps pairing waiting and asking again. Another error, such
// as the type 901 in the test of odd replies, ends the pairing after a single request.
juce::String linkButtonError()
{
    return R"([{"error":{"type":101,"address":"","description":"link button not pressed"}}])";
}

// The order matters to the tests: Office becomes item 1 of the area box, which is selected when no
// area was saved, and Living room item 2. The channel ids 7, 12 and 33 are neither consecutive nor
// in step with their count, so a mix-up of ids, indexes and count shows in the file and in the
// frames.
juce::String twoAreas()
{
    return R"({"errors":[],"data":[)"
           R"({"id":")" + officeId + R"(","type":"entertainment_configuration","metadata":{"name":"Office"},)"
           R"("channels":[{"channel_id":1},{"channel_id":2}]},)"
           R"({"id":")" + areaId + R"(","type":"entertainment_configuration","metadata":{"name":"Living room"},)"
           R"("channels":[{"channel_id":7},{"channel_id":12},{"channel_id":33}]}]})";
}

/** The children of the page a test looks at. */
struct PageView
{
    // Keeps a reference and looks the children up again on each call, so the page must outlive the
    // view. After a dialog has closed, the view over its content must not be used.
    explicit PageView (juce::Component& p) : page (p) {}

    juce::String status() const { return childOf<juce::Label> (page, "statusLabel").getText(); }
    juce::String pairState() const { return childOf<juce::Label> (page, "pairStateLabel").getText(); }
    juce::TextEditor& editor (const char* id) const { return childOf<juce::TextEditor> (page, id); }
    juce::Button& button (const char* id) const { return childOf<juce::Button> (page, id); }
    juce::ComboBox& areas() const { return childOf<juce::ComboBox> (page, "areaCombo"); }

    // The tests take this as the end of a background step: the page disables buttons while it
    // searches, pairs, loads areas or connects, and all three must be enabled again to count as
    // idle.
    bool idle() const
    {
        return button ("discoverButton").isEnabled() && button ("pairButton").isEnabled()
            && button ("saveButton").isEnabled();
    }

    /** Every text of the page a user can read. */
    juce::StringArray shownTexts() const
    {
        juce::StringArray texts;
        for (auto* child : page.getChildren())
        {
            if (auto* label = dynamic_cast<juce::Label*> (child))
                texts.add (label->getText());
            else if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
                texts.add (editor->getText());
            else if (auto* box = dynamic_cast<juce::ComboBox*> (child))
                for (int i = 0; i < box->getNumItems(); ++i)
                    texts.add (box->getItemText (i));
        }
        return texts;
    }

    juce::Component& page;
};

/** Runs the message loop until the condition holds; every status line shown
    meanwhile lands in `seen`, in order. */
template <typename Condition>
bool pumpUntil (const PageView& view, juce::StringArray& seen, Condition condition, int timeoutMs)
{
    // The status is read before the condition is tested, so the line that ends the wait is
    // recorded as well. A line that comes and goes between two calls of this lambda is not.
    return test::dispatchUntil ([&]
    {
        const auto text = view.status();
        // Compares with the last entry alone: a line that stands for many calls is stored once,
        // while one that returns after another is stored again. The tests rely on this when they
        // check neighbouring entries.
        if (seen.isEmpty() || seen[seen.size() - 1] != text)
            seen.add (text);
        return condition();
    }, timeoutMs);
}

/** A bridge double on HTTPS with its own certificate, the DTLS double for the
    stream, and a processor whose bus streams there under a lock of its own. */
class PairingPageTest : public ::testing::Test
{
protected:
    // The order of these members is a rule: the certificate is made in temp.dir, and the bridge
    // takes both temp and the certificate's address. Destruction runs the other way round, so the
    // bridge ends before what it was built from.
    test::ScopedTestHome home;
    test::TempDir temp;
    test::TestCertificate certificate { temp.dir, "bridge" };
    test::BridgeDouble bridge { temp, "https", "tls", &certificate };
    // The fixture's own copy of the ports and groups in force. A test that wants another port for
    // a moment changes a copy of this and then sets this one again.
    BridgeEndpoints endpoints;
    std::unique_ptr<test::ScopedEndpoints> scopedEndpoints;
    std::unique_ptr<testing::DtlsServerDouble> dtls;
    // Filled by makeProcessor() and kept so that a test can have another process take the very
    // lock the bus will ask for.
    juce::String lockName;

    // Last, so that it goes first: the processor holds the only share of the bus.
    std::unique_ptr<LumaveraSyncProcessor> processor;

    // A failed ASSERT in here makes GoogleTest skip the test body but still run TearDown(), where
    // resetting a pointer that was not set yet does nothing.
    void SetUp() override
    {
        ASSERT_TRUE (bridge.isRunning()) << "bridge double did not start";
        endpoints.httpsPort = bridge.getPort();
        // Both discovery searches go to loopback instead of the multicast groups, so no real
        // bridge on the network can answer. A test that wants an answer puts in the port of its
        // own responder through pointDiscoveryAt().
        endpoints.ssdpGroup = "127.0.0.1";
        endpoints.ssdpPort = 9;
        endpoints.mdnsGroup = "127.0.0.1";
        endpoints.mdnsPort = 9;
        scopedEndpoints = std::make_unique<test::ScopedEndpoints> (endpoints);

        // Made for the same two credentials that pairSuccess() hands out and
        // writeEarlierSettings() stores, so a page that mangled either would get no stream.
        dtls = std::make_unique<testing::DtlsServerDouble> (
            testing::DtlsServerDouble::Options::forCredentials (appKey, clientKey));
        ASSERT_TRUE (dtls->start());
    }

    // The processor goes first, while the DTLS double its bus may be streaming to still exists.
    // Messages left behind by that shutdown are then delivered here and do not spill into the next
    // test.
    void TearDown() override
    {
        processor.reset();
        test::dispatchPendingMessages();
        dtls.reset();
    }

    // Changes the fixture's copy as well as the endpoints in force, so a later copy of the member
    // keeps the discovery port. It has to run before the click on Discover.
    void pointDiscoveryAt (int mdnsPort)
    {
        endpoints.mdnsPort = mdnsPort;
        setBridgeEndpoints (endpoints);
    }

    // Scripts the given number of "not pressed" replies followed by one success, so pairing takes
    // one request more than the argument: 2 gives three POSTs, 0 pairs at the first attempt. The
    // area list and the start of the Living room area are scripted along with it.
    void scriptBridge (int linkButtonWaits)
    {
        juce::StringArray pairReplies;
        for (int i = 0; i < linkButtonWaits; ++i)
            pairReplies.add (test::reply (200, linkButtonError()));
        pairReplies.add (test::reply (200, pairSuccess()));

        // The script is a JSON object keyed by method and path. The pairing entry is an array of
        // replies handed out in turn, while the other two entries hold a single reply each.
        bridge.setScript ("{\"POST /api\": [" + pairReplies.joinIntoString (",") + "],"
                          "\"GET " + areasPath + "\": " + test::reply (200, twoAreas()) + ","
                          "\"PUT " + areasPath + "/" + areaId + "\": " + test::reply (200, "{\"data\":[],\"errors\":[]}")
                          + "}");
    }

    // Sets up a bus that streams to the double. The port and lock name have to be in place before
    // a page starts the stream, so tests call this before they create one. A failed ASSERT in here
    // returns from this helper, not from the test that called it.
    void makeProcessor (bool standalone, const char* lock)
    {
        processor = test::makeProcessor (standalone);
        auto& bus = processor->getBus();
        // The bus is shared between processors, and a count of 1 means this processor is its sole
        // user. Tests that loop over cases therefore have to reset the processor at the end of
        // each round, or settings of the previous bus would carry over.
        ASSERT_EQ (bus.getSourceCount(), 1) << "another processor still holds the shared bus";
        bus.setStreamPort (dtls->port());
        // A name of its own keeps this bus from meeting the lock of another test run or of an
        // installed copy that is streaming on the same machine.
        lockName = testing::uniqueLockName (lock);
        bus.setSessionLockName (lockName);
    }

    // Counts the requests the double has recorded so far with exactly this method and path. Tests
    // that pair more than once take the count before the click and compare against it afterwards.
    int requestsTo (const juce::String& method, const juce::String& path) const
    {
        int n = 0;
        for (const auto& request : bridge.requests())
            n += request["method"].toString() == method && request["path"].toString() == path ? 1 : 0;
        return n;
    }

    /** The landed writer's file with credentials from an earlier setup, with
        the pin of the double's certificate unless another is given. */
    void writeEarlierSettings (const juce::String& address, const juce::String& pin = {})
    {
        BridgeSettingsToWrite s;
        s.bridgeIp = address;
        s.username = appKey;
        s.clientKey = clientKey;
        s.entertainmentConfigId = areaId;
        s.channelIds = { 7, 12, 33 };
        // The opposite of what the page shows without a file, where the toggle is on. A page that
        // ignored the stored value would be noticed when it opens and again when it saves.
        s.autoConnect = false;
        // An empty argument stands for the certificate of the fixture's bridge, so this helper
        // cannot write a file without a pin. Passing the pin of a second certificate gives a file
        // that does not match the bridge.
        s.certificatePin = pin.isNotEmpty() ? pin : certificate.pin;
        ASSERT_TRUE (writeBridgeSettings (home.bridgeFile(), s, CredentialProtection::forCurrentUser()).wasOk());
    }

    /** The settings file as the landed reader reads it. */
    BridgeSettings readFile() const
    {
        return readBridgeSettings (home.bridgeFile(), CredentialProtection::forCurrentUser());
    }
};

/** What the page shows holds none of the keys, and claims no pairing. */
void expectNoKeyAndNoPairing (const juce::StringArray& texts, const juce::StringArray& keys)
{
    // Keys are searched without regard to case, since hex digits may be printed either way. The
    // two success phrases are matched exactly, which lets "not paired", "[OK] credentials on file"
    // and "Pairing failed: ..." pass: the last one parts from "Paired" at the fifth letter.
    for (const auto& text : texts)
    {
        for (const auto& key : keys)
            EXPECT_FALSE (text.containsIgnoreCase (key)) << text;
        EXPECT_FALSE (text.contains ("[OK] paired") || text.startsWith ("Paired")) << text;
    }
}

/** The file's text as the writer lays it out, the protected credentials as they came. */
void expectFileLayout (const juce::String& text, const juce::String& pin)
{
    // The sealed credentials cannot be predicted, so they are taken from the file itself and put
    // into the expected text. All the rest is compared character by character: CRLF line ends, two
    // spaces of indent, one channel id per line, the order of the keys and no line end after the
    // last brace. "autoConnect" is fixed to true, so this fits a file saved with the toggle on.
    const auto parsed = juce::JSON::parse (text);
    const auto username = parsed["username"].toString();
    const auto key = parsed["clientKey"].toString();
    EXPECT_TRUE (username.startsWith (CredentialProtection::prefix)) << "the application key is sealed";
    EXPECT_TRUE (key.startsWith (CredentialProtection::prefix)) << "the client key is sealed";
    // Two different secrets were sealed, so equal texts would mean that one of them was written
    // into both fields.
    EXPECT_NE (username, key);

    const juce::String expected = "{\r\n"
                                  "  \"bridgeIp\": \"127.0.0.1\",\r\n"
                                  "  \"username\": \"" + username + "\",\r\n"
                                  "  \"clientKey\": \"" + key + "\",\r\n"
                                  "  \"entertainmentConfigId\": \"" + areaId + "\",\r\n"
                                  "  \"channelIds\": [\r\n"
                                  "    7,\r\n"
                                  "    12,\r\n"
                                  "    33\r\n"
                                  "  ],\r\n"
                                  "  \"autoConnect\": true,\r\n"
                                  "  \"certificatePin\": \"" + pin + "\"\r\n"
                                  "}";
    EXPECT_EQ (text, expected);
    EXPECT_FALSE (text.startsWith ("\xef\xbb\xbf"));
}

//==============================================================================
class PairingPageBuilds : public PairingPageTest,
                          public ::testing::WithParamInterface<bool>
{
};

TEST_P (PairingPageBuilds, ANewUserGoesFromNothingToStreamingLights)
{
    const bool standalone = GetParam();
    const juce::String build = standalone ? "standalone" : "plugin";
    // Both builds would write their pictures under the same file names, so the plug-in run alone
    // saves them.
    const bool pictures = ! standalone;

    // Two bridges answer the search; the first is the double.
    test::DiscoveryDouble mdns (temp, "mdns", "{\"bridges\":["
        + test::bridgeEntry ("Hue Bridge - 00000A", "ecb5fa00000a.local", "127.0.0.1") + ","
        + test::bridgeEntry ("Hue Bridge - 00000B", "ecb5fa00000b.local", "127.0.0.2") + "]}");
    ASSERT_TRUE (mdns.isRunning());
    pointDiscoveryAt (mdns.getPort());
    // Two waits and then success: the page must make three requests, and the countdown must show
    // exactly two values before it reports success.
    scriptBridge (2);
    makeProcessor (standalone, "page-path");
    ASSERT_NE (processor, nullptr);
    ASSERT_FALSE (hasBridgeSettings (home.bridgeFile()));

    // A short pairing interval: the countdown runs in a fraction of a second.
    auto network = BridgeSetup::Network::real();
    // The seconds shown go down by one per attempt and do not follow the clock. With 20 ms between
    // attempts, the line goes from 30s to 29s after about 20 ms.
    network.pairingIntervalMs = 20;
    // The dialog deletes itself later in this test. The SafePointer turns null at that moment,
    // which is how the test sees it close; a plain pointer would dangle.
    juce::Component::SafePointer<juce::DialogWindow> window
        = DialogLauncher::open (*processor, std::make_unique<PairingComponent> (*processor, network),
                                PairingComponent::getDialogTitle());
    ASSERT_NE (window, nullptr);
    // This reference, and the view built on it, hold until the dialog closes. All reads of the
    // page therefore come before the wait for the window to go.
    auto& page = *window->getContentComponent();
    const PageView view (page);
    juce::StringArray seen;

    EXPECT_EQ (view.status(), "Local network only - no cloud. Start with Discover.");
    EXPECT_EQ (view.pairState(), "not paired");
    EXPECT_TRUE (view.idle());
    if (pictures)
        test::saveArtefact (test::render (page), "bridge-setup-empty.png");

    // 1 Discover
    click (view.button ("discoverButton"));
    EXPECT_EQ (view.status(), "Searching the local network (SSDP)...");
    EXPECT_FALSE (view.idle());
    ASSERT_TRUE (pumpUntil (view, seen, [&] { return view.idle(); }, 15000)) << view.status();
    EXPECT_EQ (view.editor ("ipEditor").getText(), "127.0.0.1");
    EXPECT_EQ (view.status(), "Found bridge at 127.0.0.1 - now press the button + Pair.");
    if (pictures)
        test::saveArtefact (test::render (page), "bridge-setup-discovered.png");

    // 2 Pair: twice the link button is not pressed yet, then it is.
    click (view.button ("pairButton"));
    EXPECT_EQ (view.pairState(), "waiting for link button...");
    ASSERT_TRUE (pumpUntil (view, seen, [&] { return view.idle(); }, 15000)) << view.status();
    // One request for each of the two scripted refusals, and one that succeeds.
    EXPECT_EQ (requestsTo ("POST", "/api"), 3);
    EXPECT_EQ (view.pairState(), "[OK] paired - credentials obtained");

    // The four lines must follow each other with nothing in between, so the test finds the first
    // and reads its neighbours. Reading a StringArray past its end gives an empty string, so a
    // list that is too short fails the comparisons instead of crashing.
    const auto countdownStart = seen.indexOf (pressNow + juce::String ("30s"));
    ASSERT_GE (countdownStart, 0) << seen.joinIntoString ("\n");
    EXPECT_EQ (seen[countdownStart + 1], pressNow + juce::String ("29s"));
    EXPECT_EQ (seen[countdownStart + 2], "Paired [OK]  loading entertainment areas...");
    EXPECT_EQ (seen[countdownStart + 3], "Areas loaded [OK]  pick one, then Save & Connect.");

    // 3 Pick the area: the list came with the pin pairing recorded.
    ASSERT_EQ (requestsTo ("GET", areasPath), 1);
    for (const auto& request : bridge.requests())
    {
        // The pairing requests are left out because the page has no application key yet when it
        // sends them. The key it just received must already be on the request for the areas.
        if (request["method"].toString() == "GET")
        {
            EXPECT_EQ (request["headers"]["hue-application-key"].toString(), appKey);
        }
    }
    auto& areas = view.areas();
    ASSERT_EQ (areas.getNumItems(), 2);
    EXPECT_EQ (areas.getItemText (0), "Office  (2 ch)");
    EXPECT_EQ (areas.getItemText (1), "Living room  (3 ch)");
    // Item ids start at 1, as a ComboBox uses 0 for "nothing selected". No area was saved before,
    // so the first one is preselected.
    EXPECT_EQ (areas.getSelectedId(), 1);
    EXPECT_TRUE (areas.isVisible());
    EXPECT_FALSE (view.editor ("areaIdEditor").isVisible());
    // Picks the area that was not preselected. The id and the channels 7, 12 and 33 found later in
    // the file and in the frames then prove that the choice was used.
    areas.setSelectedId (2);
    if (pictures)
        test::saveArtefact (test::render (page), "bridge-setup-paired.png");

    // 4 Save & Connect, then the wait for the stream.
    const auto savedAt = nowMs();
    click (view.button ("saveButton"));
    EXPECT_EQ (view.status(), "Saved [OK]  connecting to the bridge...");
    EXPECT_FALSE (view.idle());
    ASSERT_TRUE (pumpUntil (view, seen, [&] { return view.status() == "Streaming - your lights should be on now."; }, 8000))
        << seen.joinIntoString ("\n");
    // Taken before the picture is drawn, so rendering does not shift the start of the time
    // measured until the dialog closes.
    const auto streamingAt = nowMs();
    if (pictures)
        test::saveArtefact (test::render (page), "bridge-setup-streaming.png");

    EXPECT_TRUE (processor->getBus().isStreamConnected());
    EXPECT_FALSE (processor->getBus().limitRetries.load()) << "a start by the user";

    // The credentials never reached the screen.
    for (const auto& text : view.shownTexts())
    {
        EXPECT_FALSE (text.contains (appKey)) << text;
        EXPECT_FALSE (text.containsIgnoreCase (clientKey)) << text;
    }
    // The loop above covers what stands on the page now. This one covers the status lines that
    // have been replaced since, where a key could have flashed up during pairing.
    for (const auto& text : seen)
    {
        EXPECT_FALSE (text.contains (appKey)) << text;
        EXPECT_FALSE (text.containsIgnoreCase (clientKey)) << text;
    }

    // The dialog closes itself a second later; the show goes on.
    ASSERT_TRUE (test::dispatchUntil ([&] { return window == nullptr; }, 5000));
    const auto closedAfter = nowMs() - streamingAt;
    // The measurement starts when pumpUntil() notices the status, a little after the page set it.
    // A full second on the page can therefore measure slightly less here, which is why the lower
    // bound is 900 ms.
    EXPECT_GE (closedAfter, 900.0);
    EXPECT_LT (closedAfter, 2500.0);
    EXPECT_EQ (processor->getDialogs().getNumOpen(), 0);
    EXPECT_TRUE (processor->getBus().isRunning()) << "closing the page never stops the show";
    std::cout << "[ figures  ] " << build << ": stream up " << juce::roundToInt (streamingAt - savedAt)
              << " ms after Save & Connect, dialog closed " << juce::roundToInt (closedAfter) << " ms later" << std::endl;

    // The file, read back by the landed reader.
    const auto read = readBridgeSettings (home.bridgeFile(), CredentialProtection::forCurrentUser());
    ASSERT_EQ (read.problem, BridgeSettings::Problem::none);
    EXPECT_EQ (read.config.bridgeIp, "127.0.0.1");
    EXPECT_EQ (read.config.username, appKey);
    EXPECT_EQ (read.config.clientKey, clientKey);
    EXPECT_EQ (read.config.entertainmentConfigId, areaId);
    ASSERT_EQ (read.config.channelCount, 3);
    EXPECT_EQ (read.config.channelIds[0], 7);
    EXPECT_EQ (read.config.channelIds[1], 12);
    EXPECT_EQ (read.config.channelIds[2], 33);
    EXPECT_EQ (read.config.certificatePin, certificate.pin);
    EXPECT_TRUE (read.autoConnect);
    expectFileLayout (home.bridgeFile().loadFileAsString(), certificate.pin);
    EXPECT_EQ (home.bridgeFile().getFileName(), "bridge.json");

    // The bridge was asked to start that area, and the lights get frames for it.
    EXPECT_GE (requestsTo ("PUT", areasPath + "/" + areaId), 1);
    // Waits for several frames, as the first records may arrive before this point or after it. The
    // message loop keeps running meanwhile, and the newest record is the one examined.
    ASSERT_TRUE (test::dispatchUntil ([&] { return dtls->recordCount() >= 10; }, 5000));
    const auto frame = dtls->records().back().bytes;
    // A frame is 52 bytes of header and 7 bytes for each channel, one for its id and six for its
    // colour. With three channels that makes 52 + 21 = 73 bytes.
    ASSERT_EQ (frame.size(), 52u + 7u * 3u);
    EXPECT_EQ (std::string (frame.begin(), frame.begin() + 9), "HueStream");
    // The header ends with the area id as 36 characters of text, bytes 16 to 51.
    EXPECT_EQ (juce::String (std::string (frame.begin() + 16, frame.begin() + 52)), areaId);
    // Each channel's block begins with its id: the first at byte 52, the next ones 7 bytes further
    // on, at 59 and 66.
    EXPECT_EQ (frame[52], 7);
    EXPECT_EQ (frame[59], 12);
    EXPECT_EQ (frame[66], 33);
}

// The parameter is the standalone flag. The generator lambda turns it into the last part of the
// test's name, so a failure report tells which build it came from.
INSTANTIATE_TEST_SUITE_P (Builds, PairingPageBuilds, ::testing::Values (false, true),
                          [] (const ::testing::TestParamInfo<bool>& build)
                          {
                              return std::string (build.param ? "Standalone" : "Plugin");
                          });

//==============================================================================
TEST_F (PairingPageTest, OpensInItsDialogWithTheLayoutOfThePage)
{
    makeProcessor (false, "page-layout");
    ASSERT_NE (processor, nullptr);
    juce::Component::SafePointer<juce::DialogWindow> window = PairingComponent::openDialog (*processor);
    ASSERT_NE (window, nullptr);
    // The dash is given as its UTF-8 bytes and needs CharPointer_UTF8, because a juce::String made
    // from a plain char pointer expects ASCII.
    EXPECT_EQ (window->getName(), juce::String (juce::CharPointer_UTF8 ("Lumavera \xe2\x80\x94 Bridge Setup")));
    EXPECT_TRUE (window->isCurrentlyModal());
    EXPECT_FALSE (window->isResizable());
    test::dispatchPendingMessages();

    auto& page = *window->getContentComponent();
    EXPECT_EQ (page.getBounds(), juce::Rectangle<int> (0, 0, 460, 470));

    struct Place { const char* id; juce::Rectangle<int> bounds; };
    // The rows fit a page 460 wide with a margin of 18: 18 + 424 = 442 = 460 - 18. Fields in a row
    // touch, as with the address, 18 + 314 = 332, where Discover begins. The area box and the two
    // manual fields share the same strip at y = 207, so one or the other must be hidden.
    const Place places[] = {
        { "stepsLabel", { 18, 70, 424, 18 } },   { "ipEditor", { 18, 113, 314, 28 } },
        { "discoverButton", { 332, 113, 110, 28 } }, { "pairButton", { 18, 151, 110, 28 } },
        { "pairStateLabel", { 138, 150, 304, 30 } }, { "manualButton", { 302, 190, 140, 16 } },
        { "areaCombo", { 18, 207, 424, 28 } },   { "areaIdEditor", { 18, 207, 334, 28 } },
        { "channelCountEditor", { 352, 207, 90, 28 } }, { "saveButton", { 18, 248, 190, 34 } },
        { "autoConnectToggle", { 18, 288, 424, 24 } }, { "statusLabel", { 18, 416, 424, 36 } },
    };
    for (const auto& p : places)
        EXPECT_EQ (test::EditorFixture::findById (page, p.id)->getBounds(), p.bounds) << p.id;

    const PageView view (page);
    EXPECT_TRUE (view.idle());
    // With no settings file the toggle starts on; with a file it follows the stored value.
    EXPECT_TRUE (childOf<juce::ToggleButton> (page, "autoConnectToggle").getToggleState());
    EXPECT_EQ (view.areas().getTextWhenNothingSelected(), "pair to load areas...");
    EXPECT_EQ (view.button ("manualButton").getButtonText(), "enter manually");
    EXPECT_EQ (view.editor ("ipEditor").getTextToShowWhenEmpty(), "192.168.1.x");

    // "enter manually" shows the two fields in place of the box, and back.
    click (view.button ("manualButton"));
    EXPECT_FALSE (view.areas().isVisible());
    EXPECT_TRUE (view.editor ("areaIdEditor").isVisible());
    EXPECT_TRUE (view.editor ("channelCountEditor").isVisible());
    // The button names the mode it would switch to, not the one that is showing.
    EXPECT_EQ (view.button ("manualButton").getButtonText(), "use detected areas");
    click (view.button ("manualButton"));
    EXPECT_TRUE (view.areas().isVisible());

    // The title from violet to cyan on the page's background gradient.
    const auto image = test::render (page);
    // Samples the first and the last pixel of the 460 x 470 image, the two ends of the gradient.
    // The distance of 3 leaves room for rounding when the gradient is drawn.
    EXPECT_LE (test::colourDistance (image.getPixelAt (0, 0), Theme::backgroundTop), 3);
    EXPECT_LE (test::colourDistance (image.getPixelAt (459, 469), Theme::background), 3);

    // The dialog is still open and modal here. It has to be gone when reset() returns, with no
    // turn of the message loop in between, since the page refers to the processor.
    processor.reset();
    EXPECT_EQ (window, nullptr) << "the page goes with its processor";
}

TEST_F (PairingPageTest, AnEarlierSetupLoadsItsAreasAndKeepsItsPin)
{
    writeEarlierSettings ("127.0.0.1");
    scriptBridge (0);
    makeProcessor (false, "page-earlier");
    ASSERT_NE (processor, nullptr);

    // Built directly, without a dialog. As a local it is destroyed at the end of the test body,
    // before TearDown() resets the processor it refers to.
    PairingComponent page (*processor);
    const PageView view (page);
    EXPECT_EQ (view.pairState(), "[OK] credentials on file");
    // Nothing has been clicked: creating the page is enough to read the file and start loading the
    // areas with the stored address, key and pin.
    EXPECT_EQ (view.status(), "Credentials on file - loading entertainment areas...");
    EXPECT_FALSE (view.idle());
    EXPECT_FALSE (childOf<juce::ToggleButton> (page, "autoConnectToggle").getToggleState());
    // The count comes from the three channel ids in the file and is there before the bridge has
    // answered.
    EXPECT_EQ (view.editor ("channelCountEditor").getText(), "3");

    juce::StringArray seen;
    ASSERT_TRUE (pumpUntil (view, seen, [&] { return view.idle(); }, 10000));
    EXPECT_EQ (view.status(), "Areas loaded [OK]  pick one, then Save & Connect.");
    EXPECT_EQ (view.areas().getSelectedId(), 2) << "the saved area is selected";
    EXPECT_EQ (requestsTo ("POST", "/api"), 0) << "no pairing needed";

    // A save without pairing again writes the pin of the file back.
    click (view.button ("saveButton"));
    // Read right after the click, without waiting: with the address unchanged, the save writes the
    // file at once. The page has not paired in this session, so the pin can only have come from
    // the earlier file.
    const auto read = readBridgeSettings (home.bridgeFile(), CredentialProtection::forCurrentUser());
    EXPECT_EQ (read.config.certificatePin, certificate.pin);
    EXPECT_EQ (read.config.username, appKey);
    EXPECT_FALSE (read.autoConnect);
    EXPECT_EQ (view.status(), "Saved [OK]  connecting to the bridge...");
    EXPECT_TRUE (pumpUntil (view, seen, [&] { return processor->getBus().isStreamConnected(); }, 8000))
        << processor->getBus().getStatus();
}

TEST_F (PairingPageTest, CredentialsWithoutAnAddressSayWhatToDo)
{
    writeEarlierSettings ("");
    makeProcessor (false, "page-noaddress");
    ASSERT_NE (processor, nullptr);

    PairingComponent page (*processor);
    const PageView view (page);
    EXPECT_EQ (view.pairState(), "[OK] credentials on file");
    EXPECT_EQ (view.status(), "Credentials on file, but no bridge IP - Discover or type it, then Pair.");
    EXPECT_TRUE (view.idle());
    // The condition is never true, so this runs the message loop for the full 200 ms. A request
    // started by mistake gets the time to reach the double before the count is checked.
    test::dispatchUntil ([] { return false; }, 200);
    EXPECT_EQ (bridge.requests().size(), 0);
}

//==============================================================================
/** Another program holding the machine-wide one-session lock. */
class OtherStreamingProcess
{
public:
    OtherStreamingProcess (const juce::String& lock, const juce::File& output)
        : outputFile (output)
    {
        // The script binds the lock's name as a socket in Linux's abstract namespace, which the
        // leading zero byte selects. The name stays taken until the process ends, and reading
        // standard input keeps it alive. "HELD" is printed after the bind, and flushed because
        // output to a file would otherwise sit in a buffer.
        const std::string script = "import socket, sys\n"
                                   "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
                                   "s.bind('\\0' + sys.argv[1])\n"
                                   "print('HELD', flush=True)\n"
                                   "sys.stdin.read()\n";
        // The child must bind the address SessionLock derives from the lock name, not the name
        // itself, or the two would not collide.
        started = process.start ({ test::python().toStdString(), "-c", script,
                                   SessionLock::addressNameFor (lock).toStdString() },
                                 output.getFullPathName().toStdString());
    }

    bool waitUntilHeld() const
    {
        // Returns false at once when the process could not be started. When the bind fails, the
        // script ends without printing the word and the wait runs out after 10 seconds.
        return started && lumavera_test::waitFor ([this] { return outputFile.loadFileAsString().contains ("HELD"); }, 10000);
    }

private:
    juce::File outputFile;
    testing::TestProcess process;
    bool started = false;
};

TEST_F (PairingPageTest, SaveFailuresOnARealProcessor)
{
    struct Case { const char* what; bool folderInTheWay; bool fileInTheWay; bool otherProcess; };
    const Case cases[] = {
        { "a folder in the file's place", true, false, false },
        { "a file in the settings folder's place", false, true, false },
        { "another process streams", false, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The previous case may have left a folder or a plain file here. Both are removed, so each
        // case starts without settings and has to pair first.
        home.settingsFolder().deleteRecursively();
        home.settingsFolder().deleteFile();
        scriptBridge (0);
        makeProcessor (false, c.otherProcess ? "page-other" : c.fileInTheWay ? "page-file" : "page-folder");
        ASSERT_NE (processor, nullptr);

        // A folder with something in it: an empty one the writer may replace.
        if (c.folderInTheWay)
        {
            // Creating the child also creates its parents, so the settings file's own path becomes
            // a folder that is not empty.
            ASSERT_TRUE (home.bridgeFile().getChildFile ("keep").create());
        }

        if (c.fileInTheWay)
        {
            ASSERT_TRUE (home.settingsFolder().replaceWithText ("not a folder"));
        }

        std::unique_ptr<OtherStreamingProcess> other;
        if (c.otherProcess)
        {
            // Uses the name makeProcessor() has just chosen, so it must come after that call.
            // Waiting until the lock is held makes sure the other process has it before the page
            // tries.
            other = std::make_unique<OtherStreamingProcess> (lockName, temp.dir.getChildFile ("other.log"));
            ASSERT_TRUE (other->waitUntilHeld());
        }

        auto page = std::make_unique<PairingComponent> (*processor);
        const PageView view (*page);
        juce::StringArray seen;
        // Typing the address replaces Discover. Pairing and loading the areas must succeed in all
        // three cases, so what goes wrong afterwards belongs to the save alone.
        view.editor ("ipEditor").setText ("127.0.0.1");
        click (view.button ("pairButton"));
        ASSERT_TRUE (pumpUntil (view, seen, [&] { return view.idle(); }, 10000));
        ASSERT_EQ (view.status(), "Areas loaded [OK]  pick one, then Save & Connect.");

        click (view.button ("saveButton"));

        if (c.folderInTheWay || c.fileInTheWay)
        {
            EXPECT_EQ (view.status(), "Could not write " + home.bridgeFile().getFullPathName());
            EXPECT_TRUE (c.fileInTheWay ? home.settingsFolder().existsAsFile() : home.bridgeFile().isDirectory())
                << "what stood in the way is left as it was";
        }
        else
        {
            // The file is written before the bus tries to start. Losing the lock to the other
            // process therefore leaves good settings behind, and the message has to say both:
            // saved, but not streaming.
            EXPECT_EQ (view.status(), "Saved - but the stream did not start: another Lumavera Sync (in another app or "
                                      "process) is already streaming - stop it first, the bridge allows one session");
            EXPECT_TRUE (hasBridgeSettings (home.bridgeFile())) << "the file was written";
        }

        EXPECT_FALSE (processor->getBus().isRunning());
        EXPECT_TRUE (view.idle()) << "the user can try again";
        // Counts over all cases so far: neither a failed write nor a taken lock may lead to a
        // request that starts the area on the bridge.
        EXPECT_EQ (requestsTo ("PUT", areasPath + "/" + areaId), 0);

        // The page refers to the processor and goes first. The processor then has to go before the
        // next round, where makeProcessor() expects a bus without other users.
        page.reset();
        processor.reset();
        test::dispatchPendingMessages();
    }
}

//==============================================================================
TEST_F (PairingPageTest, OddRepliesFailPairingWithoutAKeyOnScreen)
{
    // Credentials from an earlier setup stay through every failure.
    writeEarlierSettings ("127.0.0.1");
    makeProcessor (false, "page-odd");
    ASSERT_NE (processor, nullptr);

    // Different from the stored credentials, so the test can tell whether a key it finds on the
    // page or in the file came from an odd reply.
    const juce::String oddKey = "odd-app-key-Lq7", oddClient = "A0340E142F4991D7C39F7F2044B543E8";
    const auto success = "[{\"success\":{\"username\":\"" + oddKey + "\",\"clientkey\":\"" + oddClient + "\"}}]";
    // Cuts right after the closing quote of the client key. The key starts at index 55, so the cut
    // is at 55 + 32 + 1 = 88 of 91 bytes: both credentials arrive whole, but the closing brackets
    // are missing. The page must not pick them out of a broken reply.
    const auto cut = success.indexOf (oddClient) + oddClient.length() + 1;
    const auto html = "<!DOCTYPE html><html><body><p>" + oddKey + " " + oddClient + "</p></body></html>";

    test::RefusingPort nothingListening;
    test::BridgeDouble plain { temp, "plain", "plain", nullptr };
    ASSERT_TRUE (plain.isRunning());

    // Port 0 stands for the fixture's own bridge. An empty reply goes with the cases on other
    // ports, where no HTTP request gets as far as a reply.
    struct Case { const char* what; juce::String reply; int port; juce::String status; };
    // The client key without its first two characters has 30 digits, too few. In the error
    // description, carriage return and line feed each become a space; with the space already
    // there, three stand before "try again", and the status stays on one line.
    const Case cases[] = {
        { "cut after the credentials",
          "{\"status\":200,\"body\":" + juce::JSON::toString (success) + ",\"cut\":" + juce::String (cut) + "}", 0,
          "Pairing failed: unexpected response: HTTP 200, " + juce::String (cut) + " bytes of text" },
        { "success without client key", test::reply (200, "[{\"success\":{\"username\":\"" + oddKey + "\"}}]"), 0,
          "Pairing failed: the bridge gave no client key - entertainment needs a newer bridge or firmware" },
        { "a client key that is not 32 hex digits",
          test::reply (200, "[{\"success\":{\"username\":\"" + oddKey + "\",\"clientkey\":\"" + oddClient.substring (2) + "\"}}]"), 0,
          "Pairing failed: the bridge gave a client key that is not 32 hex digits - the light stream cannot use it" },
        { "200 with an HTML page", test::reply (200, html), 0,
          "Pairing failed: unexpected response: HTTP 200, " + juce::String (html.length()) + " bytes of HTML" },
        { "64 KiB of nested brackets", test::reply (200, juce::String::repeatedString ("[", 65536)), 0,
          "Pairing failed: unexpected response: HTTP 200, 65536 bytes of text" },
        { "an error description with a newline",
          test::reply (200, R"([{"error":{"type":901,"description":"internal error,\r\n try again"}}])"), 0,
          "Pairing failed: internal error,   try again" },
        { "nothing listening", {}, nothingListening.port, "Pairing failed: cannot reach bridge at 127.0.0.1" },
        { "a host that accepts TCP and speaks no TLS", {}, plain.getPort(),
          "Pairing failed: bridge at 127.0.0.1 offers no secure connection (curl " },
    };

    // The first load uses the stored credentials and fills the list with two areas, so each
    // failure below can be checked for leaving that list alone.
    bridge.setScript ("{\"GET " + areasPath + "\": " + test::reply (200, twoAreas()) + "}");
    PairingComponent page (*processor);
    const PageView view (page);
    juce::StringArray seen;
    ASSERT_TRUE (pumpUntil (view, seen, [&] { return view.idle(); }, 10000));
    ASSERT_EQ (view.status(), "Areas loaded [OK]  pick one, then Save & Connect.");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        bridge.setScript ("{\"POST /api\": " + (c.reply.isNotEmpty() ? c.reply : test::reply (200, pairSuccess()))
                          + ", \"GET " + areasPath + "\": " + test::reply (200, twoAreas()) + "}");
        // A changed copy sends this one pairing to another port. The fixture's endpoints are put
        // back once the page is idle, so the next case and the final save meet the real double
        // again.
        auto e = endpoints;
        e.httpsPort = c.port != 0 ? c.port : bridge.getPort();
        setBridgeEndpoints (e);
        const auto asked = requestsTo ("POST", "/api");

        click (view.button ("pairButton"));
        ASSERT_TRUE (pumpUntil (view, seen, [&] { return view.idle(); }, 15000)) << view.status();
        setBridgeEndpoints (endpoints);

        // Compares the beginning alone, because the TLS message goes on with details from curl
        // that the table leaves open.
        EXPECT_TRUE (view.status().startsWith (c.status)) << view.status();
        EXPECT_EQ (view.pairState(), "not paired");
        // With the fixture's bridge the count grows by exactly one, which shows that an odd reply
        // is not retried the way a "link button not pressed" is. On the other ports this double
        // sees no request at all.
        EXPECT_EQ (requestsTo ("POST", "/api"), asked + (c.port == 0 ? 1 : 0)) << "asked once, no countdown";
        EXPECT_TRUE (page.getSetup().hasCredentials()) << "the file's credentials stay";
        EXPECT_EQ (view.areas().getNumItems(), 2) << "the list stays";

        // The list of status lines grows over all cases, so lines shown briefly are checked
        // together with what stands on the page now.
        auto shown = view.shownTexts();
        shown.addArray (seen);
        // The shortened key is listed on its own: a search for the full 32 digits would not find
        // it if the page printed the 30 it had received.
        expectNoKeyAndNoPairing (shown, { appKey, clientKey, oddKey, oddClient, oddClient.substring (2) });
    }

    if (HasFailure())
        std::cout << seen.joinIntoString ("\n") << std::endl;

    // Save writes the file's credentials back, not anything the odd replies held.
    click (view.button ("saveButton"));
    EXPECT_EQ (view.status(), "Saved [OK]  connecting to the bridge...");
    const auto read = readFile();
    EXPECT_EQ (read.config.username, appKey);
    EXPECT_EQ (read.config.clientKey, clientKey);
    EXPECT_EQ (read.config.certificatePin, certificate.pin);
}

TEST_F (PairingPageTest, ACertificateThatIsNotTheBridgesIsSaidInWordsOnThePageAndOnTheBus)
{
    test::TestCertificate other { temp.dir, "other" };
    // The stored pin belongs to the second certificate while the bridge presents the first. To the
    // page this looks like a bridge whose certificate changed after pairing.
    writeEarlierSettings ("127.0.0.1", other.pin);
    scriptBridge (0);
    makeProcessor (false, "page-pin");
    ASSERT_NE (processor, nullptr);
    processor->getBus().setStreamPort (testing::silentUdpPort());   // no light stream answers

    const juce::String changed ("the bridge's certificate is not the one it had when paired - if you replaced or "
                                "reset it, Pair again; if not, something else may be answering in its place");
    PairingComponent page (*processor);
    const PageView view (page);
    juce::StringArray seen;
    ASSERT_TRUE (pumpUntil (view, seen, [&] { return view.idle(); }, 10000));
    EXPECT_EQ (view.status(), "Could not load areas: " + changed);
    EXPECT_EQ (view.pairState(), "[OK] credentials on file");
    // The pin is checked before any HTTP request goes out, so the double records nothing and the
    // application key does not leave the page.
    EXPECT_EQ (bridge.requests().size(), 0) << "nothing was sent to the other key";
    test::saveArtefact (test::render (page), "bridge-setup-certificate-changed.png");

    // The show started from the same file says it too, on the bus and on the page.
    click (view.button ("saveButton"));
    EXPECT_EQ (view.status(), "Saved [OK]  connecting to the bridge...");
    // The page first reports the save, then puts the bus's reason behind the same "Saved [OK]"
    // once the start has run into the certificate.
    ASSERT_TRUE (pumpUntil (view, seen, [&] { return view.status() == "Saved [OK]  " + changed; }, 5000))
        << seen.joinIntoString ("\n");
    EXPECT_EQ (processor->getBus().getStatus(), changed);
    EXPECT_EQ (bridge.requests().size(), 0);
    EXPECT_FALSE (processor->getBus().isStreamConnected());

    auto shown = view.shownTexts();
    shown.addArray (seen);
    // Both pins are passed as keys here, so the message must explain the change in words without
    // printing either of them.
    expectNoKeyAndNoPairing (shown, { appKey, clientKey, other.pin, certificate.pin });
}

TEST_F (PairingPageTest, SaveAfterTheAddressChangedSavesOnlyForTheSameBridge)
{
    // The bridge that moved to 127.0.0.2 keeps its certificate; another bridge there has its own.
    test::TestCertificate other { temp.dir, "other" };
    // The certificate alone tells the two cases apart: address, port and area list are the same,
    // and so is the file the page starts from.
    struct Case { const char* what; const test::TestCertificate* certificate; bool saved; };
    const Case cases[] = {
        { "the same bridge at a new address", &certificate, true },
        { "another bridge at that address", &other, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        home.bridgeFile().deleteFile();
        writeEarlierSettings ("127.0.0.1");
        scriptBridge (0);
        // Listens on a second loopback address but on the first double's port, because the HTTPS
        // port in the endpoints applies to whatever address the page is given.
        test::BridgeDouble moved { temp, c.saved ? "moved" : "another", "tls", c.certificate, {}, bridge.getPort(),
                                   "127.0.0.2" };
        ASSERT_TRUE (moved.isRunning()) << "no second loopback address";
        moved.setScript ("{\"GET " + areasPath + "\": " + test::reply (200, twoAreas()) + "}");
        makeProcessor (false, c.saved ? "page-moved" : "page-another");
        ASSERT_NE (processor, nullptr);

        auto page = std::make_unique<PairingComponent> (*processor);
        const PageView view (*page);
        juce::StringArray seen;
        ASSERT_TRUE (pumpUntil (view, seen, [&] { return view.idle(); }, 10000));
        ASSERT_EQ (view.status(), "Areas loaded [OK]  pick one, then Save & Connect.");

        view.editor ("ipEditor").setText ("127.0.0.2");
        click (view.button ("saveButton"));
        // A changed address is not written straight away, as it would be with the old one. The
        // page first asks the bridge there to show the certificate these credentials were paired
        // with.
        EXPECT_EQ (view.status(), "Checking that the bridge at 127.0.0.2 is the one these credentials belong to...");
        EXPECT_FALSE (view.idle());
        // Waits for the text to change, not for idle(): after a successful save the page stays
        // busy while it connects, so idle() would not mark the end of the check.
        ASSERT_TRUE (pumpUntil (view, seen, [&] { return ! view.status().startsWith ("Checking"); }, 10000));

        const auto read = readFile();

        if (c.saved)
        {
            EXPECT_EQ (view.status(), "Saved [OK]  connecting to the bridge...");
            EXPECT_EQ (read.config.bridgeIp, "127.0.0.2");
            EXPECT_EQ (read.config.certificatePin, certificate.pin);
            // The first request the moved bridge gets carries the stored key, which is allowed
            // once its certificate has matched the pin.
            ASSERT_GE (moved.requests().size(), 1);
            EXPECT_EQ (moved.requests()[0]["headers"]["hue-application-key"].toString(), appKey);
        }
        else
        {
            EXPECT_EQ (view.status(), "The bridge at 127.0.0.2 is not the one these credentials belong to - Pair with it first.");
            EXPECT_TRUE (view.idle());
            EXPECT_EQ (read.config.bridgeIp, "127.0.0.1") << "nothing was written";
            EXPECT_EQ (moved.requests().size(), 0) << "the other bridge got no key";
            EXPECT_FALSE (processor->getBus().isRunning());
        }

        page.reset();
        processor.reset();
        test::dispatchPendingMessages();
    }
}

TEST_F (PairingPageTest, AreaNamesAsTheBridgeSendsThemShowOnOneLine)
{
    const auto longName = juce::String::repeatedString ("Wohnzimmer ", 18).substring (0, 200);
    // Holds a line break, a tab and Unicode direction controls: a right-to-left override, an
    // isolate and the marks that end them. The literal is split before "dlrow" because a hex
    // escape takes in every hex digit that follows, and the d would become part of it.
    const auto hostile = juce::String::fromUTF8 ("Living\nroom \xe2\x80\xae" "dlrow\xe2\x80\xac\t\xe2\x81\xa6" "x\xe2\x81\xa9");
    // These raw pointers are reference counted: the var each one is wrapped in takes ownership and
    // frees it. This one is wrapped when the script is built.
    auto* data = new juce::DynamicObject();
    juce::Array<juce::var> list;
    for (const auto& [id, name] : { std::pair<juce::String, juce::String> { officeId, hostile }, { areaId, longName } })
    {
        auto* a = new juce::DynamicObject();
        auto* meta = new juce::DynamicObject();
        meta->setProperty ("name", name);
        a->setProperty ("id", id);
        a->setProperty ("metadata", juce::var (meta));
        // One empty object is enough, since the count in the box comes from the number of entries:
        // "(1 ch)".
        a->setProperty ("channels", juce::Array<juce::var> { juce::var (new juce::DynamicObject()) });
        list.add (juce::var (a));
    }
    data->setProperty ("data", list);

    writeEarlierSettings ("127.0.0.1");
    // The areas load normally, but the pairing reply lacks the client key, so the later click on
    // Pair fails while the list with these names stays.
    bridge.setScript ("{\"GET " + areasPath + "\": " + test::reply (200, juce::JSON::toString (juce::var (data), true))
                      + ", \"POST /api\": " + test::reply (200, "[{\"success\":{\"username\":\"" + appKey + "\"}}]") + "}");
    makeProcessor (false, "page-names");
    ASSERT_NE (processor, nullptr);

    juce::Component::SafePointer<juce::DialogWindow> window = PairingComponent::openDialog (*processor);
    ASSERT_NE (window, nullptr);
    auto& page = *window->getContentComponent();
    const PageView view (page);
    juce::StringArray seen;
    ASSERT_TRUE (pumpUntil (view, seen, [&] { return view.idle(); }, 10000));

    auto& areas = view.areas();
    ASSERT_EQ (areas.getNumItems(), 2);
    // Each control character becomes one space. After "room" stand the original space and the one
    // for the override; after "dlrow" three, for its end mark, the tab and the isolate. The x is
    // followed by one for the last mark and the two that come before the count.
    EXPECT_EQ (areas.getItemText (0), "Living room  dlrow   x   (1 ch)");
    // The name is cut at 64 characters even within a word: five times "Wohnzimmer " makes 55, and
    // nine letters of the sixth follow before the dots.
    EXPECT_EQ (areas.getItemText (1), longName.substring (0, 64) + "...  (1 ch)");
    EXPECT_EQ (areas.getSelectedId(), 2) << "the saved area, by its id";

    // A failure on top: a pairing that brought no client key.
    click (view.button ("pairButton"));
    ASSERT_TRUE (pumpUntil (view, seen, [&] { return view.idle(); }, 10000));
    EXPECT_EQ (view.status(), "Pairing failed: the bridge gave no client key - entertainment needs a newer bridge or firmware");
    EXPECT_EQ (view.pairState(), "not paired");
    // Puts the first name into the closed box for the picture, without notifying the page of a
    // change.
    areas.setSelectedId (1, juce::dontSendNotification);
    test::saveArtefact (test::render (page), "bridge-setup-failure-hostile-names.png");

    // The list as it opens: no wider than the screen, one line per area.
    const auto before = juce::Desktop::getInstance().getNumComponents();
    areas.showPopup();
    // The list opens as a desktop component of its own, so a growing count shows that it is there.
    test::dispatchUntil ([&] { return juce::Desktop::getInstance().getNumComponents() > before; }, 2000);
    juce::Component* popup = nullptr;
    // Looks for a desktop component that is neither the dialog nor a tooltip. Should several
    // qualify, the last one is taken.
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* c = juce::Desktop::getInstance().getComponent (i); c != window.getComponent() && c->isOnDesktop()
                                                                       && dynamic_cast<juce::TooltipWindow*> (c) == nullptr)
            popup = c;
    ASSERT_NE (popup, nullptr) << "the list did not open";
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_LT (popup->getWidth(), screen.getWidth());
    EXPECT_LT (popup->getHeight(), 120) << "two areas, one line each";
    test::saveArtefact (test::render (*popup), "bridge-setup-hostile-names-list.png");
    std::cout << "[ figures  ] area list " << popup->getWidth() << " x " << popup->getHeight() << " px on a "
              << screen.getWidth() << " px screen" << std::endl;
    // Closes the list and lets the message loop finish with it before the page is read again and
    // the test ends.
    areas.hidePopup();
    test::dispatchPendingMessages();

    expectNoKeyAndNoPairing (view.shownTexts(), { appKey, clientKey });
}

TEST_F (PairingPageTest, APairingWaitEndsPromptlyWhenThePageOrTheModuleGoes)
{
    // The cases differ in what is left afterwards: Escape removes the dialog from the message
    // loop, the end of the processor removes it at once, and the unloading module stops the job
    // while the dialog stays open.
    struct Case { const char* what; int how; };
    enum { escape, processorGoes, moduleUnloads };
    const Case cases[] = {
        { "Escape closes the dialog", escape },
        { "the plug-in instance goes", processorGoes },
        { "the module unloads", moduleUnloads },
    };

    auto& tracker = JobTracker::getInstance();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The button is reported as not pressed, so the pairing sits in its wait between two
        // attempts when each case strikes.
        bridge.setScript ("{\"POST /api\": " + test::reply (200, linkButtonError()) + "}");
        ASSERT_TRUE (tracker.cancelAndWait (5000)) << "jobs of earlier tests still run";
        // Each cancelAndWait() in this test is followed by a reopen() before a page starts its
        // next job.
        tracker.reopen();
        makeProcessor (false, "page-wait");
        ASSERT_NE (processor, nullptr);

        // The real interval of a second between attempts.
        juce::Component::SafePointer<juce::DialogWindow> window = PairingComponent::openDialog (*processor);
        ASSERT_NE (window, nullptr);
        const PageView view (*window->getContentComponent());
        juce::StringArray seen;
        view.editor ("ipEditor").setText ("127.0.0.1");
        click (view.button ("pairButton"));
        // The first countdown line appears after the first refusal, so from here on the job is in
        // its one-second wait and not in the middle of a request.
        ASSERT_TRUE (pumpUntil (view, seen, [&] { return view.status() == pressNow + juce::String ("30s"); }, 10000));
        EXPECT_EQ (tracker.getNumRunning(), 1);
        const auto requests = requestsTo ("POST", "/api");

        const auto goneAt = nowMs();
        if (c.how == escape)
        {
            EXPECT_TRUE (static_cast<juce::Component*> (window.getComponent())->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
            ASSERT_TRUE (test::dispatchUntil ([&] { return window == nullptr; }, 2000));
        }
        else if (c.how == processorGoes)
        {
            processor.reset();
            // Checked without running the message loop: the processor takes the open dialog and
            // its page along before reset() returns.
            EXPECT_EQ (window, nullptr);
        }
        else
        {
            EXPECT_TRUE (tracker.cancelAndWait (JobTracker::shutdownTimeoutMs));
        }

        EXPECT_TRUE (lumavera_test::waitFor ([&] { return tracker.getNumRunning() == 0; }, 1000));
        const auto endedMs = nowMs() - goneAt;
        // The wait between attempts is a second. A job that slept it out before looking at the
        // cancellation would usually need far more than 200 ms.
        EXPECT_LT (endedMs, 200.0) << "the job went on waiting";
        tracker.reopen();

        // No further attempt, and nothing posted to a page that went.
        test::dispatchUntil ([] { return false; }, 1300);
        EXPECT_EQ (requestsTo ("POST", "/api"), requests);

        // The window is still there when the module unloads. Its page must keep the last countdown
        // line, with no failure message from the cancelled job.
        if (window != nullptr)
        {
            EXPECT_EQ (view.status(), pressNow + juce::String ("30s")) << "a cancelled job posts nothing";
        }

        // Does nothing in the case where the processor has already gone. In the unloading case
        // this is what removes the dialog that is still open.
        processor.reset();
        test::dispatchPendingMessages();
        EXPECT_EQ (window, nullptr);
    }
}

} // namespace
} // namespace lumavera
