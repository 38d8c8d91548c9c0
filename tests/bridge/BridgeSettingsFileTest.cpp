/*
 * Checks how the bridge settings are read from and written to a JSON file, with the home folder
 * redirected to a temporary one for each test. Most reading tests put a text in place through the
 * fixture and compare the parsed result, including its problem code and completeness. The writing
 * tests check the exact text, the file modes and what remains on disk after a failure. Reader and
 * writer share one credential protection, because a value sealed with one key cannot be opened
 * with another.
 */
#include "bridge/BridgeSettingsFile.h"
#include "platform/CredentialProtection.h"
#include "platform/ScopedTestHome.h"
#include "platform/StagedFile.h"
#include "support/HalfWayWriter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace lumavera
{

namespace
{
    class BridgeSettingsFileTest : public ::testing::Test
    {
    protected:
        // Also used just to put a text in place, with the result ignored. The folder is created
        // first because the redirected home starts without it.
        BridgeSettings readText (const juce::String& text)
        {
            file.getParentDirectory().createDirectory();
            file.replaceWithText (text);
            return readBridgeSettings (file, protection);
        }

        // channelIds is pasted in as raw JSON, so a case can pass a number where an array belongs.
        // extra goes behind it and has to bring its own leading comma.
        static juce::String complete (const juce::String& channelIds, const juce::String& extra = {})
        {
            return R"({ "bridgeIp": "192.168.1.2", "username": "app", "clientKey": "00ff",
                        "entertainmentConfigId": "area-1", "channelIds": )" + channelIds + extra + " }";
        }

        // Has to stay the first member: members are initialised in the order of declaration, and
        // both the file's path and the protection must be worked out after the home has been
        // redirected.
        test::ScopedTestHome home;
        juce::File file = getBridgeSettingsFile();
        CredentialProtection protection = CredentialProtection::forCurrentUser();
    };
}

TEST_F (BridgeSettingsFileTest, LivesInTheUserSettingsFolder)
{
    EXPECT_EQ (file, home.bridgeFile());
    EXPECT_FALSE (hasBridgeSettings());
    EXPECT_EQ (readBridgeSettings (file, protection).problem, BridgeSettings::Problem::missing);
    EXPECT_FALSE (home.settingsFolder().exists()); // reading creates nothing
}

TEST_F (BridgeSettingsFileTest, ReadsTheTable)
{
    struct Case
    {
        const char* what;
        juce::String text;
        BridgeSettings::Problem problem;
        bool complete;
        int channels;
        bool autoConnect;
    };

    // Builds "[0,1,...,64]", one id more than the 64 the configuration takes. The surplus is
    // dropped and the setup still counts as complete.
    juce::String sixtyFive = "[";
    for (int i = 0; i < 65; ++i)
        sixtyFive << (i > 0 ? "," : "") << i;
    sixtyFive << "]";

    // One line: the test's writer turns line feeds into CR LF.
    const auto padded = [] (int bytes)
    {
        // The text is plain ASCII, so its length in characters is its size in bytes, and the
        // spaces fill it up to exactly the size asked for. 65536 bytes are accepted, 65537 are
        // not.
        const auto text = complete ("[1]").replace ("\n", " ");
        return text + juce::String::repeatedString (" ", bytes - text.length());
    };

    using P = BridgeSettings::Problem;
    // autoConnect is true unless the file says false, even when the file cannot be parsed. Being
    // complete is separate from having no problem: an empty address or a list without ids gives
    // Problem::none but an incomplete setup.
    const Case cases[] = {
        { "complete", complete ("[1,2,3]"), P::none, true, 3, true },
        { "65 channel ids", complete (sixtyFive), P::none, true, 64, true },
        { "empty array", complete ("[]"), P::none, false, 0, true },
        { "number instead of array", complete ("7"), P::none, false, 0, true },
        { "no channel ids", R"({ "bridgeIp": "a", "username": "b", "clientKey": "c", "entertainmentConfigId": "d" })", P::none, false, 0, true },
        { "autoConnect false", complete ("[1]", R"(, "autoConnect": false)"), P::none, true, 1, false },
        { "autoConnect true", complete ("[1]", R"(, "autoConnect": true)"), P::none, true, 1, true },
        { "empty address", R"({ "bridgeIp": "", "username": "b", "clientKey": "c", "entertainmentConfigId": "d", "channelIds": [1] })", P::none, false, 1, true },
        { "array instead of object", "[1, 2, 3]", P::notAnObject, false, 0, true },
        { "broken JSON", R"({ "bridgeIp": "1.2.3.4", )", P::notAnObject, false, 0, true },
        { "empty file", "", P::notAnObject, false, 0, true },
        { "64 KiB", padded (65536), P::none, true, 1, true },
        { "64 KiB and a byte", padded (65537), P::notAnObject, false, 0, true },
        { "nested 65535 deep", complete ("[1]", ", \"x\": " + juce::String::repeatedString ("[", 65535)),
          P::notAnObject, false, 0, true },
    };

    for (const auto& c : cases)
    {
        const auto settings = readText (c.text);
        EXPECT_EQ (settings.problem, c.problem) << c.what;
        EXPECT_EQ (settings.isComplete(), c.complete) << c.what;
        EXPECT_EQ (settings.config.channelCount, c.channels) << c.what;
        EXPECT_EQ (settings.autoConnect, c.autoConnect) << c.what;
    }

    // The full size of the array is still reported, so a caller can tell that 65 ids were cut to
    // 64.
    EXPECT_EQ (readText (complete (sixtyFive)).channelArraySize, 65);

    // The size is looked at before anything is read: a huge file costs nothing.
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) 1 << 34), 0);
    // The file has been stretched to 2 to the power of 34 bytes, which is 16 GiB.
    EXPECT_EQ (readBridgeSettings (file, protection).problem, P::notAnObject);
}

TEST_F (BridgeSettingsFileTest, ChannelIdsKeepTheirLowEightBits)
{
    const auto settings = readText (complete (R"([256, -1, 3, 1e20, -1e20, 2.9, "7", true, null, [5], 4294967299])"));
    ASSERT_EQ (settings.config.channelCount, 11);

    // 256 is 0x100, so its low byte is 0; -1 has all bits set and gives 255; 4294967299 is 2 to
    // the power of 32 plus 3 and gives 3. Fractions are cut off, the text "7" is read as a number
    // and true is 1. Numbers far out of range, null and a nested array give 0, but each still
    // takes its place in the count of 11.
    const int expected[] = { 0, 255, 3, 0, 0, 2, 7, 1, 0, 0, 3 };

    for (int i = 0; i < 11; ++i)
        EXPECT_EQ (settings.config.channelIds[i], expected[i]) << i;
}

TEST_F (BridgeSettingsFileTest, TextsStayAsTheyStand)
{
    // Nothing is trimmed, and a number or boolean is taken as its text. The address keeps its
    // spaces here, although the request code refuses such an address later. Unknown keys are
    // ignored.
    const auto settings = readText (R"({ "bridgeIp": "  192.168.1.2 ", "username": 12, "clientKey": true,
                                          "entertainmentConfigId": "area", "channelIds": [1],
                                          "certificatePin": "sha256//abc=", "other": 1 })");
    EXPECT_EQ (settings.config.bridgeIp, "  192.168.1.2 ");
    EXPECT_EQ (settings.config.username, "12");
    EXPECT_EQ (settings.config.clientKey, "true");
    EXPECT_EQ (settings.config.certificatePin, "sha256//abc=");
    EXPECT_TRUE (settings.isComplete());
}

TEST_F (BridgeSettingsFileTest, AFolderInItsPlaceIsMissing)
{
    ASSERT_TRUE (file.createDirectory());
    EXPECT_FALSE (hasBridgeSettings());
    EXPECT_EQ (readBridgeSettings (file, protection).problem, BridgeSettings::Problem::missing);
}

TEST_F (BridgeSettingsFileTest, AnUnreadableFileSaysSo)
{
    // Permission bits do not stop root, so the read would succeed and the check would fail for no
    // good reason.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";

    readText (complete ("[1]"));
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0), 0);
    // A file that exists but cannot be opened is told apart from a missing one and from one with
    // bad content.
    EXPECT_EQ (readBridgeSettings (file, protection).problem, BridgeSettings::Problem::unreadable);
}

TEST_F (BridgeSettingsFileTest, WriterProtectsCredentialsAndReadsBack)
{
    BridgeSettingsToWrite settings;
    settings.bridgeIp = "192.168.1.20";
    settings.username = "appKeyAbc123";
    settings.clientKey = "00112233445566778899AABBCCDDEEFF";
    settings.entertainmentConfigId = "5e3a-area";
    // Deliberately out of order: if the writer or reader sorted the ids, the first one read back
    // would be 2 and not 5.
    settings.channelIds = { 5, 2, 9 };
    settings.autoConnect = false;

    ASSERT_TRUE (writeBridgeSettings (file, settings, protection).wasOk());

    const auto text = file.loadFileAsString();
    // The layout is fixed to the byte: CR LF line ends, two spaces of indent and no line end after
    // the last brace. "lv1:" marks a sealed value, and the plain text must not appear anywhere in
    // the file.
    EXPECT_TRUE (text.startsWith ("{\r\n  \"bridgeIp\": \"192.168.1.20\",\r\n  \"username\": \"lv1:"));
    EXPECT_TRUE (text.endsWith ("\r\n}"));
    EXPECT_TRUE (text.contains ("  \"channelIds\": [\r\n    5,\r\n    2,\r\n    9\r\n  ],\r\n  \"autoConnect\": false\r\n"));
    EXPECT_FALSE (text.contains (settings.username));
    EXPECT_FALSE (text.contains (settings.clientKey));

    const auto order = juce::StringArray { "bridgeIp", "username", "clientKey", "entertainmentConfigId", "channelIds", "autoConnect" };
    for (int i = 1; i < order.size(); ++i)
        EXPECT_LT (text.indexOf ("\"" + order[i - 1] + "\""), text.indexOf ("\"" + order[i] + "\""));

    struct stat info {};
    ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
    // 0077 covers all rights of group and others, so none of them may be set.
    EXPECT_EQ (info.st_mode & 0077, 0u);

    // The first write made the settings folder, private to the user.
    ASSERT_EQ (::stat (home.settingsFolder().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    const auto back = readBridgeSettings (file, protection);
    EXPECT_EQ (back.config.bridgeIp, settings.bridgeIp);
    EXPECT_EQ (back.config.username, settings.username);
    EXPECT_EQ (back.config.clientKey, settings.clientKey);
    EXPECT_EQ (back.config.entertainmentConfigId, settings.entertainmentConfigId);
    ASSERT_EQ (back.config.channelCount, 3);
    EXPECT_EQ (back.config.channelIds[0], 5);
    EXPECT_EQ (back.config.channelIds[2], 9);
    EXPECT_FALSE (back.autoConnect);

    // Nothing but the file and the key is left in the folder.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
}

TEST_F (BridgeSettingsFileTest, PlainCredentialsOfOlderFilesStillRead)
{
    const auto settings = readText (complete ("[1]"));
    EXPECT_EQ (settings.config.username, "app");
    EXPECT_EQ (settings.config.clientKey, "00ff");
}

TEST_F (BridgeSettingsFileTest, ForeignOrAlteredCredentialsMakeTheSetupIncomplete)
{
    juce::String sealedKey;
    // A different key file, machine name and number, so what this one seals must not open with the
    // fixture's protection.
    const CredentialProtection elsewhere (home.root.getChildFile ("other.key"), "another-machine", 4242);
    ASSERT_TRUE (elsewhere.protect ("app", sealedKey));

    juce::String ours;
    ASSERT_TRUE (protection.protect ("app", ours));
    // Changes one character behind the "lv1:" prefix, at index 12. The choice between A and B
    // makes sure that it really differs from the one that stood there.
    const auto altered = ours.replaceSection (12, 1, ours[12] == 'A' ? "B" : "A");

    for (const auto& value : { sealedKey, altered })
    {
        const auto settings = readText (R"({ "bridgeIp": "1.2.3.4", "username": ")" + value
                                        + R"(", "clientKey": "00ff", "entertainmentConfigId": "a", "channelIds": [1] })");
        // A value that cannot be opened becomes empty instead of being passed on in sealed form.
        // The empty username then makes the setup incomplete, although the file itself parses
        // well.
        EXPECT_EQ (settings.config.username, juce::String());
        EXPECT_FALSE (settings.isComplete());
    }
}

TEST_F (BridgeSettingsFileTest, AFailedWriteKeepsTheOldFile)
{
    readText ("old content");
    // Without write permission on the folder no new file can be created in it, even though the old
    // file itself may still be written.
    ASSERT_EQ (::chmod (file.getParentDirectory().getFullPathName().toRawUTF8(), 0500), 0);

    BridgeSettingsToWrite settings;
    settings.username = "u";
    settings.clientKey = "k";

    // The result is kept and the folder's mode is put back before the skip or any check, so that a
    // test that ends early does not leave behind a folder that cannot be emptied.
    const auto result = writeBridgeSettings (file, settings, protection);
    ::chmod (file.getParentDirectory().getFullPathName().toRawUTF8(), 0700);

    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";

    EXPECT_TRUE (result.failed());
    EXPECT_EQ (file.loadFileAsString(), "old content");
}

TEST_F (BridgeSettingsFileTest, EveryFailedWriteKeepsTheOldFileAndLeavesNoTemporary)
{
    // Root writes through permission bits, so the failures are made otherwise.
    const auto plainFile = home.root.getChildFile ("not-a-folder");
    BridgeSettingsToWrite settings;
    settings.username = "appKeyAbc123";
    settings.clientKey = "00112233445566778899AABBCCDDEEFF";

    struct Case { const char* what; juce::File target; bool failsHalfWay; };
    // In the first case the parent of the target is a plain file, so no folder can be made there
    // by any user. In the second the target is fine and the writer itself breaks off.
    const Case cases[] = {
        { "a file in the folder's place", plainFile.getChildFile ("bridge.json"), false },
        { "a writer that fails half way", file, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (plainFile.replaceWithText ("old content"));
        if (c.target == file)
        {
            readText ("old content");
            // The old file is made readable for everybody, so the 0600 checked at the end cannot
            // have been there before.
            ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0644), 0);
        }

        lumavera_test::HalfWayWriter halfWay;
        // An empty writer stands for the normal way of writing; only the second case puts the
        // failing one in its place.
        const auto result = writeBridgeSettings (c.target, settings, protection,
                                                 c.failsHalfWay ? halfWay.writer() : StagedBytesWriter());
        EXPECT_TRUE (result.failed());
        EXPECT_EQ (result.getErrorMessage(), "Could not write " + c.target.getFullPathName());
        EXPECT_EQ (plainFile.loadFileAsString(), "old content");

        if (! c.failsHalfWay)
            continue;

        EXPECT_EQ (halfWay.calls, 1);
        EXPECT_EQ (halfWay.modeWhileWriting, 0600) << "private from the first byte";
        EXPECT_TRUE (halfWay.stagedPath.startsWith (file.getParentDirectory().getFullPathName() + "/.bridge.json."));
        EXPECT_FALSE (juce::File (halfWay.stagedPath).exists()) << "the temporary went";
        EXPECT_EQ (file.loadFileAsString(), "old content");
        // The temporary name starts with a dot, so this pattern would find one that was left
        // behind.
        EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".*").size(), 0);

        // The next write goes through whole and private, whatever the old file's mode was.
        ASSERT_TRUE (writeBridgeSettings (file, settings, protection).wasOk());
        EXPECT_EQ (readBridgeSettings (file, protection).config.clientKey, settings.clientKey);
        struct stat info {};
        ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
        // The mask 07777 takes in the special bits above the permissions as well, so the mode has
        // to be exactly 0600.
        EXPECT_EQ (info.st_mode & 07777, 0600u);
    }
}

TEST_F (BridgeSettingsFileTest, AFailedReplaceIsReportedAndLeavesNoTemporaryFile)
{
    // A non-empty folder where the file should go cannot be replaced, not even by root.
    ASSERT_TRUE (file.getChildFile ("inside").createDirectory());

    BridgeSettingsToWrite settings;
    settings.username = "u";
    settings.clientKey = "k";

    // Here the failure comes at the last step, after the new content has been staged, so the
    // temporary file has to be removed on this way out too.
    const auto result = writeBridgeSettings (file, settings, protection);
    EXPECT_TRUE (result.failed());
    EXPECT_EQ (result.getErrorMessage(), "Could not write " + file.getFullPathName());
    EXPECT_TRUE (file.getChildFile ("inside").isDirectory());

    // Only files are listed, so the folder in the target's place does not show up. The key file
    // may stay, since sealing the credentials needs it.
    for (const auto& entry : file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*"))
        EXPECT_EQ (entry.getFileName(), "credential.key");
}

} // namespace lumavera
