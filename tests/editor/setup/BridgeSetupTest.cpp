// The bridge setup page's steps without a window: a fake page and processor,
// bridge calls that answer from a script, and jobs run at once on the test's
// thread, their results posted to a queue the test runs. The pairing loop
// itself runs on real threads.

#include "editor/setup/AreaChoices.h"
#include "editor/setup/BridgeSetup.h"
#include "editor/setup/ConnectionWatch.h"
#include "editor/setup/PairingAttempts.h"
#include "editor/setup/SetupSave.h"
#include "bridge/BridgeHttpClient.h"
#include "platform/JobTracker.h"

#include "bridge/BridgeTestSupport.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <optional>

namespace lumavera
{
namespace
{

const juce::String appKey = "steps-app-key-Zq81xY";
const juce::String clientKey = "A1B2C3D4E5F60718293A4B5C6D7E8F90";
// Has the shape of a base64 SHA-256 digest, 43 characters and one for padding, behind the prefix
// that curl uses for pinned keys.
const juce::String pin = "sha256//" + juce::String::repeatedString ("Q", 43) + "=";
// Written in lower case; the area list test uses the same id in capitals to show that the
// comparison minds the case.
const juce::String areaId = "5d3a0c1e-7f42-4b8a-9c61-2e8f0a4b7d19";
const juce::String otherAreaId = "0a1b2c3d-0000-4000-8000-00000000beef";

// The fixed start of a countdown status; the seconds left follow it. Tests use it to pick the
// countdowns out of the other statuses.
const char* const pressNow = "PRESS the round button on top of your Hue Bridge NOW  -  ";

} // namespace
} // namespace lumavera

namespace juce
{
// Readable failures for the page's texts.
inline void PrintTo (const StringArray& items, std::ostream* os) { *os << "{" << items.joinIntoString (" | ") << "}"; }
}

namespace lumavera
{
namespace
{

// One call of showStatus. The fake keeps them all in order, so tests can check the sequence as
// well as the last text.
struct Status
{
    juce::String text;
    bool highlighted = false;
};

/** The page and the processor as BridgeSetup sees them. */
struct FakeHost : BridgeSetup::Host
{
    // What the page shows
    std::vector<Status> statuses;
    juce::StringArray pairStates;
    bool busy = false;
    juce::String address, areaIdField, channelCountField;
    // Counts from 1, as the items of a juce::ComboBox do; 0 means that nothing is selected.
    int selectedItem = 0;
    bool autoConnect = true;
    juce::StringArray items;
    bool manual = false;
    int timerInterval = 0;   // 0: stopped
    // -1 until the page is asked to close, which tells "never asked" from a delay of 0.
    int closeAfterMs = -1;

    // Jobs and posts
    juce::StringArray jobs;
    // Makes launchJob fail, as when no background job can be started.
    bool refuseJobs = false;
    std::mutex postLock;
    // What jobs have posted but the test has not yet run. While something waits here, a step
    // counts as under way.
    std::vector<std::function<void()>> posted;

    // The processor
    BridgeSettings file;
    // What writeSettings was given, in order. A write does not change `file`, so readSettings goes
    // on returning what the test put there.
    std::vector<BridgeSettingsToWrite> written;
    juce::Result writeResult = juce::Result::ok();
    bool startResult = true;
    int starts = 0;
    juce::String busStatus;
    bool connected = false;

    void showStatus (const juce::String& text, bool highlighted) override { statuses.push_back ({ text, highlighted }); }
    void showPairState (const juce::String& text) override { pairStates.add (text); }
    void showBusy (bool on) override { busy = on; }

    // Sets the text fields and the tick box and nothing else: items, selection and mode have calls
    // of their own. Since open() ends up here, tests type into the fields after opening.
    void showFields (const juce::String& a, const juce::String& id, const juce::String& count, bool automatic) override
    {
        address = a;
        areaIdField = id;
        channelCountField = count;
        autoConnect = automatic;
    }

    void showAddress (const juce::String& a) override { address = a; }

    void showAreas (const juce::StringArray& newItems, int selected) override
    {
        items = newItems;
        selectedItem = selected;
    }

    void showManualMode (bool on) override { manual = on; }

    // Builds the form from the fake's fields. form.manualMode is left at its default here, as the
    // mode is kept by BridgeSetup itself, which reports it through isManualMode.
    SetupForm readForm() override
    {
        SetupForm form;
        form.addressText = address;
        form.selectedAreaItem = selectedItem;
        form.areaIdText = areaIdField;
        form.channelCountText = channelCountField;
        form.autoConnect = autoConnect;
        return form;
    }

    void startWatchTimer (int intervalMs) override { timerInterval = intervalMs; }
    void stopWatchTimer() override { timerInterval = 0; }
    void closeAfter (int milliseconds) override { closeAfterMs = milliseconds; }

    // Runs the job to its end before returning, on the test's thread. Its results only wait in
    // `posted`, so between a step's start and runPosted the test sees the page as it is during the
    // work. A refused job is not recorded and does not run.
    bool launchJob (const char* name, std::function<void()> job) override
    {
        if (refuseJobs)
            return false;

        jobs.add (name);
        job();
        return true;
    }

    BridgeSetup::Poster makePoster() override
    {
        // The function handed out keeps a pointer to this host, so it must not be called after the
        // host has gone.
        return [this] (std::function<void()> function)
        {
            const std::lock_guard<std::mutex> lock (postLock);
            posted.push_back (std::move (function));
        };
    }

    /** Runs what the jobs posted, and what that posts in turn. */
    void runPosted()
    {
        // Takes the queue in one swap and runs it with the lock released. A function may post
        // again, as a pairing result does when it starts the area request, and the mutex cannot be
        // taken twice by one thread. The loop ends when a round has added nothing.
        for (;;)
        {
            std::vector<std::function<void()>> batch;

            {
                const std::lock_guard<std::mutex> lock (postLock);
                batch.swap (posted);
            }

            if (batch.empty())
                return;

            for (auto& function : batch)
                function();
        }
    }

    BridgeSettings readSettings() override { return file; }

    // Records the settings even when the scripted result is a failure, so `written` counts
    // attempts and not successes.
    juce::Result writeSettings (const BridgeSettingsToWrite& settings) override
    {
        written.push_back (settings);
        return writeResult;
    }

    bool startSession() override
    {
        // Counts refused starts too; the failure test expects 1 for a stream that did not start.
        ++starts;
        return startResult;
    }

    juce::String getBusStatus() override { return busStatus; }
    bool isStreamConnected() override { return connected; }

    // Empty when the page has not shown any status, which is how the opening test checks for no
    // message.
    juce::String lastStatus() const { return statuses.empty() ? juce::String() : statuses.back().text; }
    bool lastHighlighted() const { return ! statuses.empty() && statuses.back().highlighted; }
    // Until a state has been shown this gives "not paired", the label the fake takes the page to
    // begin with.
    juce::String pairState() const { return pairStates.isEmpty() ? juce::String ("not paired") : pairStates[pairStates.size() - 1]; }
};

PairResult pairedResult()
{
    PairResult r;
    r.ok = true;
    r.username = appKey;
    r.clientKey = clientKey;
    r.certificatePin = pin;
    return r;
}

// Sets nothing but the text, so `ok` keeps its default and the result counts as a failure.
PairResult pairError (const juce::String& error)
{
    PairResult r;
    r.error = error;
    return r;
}

EntertainmentArea area (const juce::String& id, const juce::String& name, juce::Array<int> channels)
{
    EntertainmentArea a;
    a.id = id;
    a.name = name;
    a.channelIds = std::move (channels);
    return a;
}

// A settings file read without a problem. A negative `channels` means that the file has no channel
// array at all. The array's size and the usable count are kept apart: 70 entries give a size of 70
// and a count of 64. The pin is there even without credentials.
BridgeSettings fileWith (const juce::String& address, bool withCredentials, int channels = 3)
{
    BridgeSettings s;
    s.problem = BridgeSettings::Problem::none;
    s.config.bridgeIp = address;
    s.config.entertainmentConfigId = areaId;
    s.config.certificatePin = pin;
    s.hasChannelArray = channels >= 0;
    s.channelArraySize = juce::jmax (0, channels);
    s.config.channelCount = juce::jmin (64, s.channelArraySize);

    if (withCredentials)
    {
        s.config.username = appKey;
        s.config.clientKey = clientKey;
    }

    return s;
}

/** BridgeSetup on the fake host, its bridge answering from the script below. */
struct Rig
{
    // Declared before `setup`, so the setup object is destroyed first and never sees a host that
    // has gone.
    FakeHost host;

    juce::Array<DiscoveredBridge> found;
    int discoveries = 0;

    // The reply for each attempt in turn. The list must not be empty, since the last entry is used
    // again for further attempts.
    std::vector<PairResult> pairReplies { pairedResult() };   // the last one repeats
    juce::StringArray pairedAddresses;

    juce::Array<EntertainmentArea> areaReply;
    juce::String areaError;
    struct AreaRequest { juce::String address, key, pin; };
    std::vector<AreaRequest> areaRequests;

    BridgeIdentity identityReply { BridgeIdentity::Match::same, {} };
    std::vector<AreaRequest> identityChecks;

    std::unique_ptr<BridgeSetup> setup;

    // The bridge calls as functions that note what they were asked and answer from the fields
    // above. They hold a pointer to the rig, so it has to stay where it is while the setup exists.
    BridgeSetup::Network network()
    {
        BridgeSetup::Network n;
        n.discover = [this] { ++discoveries; return found; };
        n.pair = [this] (const juce::String& a)
        {
            pairedAddresses.add (a);
            // The address has just been added, so its count is the number of this attempt. With
            // two replies the third attempt gives min(3, 2) - 1 = 1, the last one again.
            return pairReplies[(size_t) juce::jmin (pairedAddresses.size(), (int) pairReplies.size()) - 1];
        };
        n.fetchAreas = [this] (const juce::String& a, const juce::String& key, const juce::String& p, juce::String& error)
        {
            areaRequests.push_back ({ a, key, p });
            // Written on each call, so an empty text clears whatever the caller had there and
            // means success.
            error = areaError;
            return areaReply;
        };
        n.checkBridge = [this] (const juce::String& a, const juce::String& key, const juce::String& p)
        {
            identityChecks.push_back ({ a, key, p });
            return identityReply;
        };
        // No wait between attempts: a case with 30 of them finishes at once.
        n.pairingIntervalMs = 0;
        return n;
    }

    BridgeSetup& open()
    {
        setup = std::make_unique<BridgeSetup> (host, network());
        setup->open();
        return *setup;
    }

    /** Opened with an empty file, paired and with the area list in. */
    BridgeSetup& paired (const juce::String& address = "192.168.1.20")
    {
        open();
        // Set after open(), which fills the fields from the settings file and would overwrite it.
        host.address = address;
        setup->pair();
        // One call covers both steps: the pairing result starts the area request, and the list
        // that this posts is run in the next round.
        host.runPosted();
        return *setup;
    }

    juce::StringArray statusTexts() const
    {
        juce::StringArray texts;
        for (const auto& s : host.statuses)
            texts.add (s.text);
        return texts;
    }
};

//==============================================================================
TEST (BridgeSetupSteps, OpensWithWhatTheSettingsFileHolds)
{
    // Each case names a settings file and what the page must show at two moments: right after
    // opening and after the area list has come in.
    struct Case
    {
        const char* what;
        BridgeSettings file;
        const char* address;
        const char* channelCount;
        bool autoConnect;
        const char* pairState;
        const char* status;      // null: the page keeps its first status
        bool busy;               // right after opening
        const char* fetchedFrom; // null: nothing fetched
    };

    auto noAutoConnect = fileWith ("192.168.1.20", false);
    noAutoConnect.autoConnect = false;
    BridgeSettings damaged;
    damaged.problem = BridgeSettings::Problem::notAnObject;

    // A missing file and a damaged one look the same to the user. The area list is fetched at once
    // just when both credentials and an address are on file. The count field shows the size of the
    // file's array, so 70 stays 70 there although no more than 64 channels are used, and without
    // an array it stays empty.
    const Case cases[] = {
        { "no file", BridgeSettings(), "", "", true, "not paired", nullptr, false, nullptr },
        { "damaged file", damaged, "", "", true, "not paired", nullptr, false, nullptr },
        { "address, no credentials", fileWith ("192.168.1.20", false), "192.168.1.20", "3", true, "not paired",
          nullptr, false, nullptr },
        { "autoConnect false", noAutoConnect, "192.168.1.20", "3", false, "not paired", nullptr, false, nullptr },
        { "address and credentials", fileWith ("192.168.1.20", true), "192.168.1.20", "3", true,
          "[OK] credentials on file", "Credentials on file - loading entertainment areas...", true, "192.168.1.20" },
        { "address with blanks", fileWith ("  192.168.1.20 ", true, 70), "  192.168.1.20 ", "70", true,
          "[OK] credentials on file", "Credentials on file - loading entertainment areas...", true, "192.168.1.20" },
        { "no channel array", fileWith ("192.168.1.20", true, -1), "192.168.1.20", "", true,
          "[OK] credentials on file", "Credentials on file - loading entertainment areas...", true, "192.168.1.20" },
        { "credentials, no address", fileWith ("", true), "", "3", true, "[OK] credentials on file",
          "Credentials on file, but no bridge IP - Discover or type it, then Pair.", false, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        // The file has to be in place before open(), which is where it is read.
        rig.host.file = c.file;
        rig.areaReply = { area (otherAreaId, "Office", { 1, 2 }), area (areaId, "Living room", { 7, 12, 33 }) };
        rig.open();

        EXPECT_EQ (rig.host.address, c.address);
        EXPECT_EQ (rig.host.channelCountField, c.channelCount);
        EXPECT_EQ (rig.host.autoConnect, c.autoConnect);
        EXPECT_EQ (rig.host.areaIdField, c.file.config.entertainmentConfigId);
        EXPECT_FALSE (rig.host.manual);
        EXPECT_EQ (rig.host.pairState(), c.pairState);
        EXPECT_EQ (rig.host.lastStatus(), c.status != nullptr ? c.status : "");
        // The area request has already run, but its result is still queued, so the page must be
        // busy now and free after runPosted.
        EXPECT_EQ (rig.host.busy, c.busy) << "Discover, Pair and Save wait for the area list";

        rig.host.runPosted();
        EXPECT_FALSE (rig.host.busy);

        if (c.fetchedFrom == nullptr)
        {
            EXPECT_TRUE (rig.areaRequests.empty());
            continue;
        }

        ASSERT_EQ (rig.areaRequests.size(), 1u);
        // The request goes to the address without its blanks, while the field keeps them as they
        // are in the file.
        EXPECT_EQ (rig.areaRequests[0].address, c.fetchedFrom);
        EXPECT_EQ (rig.areaRequests[0].key, appKey);
        EXPECT_EQ (rig.areaRequests[0].pin, pin) << "the area list is asked for with the file's pin";
        EXPECT_EQ (rig.host.items, juce::StringArray ({ "Office  (2 ch)", "Living room  (3 ch)" }));
        // The saved area is second in the reply, and items count from 1. A page that always took
        // the first item would show 1 here.
        EXPECT_EQ (rig.host.selectedItem, 2) << "the saved area is selected";
        EXPECT_EQ (rig.host.lastStatus(), "Areas loaded [OK]  pick one, then Save & Connect.");
    }
}

TEST (BridgeSetupSteps, DiscoveryFillsInTheFirstBridgeFound)
{
    struct Case { const char* what; juce::Array<DiscoveredBridge> found; const char* address; const char* status; };
    // The first bridge is taken when several answer, with nothing asked. When none answers, what
    // the user typed must stay.
    const Case cases[] = {
        { "two bridges", { DiscoveredBridge { "001788FFFE2A3B4C", "192.168.1.20" }, DiscoveredBridge { {}, "192.168.1.21" } },
          "192.168.1.20",
          "Found bridge at 192.168.1.20 - now press the button + Pair." },
        { "none", {}, "typed", "No bridge found on the LAN - type the IP, then Pair." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        rig.found = c.found;
        auto& setup = rig.open();
        rig.host.address = "typed";

        setup.discover();
        EXPECT_EQ (rig.host.lastStatus(), "Searching the local network (SSDP)...");
        EXPECT_TRUE (rig.host.busy);
        // The search has run but its result is still queued. Both calls must return without
        // effect, which the single search, the single job and the empty pairing list below
        // confirm.
        setup.discover();
        setup.pair();
        rig.host.runPosted();

        EXPECT_EQ (rig.discoveries, 1) << "nothing starts while a step is under way";
        EXPECT_TRUE (rig.pairedAddresses.isEmpty());
        EXPECT_EQ (rig.host.jobs, juce::StringArray ("discovery"));
        EXPECT_EQ (rig.host.address, c.address);
        EXPECT_EQ (rig.host.lastStatus(), juce::String (c.status));
        EXPECT_FALSE (rig.host.busy);
    }
}

TEST (BridgeSetupSteps, PairingCountsDownWhileTheLinkButtonIsNotPressed)
{
    // `attempts` counts the calls to the bridge and `countdowns` the statuses between them. They
    // are equal when the time runs out, and differ by one when an attempt succeeds or ends with
    // another error.
    struct Case
    {
        const char* what;
        std::vector<PairResult> replies;
        int attempts;
        int countdowns;
        juce::String finalStatus;
        const char* pairState;
    };

    const auto waiting = pairError ("link button not pressed");
    const std::vector<PairResult> threeWaits { waiting, waiting, waiting, pairedResult() };

    // What keeps the loop going is a text with "not pressed" in it, in any letter case; another
    // error ends it on that attempt and is shown as it came. After 30 attempts without the button
    // the last text gives way to a timeout message. Traced for three waits: countdowns 30, 29 and
    // 28, then the fourth attempt succeeds.
    const Case cases[] = {
        { "pressed at once", { pairedResult() }, 1, 0, "Areas loaded [OK]  pick one, then Save & Connect.",
          "[OK] paired - credentials obtained" },
        { "pressed after three tries", threeWaits, 4, 3, "Areas loaded [OK]  pick one, then Save & Connect.",
          "[OK] paired - credentials obtained" },
        { "never pressed", { waiting }, 30, 30, "Pairing failed: timed out - link button was not pressed", "not paired" },
        { "the words in capitals", { pairError ("LINK BUTTON NOT PRESSED") }, 30, 30,
          "Pairing failed: timed out - link button was not pressed", "not paired" },
        { "not pressed, in other words", { pairError ("Button Not Pressed yet") }, 30, 30,
          "Pairing failed: timed out - link button was not pressed", "not paired" },
        { "a foreign error", { waiting, pairError ("unauthorized user") }, 2, 1, "Pairing failed: unauthorized user",
          "not paired" },
        { "no bridge there", { pairError ("cannot reach bridge at 192.168.1.20") }, 1, 0,
          "Pairing failed: cannot reach bridge at 192.168.1.20", "not paired" },
        { "no client key", { waiting, pairError (pairNoClientKeyError) }, 2, 1,
          "Pairing failed: " + juce::String (pairNoClientKeyError), "not paired" },
        { "a client key the stream cannot use", { pairError (pairBadClientKeyError) }, 1, 0,
          "Pairing failed: " + juce::String (pairBadClientKeyError), "not paired" },
        { "no application key", { pairError (pairNoApplicationKeyError) }, 1, 0,
          "Pairing failed: " + juce::String (pairNoApplicationKeyError), "not paired" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        rig.pairReplies = c.replies;
        rig.areaReply = { area (areaId, "Living room", { 7, 12, 33 }) };
        auto& setup = rig.open();
        rig.host.address = "  192.168.1.20 ";

        setup.pair();
        EXPECT_TRUE (rig.host.busy);
        EXPECT_EQ (rig.host.pairState(), "waiting for link button...");
        // The attempts have already run here, but their countdowns are still in the queue.
        EXPECT_TRUE (rig.host.statuses.empty()) << "the status line keeps its text until the first countdown";
        rig.host.runPosted();

        EXPECT_EQ (rig.pairedAddresses.size(), c.attempts);
        for (const auto& a : rig.pairedAddresses)
            EXPECT_EQ (a, "192.168.1.20") << "the address is paired trimmed";
        EXPECT_EQ (rig.host.address, "  192.168.1.20 ") << "the field keeps what was typed";

        // One highlighted countdown per failed attempt, 30 down.
        std::vector<Status> countdowns;
        for (const auto& s : rig.host.statuses)
            if (s.text.startsWith (pressNow))
                countdowns.push_back (s);
        ASSERT_EQ ((int) countdowns.size(), c.countdowns);
        for (int i = 0; i < c.countdowns; ++i)
        {
            // The first failed attempt shows 30s and the thirtieth 1s.
            EXPECT_EQ (countdowns[(size_t) i].text, pressNow + juce::String (30 - i) + "s");
            EXPECT_TRUE (countdowns[(size_t) i].highlighted);
            // Opening with an empty file shows no status, so the countdowns must fill the list
            // from index 0 with nothing between them.
            EXPECT_EQ (rig.host.statuses[(size_t) i].text, countdowns[(size_t) i].text) << "countdowns come first";
        }

        EXPECT_EQ (rig.host.lastStatus(), c.finalStatus);
        EXPECT_FALSE (rig.host.lastHighlighted());
        EXPECT_EQ (rig.host.pairState(), c.pairState);
        EXPECT_FALSE (rig.host.busy);
        // The pair label and the credentials have to agree: "[OK]" is shown exactly when there is
        // something to save.
        EXPECT_EQ (setup.hasCredentials(), juce::String (c.pairState).startsWith ("[OK]"));

        if (setup.hasCredentials())
        {
            // The last but one status. It comes before the area list is asked for, and the list's
            // own message then follows.
            EXPECT_EQ (rig.statusTexts()[(int) rig.host.statuses.size() - 2], "Paired [OK]  loading entertainment areas...");
            ASSERT_EQ (rig.areaRequests.size(), 1u);
            EXPECT_EQ (rig.areaRequests[0].address, "192.168.1.20");
            EXPECT_EQ (rig.areaRequests[0].key, appKey);
            EXPECT_EQ (rig.areaRequests[0].pin, pin) << "the new pin replaces the file's";
        }
    }
}

TEST (BridgeSetupSteps, PairWithoutAnAddressAsksForOne)
{
    // A few blanks count as no address. The check comes before the page turns busy and before a
    // job or a pair state, so the user can type and press again at once.
    for (const auto* typed : { "", "   " })
    {
        Rig rig;
        auto& setup = rig.open();
        rig.host.address = typed;
        setup.pair();

        EXPECT_EQ (rig.host.lastStatus(), "Discover or enter the bridge IP first.");
        EXPECT_FALSE (rig.host.busy);
        EXPECT_TRUE (rig.host.jobs.isEmpty());
        EXPECT_TRUE (rig.host.pairStates.isEmpty());
    }
}

TEST (BridgeSetupSteps, AFailedPairingKeepsTheCredentialsOfTheFile)
{
    // Pairing again with a working file is a risk for the user if a failure wipes what was there.
    // Each error here ends the loop on the first attempt, so none of them may touch the
    // credentials read when the page opened.
    for (const auto* error : { "unauthorized user", pairNoClientKeyError, pairBadClientKeyError, pairNoApplicationKeyError })
    {
        SCOPED_TRACE (error);
        Rig rig;
        rig.host.file = fileWith ("192.168.1.20", true);
        rig.areaReply = { area (areaId, "Living room", { 7, 12, 33 }) };
        rig.pairReplies = { pairError (error) };
        auto& setup = rig.open();
        // Finishes the area list asked for by open(). Until then the page is busy and pair() would
        // do nothing.
        rig.host.runPosted();

        setup.pair();
        rig.host.runPosted();
        EXPECT_EQ (rig.host.lastStatus(), "Pairing failed: " + juce::String (error));
        // The label speaks of the attempt that failed, while the credentials of the file stay in
        // use for the save below.
        EXPECT_EQ (rig.host.pairState(), "not paired");
        EXPECT_EQ (rig.pairedAddresses.size(), 1) << "asked once";

        setup.saveAndConnect();
        ASSERT_EQ (rig.host.written.size(), 1u);
        EXPECT_EQ (rig.host.written[0].username, appKey);
        EXPECT_EQ (rig.host.written[0].clientKey, clientKey);
        EXPECT_EQ (rig.host.written[0].certificatePin, pin) << "the file's pin is written back";
        EXPECT_TRUE (rig.identityChecks.empty()) << "the address is the file's";
    }
}

TEST (BridgeSetupSteps, SaveAtAnotherAddressFirstAsksThatAddressForThePinnedKey)
{
    // Credentials belong to one bridge, known by its pinned key. Each case sets where they came
    // from and which address is typed before saving; a check is due when the two addresses differ.
    struct Case
    {
        const char* what;
        bool fromFile;              // else paired at 192.168.1.20
        const char* fileAddress;
        const char* typed;
        BridgeIdentity identity;
        const char* checked;        // null: no check
        juce::String status;        // after the check
        bool written;
    };

    // The three answers a check can give: the pinned bridge, another bridge, or no answer. Just
    // the first lets the save go on; the last must not pass as a match.
    const BridgeIdentity same { BridgeIdentity::Match::same, {} };
    const BridgeIdentity other { BridgeIdentity::Match::other, bridgeCertificateChangedError };
    const BridgeIdentity nothing { BridgeIdentity::Match::unknown, "request failed (curl 7)" };
    const juce::String saved ("Saved [OK]  connecting to the bridge...");

    const Case cases[] = {
        { "the file's address", true, "192.168.1.20", " 192.168.1.20 ", same, nullptr, saved, true },
        { "the paired address", false, "", "192.168.1.20", same, nullptr, saved, true },
        { "a new address, the same bridge", true, "192.168.1.20", "192.168.1.57", same, "192.168.1.57", saved, true },
        { "a new address, another bridge", true, "192.168.1.20", "192.168.1.57", other, "192.168.1.57",
          "The bridge at 192.168.1.57 is not the one these credentials belong to - Pair with it first.", false },
        { "a new address, nothing there", true, "192.168.1.20", "192.168.1.57", nothing, "192.168.1.57",
          "Could not check the bridge at 192.168.1.57 (request failed (curl 7)) - nothing was saved.", false },
        { "credentials on file without an address", true, "", "192.168.1.57", other, "192.168.1.57",
          "The bridge at 192.168.1.57 is not the one these credentials belong to - Pair with it first.", false },
        { "paired, then the address changed", false, "", "192.168.1.57", other, "192.168.1.57",
          "The bridge at 192.168.1.57 is not the one these credentials belong to - Pair with it first.", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        rig.identityReply = c.identity;
        rig.areaReply = { area (areaId, "Living room", { 7, 12, 33 }) };

        if (c.fromFile)
        {
            rig.host.file = fileWith (c.fileAddress, true);
            rig.open();
            rig.host.runPosted();
        }
        else
        {
            rig.paired ("192.168.1.20");
        }

        // Typed after the area list came in, so the list on the page was fetched from the old
        // address.
        rig.host.address = c.typed;
        rig.setup->saveAndConnect();

        if (c.checked == nullptr)
        {
            EXPECT_TRUE (rig.identityChecks.empty());
        }
        else
        {
            EXPECT_EQ (rig.host.lastStatus(), "Checking that the bridge at " + juce::String (c.checked)
                                              + " is the one these credentials belong to...");
            EXPECT_TRUE (rig.host.busy) << "nothing else starts meanwhile";
            EXPECT_TRUE (rig.host.written.empty()) << "nothing is written before the answer";
            // A second press while the answer is still queued must not start a second check.
            rig.setup->saveAndConnect();
            rig.host.runPosted();

            ASSERT_EQ (rig.identityChecks.size(), 1u);
            EXPECT_EQ (rig.identityChecks[0].address, c.checked);
            EXPECT_EQ (rig.identityChecks[0].key, appKey);
            // The check uses the pin the credentials came with, not one learned from the new
            // address.
            EXPECT_EQ (rig.identityChecks[0].pin, pin);
        }

        EXPECT_EQ (rig.host.lastStatus(), c.status);
        EXPECT_EQ (rig.host.written.size(), c.written ? 1u : 0u);
        EXPECT_EQ (rig.host.starts, c.written ? 1 : 0);
        // After a save the watch keeps the page busy; after a refusal the user must be able to
        // pair or correct the address.
        EXPECT_EQ (rig.host.busy, c.written) << "busy only while the watch runs";

        if (! c.written)
            continue;

        EXPECT_EQ (rig.host.written[0].bridgeIp, juce::String (c.typed).trim());
        EXPECT_EQ (rig.host.written[0].certificatePin, pin);

        // Saved once, the new address is the credentials' own.
        for (int i = 0; i < ConnectionWatch::ticksBeforeGivingUp; ++i)
            rig.setup->watchTick();
        // The watch has given up by now, so the page is free for this second save. It must go
        // through without a check, because a save moves the credentials to the new address.
        rig.setup->saveAndConnect();
        EXPECT_EQ (rig.identityChecks.size(), c.checked == nullptr ? 0u : 1u);
        EXPECT_EQ (rig.host.written.size(), 2u);
    }
}

TEST (BridgeSetupSteps, TheAreaListDecidesBetweenTheBoxAndManualEntry)
{
    // Covers the three outcomes of the request: a list, an empty list and an error. `selected` is
    // the item number from 1.
    struct Case
    {
        const char* what;
        juce::Array<EntertainmentArea> reply;
        const char* error;
        const char* savedId;
        juce::StringArray items;
        int selected;
        bool manual;
        const char* status;
    };

    const juce::Array<EntertainmentArea> two { area (otherAreaId, "Office", { 1, 2 }),
                                               area (areaId, "Living room", { 7, 12, 33 }) };
    // The saved id appears twice, which a search that stops at its first match would answer with 1
    // instead of 3.
    const juce::Array<EntertainmentArea> sameIdTwice { area (areaId, "First", { 1 }), area (otherAreaId, "Other", {}),
                                                       area (areaId, "Last", { 2 }) };
    const char* const loaded = "Areas loaded [OK]  pick one, then Save & Connect.";
    const char* const none = "No entertainment area found. Create one in the Philips Hue app (Entertainment), "
                             "or enter it manually.";

    // The saved id is compared without its blanks but with its letter case, so the id in capitals
    // matches nothing and item 1 is chosen. An empty list switches to manual entry. An error does
    // not: the items and the selection stay, because nothing is known about the bridge's areas.
    const Case cases[] = {
        { "two areas, saved id second", two, "", areaId.toRawUTF8(), { "Office  (2 ch)", "Living room  (3 ch)" }, 2,
          false, loaded },
        { "saved id typed with blanks", two, "", " 5d3a0c1e-7f42-4b8a-9c61-2e8f0a4b7d19 ",
          { "Office  (2 ch)", "Living room  (3 ch)" }, 2, false, loaded },
        { "saved id in other letters", two, "", "5D3A0C1E-7F42-4B8A-9C61-2E8F0A4B7D19",
          { "Office  (2 ch)", "Living room  (3 ch)" }, 1, false, loaded },
        { "no saved id", two, "", "", { "Office  (2 ch)", "Living room  (3 ch)" }, 1, false, loaded },
        { "the last match wins", sameIdTwice, "", areaId.toRawUTF8(), { "First  (1 ch)", "Other  (0 ch)", "Last  (1 ch)" },
          3, false, loaded },
        { "no area on the bridge", {}, "", areaId.toRawUTF8(), {}, 0, true, none },
        { "the request failed", {}, "HTTP 403", areaId.toRawUTF8(), { "kept" }, 7, false,
          "Could not load areas: HTTP 403" },
        { "the certificate changed", {}, "bridge certificate unknown - run bridge setup again", "", { "kept" }, 7, false,
          "Could not load areas: bridge certificate unknown - run bridge setup again" },
        { "the reply was no area list", {}, "the bridge did not answer with an area list", "", { "kept" }, 7, false,
          "Could not load areas: the bridge did not answer with an area list" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        rig.areaReply = c.reply;
        rig.areaError = c.error;
        rig.open();
        rig.host.items = { "kept" };
        // There is no item 7, so finding this number afterwards proves that the page was not asked
        // to show a list.
        rig.host.selectedItem = 7;
        rig.host.areaIdField = c.savedId;
        rig.host.address = "192.168.1.20";
        rig.setup->pair();
        rig.host.runPosted();

        EXPECT_EQ (rig.host.items, c.items);
        EXPECT_EQ (rig.host.selectedItem, c.selected);
        EXPECT_EQ (rig.host.manual, c.manual);
        EXPECT_EQ (rig.setup->isManualMode(), c.manual);
        EXPECT_EQ (rig.host.lastStatus(), juce::String (c.status));
        EXPECT_FALSE (rig.host.lastHighlighted());
        EXPECT_FALSE (rig.host.busy);
        // After an error the setup holds no areas, although the box still shows the old item.
        EXPECT_EQ (rig.setup->getAreas().size(), c.reply.size());
    }
}

TEST (BridgeSetupSteps, ManualModeSwitchesBackToAnEmptyBox)
{
    Rig rig;
    // The rig's area reply is empty unless a test fills it, and that is what brings up manual mode
    // here.
    auto& setup = rig.paired();
    ASSERT_TRUE (rig.host.manual) << "the bridge has no area";

    setup.setManualMode (false);
    EXPECT_FALSE (rig.host.manual);
    EXPECT_TRUE (rig.host.items.isEmpty());
    setup.setManualMode (true);
    EXPECT_TRUE (rig.host.manual);
}

//==============================================================================
TEST (BridgeSetupSave, ChecksWhatItWritesAndSaysWhatIsWrong)
{
    // Calls the check directly, without a page. `failure` holds the message for the user, and the
    // last two fields matter just when it is empty.
    struct Case
    {
        const char* what;
        SetupForm form;
        SetupCredentials credentials;
        const char* failure;    // "" when it writes
        const char* areaWritten;
        juce::Array<int> channelsWritten;
    };

    const SetupCredentials paired { appKey, clientKey, pin };
    // Items count from 1, so selection 2 is "Wide". Channel ids from 0 to 255 can be written; its
    // 256 and the -1 of "Negative" are one step outside on either side.
    const juce::Array<EntertainmentArea> areas { area (otherAreaId, "Office", { 5, 2, 9 }),
                                                 area (areaId, "Wide", { 0, 255, 256 }),
                                                 area ("not-hex!", "Odd", { 1 }),
                                                 area (areaId, "Negative", { -1 }) };

    const auto form = [] (const char* address, int selected, const char* id = "", const char* count = "",
                          bool manual = false)
    {
        SetupForm f;
        f.addressText = address;
        f.selectedAreaItem = selected;
        f.areaIdText = id;
        f.channelCountText = count;
        f.manualMode = manual;
        return f;
    };

    // A missing address and missing credentials give the same message, "pair first". Without a
    // usable selection, be it 0 or a number past the list, the manual fields are read even when
    // they are hidden. In manual mode they win over a valid selection. An id from the list is
    // tested for its form just like a typed one.
    const Case cases[] = {
        { "a listed area", form ("192.168.1.20", 1), paired, "", otherAreaId.toRawUTF8(), { 5, 2, 9 } },
        { "address trimmed", form (" \t192.168.1.20  ", 1), paired, "", otherAreaId.toRawUTF8(), { 5, 2, 9 } },
        { "an IPv6 bridge", form ("fe80::1", 1), paired, "", otherAreaId.toRawUTF8(), { 5, 2, 9 } },
        { "no address", form ("  ", 1), paired, SetupSave::pairFirst, "", {} },
        { "no application key", form ("192.168.1.20", 1), { {}, clientKey, pin }, SetupSave::pairFirst, "", {} },
        { "no client key", form ("192.168.1.20", 1), { appKey, {}, pin }, SetupSave::pairFirst, "", {} },
        { "an address with a path", form ("192.168.1.20/api?x", 1), paired, SetupSave::invalidAddress, "", {} },
        { "an address with a port", form ("192.168.1.20:80", 1), paired, SetupSave::invalidAddress, "", {} },
        { "an address with a blank inside", form ("192.168 .1.20", 1), paired, SetupSave::invalidAddress, "", {} },
        { "credentials without a pin", form ("192.168.1.20", 1), { appKey, clientKey, {} }, SetupSave::noCertificate, "",
          {} },
        { "nothing selected, nothing typed", form ("192.168.1.20", 0), paired, SetupSave::selectArea, "", {} },
        { "a channel id of 256", form ("192.168.1.20", 2), paired, SetupSave::channelIdOutOfRange, "", {} },
        { "a channel id of -1", form ("192.168.1.20", 4), paired, SetupSave::channelIdOutOfRange, "", {} },
        { "a listed id that is no area id", form ("192.168.1.20", 3), paired, SetupSave::invalidAreaId, "", {} },
        { "nothing selected: the hidden manual fields", form ("192.168.1.20", 0, " 5d3a0c1e-7f42-4b8a-9c61-2e8f0a4b7d19 ", "3"),
          paired, "", areaId.toRawUTF8(), { 0, 1, 2 } },
        { "manual mode wins over a selection", form ("192.168.1.20", 1, areaId.toRawUTF8(), "2", true), paired, "",
          areaId.toRawUTF8(), { 0, 1 } },
        { "a typed id with a slash", form ("192.168.1.20", 0, "../../x", "3"), paired, SetupSave::invalidAreaId, "", {} },
        { "a typed id with a quote", form ("192.168.1.20", 0, "abc\"def", "3"), paired, SetupSave::invalidAreaId, "", {} },
        { "a typed id but no count", form ("192.168.1.20", 0, areaId.toRawUTF8(), ""), paired, SetupSave::selectArea, "",
          {} },
        { "a count but no id", form ("192.168.1.20", 0, "", "4"), paired, SetupSave::selectArea, "", {} },
        { "a selection past the list", form ("192.168.1.20", 9, areaId.toRawUTF8(), "1"), paired, "", areaId.toRawUTF8(),
          { 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto outcome = SetupSave::check (c.form, c.credentials, areas);
        EXPECT_EQ (outcome.failure, c.failure);

        // After a failure the settings are not looked at; a caller has to ask isOk() first.
        if (! outcome.isOk())
            continue;

        const auto& s = outcome.settings;
        EXPECT_EQ (s.bridgeIp, c.form.addressText.trim());
        EXPECT_EQ (s.username, appKey);
        EXPECT_EQ (s.clientKey, clientKey);
        EXPECT_EQ (s.certificatePin, pin);
        EXPECT_EQ (s.entertainmentConfigId, c.areaWritten);
        // The channel ids keep the order of the area, 5, 2, 9, and are not sorted.
        EXPECT_EQ (s.channelIds, c.channelsWritten);
    }
}

TEST (BridgeSetupSave, ReadsATypedChannelCount)
{
    struct Case { const char* typed; int count; };
    // Reads a whole number at the start of the text, after blanks, and ignores what follows: "1e3"
    // is 1 and "1.9" is 1. Results are held between 0 and 64, even for a number too long for an
    // int. The last case is a character outside ASCII and does not count as a digit.
    const Case cases[] = {
        { "3", 3 }, { " 12 ", 12 }, { "12abc", 12 }, { "12 lights", 12 }, { "+7", 7 }, { "007", 7 },
        { "64", 64 }, { "65", 64 }, { "100", 64 }, { "99999999999999999999999", 64 },
        { "0", 0 }, { "-5", 0 }, { "-0", 0 }, { "", 0 }, { "   ", 0 }, { "abc", 0 }, { "x12", 0 },
        { "+", 0 }, { "-", 0 }, { "1.9", 1 }, { "1e3", 1 }, { "\t4\n", 4 }, { "\xd9\xa3", 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SetupSave::parseChannelCount (juce::String::fromUTF8 (c.typed)), c.count) << c.typed;

    // The count becomes the channel ids 0 to n - 1 in manual entry.
    SetupForm form;
    form.addressText = "192.168.1.20";
    form.manualMode = true;
    form.areaIdText = areaId;
    form.channelCountText = "100";
    const auto outcome = SetupSave::check (form, { appKey, clientKey, pin }, {});
    ASSERT_TRUE (outcome.isOk()) << outcome.failure;
    // 100 was typed, so this also shows that the limit of 64 reaches the list of ids and not just
    // the parser.
    ASSERT_EQ (outcome.settings.channelIds.size(), 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (outcome.settings.channelIds[i], i);

    // A count that reads as 0 gives the same message as an empty field, so no settings without
    // channels are written.
    for (const auto* notACount : { "0", "-3", "lots" })
    {
        form.channelCountText = notACount;
        EXPECT_EQ (SetupSave::check (form, { appKey, clientKey, pin }, {}).failure, SetupSave::selectArea) << notACount;
    }
}

//==============================================================================
TEST (BridgeSetupSteps, SaveAndConnectWritesStartsAndWatches)
{
    Rig rig;
    rig.areaReply = { area (otherAreaId, "Office", { 5, 2, 9 }) };
    auto& setup = rig.paired ("  192.168.1.20 ");
    // Changed after paired(), since opening the page sets it from the file.
    rig.host.autoConnect = false;
    rig.host.busStatus = "starting the bridge session\xe2\x80\xa6";

    setup.saveAndConnect();
    ASSERT_EQ (rig.host.written.size(), 1u);
    const auto& s = rig.host.written[0];
    EXPECT_EQ (s.bridgeIp, "192.168.1.20");
    EXPECT_EQ (s.entertainmentConfigId, otherAreaId);
    EXPECT_EQ (s.channelIds, juce::Array<int> ({ 5, 2, 9 })) << "the area's own ids, in its order";
    EXPECT_FALSE (s.autoConnect);
    EXPECT_EQ (s.certificatePin, pin);
    EXPECT_EQ (rig.host.starts, 1);
    EXPECT_EQ (rig.host.lastStatus(), "Saved [OK]  connecting to the bridge...");
    EXPECT_TRUE (rig.host.busy);
    // The watch ticks every 100 ms; the counts of ticks below are tenths of a second.
    EXPECT_EQ (rig.host.timerInterval, 100);

    setup.saveAndConnect();
    EXPECT_EQ (rig.host.written.size(), 1u) << "nothing more while the watch runs";

    // The bus's progress once a second.
    for (int tick = 1; tick <= 25; ++tick)
    {
        // The number of statuses before the tick: a status shown again with the same text would go
        // unnoticed if just the last one were compared.
        const auto before = rig.host.statuses.size();
        setup.watchTick();

        // Ticks 10 and 20 show the bus's progress; the 23 others must leave the line alone.
        if (tick % 10 == 0)
        {
            EXPECT_EQ (rig.host.lastStatus(), "Saved [OK]  " + rig.host.busStatus) << tick;
            EXPECT_FALSE (rig.host.lastHighlighted());
        }
        else
        {
            EXPECT_EQ (rig.host.statuses.size(), before) << tick;
        }
    }

    rig.host.connected = true;
    // This is tick 26, between two progress reports: the connection is looked at on each tick and
    // not once a second.
    setup.watchTick();
    EXPECT_EQ (rig.host.lastStatus(), "Streaming - your lights should be on now.");
    EXPECT_TRUE (rig.host.lastHighlighted());
    EXPECT_EQ (rig.host.timerInterval, 0);
    // The success text stays readable for a second before the page goes.
    EXPECT_EQ (rig.host.closeAfterMs, 1000);
    EXPECT_TRUE (rig.host.busy) << "busy until the page closes";
}

TEST (BridgeSetupSteps, TheWatchGivesUpAfterEightSeconds)
{
    // 80 ticks of 100 ms are the eight seconds. A null `status` means that the stream must be
    // reported as up instead.
    struct Case { const char* what; const char* busStatus; bool upOnLastTick; const char* status; };
    const char* const advice = ". Check the IP and firewall, and that no other app (Hue Sync) holds the entertainment area.";
    const Case cases[] = {
        { "a status", "could not reach the bridge (HTTP 503) - press Connect to retry", false,
          "could not reach the bridge (HTTP 503) - press Connect to retry" },
        { "no status", "", false, "no answer from the bridge" },
        { "up on the 80th tick", "", true, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        rig.areaReply = { area (otherAreaId, "Office", { 5 }) };
        auto& setup = rig.paired();
        rig.host.busStatus = c.busStatus;
        setup.saveAndConnect();

        for (int tick = 1; tick < 80; ++tick)
            setup.watchTick();

        EXPECT_EQ (rig.host.timerInterval, 100) << "still watching after 79 ticks";
        // For the third case the stream comes up just before tick 80. That tick has to look at the
        // connection before it gives up.
        rig.host.connected = c.upOnLastTick;
        setup.watchTick();
        EXPECT_EQ (rig.host.timerInterval, 0);
        EXPECT_TRUE (rig.host.lastHighlighted());

        if (c.status == nullptr)
        {
            EXPECT_EQ (rig.host.lastStatus(), "Streaming - your lights should be on now.");
            continue;
        }

        EXPECT_EQ (rig.host.lastStatus(), "Not connected yet: " + juce::String (c.status) + advice);
        EXPECT_FALSE (rig.host.busy) << "the user may try again";
        // The page stays open after giving up, so that the advice can be read and followed.
        EXPECT_EQ (rig.host.closeAfterMs, -1);
    }
}

TEST (BridgeSetupSteps, SaveFailuresAreTold)
{
    // `starts` tells the two kinds of failure apart: a failed write must stop before a session is
    // tried, while a refused start comes after the file has been written.
    struct Case
    {
        const char* what;
        juce::Result write;
        bool start;
        const char* busStatus;
        const char* status;
        bool highlighted;
        int starts;
    };

    // Write errors are shown as they came. A refused start says "Saved" first, because the
    // settings are on disk by then, and adds the bus's own reason.
    const Case cases[] = {
        { "the file cannot be written", juce::Result::fail ("Could not write /home/u/.config/Lumavera Sync/bridge.json"),
          true, "", "Could not write /home/u/.config/Lumavera Sync/bridge.json", false, 0 },
        { "no protection for the credentials", juce::Result::fail ("could not protect the bridge credentials"), true, "",
          "could not protect the bridge credentials", false, 0 },
        { "another process streams", juce::Result::ok(), false,
          "another Lumavera Sync (in another app or process) is already streaming - stop it first, the bridge allows "
          "one session",
          "Saved - but the stream did not start: another Lumavera Sync (in another app or process) is already "
          "streaming - stop it first, the bridge allows one session",
          true, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        rig.areaReply = { area (otherAreaId, "Office", { 5 }) };
        auto& setup = rig.paired();
        rig.host.writeResult = c.write;
        rig.host.startResult = c.start;
        rig.host.busStatus = c.busStatus;

        setup.saveAndConnect();
        EXPECT_EQ (rig.host.lastStatus(), juce::String (c.status));
        EXPECT_EQ (rig.host.lastHighlighted(), c.highlighted);
        EXPECT_EQ (rig.host.starts, c.starts);
        EXPECT_FALSE (rig.host.busy) << "the user can correct the entry and save again";
        // The watch is started after a successful start alone, so no tick may follow any of these.
        EXPECT_EQ (rig.host.timerInterval, 0);
    }
}

TEST (BridgeSetupSteps, TheCredentialsAreNeverShown)
{
    // Walks through loading, a failed and a successful attempt, a refused start and a watch that
    // gives up, to gather as many different texts as one page can show.
    Rig rig;
    rig.host.file = fileWith ("192.168.1.20", true);
    rig.areaReply = { area (areaId, "Living room", { 7, 12, 33 }) };
    rig.pairReplies = { pairError ("link button not pressed"), pairedResult() };
    auto& setup = rig.open();
    rig.host.runPosted();
    setup.pair();
    rig.host.runPosted();
    // The refused start leaves the page free, which is why the second save below goes through.
    rig.host.startResult = false;
    setup.saveAndConnect();
    rig.host.startResult = true;
    setup.saveAndConnect();
    for (int i = 0; i < 80; ++i)
        setup.watchTick();

    // Guards the search below, which would pass without meaning on a short list.
    ASSERT_GT (rig.host.statuses.size(), 5u);
    auto shown = rig.statusTexts();
    shown.addArray (rig.host.pairStates);
    shown.addArray ({ rig.host.address, rig.host.areaIdField, rig.host.channelCountField });
    shown.addArray (rig.host.items);

    for (const auto& text : shown)
    {
        EXPECT_FALSE (text.contains (appKey)) << text;
        // Hex digits may be printed in either case, so the key is looked for in both.
        EXPECT_FALSE (text.containsIgnoreCase (clientKey)) << text;
        EXPECT_FALSE (text.contains (pin)) << text;
    }
}

TEST (BridgeSetupSteps, AJobThatCannotStartLeavesThePageIdle)
{
    Rig rig;
    auto& setup = rig.open();
    // Refused after open(), which starts no job here because the file is empty.
    rig.host.refuseJobs = true;
    rig.host.address = "192.168.1.20";

    setup.discover();
    EXPECT_FALSE (rig.host.busy);
    EXPECT_EQ (rig.host.lastStatus(), "Could not start a background job - close Bridge Setup and open it again.");

    setup.pair();
    EXPECT_FALSE (rig.host.busy);
    // "waiting for link button..." may appear just when a job really runs, or the label would wait
    // for ever.
    EXPECT_TRUE (rig.host.pairStates.isEmpty());
}

TEST (BridgeSetupSteps, ResultsForAPageThatWentAreDropped)
{
    Rig rig;
    rig.areaReply = { area (areaId, "Living room", { 7 }) };
    rig.pairReplies = { pairError ("link button not pressed"), pairedResult() };
    auto& setup = rig.open();
    rig.host.address = "192.168.1.20";
    setup.pair();
    // The countdown and the result are queued by now, so there is something that could reach the
    // destroyed setup.
    ASSERT_FALSE (rig.host.posted.empty());

    // The page goes with its results still queued: they find nothing to do
    // (the sanitizer build would see any use of the object that went).
    rig.setup.reset();
    const auto shown = rig.host.statuses.size();
    rig.host.runPosted();
    EXPECT_EQ (rig.host.statuses.size(), shown);
    // The queued result was a success and would have asked for the area list if it had been
    // handled.
    EXPECT_TRUE (rig.areaRequests.empty());
}

//==============================================================================
/** The pairing loop on a thread of its own, as the page runs it. */
struct PairingJob
{
    // Atomic because the test clears it while the loop reads it on another thread. It stands for
    // the page still being open.
    std::atomic<bool> pageAlive { true };
    std::atomic<int> attempts { 0 };
    // Guards both lists below, which the loop fills on its own thread. After a join a test may
    // read them without it.
    std::mutex lock;
    std::vector<int> countdowns;
    std::vector<PairResult> results;

    void run (int intervalMs, const PairingAttempts::Pair& pair, const juce::String& address = "192.168.1.20")
    {
        PairingAttempts::run (address, intervalMs, pageAlive,
                              [this, pair] (const juce::String& a) { ++attempts; return pair (a); },
                              [this] (int left) { const std::lock_guard<std::mutex> l (lock); countdowns.push_back (left); },
                              [this] (const PairResult& r) { const std::lock_guard<std::mutex> l (lock); results.push_back (r); });
    }

    // For polling while the loop runs, when reading the list directly would be a data race.
    size_t countdownCount() { const std::lock_guard<std::mutex> l (lock); return countdowns.size(); }
};

// Uses the steady clock, which a change of the system time does not move.
double msSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

TEST (PairingAttempts, AClosedPageEndsTheWaitAtOnceWithoutPosting)
{
    PairingJob job;
    std::thread thread ([&] { job.run (1000, [] (const juce::String&) { return pairError ("link button not pressed"); }); });

    // The first countdown is posted after the first failed attempt, so from here on the loop is in
    // its wait of one second.
    ASSERT_TRUE (lumavera_test::waitFor ([&] { return job.countdownCount() == 1; }, 5000));
    const auto closedAt = std::chrono::steady_clock::now();
    job.pageAlive = false;
    thread.join();

    // A plain sleep would use up the rest of the second. Ending within a tenth of it shows that
    // the flag is noticed during the wait.
    EXPECT_LT (msSince (closedAt), 100.0) << "the one-second wait noticed the closed page";
    EXPECT_EQ (job.attempts.load(), 1);
    EXPECT_EQ (job.countdowns, std::vector<int> { 30 });
    EXPECT_TRUE (job.results.empty());
}

TEST (PairingAttempts, APageClosedDuringAnAttemptGetsNoResult)
{
    // Success and failure take different ways out of an attempt, one to a result and one to a
    // countdown. Neither may post once the page has closed.
    for (const bool ok : { true, false })
    {
        PairingJob job;
        std::promise<void> answer;
        // A shared future can be copied, as the lambda around it is when it becomes a
        // std::function, and it can be waited on more than once.
        auto answered = answer.get_future().share();
        std::thread thread ([&]
        {
            job.run (0, [answered, ok] (const juce::String&)
            {
                answered.wait();
                return ok ? pairedResult() : pairError ("link button not pressed");
            });
        });

        ASSERT_TRUE (lumavera_test::waitFor ([&] { return job.attempts.load() == 1; }, 5000));
        // Cleared before the answer is given, so the loop is sure to find the page closed when the
        // attempt returns.
        job.pageAlive = false;
        answer.set_value();
        thread.join();

        EXPECT_EQ (job.attempts.load(), 1) << ok;
        EXPECT_TRUE (job.countdowns.empty()) << ok;
        EXPECT_TRUE (job.results.empty()) << ok;
    }
}

TEST (PairingAttempts, TheModuleGoingAwayEndsTheWaitAtOnce)
{
    auto& tracker = JobTracker::getInstance();
    // The tracker is one for the whole process. Jobs of earlier tests are ended first, then it is
    // opened again for the launch below.
    ASSERT_TRUE (tracker.cancelAndWait (5000)) << "jobs of earlier tests still run";
    tracker.reopen();

    // Shared with the job, so the object stays alive for as long as the loop runs, even if the
    // test leaves early.
    auto job = std::make_shared<PairingJob>();
    ASSERT_TRUE (tracker.launch ("test pairing", [job]
    {
        job->run (1000, [] (const juce::String&) { return pairError ("link button not pressed"); });
    }));

    ASSERT_TRUE (lumavera_test::waitFor ([&] { return job->countdownCount() == 1; }, 5000));
    const auto cancelAt = std::chrono::steady_clock::now();
    // pageAlive stays true throughout: the loop must end because its job was cancelled, not
    // because a page closed.
    EXPECT_TRUE (tracker.cancelAndWait (JobTracker::shutdownTimeoutMs));
    const auto waited = msSince (cancelAt);
    // Opened again before the checks, so a failure here does not leave later tests without jobs.
    tracker.reopen();

    EXPECT_LT (waited, 100.0);
    EXPECT_EQ (job->attempts.load(), 1);
    EXPECT_TRUE (job->results.empty()) << "a cancelled job posts nothing";
}

TEST (PairingAttempts, AnUnreachableBridgeIsAskedOnce)
{
    // A real pairing call against a port that refuses: one attempt, its error as it is.
    test::RefusingPort https;
    BridgeEndpoints endpoints;
    endpoints.httpsPort = https.port;
    const test::ScopedEndpoints scoped (endpoints);

    PairingJob job;
    // Runs on the test's own thread and returns when the loop ends. The interval of a second does
    // not matter, as an unreachable bridge ends the loop before any wait.
    job.run (1000, [] (const juce::String& address) { return requestPairing (address); }, "127.0.0.1");

    EXPECT_EQ (job.attempts.load(), 1);
    EXPECT_TRUE (job.countdowns.empty());
    ASSERT_EQ (job.results.size(), 1u);
    EXPECT_FALSE (job.results[0].ok);
    EXPECT_EQ (job.results[0].error, "cannot reach bridge at 127.0.0.1");
}

//==============================================================================
TEST (AreaChoices, NamesEachAreaWithItsLightCount)
{
    EXPECT_EQ (AreaChoices::itemText (area (areaId, "Living room", { 7, 12, 33 })), "Living room  (3 ch)");
    // An area without a name still gets an item, made of the separator and the count.
    EXPECT_EQ (AreaChoices::itemText (area (areaId, "", {})), "  (0 ch)");
    // With no areas there is no item to select, so the answer is 0 even though an id was given.
    EXPECT_EQ (AreaChoices::make ({}, areaId).selectedItem, 0);
}

TEST (AreaChoices, ANameShowsOnOneLineAndNoWiderThanSixtyFourCharacters)
{
    const auto u = [] (const char* utf8) { return juce::String::fromUTF8 (utf8); };
    // 200 characters of two bytes each. A limit that counted bytes would cut after 32 of them
    // instead of 64.
    const auto wide = juce::String::repeatedString (u ("\xc3\xa9"), 200);

    struct Case { const char* what; juce::String name, shown; };
    // Control characters and marks that change the writing direction each become one blank, so a
    // name cannot break the line or reorder the text after it. Some literals are split because a
    // hex escape takes in all hex digits that follow: "\x85" directly before "d" would be read as
    // one longer number. The dots come on top of the 64 characters, and just when something was
    // cut.
    const Case cases[] = {
        { "a line break and a tab", "Living\nroom\tnow", "Living room now" },
        { "carriage return, DEL and C1", u ("a\rb\x7f" "c\xc2\x85" "d\xc2\x9f" "e"), "a b c d e" },
        { "bidi embedding and override", u ("x\xe2\x80\xaa" "y\xe2\x80\xae" "z"), "x y z" },
        { "bidi isolates", u ("1\xe2\x81\xa6" "2\xe2\x81\xa9" "3"), "1 2 3" },
        { "marks that only join letters stay", u ("K\xc3\xbc" "che \xe2\x9c\xa8 \xe2\x80\x8d"),
          u ("K\xc3\xbc" "che \xe2\x9c\xa8 \xe2\x80\x8d") },
        { "200 characters", wide, juce::String::repeatedString (u ("\xc3\xa9"), 64) + "..." },
        { "exactly 64", juce::String::repeatedString ("n", 64), juce::String::repeatedString ("n", 64) },
        { "65", juce::String::repeatedString ("n", 65), juce::String::repeatedString ("n", 64) + "..." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (AreaChoices::itemText (area (areaId, c.name, { 1, 2 })), c.shown + "  (2 ch)");
    }

    // The id is what is saved; the name only shows.
    const juce::Array<EntertainmentArea> list { area (areaId, "Living\nroom", { 7 }) };
    EXPECT_EQ (AreaChoices::make (list, areaId).items, juce::StringArray ({ "Living room  (1 ch)" }));
    // make() cleans the text it shows and leaves the area itself as the bridge sent it.
    EXPECT_EQ (list[0].name, "Living\nroom");
}

} // namespace
} // namespace lumavera
