// The whole show with real peers on loopback: a bridge.json written with
// protected credentials, a real processor playing a click track in real time,
// the HTTPS bridge double taking the area requests and the DTLS double taking
// the light stream.

#include "BridgeDoubleFixture.h"

#include "bridge/LumaveraBus.h"
#include "bridge/BridgeSettingsFile.h"
#include "plugin/LumaveraSyncProcessor.h"
#include "plugin/ProcessorTestSupport.h"
#include "platform/CredentialProtection.h"
#include "platform/ScopedTestHome.h"

#include "bridge/doubles/BusTestSupport.h"
#include "bridge/doubles/DtlsServerDouble.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>
#include <thread>

namespace lumavera
{
namespace
{

const juce::String areaId = "5d3a0c1e-7f42-4b8a-9c61-2e8f0a4b7d19";
const juce::String appKey = "e2e-app-key-7Hq2";
const juce::String clientKey = "0F1E2D3C4B5A69788796A5B4C3D2E1F0";
const int channelIds[] = { 7, 12, 33 };
constexpr int channelCount = 3;
constexpr size_t frameSize = 52 + 7 * channelCount;

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

/** Runs the message loop (the processor's timer lives there) until the
    condition holds; the condition is checked every 50 ms. */
template <typename Condition>
bool pumpUntil (Condition condition, int timeoutMs)
{
    const auto end = nowMs() + timeoutMs;

    for (;;)
    {
        if (condition())
            return true;

        if (nowMs() > end)
            return false;

        test::dispatchUntil ([] { return false; }, 50);
    }
}

void pumpFor (int ms)
{
    test::dispatchUntil ([] { return false; }, ms);
}

/** Plays a 120 BPM click track into the processor in real time: 512-sample
    blocks at 48 kHz, each handed over when its time has come. Between the
    clicks a faint noise floor keeps the audio counted as playing. */
class ClickTrackPlayer
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;
    static constexpr int samplesPerBeat = 24000;

    explicit ClickTrackPlayer (LumaveraSyncProcessor& p) : processor (p) {}
    ~ClickTrackPlayer() { stop(); }

    void start()
    {
        startMs = nowMs();
        thread = std::thread ([this] { play(); });
    }

    void stop()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
    }

    /** Beat phase 0..1 of the track at a time on the high-resolution clock. */
    double phaseAt (double ms) const
    {
        const auto beats = (ms - startMs) / 500.0;
        return beats - std::floor (beats);
    }

    int64_t blocksPlayed() const noexcept { return blocks.load(); }

private:
    void play()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (20260101);
        const double blockMs = 1000.0 * blockSize / sampleRate;
        int64_t sample = 0;

        for (int64_t block = 0; ! stopping; ++block)
        {
            for (int i = 0; i < blockSize; ++i, ++sample)
            {
                const auto sinceClick = static_cast<int> (sample % samplesPerBeat);
                const auto noise = random.nextFloat() * 2.0f - 1.0f;
                // A 15 ms noise burst on every beat over a floor about 50 dB down.
                const auto envelope = sinceClick < 720 ? 0.9f * std::exp (-static_cast<float> (sinceClick) / 240.0f)
                                                       : 0.0f;
                const auto value = noise * (envelope + 0.003f);
                buffer.setSample (0, i, value);
                buffer.setSample (1, i, value);
            }

            processor.processBlock (buffer, midi);
            midi.clear();
            blocks.store (block + 1);

            const auto wait = startMs + static_cast<double> (block + 1) * blockMs - nowMs();
            if (wait > 0.0)
                std::this_thread::sleep_for (std::chrono::microseconds (static_cast<int64_t> (wait * 1000.0)));
        }
    }

    LumaveraSyncProcessor& processor;
    std::atomic<bool> stopping { false };
    std::atomic<int64_t> blocks { 0 };
    std::thread thread;
    double startMs = 0.0;
};

int u16At (const std::vector<uint8_t>& bytes, size_t offset)
{
    return (bytes[offset] << 8) | bytes[offset + 1];
}

/** What the frames of one time window show. */
struct WindowFigures
{
    int frames = 0;
    int malformed = 0;
    double onClick = 0.0, between = 0.0;   // mean brightness of the first light
};

WindowFigures measureWindow (const std::vector<testing::DtlsServerDouble::Record>& records,
                             const ClickTrackPlayer& track, double from, double to)
{
    WindowFigures figures;
    double onClickSum = 0.0, betweenSum = 0.0;
    int onClickCount = 0, betweenCount = 0;

    for (const auto& record : records)
    {
        if (record.receivedMs < from || record.receivedMs >= to)
            continue;

        ++figures.frames;
        const auto& bytes = record.bytes;

        bool ok = bytes.size() == frameSize
               && std::string (bytes.begin(), bytes.begin() + 9) == "HueStream"
               && bytes[9] == 2 && bytes[10] == 0 && bytes[14] == 1
               && juce::String (std::string (bytes.begin() + 16, bytes.begin() + 52)) == areaId;

        for (int i = 0; ok && i < channelCount; ++i)
            ok = bytes[52 + 7 * static_cast<size_t> (i)] == channelIds[i];

        if (! ok)
        {
            ++figures.malformed;
            continue;
        }

        // The light follows the audio through one analysis window and a bus
        // tick, so "just after the click" spans the first 200 ms of a beat.
        const auto brightness = u16At (bytes, 57);
        const auto phase = track.phaseAt (record.receivedMs);

        if (phase >= 0.04 && phase < 0.4)
        {
            onClickSum += brightness;
            ++onClickCount;
        }
        else if (phase >= 0.6 && phase < 0.98)
        {
            betweenSum += brightness;
            ++betweenCount;
        }
    }

    figures.onClick = onClickCount > 0 ? onClickSum / onClickCount : -1.0;
    figures.between = betweenCount > 0 ? betweenSum / betweenCount : -1.0;
    return figures;
}

class ShowEndToEndTest : public ::testing::Test
{
protected:
    test::ScopedTestHome home;
    test::TempDir temp;
    test::TestCertificate certificate { temp.dir, "bridge" };
    test::BridgeDouble bridge { temp, "https", "tls", &certificate };
    std::unique_ptr<test::ScopedEndpoints> endpoints;
    std::unique_ptr<testing::DtlsServerDouble> dtls;

    // Last, so that it goes first: the processor holds the only share of the bus.
    std::unique_ptr<LumaveraSyncProcessor> processor;

    void SetUp() override
    {
        ASSERT_TRUE (bridge.isRunning()) << "bridge double did not start";
        ASSERT_TRUE (certificate.pin.startsWith ("sha256//")) << certificate.pin;

        const auto path = "/clip/v2/resource/entertainment_configuration/" + areaId;
        bridge.setScript ("{\"PUT " + path + "\": " + test::reply (200, "{\"data\":[],\"errors\":[]}") + "}");

        BridgeEndpoints e;
        e.httpsPort = bridge.getPort();
        endpoints = std::make_unique<test::ScopedEndpoints> (e);

        testing::DtlsServerDouble::Options options;
        options.identity = appKey.toStdString();
        juce::MemoryBlock psk;
        psk.loadFromHexString (clientKey);
        options.psk.assign (static_cast<const uint8_t*> (psk.getData()),
                            static_cast<const uint8_t*> (psk.getData()) + psk.getSize());
        dtls = std::make_unique<testing::DtlsServerDouble> (options);
        ASSERT_TRUE (dtls->start());
    }

    void TearDown() override
    {
        processor.reset();
        dtls.reset();
    }

    void writeSettings (bool autoConnect)
    {
        BridgeSettingsToWrite settings;
        settings.bridgeIp = "127.0.0.1";
        settings.username = appKey;
        settings.clientKey = clientKey;
        settings.entertainmentConfigId = areaId;
        for (auto id : channelIds)
            settings.channelIds.add (id);
        settings.autoConnect = autoConnect;
        settings.certificatePin = certificate.pin;

        ASSERT_EQ (getBridgeSettingsFile(), home.bridgeFile());
        const auto written = writeBridgeSettings (home.bridgeFile(), settings, CredentialProtection::forCurrentUser());
        ASSERT_TRUE (written.wasOk()) << written.getErrorMessage();

        // The credentials are stored protected, never as they are.
        const auto text = home.bridgeFile().loadFileAsString();
        EXPECT_FALSE (text.contains (appKey));
        EXPECT_FALSE (text.containsIgnoreCase (clientKey));
        EXPECT_TRUE (text.contains (CredentialProtection::prefix));
    }

    /** A processor on a bus of its own whose stream and lock point at this test. */
    void makeProcessor (const char* lockName)
    {
        processor = std::make_unique<LumaveraSyncProcessor>();
        auto& bus = processor->getBus();
        ASSERT_EQ (bus.getSourceCount(), 1) << "another processor still holds the shared bus";
        bus.setStreamPort (dtls->port());
        bus.setSessionLockName (testing::uniqueLockName (lockName));
        processor->prepareToPlay (ClickTrackPlayer::sampleRate, ClickTrackPlayer::blockSize);
    }

    /** The area requests the bridge double has answered, in order ("start"/"stop"). */
    std::vector<std::string> areaActions() const
    {
        std::vector<std::string> actions;
        const auto path = "/clip/v2/resource/entertainment_configuration/" + areaId;

        for (const auto& request : bridge.requests())
        {
            if (request["method"].toString() != "PUT" || request["path"].toString() != path)
            {
                actions.push_back ("other " + request["method"].toString().toStdString() + " "
                                   + request["path"].toString().toStdString());
                continue;
            }

            EXPECT_EQ (request["headers"]["hue-application-key"].toString(), appKey);
            const auto body = request["body"].toString();
            actions.push_back (body == R"({"action":"start"})" ? "start"
                               : body == R"({"action":"stop"})" ? "stop" : "bad body " + body.toStdString());
        }

        return actions;
    }

    int countOf (const std::string& action) const
    {
        const auto actions = areaActions();
        return static_cast<int> (std::count (actions.begin(), actions.end(), action));
    }

    /** Frames over a 2 s window that starts once the stream has run a little. */
    WindowFigures measureTwoSeconds (const ClickTrackPlayer& track)
    {
        const auto from = nowMs() + 300.0;
        const auto to = from + 2000.0;
        pumpUntil ([&] { return nowMs() > to + 150.0; }, 5000);
        return measureWindow (dtls->records(), track, from, to);
    }

    static void expectLightFollowsTheClicks (const WindowFigures& figures)
    {
        EXPECT_EQ (figures.malformed, 0);
        EXPECT_GE (figures.frames, 80);
        EXPECT_LE (figures.frames, 110);
        ASSERT_GE (figures.onClick, 0.0) << "no frame just after a click";
        ASSERT_GE (figures.between, 0.0) << "no frame between clicks";
        EXPECT_GT (figures.onClick, 1.5 * figures.between + 1000.0)
            << figures.onClick << " just after the clicks vs " << figures.between << " between them";
    }
};

TEST_F (ShowEndToEndTest, TheTimerAloneStartsTheShowFromTheSettingsFile)
{
    writeSettings (true);
    makeProcessor ("show-auto");
    ASSERT_NE (processor, nullptr);
    auto& bus = processor->getBus();

    EXPECT_EQ (test::plainValue (*processor, ParamIDs::brightnessFloor), 0.0f);

    ClickTrackPlayer track (*processor);
    const auto playing = nowMs();
    track.start();

    ASSERT_TRUE (pumpUntil ([&] { return countOf ("start") >= 1; }, 10000)) << bus.getStatus();
    const auto startedMs = nowMs() - playing;
    EXPECT_TRUE (bus.limitRetries.load()) << "an automatic start limits its retries";
    EXPECT_EQ (bus.getConfig().channelCount, channelCount);

    ASSERT_TRUE (pumpUntil ([&] { return bus.isStreamConnected(); }, 10000)) << bus.getStatus();
    const auto connectedMs = nowMs() - playing;

    const auto figures = measureTwoSeconds (track);
    expectLightFollowsTheClicks (figures);
    EXPECT_TRUE (bus.isStreamConnected());
    EXPECT_NEAR (test::plainValue (*processor, ParamIDs::brightnessFloor), 0.08f, 0.001f)
        << "the first connection brings the Showcase look to an untouched state";

    std::cout << "[ figures  ] start PUT after " << juce::roundToInt (startedMs) << " ms, stream up after "
              << juce::roundToInt (connectedMs) << " ms, " << figures.frames << " frames in 2 s, brightness "
              << juce::roundToInt (figures.onClick) << " after clicks vs " << juce::roundToInt (figures.between)
              << " between, " << dtls->handshakes() << " handshake(s)" << std::endl;

    // The last processor goes: the bus goes with it, and the show ends.
    track.stop();
    const auto handshakes = dtls->handshakes();
    const auto releaseAt = nowMs();
    processor.reset();
    const auto releaseMs = nowMs() - releaseAt;
    EXPECT_LT (releaseMs, 5000.0) << "releasing the last processor hangs";
    std::cout << "[ figures  ] the last processor went in " << juce::roundToInt (releaseMs) << " ms" << std::endl;

    EXPECT_TRUE (testing::waitFor ([&] { return dtls->closeNotifiesReceived() == handshakes; }, 5000))
        << dtls->closeNotifiesReceived() << " of " << handshakes;
    EXPECT_EQ (bridge.waitForEvents ("request", countOf ("start") + 1), countOf ("start") + 1);

    const auto recordsAfterClose = dtls->recordCount();
    juce::Thread::sleep (300);
    EXPECT_EQ (dtls->recordCount(), recordsAfterClose) << "frames after the stream closed";

    const auto actions = areaActions();
    ASSERT_GE (actions.size(), 2u);
    EXPECT_EQ (actions.back(), "stop");
    for (size_t i = 0; i + 1 < actions.size(); ++i)
        EXPECT_EQ (actions[i], "start") << i;

    // Every frame of the whole run, not only the measured window, was a
    // well-formed frame for the configured area and lights.
    EXPECT_EQ (measureWindow (dtls->records(), track, 0.0, nowMs()).malformed, 0);
}

TEST_F (ShowEndToEndTest, AUserStopHoldsWhileTheMusicPlays)
{
    writeSettings (false);
    makeProcessor ("show-user");
    ASSERT_NE (processor, nullptr);
    auto& bus = processor->getBus();

    ClickTrackPlayer track (*processor);
    track.start();

    // Playing alone starts nothing when the file says no.
    pumpFor (800);
    EXPECT_TRUE (processor->audioActive.load());
    EXPECT_FALSE (bus.running.load());
    EXPECT_TRUE (areaActions().empty());

    ASSERT_TRUE (processor->startBridgeSession (false)) << bus.getStatus();
    EXPECT_FALSE (bus.limitRetries.load());
    ASSERT_TRUE (pumpUntil ([&] { return bus.isStreamConnected(); }, 10000)) << bus.getStatus();
    expectLightFollowsTheClicks (measureTwoSeconds (track));
    EXPECT_GE (countOf ("start"), 1);

    const auto handshakes = dtls->handshakes();
    const auto stopAt = nowMs();
    processor->stopBridgeSession();
    const auto stopReturnedMs = nowMs() - stopAt;

    EXPECT_TRUE (bus.userStopped.load());
    EXPECT_FALSE (bus.running.load());
    EXPECT_FALSE (bus.isStreamConnected());
    EXPECT_LT (stopReturnedMs, 1000.0) << "the stop request runs on a job of its own";
    EXPECT_TRUE (pumpUntil ([&] { return countOf ("stop") == 1; }, 5000));
    EXPECT_TRUE (pumpUntil ([&] { return dtls->closeNotifiesReceived() == handshakes; }, 5000));

    // Even with the file allowing auto-connect now, the user's stop holds as
    // long as the music plays.
    writeSettings (true);
    EXPECT_FALSE (processor->shouldAutoConnect());
    const auto actionsAtStop = areaActions();
    const auto records = dtls->recordCount();
    const auto blocks = track.blocksPlayed();
    pumpFor (2000);

    EXPECT_GT (track.blocksPlayed() - blocks, 150) << "the music kept playing";
    EXPECT_TRUE (processor->audioActive.load());
    EXPECT_FALSE (bus.running.load());
    EXPECT_TRUE (bus.userStopped.load());
    EXPECT_EQ (dtls->handshakes(), handshakes);
    EXPECT_EQ (dtls->recordCount(), records);

    // A slow machine may have asked for the area twice before the stream
    // came up; the one stop comes after every start, and nothing after it.
    const auto actions = areaActions();
    EXPECT_EQ (actions, actionsAtStop);
    ASSERT_GE (actions.size(), 2u);
    EXPECT_EQ (actions.back(), "stop");
    for (size_t i = 0; i + 1 < actions.size(); ++i)
        EXPECT_EQ (actions[i], "start") << i;

    std::cout << "[ figures  ] stopBridgeSession returned after " << juce::roundToInt (stopReturnedMs) << " ms"
              << std::endl;
    track.stop();
}

} // namespace
} // namespace lumavera
