/*
 * Drives DtlsStream over loopback against an openssl peer and a server double, from key decoding
 * to shutdown. Tests that connect call setPort, then startDtlsStream, then poll isConnected before
 * they submit frames, because the handshake runs on the stream's own thread. What arrives is
 * compared with frames rebuilt by frameFor, and the failure cases watch isActive drop or time how
 * long stop takes.
 */
#include "bridge/DtlsStream.h"
#include "bridge/HueStreamFrame.h"

#include "bridge/doubles/DtlsServerDouble.h"
#include "bridge/doubles/OpensslPeer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace lumavera
{
namespace
{

using namespace lumavera::testing;

// Channel ids 1 to 3 and the configuration id match those in frameFor. The port is not part of the
// config, so each test sets it on the stream.
BridgeConfig configFor (const std::string& identity, const std::string& pskHex)
{
    BridgeConfig config;
    config.bridgeIp = "127.0.0.1";
    config.username = identity;
    config.clientKey = pskHex;
    config.entertainmentConfigId = "8fbd9a3c-4b1a-4b6e-9ad3-5b2cf5b6e0a1";
    config.channelCount = 3;
    for (int i = 0; i < 3; ++i)
        config.channelIds[i] = static_cast<uint8_t> (i + 1);
    return config;
}

// The same sequence gives the same bytes, so a test can rebuild a frame to compare it. The
// sequence also goes into the last channel's third value, which makes frames differ in their
// colour data too.
std::vector<uint8_t> frameFor (uint8_t sequence)
{
    const ChannelValue channels[3] = { { 1, 100, 200, 300 }, { 2, 20495, 21561, 65535 }, { 3, 0, 0, sequence } };
    return buildHueStreamFrame (sequence, "8fbd9a3c-4b1a-4b6e-9ad3-5b2cf5b6e0a1", channels, 3);
}

TEST (DtlsStream, HexToBytes)
{
    struct Case { const char* text; std::vector<uint8_t> bytes; };
    // Either case and surrounding whitespace are accepted. An odd length or a bad digit anywhere
    // gives an empty result, never the bytes decoded so far.
    const Case cases[] = {
        { "00ff10Ab", { 0x00, 0xff, 0x10, 0xab } },
        { "  0a0B \n", { 0x0a, 0x0b } },
        { "abc", {} },
        { "0g", {} },
        { "zz00", {} },
        { "", {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (DtlsStream::hexToBytes (c.text), c.bytes) << c.text;

    EXPECT_EQ (DtlsStream::hexToBytes ("00112233445566778899aabbccddeeff").size(), 16u);
}

TEST (DtlsStream, KeysThatDoNotDecodeStartNoThread)
{
    // "0x1122" has an even length but fails on the x. The state is read straight after the start
    // call, without waiting.
    for (const auto* key : { "abc", "0x1122", "" })
    {
        DtlsStream stream;
        stream.startDtlsStream (configFor ("id", key));
        EXPECT_FALSE (stream.isActive()) << key;
        EXPECT_FALSE (stream.isConnected()) << key;
    }
}

TEST (DtlsStream, StreamsToOpenssl)
{
    const std::string identity = "lumavera-test";
    const std::string psk = "00112233445566778899aabbccddeeff";
    const auto port = freeUdpPort();

    OpensslPeer peer (identity, psk);
    ASSERT_TRUE (peer.start (port)) << peer.log();

    DtlsStream stream;
    stream.setPort (port);
    // The spaces around the key check that the stream trims it as hexToBytes does; the peer gets
    // the plain key.
    stream.startDtlsStream (configFor (identity, "  " + psk + " "));
    ASSERT_TRUE (waitFor ([&] { return stream.isConnected(); }, 10000)) << peer.log();

    // Twelve frames that cross the byte's wrap: 250 to 255, then 256 to 261 become 0 to 5.
    for (int sequence = 250; sequence < 262; ++sequence)
    {
        const auto bytes = frameFor (static_cast<uint8_t> (sequence));
        stream.submitFrame (bytes.data(), bytes.size());
        // A frame not yet taken is replaced by the next one, so the pause lets the thread send
        // each before another comes in.
        juce::Thread::sleep (20);
    }

    ASSERT_TRUE (waitFor ([&] { return findHueStreamFrames (peer.received(), 3).size() >= 12; }, 5000))
        << findHueStreamFrames (peer.received(), 3).size();

    const auto frames = findHueStreamFrames (peer.received(), 3);
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ (frames[i], frameFor (static_cast<uint8_t> (250 + i))) << i;

    stream.stop();
    EXPECT_FALSE (stream.isConnected());
    EXPECT_FALSE (stream.isActive());
}

TEST (DtlsStream, RecordsReachTheDoubleAndStopSendsCloseNotify)
{
    DtlsServerDouble server ({});
    ASSERT_TRUE (server.start());

    DtlsStream stream;
    std::atomic<int> sent { 0 };
    // The callback runs on the stream's thread, hence the atomic counter.
    stream.onFrameSent = [&] (double, double) { ++sent; };
    stream.setPort (server.port());

    // Submitting before the stream is up does nothing.
    const auto early = frameFor (1);
    // Had this frame been kept, it would show up below as a sixth record or as the first one
    // instead of frame 10.
    stream.submitFrame (early.data(), early.size());

    stream.startDtlsStream (configFor ("test-identity", DtlsServerDouble::pskHex (DtlsServerDouble::Options().psk)));
    ASSERT_TRUE (waitFor ([&] { return stream.isConnected(); }, 10000));

    for (uint8_t s = 10; s < 15; ++s)
    {
        const auto bytes = frameFor (s);
        stream.submitFrame (bytes.data(), bytes.size());
        juce::Thread::sleep (20);
    }

    ASSERT_TRUE (waitFor ([&] { return server.recordCount() >= 5; }, 5000));
    const auto records = server.records();
    ASSERT_EQ (records.size(), 5u);
    EXPECT_EQ (records.front().bytes, frameFor (10));
    EXPECT_EQ (sent.load(), 5);

    stream.stop();
    EXPECT_TRUE (waitFor ([&] { return server.closeNotifiesReceived() == 1; }, 5000));
}

TEST (DtlsStream, OnlyTheNewestFrameIsSent)
{
    DtlsServerDouble server ({});
    ASSERT_TRUE (server.start());

    // The first send holds the stream's thread until two more frames are in.
    std::mutex gate;
    // The test thread holds the gate from here until both later frames are in, and unlocks it
    // itself, as a std::mutex requires.
    gate.lock();
    std::atomic<int> sent { 0 };

    DtlsStream stream;
    stream.onFrameSent = [&] (double, double)
    {
        // The count goes up before the thread blocks, so the test can see sent reach 1 while the
        // thread is held. Later sends skip the gate.
        if (sent++ == 0)
        {
            gate.lock();
            gate.unlock();
        }
    };
    stream.setPort (server.port());
    stream.startDtlsStream (configFor ("test-identity", DtlsServerDouble::pskHex (DtlsServerDouble::Options().psk)));
    ASSERT_TRUE (waitFor ([&] { return stream.isConnected(); }, 10000));

    for (uint8_t s : { 1, 2, 3 })
    {
        const auto bytes = frameFor (s);
        stream.submitFrame (bytes.data(), bytes.size());
        if (s == 1)
        {
            // Frame 1 must be sent before 2 and 3 are submitted, or it could be replaced as well.
            // With the thread held, 3 then takes the place of 2.
            ASSERT_TRUE (waitFor ([&] { return sent.load() == 1; }, 5000));
        }
    }

    gate.unlock();
    ASSERT_TRUE (waitFor ([&] { return server.recordCount() >= 2; }, 5000));
    // Gives a third record time to arrive, so the exact count below would catch frame 2 being sent
    // after all.
    juce::Thread::sleep (100);

    const auto records = server.records();
    ASSERT_EQ (records.size(), 2u);
    EXPECT_EQ (records[0].bytes, frameFor (1));
    EXPECT_EQ (records[1].bytes, frameFor (3)) << "frame 2 was replaced before it was taken";
}

TEST (DtlsStream, WrongKeyNeverConnects)
{
    DtlsServerDouble server ({});
    ASSERT_TRUE (server.start());

    DtlsStream stream;
    stream.setPort (server.port());
    // This key is valid hex, so the thread starts and the attempt has to fail in the handshake,
    // not in decoding.
    stream.startDtlsStream (configFor ("test-identity", "ffeeddccbbaa99887766554433221100"));
    EXPECT_TRUE (waitFor ([&] { return ! stream.isActive(); }, 10000));
    EXPECT_FALSE (stream.isConnected());
    EXPECT_EQ (server.handshakes(), 0);
}

TEST (DtlsStream, StopDuringAStalledHandshakeIsPrompt)
{
    DtlsServerDouble::Options options;
    options.mode = DtlsServerDouble::Mode::stallHandshake;
    DtlsServerDouble server (options);
    ASSERT_TRUE (server.start());

    DtlsStream stream;
    stream.setPort (server.port());
    stream.startDtlsStream (configFor ("test-identity", "00112233445566778899aabbccddeeff"));
    // An ignored datagram proves the handshake has begun; stopping sooner might only test a thread
    // that had sent nothing.
    ASSERT_TRUE (waitFor ([&] { return server.datagramsIgnored() >= 1; }, 5000));
    juce::Thread::sleep (300);  // now inside the first retransmission wait
    ASSERT_TRUE (stream.isActive());

    const auto before = juce::Time::getMillisecondCounterHiRes();
    stream.stop();
    const auto took = juce::Time::getMillisecondCounterHiRes() - before;

    EXPECT_LT (took, 200.0);
    EXPECT_FALSE (stream.isActive());
}

TEST (DtlsStream, PeerThatGoesAwayEndsTheStream)
{
    for (const auto mode : { DtlsServerDouble::Mode::dieMidStream, DtlsServerDouble::Mode::closeNotify })
    {
        DtlsServerDouble::Options options;
        options.mode = mode;
        options.recordsBeforeEnd = 5;
        options.deadMs = -1;
        DtlsServerDouble server (options);
        ASSERT_TRUE (server.start());

        DtlsStream stream;
        stream.setPort (server.port());
        stream.startDtlsStream (configFor ("test-identity", DtlsServerDouble::pskHex (options.psk)));
        ASSERT_TRUE (waitFor ([&] { return stream.isConnected(); }, 10000));

        // Frames are submitted from inside the condition, so they keep flowing while it polls: the
        // first five bring the double to its end, and later ones go to a peer that has gone. The
        // double must still count exactly five.
        const bool ended = waitFor ([&]
        {
            const auto bytes = frameFor (0);
            stream.submitFrame (bytes.data(), bytes.size());
            juce::Thread::sleep (20);
            return ! stream.isActive();
        }, 5000);

        EXPECT_TRUE (ended) << "mode " << static_cast<int> (mode);
        EXPECT_FALSE (stream.isConnected());
        EXPECT_EQ (server.recordCount(), 5);
    }
}

TEST (DtlsStream, HostNamesAreLookedUpWithoutHoldingStop)
{
    DtlsServerDouble server ({});
    ASSERT_TRUE (server.start());
    const auto psk = DtlsServerDouble::pskHex (DtlsServerDouble::Options().psk);

    auto named = configFor ("test-identity", psk);
    // Not a numeric address, so the stream has to ask resolveHost.
    named.bridgeIp = "hue-bridge";

    {
        // The looked-up address is where the stream goes.
        DtlsStream stream;
        stream.setPort (server.port());
        stream.resolveHost = [] (const std::string& host) { return host == "hue-bridge" ? "127.0.0.1" : ""; };
        stream.startDtlsStream (named);
        EXPECT_TRUE (waitFor ([&] { return stream.isConnected(); }, 10000));
        stream.stop();
    }

    {
        // A name without an address ends the attempt.
        DtlsStream stream;
        stream.setPort (server.port());
        stream.resolveHost = [] (const std::string&) { return std::string(); };
        stream.startDtlsStream (named);
        EXPECT_TRUE (waitFor ([&] { return ! stream.isActive(); }, 5000));
        EXPECT_FALSE (stream.isConnected());
    }

    {
        // A resolver that takes its full time-out cannot hold stop.
        DtlsStream stream;
        stream.setPort (server.port());
        // The lambda captures nothing, so it can sleep on after stop has returned without touching
        // this test's locals.
        stream.resolveHost = [] (const std::string&)
        {
            std::this_thread::sleep_for (std::chrono::seconds (3));
            return std::string ("127.0.0.1");
        };
        stream.startDtlsStream (named);
        // Leaves time for the lookup to begin, so that stop comes in the middle of it.
        juce::Thread::sleep (100);
        ASSERT_TRUE (stream.isActive());

        const auto before = juce::Time::getMillisecondCounterHiRes();
        stream.stop();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 200.0);
        EXPECT_FALSE (stream.isActive());
    }

    // Only the first block reaches the server; the other two end before any handshake.
    EXPECT_EQ (server.handshakes(), 1);
}

TEST (DtlsStream, NothingListeningEndsTheAttempt)
{
    DtlsStream stream;
    stream.setPort (freeUdpPort());
    // The short key decodes to four bytes, so it is not turned away as bad hex and the attempt
    // goes on to the unused port.
    stream.startDtlsStream (configFor ("id", "00112233"));
    EXPECT_TRUE (waitFor ([&] { return ! stream.isActive(); }, 5000));
    EXPECT_FALSE (stream.isConnected());
}

} // namespace
} // namespace lumavera
