#include "bridge/LumaveraBus.h"
#include "bridge/BridgeSettingsCache.h"
#include "bridge/BridgeSettingsFile.h"
#include "bridge/doubles/BusTestSupport.h"
#include "plugin/ProcessorTestSupport.h"
#include "platform/CredentialProtection.h"
#include "platform/ScopedTestHome.h"

#include <gtest/gtest.h>

#include <thread>

namespace lumavera
{

namespace
{
    // Loopback only: a bus that really starts must never reach another host.
    constexpr const char* bridgeIp = "127.0.0.1";

    struct ShowStartTest : ::testing::Test
    {
        ShowStartTest()
        {
            // A lock of this test's own, so another test program streaming on
            // the machine-wide one cannot decide whether a start succeeds; the
            // area requests go to a recorder, the stream to a local port nothing answers on.
            bus.setSessionLockName (testing::uniqueLockName ("showstart"));
            bus.setEntertainmentAction (recorder->action());
            bus.setStreamPort (testing::silentUdpPort());
        }

        ~ShowStartTest() override
        {
            // Leave no session behind for the bus to wind down.
            processor.stopBridgeSession();
        }

        void writeFile (const juce::String& text)
        {
            home.settingsFolder().createDirectory();
            home.bridgeFile().replaceWithText (text);
        }

        /** The questions that go through the cache see a change once its
            look interval has passed. */
        static void waitForTheNextLook()
        {
            std::this_thread::sleep_for (BridgeSettingsCache::lookInterval);
        }

        int reads() const { return processor.getShowControl().getBridgeSettings().getReadCount(); }

        static juce::String settings (const juce::String& channelIds, const juce::String& extra = {})
        {
            return juce::String (R"({ "bridgeIp": ")") + bridgeIp + R"(", "username": "app", "clientKey": "00ff",
                       "entertainmentConfigId": "area-1", "channelIds": )" + channelIds + extra + " }";
        }

        test::ScopedTestHome home;
        std::shared_ptr<testing::ActionRecorder> recorder = std::make_shared<testing::ActionRecorder>();
        LumaveraSyncProcessor processor;
        LumaveraBus& bus = processor.getBus();
    };
}

TEST_F (ShowStartTest, MissingFileStartsNothingAndSaysSo)
{
    bus.setStatus ("old status");
    EXPECT_FALSE (hasBridgeSettings());
    EXPECT_FALSE (processor.startBridgeSession (false));
    EXPECT_EQ (bus.getStatus(), "no bridge settings yet - set up the bridge first");
    EXPECT_EQ (bus.getConfig().channelCount, 0);
    EXPECT_FALSE (bus.running.load());
    EXPECT_FALSE (processor.shouldAutoConnect());
    EXPECT_EQ (processor.getChannelCount(), 0);
    EXPECT_FALSE (home.settingsFolder().exists());
}

TEST_F (ShowStartTest, FolderInPlaceOfTheFileCountsAsMissing)
{
    home.bridgeFile().createDirectory();
    EXPECT_FALSE (hasBridgeSettings());
    EXPECT_FALSE (processor.startBridgeSession (false));
    EXPECT_FALSE (processor.shouldAutoConnect());
}

TEST_F (ShowStartTest, IncompleteFilesLeaveTheBusAloneButTellWhy)
{
    struct Case { const char* what; juce::String text; const char* status; bool autoConnect; };
    const Case cases[] = {
        { "empty array", settings ("[]"), "bridge setup is incomplete", true },
        { "number", settings ("5"), "bridge setup is incomplete", true },
        { "broken JSON", "{ \"bridgeIp\": ", "the bridge settings file is damaged - set up the bridge again", true },
        { "array root", "[1]", "the bridge settings file is damaged - set up the bridge again", true },
        { "autoConnect off", settings ("[]", ", \"autoConnect\": false"), "bridge setup is incomplete", false },
    };

    for (const auto& c : cases)
    {
        writeFile (c.text);
        bus.setStatus ("old status");
        EXPECT_FALSE (processor.startBridgeSession (true)) << c.what;
        EXPECT_EQ (bus.getStatus(), c.status) << c.what;
        EXPECT_EQ (bus.getConfig().channelCount, 0) << c.what;
        EXPECT_FALSE (bus.running.load()) << c.what;
        EXPECT_EQ (processor.shouldAutoConnect(), c.autoConnect) << c.what;
    }

    // A running session keeps its own status.
    writeFile (settings ("[]"));
    bus.running.store (true);
    bus.setStatus ("streaming");
    EXPECT_FALSE (processor.startBridgeSession (false));
    EXPECT_EQ (bus.getStatus(), "streaming");
    bus.running.store (false);
}

TEST_F (ShowStartTest, ForeignCredentialsMakeTheSetupIncomplete)
{
    juce::String sealed;
    ASSERT_TRUE (CredentialProtection (home.root.getChildFile ("elsewhere.key"), "other-machine", 7).protect ("app", sealed));
    writeFile (settings ("[1]").replace ("\"app\"", "\"" + sealed + "\""));

    EXPECT_FALSE (processor.startBridgeSession (false));
    EXPECT_EQ (bus.getStatus(), "bridge setup is incomplete");
    EXPECT_EQ (bus.getConfig().channelCount, 0);
}

TEST_F (ShowStartTest, CompleteFileReachesTheBusWithPlainCredentials)
{
    BridgeSettingsToWrite toWrite;
    toWrite.bridgeIp = bridgeIp;
    toWrite.username = "appKeyXyz";
    toWrite.clientKey = "00112233445566778899aabbccddeeff";
    toWrite.entertainmentConfigId = "area-7";
    toWrite.certificatePin = "sha256//pin=";

    for (int i = 0; i < 65; ++i)
        toWrite.channelIds.add (i + 250);

    ASSERT_TRUE (writeBridgeSettings (getBridgeSettingsFile(), toWrite, CredentialProtection::forCurrentUser()).wasOk());
    EXPECT_TRUE (hasBridgeSettings());
    EXPECT_EQ (processor.getChannelCount(), 64);

    EXPECT_TRUE (processor.startBridgeSession (false));
    EXPECT_TRUE (bus.running.load());
    EXPECT_FALSE (bus.limitRetries.load()) << "a start by the user keeps retrying";

    const auto config = bus.getConfig();
    EXPECT_EQ (config.username, toWrite.username);
    EXPECT_EQ (config.clientKey, toWrite.clientKey);
    EXPECT_EQ (config.certificatePin, toWrite.certificatePin);
    ASSERT_EQ (config.channelCount, 64);
    EXPECT_EQ (config.channelIds[0], 250);
    EXPECT_EQ (config.channelIds[6], 0); // 256
    EXPECT_EQ (processor.getChannelCount(), 64);

    // The bus keeps its configuration: the count holds without the file.
    home.bridgeFile().deleteFile();
    EXPECT_EQ (processor.getChannelCount(), 64);
}

TEST_F (ShowStartTest, AutoConnectRule)
{
    writeFile (settings ("[1,2]"));
    EXPECT_TRUE (processor.shouldAutoConnect());

    writeFile (settings ("[1,2]", ", \"autoConnect\": true"));
    EXPECT_TRUE (processor.shouldAutoConnect());

    bus.running.store (true);
    EXPECT_FALSE (processor.shouldAutoConnect());
    bus.running.store (false);

    bus.gaveUp.store (true);
    EXPECT_FALSE (processor.shouldAutoConnect());
    bus.gaveUp.store (false);

    // A user stop holds while audio keeps playing.
    processor.stopBridgeSession();
    EXPECT_TRUE (bus.userStopped.load());
    EXPECT_FALSE (bus.running.load());
    EXPECT_FALSE (processor.shouldAutoConnect());

    bus.userStopped.store (false); // what a start by the user does
    EXPECT_TRUE (processor.shouldAutoConnect());
}

TEST_F (ShowStartTest, ChannelCountFromTheFileAlone)
{
    writeFile (R"({ "channelIds": [1, 2, 3] })");
    EXPECT_EQ (processor.getChannelCount(), 3);
    EXPECT_EQ (processor.getChannelMap().count, 3); // the spread routing follows it

    writeFile (R"({ "channelIds": 3 })");
    waitForTheNextLook();
    EXPECT_EQ (processor.getChannelCount(), 0);

    writeFile (R"({ "channelIds": [1, 2, 3, 4] })");
    waitForTheNextLook();
    EXPECT_EQ (processor.getChannelMap().count, 4);

    writeFile ("garbage");
    waitForTheNextLook();
    EXPECT_EQ (processor.getChannelCount(), 0);
}

TEST_F (ShowStartTest, QuestionsAskedOftenReadTheFileOnceAndAStartReadsItAfresh)
{
    writeFile (settings ("[1, 2]"));
    EXPECT_EQ (reads(), 0);

    for (int i = 0; i < 1000; ++i)
    {
        ASSERT_TRUE (processor.shouldAutoConnect());
        ASSERT_EQ (processor.getChannelCount(), 2);
        ASSERT_EQ (processor.getChannelMap().count, 2);
    }

    EXPECT_EQ (reads(), 1) << "the file did not change";

    // A start reads it afresh, and what it read is what the questions see at
    // once, without waiting for the next look.
    writeFile (settings ("[]", ", \"autoConnect\": false"));
    EXPECT_FALSE (processor.startBridgeSession (false));
    EXPECT_EQ (reads(), 2);
    EXPECT_FALSE (processor.shouldAutoConnect());
    EXPECT_EQ (processor.getChannelCount(), 0);
    EXPECT_EQ (reads(), 2);
}

TEST_F (ShowStartTest, TheProcessorTimerStartsTheShowWhenAudioPlays)
{
    writeFile (settings ("[4, 5, 6]"));

    // Silence: ticks pass, nothing is handed to the bus.
    test::dispatchUntil ([] { return false; }, 700);
    EXPECT_EQ (bus.getConfig().channelCount, 0);

    processor.audioActive.store (true);
    EXPECT_TRUE (test::dispatchUntil ([this] { return bus.getConfig().channelCount == 3; }, 20000));
    EXPECT_EQ (bus.getConfig().entertainmentConfigId, "area-1");
    EXPECT_TRUE (bus.running.load()) << "the timer started the show";
    EXPECT_TRUE (bus.limitRetries.load()) << "a show started by the timer gives up after three attempts";
    EXPECT_TRUE (recorder->waitForCalls (1, 5000));
    EXPECT_EQ (recorder->snapshot().at (0).action, "start");
}

TEST_F (ShowStartTest, TheProcessorTimerReleasesAGivenUpSession)
{
    // Audio is already playing when the bus gives up. A tick that saw the
    // audio tries to start from an incomplete file and says so: only then has
    // the timer seen audio before the give-up, however slow the machine.
    writeFile (settings ("[]"));
    bus.setStatus ("old status");
    processor.audioActive.store (true);
    ASSERT_TRUE (test::dispatchUntil ([this] { return bus.getStatus() == "bridge setup is incomplete"; }, 20000));
    home.bridgeFile().deleteFile();

    bus.running.store (true);
    bus.gaveUp.store (true);
    EXPECT_TRUE (test::dispatchUntil ([this] { return ! bus.running.load(); }, 20000));

    // Audio never stopped: the give-up holds.
    test::dispatchUntil ([] { return false; }, 600);
    EXPECT_TRUE (bus.gaveUp.load());
    bus.gaveUp.store (false);
}

} // namespace lumavera
