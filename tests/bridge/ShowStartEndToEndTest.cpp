/*
 * Follows a saved settings file all the way to decrypted stream records, without a single call
 * that starts the show. The test writes the settings into a scoped home, points the shared bus at
 * a recorder, its own lock name and a local DTLS server, and creates the processor last. From then
 * on it feeds noise blocks and dispatches until records arrive, then checks the recorded request
 * and the bytes of the newest record.
 */
#include "bridge/LumaveraBus.h"
#include "engine/BridgeSettingsFile.h"
#include "platform/CredentialProtection.h"

#include "bridge/doubles/BusTestSupport.h"
#include "bridge/doubles/DtlsServerDouble.h"
#include "engine/ProcessorTestSupport.h"
#include "platform/ScopedTestHome.h"

#include <gtest/gtest.h>

namespace lumavera
{
namespace
{

using namespace lumavera::testing;

const char* areaId = "0b6e3f1c-2d4a-4c8e-9f10-7a5b3c2d1e0f";

TEST (ShowStartEndToEnd, TheTimerAloneStartsTheShowFromTheSettingsFileWhenAudioPlays)
{
    test::ScopedTestHome home;

    DtlsServerDouble server ({});
    ASSERT_TRUE (server.start());

    // The process-wide bus, pointed at the doubles before a processor takes it.
    auto recorder = std::make_shared<ActionRecorder>();
    auto bus = LumaveraBus::getShared();
    bus->setEntertainmentAction (recorder->action());
    bus->setSessionLockName (uniqueLockName ("show-start"));
    bus->setStreamPort (server.port());

    // What Save & Connect writes: credentials protected at rest.
    BridgeSettingsToWrite settings;
    settings.bridgeIp = "127.0.0.1";
    settings.username = "test-identity";
    settings.clientKey = "00112233445566778899aabbccddeeff";
    settings.entertainmentConfigId = areaId;
    settings.channelIds = { 1, 2, 3 };
    ASSERT_TRUE (writeBridgeSettings (getBridgeSettingsFile(), settings, CredentialProtection::forCurrentUser()).wasOk());
    ASSERT_FALSE (getBridgeSettingsFile().loadFileAsString().contains (settings.clientKey));

    auto processor = std::make_unique<LumaveraSyncProcessor>();
    // The processor has to hold this same instance, or the recorder and the test port set above
    // would not be in its path.
    ASSERT_EQ (&processor->getBus(), bus.get());
    processor->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (42);

    // Each call plays one fresh block of noise between -0.5 and 0.5, so the input does not fall
    // silent while a wait is polling.
    auto playAndCount = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (ch, i, random.nextFloat() - 0.5f);

        processor->processBlock (block, midi);
        return server.recordCount();
    };

    // Nothing but audio and the timer: frames reach the bridge's stream.
    ASSERT_TRUE (test::dispatchUntil ([&] { return playAndCount() >= 20; }, 30000))
        << "status: " << bus->getStatus() << ", records: " << server.recordCount();

    EXPECT_TRUE (bus->limitRetries.load()) << "started automatically";
    ASSERT_GE (recorder->count ("start"), 1);
    EXPECT_EQ (recorder->snapshot().front().area, areaId);

    const auto records = server.records();
    const auto& last = records.back().bytes;
    // 52 header bytes, the last 36 of them the area id, plus 7 for each of the three channels: at
    // least 73.
    ASSERT_GE (last.size(), 52u + 7u * 3u);
    EXPECT_EQ (std::string (last.begin(), last.begin() + 9), "HueStream");
    EXPECT_EQ (std::string (last.begin() + 16, last.begin() + 52), areaId);

    // The first connection of an untouched project got the Showcase look.
    EXPECT_TRUE (test::dispatchUntil ([&]
    {
        playAndCount();
        return processor->getParameterTree().state.hasProperty ("showcaseApplied");
    }, 5000));

    // The session ends while the server, declared earlier, is still alive.
    processor->stopBridgeSession();
    processor.reset();
    bus.reset();
}

} // namespace
} // namespace lumavera
