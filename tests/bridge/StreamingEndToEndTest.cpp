/*
 * Streams light frames from a bus to a DTLS peer and checks what the peer decrypted. One test
 * checks frame layout and sequence against an openssl peer, one compares brightness with the beat
 * of a synthetic click track, and one repeats the layout check on the default port inside a
 * network namespace. That last test runs this same executable again as a child process, which does
 * the streaming while the parent keeps the peer and checks its bytes. In each case the source must
 * be fed only while its bus is alive, because the bus owns it.
 */
#include "bridge/DtlsStream.h"
#include "bridge/LumaveraBus.h"

#include "bridge/doubles/BusTestSupport.h"
#include "bridge/doubles/DtlsServerDouble.h"
#include "bridge/doubles/OpensslPeer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace lumavera
{
namespace
{

using namespace lumavera::testing;

const char* areaId = "8fbd9a3c-4b1a-4b6e-9ad3-5b2cf5b6e0a1";
// The same sixteen bytes as the default key in DtlsServerDouble::Options, written as hex.
const std::string pskHex = "00112233445566778899aabbccddeeff";

// Reads a big-endian 16-bit value: the bytes 0x12 0x34 give 0x1234. The caller makes sure that
// offset + 1 is inside the record.
int u16At (const std::vector<uint8_t>& bytes, size_t offset)
{
    return (bytes[offset] << 8) | bytes[offset + 1];
}

/** Checks the fixed parts of every HueStream frame and that the sequence
    advances by one per tick. */
void expectHueStreamFrames (const std::vector<std::vector<uint8_t>>& frames, int channels)
{
    ASSERT_GE (frames.size(), 20u);
    int steps = 0, ones = 0;

    for (size_t f = 0; f < frames.size(); ++f)
    {
        const auto& bytes = frames[f];
        ASSERT_EQ (bytes.size(), static_cast<size_t> (52 + 7 * channels));
        EXPECT_EQ (std::string (bytes.begin(), bytes.begin() + 9), "HueStream");
        EXPECT_EQ (bytes[9], 2);
        EXPECT_EQ (bytes[10], 0);
        EXPECT_EQ (bytes[14], 1) << "xy plus brightness";
        EXPECT_EQ (std::string (bytes.begin() + 16, bytes.begin() + 52), areaId);

        for (int i = 0; i < channels; ++i)
            EXPECT_EQ (bytes[52 + 7 * static_cast<size_t> (i)], i + 1);

        if (f > 0)
        {
            // The cast back to eight bits handles the wrap of the sequence byte: from 255 to 0 the
            // difference is -255, which becomes 1. A repeated frame gives 0 and fails.
            const auto step = static_cast<uint8_t> (bytes[11] - frames[f - 1][11]);
            EXPECT_GE (step, 1) << "a frame sent twice";
            ++steps;
            ones += step == 1 ? 1 : 0;
        }
    }

    // A loaded machine may skip a tick now and then; the newest frame wins.
    EXPECT_GE (ones, steps * 9 / 10);
}

TEST (StreamingEndToEnd, BusStreamsHueStreamFramesToOpenssl)
{
    const auto port = freeUdpPort();
    OpensslPeer peer ("test-identity", pskHex);
    ASSERT_TRUE (peer.start (port)) << peer.log();

    auto recorder = std::make_shared<ActionRecorder>();
    auto bus = makeTestBus (recorder, "openssl", port);
    auto* source = bus->addSource();
    // The pushed frame is a default one with no click in it, so the floor is there to give the
    // brightness check at the end something above zero.
    source->brightnessFloor = 0.5f;

    bus->setConfig (testConfig (3, areaId));
    ASSERT_TRUE (bus->start (false));
    source->pushFrame (AnalysisFrame {});   // frames from before the start are dropped
    ASSERT_TRUE (waitFor ([&] { return bus->isStreamConnected(); }, 10000)) << peer.log();
    ASSERT_TRUE (waitFor ([&] { return findHueStreamFrames (peer.received(), 3).size() >= 40; }, 10000));
    bus->stop();

    const auto frames = findHueStreamFrames (peer.received(), 3);
    expectHueStreamFrames (frames, 3);
    // Offset 57 is the first channel's brightness: 52 header bytes, one id byte, then two bytes
    // each for x and y.
    EXPECT_GT (u16At (frames.back(), 57), 0);
}

/** Feeds a source analysis frames of a 120 BPM click track in real time, one
    per 512-sample hop at 48 kHz. */
class ClickTrack
{
public:
    // Keeps a reference only, so the source must outlive the running thread.
    explicit ClickTrack (LightSource& s) : source (s) {}
    ~ClickTrack() { stop(); }

    void start()
    {
        // Set before the thread exists, because both the thread and phaseAt() measure from it.
        startMs = juce::Time::getMillisecondCounterHiRes();
        thread = std::thread ([this]
        {
            const double hopMs = 512.0 / 48.0;
            for (int hop = 1; ! stopping; ++hop)
            {
                // Hop 1 lies at 10.67 ms, which is 0.021 beats at 500 ms per beat. A beat spans
                // 46.875 hops, so clicks fall between hops and the phase at the first hop after a
                // click varies.
                const auto elapsed = hop * hopMs;
                const auto beats = elapsed / 500.0;
                const auto phase = static_cast<float> (beats - std::floor (beats));
                // The phase times 500 is the time since the click in ms: 40 ms after it the level
                // is 0.37, after 250 ms about 0.002.
                const auto click = std::exp (-phase * 500.0f / 40.0f);   // 40 ms decay after each click

                AnalysisFrame frame;
                frame.hopIndex = hop;
                frame.bpm = 120.0;
                frame.beatPosition = beats;
                frame.beatPhase = phase;
                frame.section = sectionSustained;
                // 0.03 of a beat is 15 ms, longer than one 10.67 ms hop, so no beat can slip
                // through without a flash.
                frame.flash = phase < 0.03f ? 1.0f : 0.0f;
                frame.onset = phase < 0.03f ? 1 : 0;
                for (int b = 0; b < frame.bandCount; ++b)
                {
                    frame.bands[b].gated = click;
                    frame.bands[b].value = click;
                    frame.bands[b].hit = click;
                    frame.bands[b].belowThreshold = click < 0.05f ? 1 : 0;
                }

                source.pushFrame (frame);

                // Due times count from the start and not from the last wake-up, so sleep errors do
                // not add up. A thread that is late skips the sleep and catches up.
                const auto due = startMs + (hop + 1) * hopMs;
                const auto wait = due - juce::Time::getMillisecondCounterHiRes();
                if (wait > 0)
                    std::this_thread::sleep_for (std::chrono::microseconds (static_cast<int> (wait * 1000.0)));
            }
        });
    }

    void stop()
    {
        // The flag is not cleared again, so a track runs once. A second call finds nothing to join
        // and returns.
        stopping = true;
        if (thread.joinable())
            thread.join();
    }

    /** Beat phase 0..1 of the track at a time on the high-resolution clock. */
    double phaseAt (double ms) const
    {
        // Uses the clock that also stamps the server's records: a record 1250 ms after the start
        // is at beat 2.5, phase 0.5.
        const auto beats = (ms - startMs) / 500.0;
        return beats - std::floor (beats);
    }

private:
    LightSource& source;
    std::atomic<bool> stopping { false };
    std::thread thread;
    double startMs = 0.0;
};

TEST (StreamingEndToEnd, ClickTrackLightsUpOnTheClicks)
{
    DtlsServerDouble server ({});
    ASSERT_TRUE (server.start());

    auto recorder = std::make_shared<ActionRecorder>();
    auto firstShare = makeTestBus (recorder, "clicktrack", server.port());
    // A second share of the same bus, so that dropping the first one can be told apart from the
    // end of the bus.
    auto lastShare = firstShare;
    auto* source = firstShare->addSource();

    ClickTrack track (*source);
    track.start();

    firstShare->setConfig (testConfig (4, areaId, pskHex));
    ASSERT_TRUE (firstShare->start (true));
    ASSERT_TRUE (waitFor ([&] { return firstShare->isStreamConnected(); }, 10000));

    // The window opens 200 ms after the connection is seen and lasts 2000 ms, four beats. The wait
    // runs 100 ms past its end so that the last records can still arrive.
    const auto from = juce::Time::getMillisecondCounterHiRes() + 200.0;
    const auto to = from + 2000.0;
    ASSERT_TRUE (waitFor ([&] { return juce::Time::getMillisecondCounterHiRes() > to + 100.0; }, 5000));

    // One share goes: the stream goes on.
    firstShare.reset();
    EXPECT_TRUE (lastShare->isStreamConnected());
    EXPECT_EQ (recorder->count ("stop"), 0);

    // The track writes into a source the bus owns: stop it before the bus goes.
    track.stop();
    lastShare.reset();

    const auto calls = recorder->snapshot();
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[0].action + " " + calls[0].area, std::string ("start ") + areaId);
    EXPECT_EQ (calls[1].action + " " + calls[1].area, std::string ("stop ") + areaId);
    // The server counts close_notify on its own thread, so the count may lag behind the end of the
    // bus.
    EXPECT_TRUE (waitFor ([&] { return server.closeNotifiesReceived() == 1; }, 5000));

    // About 50 frames a second, brighter just after the clicks than between them.
    int inWindow = 0;
    double onClick = 0.0, between = 0.0;
    int onClickCount = 0, betweenCount = 0;

    for (const auto& record : server.records())
    {
        if (record.receivedMs < from || record.receivedMs >= to)
            continue;

        ++inWindow;
        const auto brightness = u16At (record.bytes, 57);
        const auto phase = track.phaseAt (record.receivedMs);

        // The first 75 ms after a click count as on it, 250 to 475 ms as between. The decay in the
        // middle and the last 25 ms before the next click are left out, so small delays do not
        // blur the two groups.
        if (phase < 0.15)
        {
            onClick += brightness;
            ++onClickCount;
        }
        else if (phase > 0.5 && phase < 0.95)
        {
            between += brightness;
            ++betweenCount;
        }
    }

    // A 20 ms tick gives 100 frames in 2000 ms; the bounds leave room for skipped ticks and for
    // jitter at the window's edges.
    EXPECT_GE (inWindow, 80);
    EXPECT_LE (inWindow, 105);
    ASSERT_GT (onClickCount, 0);
    ASSERT_GT (betweenCount, 0);
    // The added 1000, on a 16-bit scale, keeps the check meaningful when the level between clicks
    // is zero and twice that level would be zero too.
    EXPECT_GT (onClick / onClickCount, 2.0 * (between / betweenCount) + 1000.0)
        << onClick / onClickCount << " vs " << between / betweenCount;
}

// Runs only as the child of the next test, inside its network namespace.
TEST (NetnsChild, StreamsOnTheRealPort)
{
    if (std::getenv ("LUMAVERA_TEST_NETNS_CHILD") == nullptr)
        GTEST_SKIP() << "runs only as a child process of StreamsOnPort2100InANetworkNamespace";

    auto recorder = std::make_shared<ActionRecorder>();
    auto bus = std::make_shared<LumaveraBus>();
    bus->setEntertainmentAction (recorder->action());
    bus->setSessionLockName (uniqueLockName ("netns"));
    // No port is set on this bus, so this checks the default that the parent's peer listens on.
    EXPECT_EQ (bus->getStream().getPort(), 2100);

    auto* source = bus->addSource();
    source->brightnessFloor = 0.5f;

    bus->setConfig (testConfig (3, areaId, pskHex));
    ASSERT_TRUE (bus->start (false));
    source->pushFrame (AnalysisFrame {});
    ASSERT_TRUE (waitFor ([&] { return bus->isStreamConnected(); }, 10000));
    // One second of 20 ms ticks gives about 50 frames; the parent's check needs at least 20.
    juce::Thread::sleep (1000);
}

// True only if the command starts and exits with 0 within 20 seconds. Its output goes to a
// temporary log that is deleted either way.
bool runCommand (const std::vector<std::string>& args)
{
    const auto log = juce::File::createTempFile (".cmd.log");
    TestProcess process;
    const bool ok = process.start (args, log.getFullPathName().toStdString()) && process.waitForExit (20000) == 0;
    log.deleteFile();
    return ok;
}

TEST (StreamingEndToEnd, StreamsOnPort2100InANetworkNamespace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to create a network namespace";

    const auto ns = "lumavera-test-" + std::to_string (::getpid());

    if (! runCommand ({ "ip", "netns", "add", ns }))
        GTEST_SKIP() << "cannot create a network namespace here (ip netns add failed)";

    // Deletes the namespace on every return from here on, failed assertions included. It is
    // declared before the peer and the child, so it is destroyed after them.
    struct Cleanup
    {
        std::string name;
        ~Cleanup() { runCommand ({ "ip", "netns", "delete", name }); }
    } cleanup { ns };

    // The loopback interface of a new namespace starts out down, and the test streams to
    // 127.0.0.1.
    ASSERT_TRUE (runCommand ({ "ip", "netns", "exec", ns, "ip", "link", "set", "lo", "up" }));

    OpensslPeer peer ("test-identity", pskHex);
    ASSERT_TRUE (peer.start (2100, { "ip", "netns", "exec", ns })) << peer.log();

    const auto output = juce::File::createTempFile (".netns-child.log");
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    TestProcess child;
    ASSERT_TRUE (child.start ({ "ip", "netns", "exec", ns, self, "--gtest_filter=NetnsChild.StreamsOnTheRealPort" },
                              output.getFullPathName().toStdString(), { "LUMAVERA_TEST_NETNS_CHILD=1" }));
    EXPECT_EQ (child.waitForExit (30000), 0) << output.loadFileAsString();
    // A skipped test also exits with 0, so the exit code alone would not show that the child
    // streamed.
    EXPECT_TRUE (output.loadFileAsString().contains ("[  PASSED  ] 1 test")) << output.loadFileAsString();
    output.deleteFile();

    expectHueStreamFrames (findHueStreamFrames (peer.received(), 3), 3);
}

} // namespace
} // namespace lumavera
