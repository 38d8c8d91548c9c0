/*
 * Checks a cache that answers questions about the bridge settings file from kept values. It keeps
 * two costs apart: a look compares the file's stamp, at most once per interval, and a reading
 * parses the content, only when the stamp has changed. The tests change the file, move a clock by
 * hand, ask again, and compare the answer with the number of readings. A forced reading skips both
 * savings but refreshes the kept values.
 */
#include "bridge/BridgeSettingsCache.h"
#include "platform/CredentialProtection.h"

#include "support/CountingAllocator.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumavera
{

namespace
{
    using namespace std::chrono_literals;

    // Same size on purpose: only the stamp can tell them apart.
    const char* const threeLights = R"({"channelIds":[1,2,3],"autoConnect":true })";
    // Both texts are equally long because the space after "true" makes up for the fifth letter of
    // "false". Channel count and autoConnect both differ, so an answer shows which text it came
    // from.
    const char* const twoLights = R"({"channelIds":[12,34],"autoConnect":false})";

    struct BridgeSettingsCacheTest : ::testing::Test
    {
        BridgeSettingsCacheTest()
        {
            // Guards the premise of the stamp tests: with unequal sizes, the size alone would give
            // a change away.
            EXPECT_EQ (strlen (threeLights), strlen (twoLights));
        }

        ~BridgeSettingsCacheTest() override { folder.deleteRecursively(); }

        /** A clock that moves only when the test moves it. */
        BridgeSettingsCache::Clock fakeClock()
        {
            // The lambda reads the member at each call, so changing it moves the clock of a cache
            // that already exists. The cache must not outlive the fixture.
            return [this] { return std::chrono::steady_clock::time_point (now); };
        }

        /** Rewrites the file where it is: same inode. */
        void writeInPlace (const char* text)
        {
            // Truncating keeps the inode, and the mode counts only if the file has to be created.
            const int fd = ::open (path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE (fd, 0);
            const auto length = static_cast<ssize_t> (strlen (text));
            EXPECT_EQ (::write (fd, text, static_cast<size_t> (length)), length);
            ::close (fd);
        }

        /** Puts a new file in place by a rename: new inode. */
        void writeByRename (const char* text)
        {
            // Lies in the same folder as the target, so the move is a rename within one file
            // system and not a copy.
            const auto temp = folder.getChildFile ("next.json");
            ASSERT_TRUE (temp.replaceWithText (text));
            ASSERT_TRUE (temp.moveFileTo (file));
        }

        void setModified (int64_t seconds, long nanoseconds)
        {
            // Sets access and modification time alike, down to the nanosecond, so a test can make
            // two stamps agree or differ as it needs.
            const timespec times[2] = { { static_cast<time_t> (seconds), nanoseconds },
                                        { static_cast<time_t> (seconds), nanoseconds } };
            ASSERT_EQ (::utimensat (AT_FDCWD, path().c_str(), times, 0), 0);
        }

        // The word struct is needed because the function of the same name hides the type.
        struct stat info() const
        {
            struct stat st {};
            EXPECT_EQ (::stat (path().c_str(), &st), 0);
            return st;
        }

        std::string path() const { return file.getFullPathName().toStdString(); }

        juce::File folder = lumavera_test::makeTempFolder ("lumavera-cache");
        // Initialised from the folder, so it has to be declared after it.
        juce::File file = folder.getChildFile ("bridge.json");
        std::chrono::steady_clock::duration now = 1h;
    };
}

TEST_F (BridgeSettingsCacheTest, AnUnchangedFileIsReadOnceAndLookedUpWithoutAllocating)
{
    writeByRename (threeLights);
    BridgeSettingsCache cache (file, fakeClock());
    EXPECT_EQ (cache.getReadCount(), 0) << "nothing is read before the first question";

    const auto first = cache.get();
    EXPECT_TRUE (first.present);
    EXPECT_TRUE (first.autoConnect);
    EXPECT_EQ (first.channelCount, 3);
    EXPECT_EQ (cache.getReadCount(), 1);

    // Calls inside the interval and calls that look at the file each time.
    const long allocationsBefore = lumavera_test::countedAllocations();
    // Collects the outcome in a plain bool, because test macros inside the counted loop could
    // allocate and spoil the count.
    bool allSame = true;

    {
        const lumavera_test::CountingScope counting;

        for (int i = 0; i < 2000; ++i)
        {
            // Steps of 10 ms and 300 ms take turns. With an interval of 250 ms, 1000 calls are
            // answered from the kept values and 1000 look at the file first; neither kind may
            // allocate or read the content.
            now += i % 2 == 0 ? 10ms : 300ms;
            const auto summary = cache.get();
            allSame = allSame && summary.present && summary.autoConnect && summary.channelCount == 3;
        }
    }

    EXPECT_TRUE (allSame);
    EXPECT_EQ (lumavera_test::countedAllocations(), allocationsBefore);
    EXPECT_EQ (cache.getReadCount(), 1);
}

TEST_F (BridgeSettingsCacheTest, EveryKindOfChangeIsSeenAtTheNextLook)
{
    writeInPlace (threeLights);
    // Pins the starting stamp, so that the first case can differ from it by 100 nanoseconds and
    // nothing coarser.
    setModified (1700000000, 100);
    BridgeSettingsCache cache (file, fakeClock());
    EXPECT_EQ (cache.get().channelCount, 3);
    const auto inode = info().st_ino;

    // The cases build on each other: each starts from the file the one before it left, so they
    // cannot be reordered freely.
    struct Case
    {
        const char* what;
        std::function<void()> change;
        bool present;
        int channelCount;
        bool autoConnect;
        int reads; // readings of the content this change causes
    };

    // A missing file or a folder costs no reading, since there is no content to parse. Broken JSON
    // costs one and counts as present with no channels. Where autoConnect cannot be read, it is
    // true.
    const Case cases[] = {
        { "same size, same inode, same second: only the nanoseconds differ",
          [&] { writeInPlace (twoLights); setModified (1700000000, 200); }, true, 2, false, 1 },
        { "same size and time, but another file renamed into place",
          [&] { writeByRename (threeLights); setModified (1700000000, 200); }, true, 3, true, 1 },
        { "a longer file", [&] { writeByRename (R"({ "channelIds": [1, 2, 3, 4] })"); }, true, 4, true, 1 },
        { "gone", [&] { file.deleteFile(); }, false, 0, true, 0 },
        { "a folder in its place", [&] { file.createDirectory(); }, false, 0, true, 0 },
        { "back again", [&] { file.deleteRecursively(); writeByRename (twoLights); }, true, 2, false, 1 },
        { "broken JSON", [&] { writeByRename ("{ \"channelIds\": "); }, true, 0, true, 1 },
    };

    bool checkedTheInode = false;

    for (const auto& c : cases)
    {
        const int readsBefore = cache.getReadCount();
        c.change();

        if (! checkedTheInode)
        {
            // Checked after the first change only; later cases replace the file on purpose.
            ASSERT_EQ (info().st_ino, inode) << "the first case must keep the inode";
            checkedTheInode = true;
        }

        // Moves by exactly the interval, which must already be enough for a new look.
        now += BridgeSettingsCache::lookInterval;
        const auto summary = cache.get();
        EXPECT_EQ (summary.present, c.present) << c.what;
        EXPECT_EQ (summary.channelCount, c.channelCount) << c.what;
        EXPECT_EQ (summary.autoConnect, c.autoConnect) << c.what;
        EXPECT_EQ (cache.getReadCount() - readsBefore, c.reads) << c.what;

        // And once seen, not read again.
        now += BridgeSettingsCache::lookInterval;
        // Looks again at an unchanged file. For broken JSON this shows that a failed parse is
        // remembered too and not repeated at each look.
        cache.get();
        EXPECT_EQ (cache.getReadCount() - readsBefore, c.reads) << c.what;
    }
}

TEST_F (BridgeSettingsCacheTest, WithinTheIntervalTheFileIsNotEvenLookedAt)
{
    writeByRename (threeLights);
    BridgeSettingsCache cache (file, fakeClock());
    EXPECT_EQ (cache.get().channelCount, 3);

    writeByRename (twoLights);

    for (int ms = 0; ms < 250; ms += 10)
    {
        // 25 steps of 10 ms, the last one shorter by a nanosecond, end at 250 ms less 1 ns. The
        // interval runs from the last look, not the last call, so frequent questions cannot put
        // the next look off.
        now += 10ms - (ms == 240 ? 1ns : 0ns);
        EXPECT_EQ (cache.get().channelCount, 3) << "after " << ms + 10 << " ms";
    }

    EXPECT_EQ (cache.getReadCount(), 1);

    now += 1ns; // 250 ms after the last look
    EXPECT_EQ (cache.get().channelCount, 2);
    EXPECT_EQ (cache.getReadCount(), 2);
}

TEST_F (BridgeSettingsCacheTest, AFreshReadingIsAlwaysMadeAndKept)
{
    writeByRename (R"({ "bridgeIp": "127.0.0.1", "username": "app", "clientKey": "00ff",
                       "entertainmentConfigId": "area-1", "channelIds": [7, 8] })");
    BridgeSettingsCache cache (file, fakeClock());
    const auto protection = CredentialProtection::forCurrentUser();

    // Returns the full settings with the credentials, while the ordinary question gets a summary.
    const auto settings = cache.readNow (protection);
    EXPECT_EQ (settings.problem, BridgeSettings::Problem::none);
    EXPECT_EQ (settings.config.username, "app");
    EXPECT_EQ (settings.config.channelCount, 2);
    EXPECT_EQ (cache.readNow (protection).config.channelIds[1], 8);
    EXPECT_EQ (cache.getReadCount(), 2) << "unchanged, and still read";

    // What it found is what the kept values say, without another reading.
    EXPECT_EQ (cache.get().channelCount, 2);
    // Past the interval the cache compares stamps again. No third reading follows, so the forced
    // one must have kept the stamp along with the values.
    now += BridgeSettingsCache::lookInterval;
    EXPECT_EQ (cache.get().channelCount, 2);
    EXPECT_EQ (cache.getReadCount(), 2);

    file.deleteFile();
    EXPECT_EQ (cache.readNow (protection).problem, BridgeSettings::Problem::missing);
    // The clock has not moved since the last look, so this answer can only come from what the
    // forced reading found.
    EXPECT_FALSE (cache.get().present);
}

// An empty file object counts as a missing file on both ways in, and no reading is counted for it.
TEST_F (BridgeSettingsCacheTest, NoFileNameMeansNoSettings)
{
    BridgeSettingsCache cache (juce::File(), fakeClock());
    EXPECT_FALSE (cache.get().present);
    EXPECT_EQ (cache.readNow (CredentialProtection::forCurrentUser()).problem, BridgeSettings::Problem::missing);
    EXPECT_EQ (cache.getReadCount(), 0);
}

TEST_F (BridgeSettingsCacheTest, TheRealClockLooksAgainAfterAQuarterSecond)
{
    writeByRename (threeLights);
    // No clock is passed, so the cache uses its default one.
    BridgeSettingsCache cache (file);
    EXPECT_EQ (cache.get().channelCount, 3);

    writeByRename (twoLights);
    const auto seenAfter = std::chrono::steady_clock::now();

    while (cache.get().channelCount != 2)
    {
        // Ends the loop after 5 seconds if the change is never noticed, instead of hanging the
        // run.
        ASSERT_LT (std::chrono::steady_clock::now() - seenAfter, 5s);
        std::this_thread::sleep_for (5ms);
    }

    // One reading per content, however many times the loop asked in between.
    EXPECT_EQ (cache.getReadCount(), 2);
}

} // namespace lumavera
