/*
 * Exercises the path from loopback packet to audio block: packets are mixed to mono, resampled to
 * the target rate, queued in a ring and read out block by block. The mixer, resampler and ring are
 * first driven directly with predictable numbers; in the ring tests the scripted device fails to
 * open, so the test thread is the one that writes. The thread tests then run the whole chain
 * against the scripted source, which is set up before start and watched through its counters.
 * Samples that count upwards turn lost, repeated or reordered audio into a wrong value.
 */
#include "engine/SystemAudioCapture.h"
#include "support/ScriptedLoopbackSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include "support/WaitFor.h"

namespace lumavera
{
namespace
{

using Clock = std::chrono::steady_clock;

using lumavera_test::waitFor;

//==============================================================================
TEST (LoopbackMonoMix, FormatsAndBrokenSamples)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Finite on its own, but two of them add up to infinity in float, so testing the samples one
    // by one would not catch this case.
    const float big = std::numeric_limits<float>::max();

    // One of the three sample vectors is filled per case and holds interleaved channels. The
    // expected vector has one value per frame, so its size also sets the packet's frame count.
    struct Case
    {
        const char* name;
        std::vector<float> floats;
        std::vector<int16_t> ints16;
        std::vector<int32_t> ints32;
        int channels;
        LoopbackSampleFormat format;
        bool silent;
        std::vector<float> expected;
    };

    // Integers are scaled by their full range: 16384 / 32768 gives 0.5, and averaged with a zero
    // right channel 0.25. A NaN silences its own sample, not the frame, so NaN and 0.5 average to
    // 0.25. The lowest int32 is written as a subtraction because 2147483648 does not fit an int.
    const std::vector<Case> cases {
        { "float stereo mean", { 0.5f, 0.25f, -1.0f, 1.0f }, {}, {}, 2, LoopbackSampleFormat::float32, false, { 0.375f, 0.0f } },
        { "float flagged silent", { 0.5f, 0.5f }, {}, {}, 2, LoopbackSampleFormat::float32, true, { 0.0f } },
        { "NaN counts as silence", { nan, 0.5f, 0.5f, 0.5f }, {}, {}, 2, LoopbackSampleFormat::float32, false, { 0.25f, 0.5f } },
        { "infinities count as silence", { inf, -inf, 0.2f }, {}, {}, 1, LoopbackSampleFormat::float32, false, { 0.0f, 0.0f, 0.2f } },
        { "sum overflowing is silence", { big, big }, {}, {}, 2, LoopbackSampleFormat::float32, false, { 0.0f } },
        { "int16 mono", {}, { 16384, -32768 }, {}, 1, LoopbackSampleFormat::int16, false, { 0.5f, -1.0f } },
        { "int16 stereo", {}, { 16384, 0 }, {}, 2, LoopbackSampleFormat::int16, false, { 0.25f } },
        { "int32 mono", {}, {}, { 1073741824, -2147483647 - 1 }, 1, LoopbackSampleFormat::int32, false, { 0.5f, -1.0f } },
        { "unknown layout is silence", { 0.7f, 0.7f }, {}, {}, 1, LoopbackSampleFormat::other, false, { 0.0f, 0.0f } },
    };

    for (const auto& c : cases)
    {
        LoopbackPacket packet;
        packet.silent = c.silent;
        packet.frames = static_cast<int> (c.expected.size());
        // The casts give the branches a common type, which pointers to different sample types
        // lack.
        packet.data = ! c.floats.empty() ? static_cast<const void*> (c.floats.data())
                    : ! c.ints16.empty() ? static_cast<const void*> (c.ints16.data())
                                         : static_cast<const void*> (c.ints32.data());

        // Prefilled with 9 so that a frame the mixer leaves unwritten fails, also where silence is
        // expected.
        std::vector<float> mono (c.expected.size(), 9.0f);
        mixLoopbackToMono (packet, c.channels, c.format, mono.data());

        for (size_t i = 0; i < mono.size(); ++i)
            EXPECT_FLOAT_EQ (mono[i], c.expected[i]) << c.name << " frame " << i;
    }

    LoopbackPacket gap;
    gap.frames = 3;
    std::vector<float> mono (3, 9.0f);
    mixLoopbackToMono (gap, 2, LoopbackSampleFormat::float32, mono.data());
    EXPECT_EQ (mono, std::vector<float> (3, 0.0f)) << "a packet without data is silence";
}

//==============================================================================
TEST (CaptureResampler, PassThroughAndWholePackets)
{
    CaptureResampler same;
    same.prepare (1.0);
    EXPECT_TRUE (same.isPassThrough());
    const std::vector<float> in { 0.1f, 0.2f, 0.3f };
    std::vector<float> out (3);
    // With ratio 1 the output equals the input sample for sample, without the one-sample delay of
    // the interpolating path.
    EXPECT_EQ (same.process (in.data(), 3, out.data()), 3);
    EXPECT_EQ (out, in);

    // 48 kHz device, 44.1 kHz target: 480 frames give 441 outputs and the
    // carried position stays put, packet after packet.
    CaptureResampler down;
    // The ratio is input frames per output frame, here about 1.0884, and 480 / 1.0884 gives 441.
    down.prepare (48000.0 / 44100.0);
    std::vector<float> packet (480, 0.25f), outs (static_cast<size_t> (down.maxOutputs (480)));

    for (int k = 0; k < 1000; ++k)
    {
        ASSERT_EQ (down.process (packet.data(), 480, outs.data()), 441) << "packet " << k;
        // A position that crept up or down from packet to packet would sooner or later yield a
        // packet of 440 or 442, so it is held to rounding error over all 1000 packets.
        ASSERT_GE (down.getPosition(), 0.0);
        ASSERT_LT (down.getPosition(), 1.0e-6);
    }
}

// Packets of mixed sizes in both directions, each in a buffer of exactly its
// size so a read before the first sample is caught by AddressSanitizer. The
// outputs must follow the input sine one sample late, across every join.
TEST (CaptureResampler, MixedPacketsStayInsideTheirBuffersAndSeamless)
{
    const double rates[][2] { { 44100.0, 48000.0 }, { 48000.0, 44100.0 } };

    for (const auto& r : rates)
    {
        // About 0.919 for 44.1 to 48 kHz and 1.088 the other way, so one pass yields more frames
        // than it takes in and the other fewer.
        const double ratio = r[0] / r[1];
        CaptureResampler resampler;
        resampler.prepare (ratio);

        std::mt19937 random (1234);
        std::uniform_int_distribution<int> sizes (1, 1200);
        const std::vector<int> typical { 441, 480, 512, 1024, 882, 960 };

        // Phase step of a 97 Hz sine per input frame. The sine is computed from the running frame
        // number, so the input itself has no jump where two packets meet.
        const double w = 2.0 * 3.141592653589793 * 97.0 / r[0];
        int64_t inputFrame = 0;
        int64_t outputIndex = 0;
        double worst = 0.0;

        for (int k = 0; k < 100000; ++k)
        {
            const int frames = (k % 3 == 0) ? sizes (random) : typical[static_cast<size_t> (k) % typical.size()];
            std::vector<float> mono (static_cast<size_t> (frames));

            for (int i = 0; i < frames; ++i)
                mono[static_cast<size_t> (i)] = static_cast<float> (std::sin (w * static_cast<double> (inputFrame + i)));

            std::vector<float> out (static_cast<size_t> (resampler.maxOutputs (frames)));
            const int produced = resampler.process (mono.data(), frames, out.data());
            ASSERT_LE (produced, static_cast<int> (out.size()));

            const double position = resampler.getPosition();
            // What is carried into the next packet is at most one output step, with a little room
            // for rounding.
            ASSERT_GE (position, 0.0) << "packet " << k;
            ASSERT_LT (position, ratio + 1.0e-6) << "packet " << k;

            for (int i = 0; i < produced; ++i, ++outputIndex)
            {
                // At ratio 0.919 this skips outputs 0 and 1, at ratio 1.088 just output 0.
                if (static_cast<double> (outputIndex) * ratio < 1.0)
                    continue;   // interpolates from the silence before the start

                // Output n stands for input position n * ratio - 1: at ratio 1.0884 output 10 lies
                // at input 9.884. Working from the index instead of adding up steps lets drift
                // inside the resampler show as an error.
                const double expected = std::sin (w * (static_cast<double> (outputIndex) * ratio - 1.0));
                worst = std::max (worst, std::abs (static_cast<double> (out[static_cast<size_t> (i)]) - expected));
            }

            inputFrame += frames;
        }

        // A slip of one input sample at a join would shift the sine by up to about 0.013, more
        // than ten times this limit.
        EXPECT_LT (worst, 1.0e-3) << "ratio " << ratio;
        // Frames lost or doubled at joins would add up over 100000 packets and leave this margin
        // of two.
        EXPECT_NEAR (static_cast<double> (outputIndex), static_cast<double> (inputFrame) / ratio, 2.0) << "ratio " << ratio;
    }
}

//==============================================================================
std::unique_ptr<SystemAudioCapture> makeCapture (ScriptedLoopbackSource*& script)
{
    // The capture owns the source, so the raw pointer handed back is valid just as long as the
    // capture lives. It has to be taken before the move empties the unique_ptr.
    auto source = std::make_unique<ScriptedLoopbackSource>();
    script = source.get();
    return std::make_unique<SystemAudioCapture> (std::move (source));
}

TEST (SystemAudioRing, BuffersAtMostItsSizeAndWrapsInOrder)
{
    ScriptedLoopbackSource* script = nullptr;
    auto capture = makeCapture (script);
    // Applies to each open once the listed steps are used up; with no steps listed, that is every
    // attempt. No device audio then mixes with what the test writes.
    script->afterSteps.fails = true;
    script->afterSteps.error = "none";
    capture->start (48000.0);   // opens the ring to the reader; the thread finds no device

    // Values start at 1, so a zero read back can only be filled-in silence.
    std::vector<float> in (70000);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float> (i + 1);

    // The ring keeps the first 65535 samples and drops the 4465 that no longer fit; queued audio
    // is not overwritten.
    capture->writeRing (in.data(), 70000);
    EXPECT_EQ (capture->getNumReady(), 65535);

    std::vector<float> out (100000, -1.0f);
    // Asks for more than is queued: the remainder must come back as zeros, not as the -1 put there
    // beforehand.
    capture->readRing (out.data(), 100000);
    EXPECT_EQ (out[0], 1.0f);
    EXPECT_EQ (out[65534], 65535.0f);
    EXPECT_EQ (out[65535], 0.0f);
    EXPECT_EQ (out[99999], 0.0f);
    EXPECT_EQ (capture->getNumReady(), 0);

    // Odd chunk sizes across the wrap keep every sample in order.
    float next = 1.0f, expected = 1.0f;
    std::vector<float> chunk (1000);

    for (int k = 0; k < 400; ++k)
    {
        // Sizes run from 1 to 700 and do not repeat within the 400 rounds, so well over 80000
        // samples pass and the ring has to wrap.
        const int n = 1 + (k * 37) % 700;
        for (int i = 0; i < n; ++i)
            chunk[static_cast<size_t> (i)] = next++;
        capture->writeRing (chunk.data(), n);

        capture->readRing (out.data(), n);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ (out[static_cast<size_t> (i)], expected++) << "chunk " << k;
    }

    capture->stop();
    EXPECT_EQ (capture->getNumReady(), 0) << "stop empties the ring";
}

// The device delivers a little more than the processing reads: the queue
// stays near one block, and nothing read ever goes back in time.
TEST (SystemAudioRing, LatencyStaysBoundedAndNeverReplays)
{
    ScriptedLoopbackSource* script = nullptr;
    auto capture = makeCapture (script);
    script->afterSteps.fails = true;
    capture->start (48000.0);

    const int block = 480;
    std::vector<float> in (block + 5), out (block);
    // Floats hold whole numbers exactly up to 16777216; the counter ends near 9.7 million, so
    // neighbouring samples stay distinct.
    float counter = 1.0f, lastRead = 0.0f;
    int maxQueued = 0, skips = 0;

    for (int k = 0; k < 20000; ++k)
    {
        for (auto& s : in)
            s = counter++;

        capture->writeRing (in.data(), static_cast<int> (in.size()));
        maxQueued = std::max (maxQueued, capture->getNumReady());
        capture->readRing (out.data(), block);

        for (const float s : out)
        {
            // Also catches a dry queue, since filled-in silence is 0 and lastRead is never below
            // that.
            ASSERT_GT (s, lastRead) << "block " << k;
            if (s > lastRead + 1.0f)
                ++skips;
            lastRead = s;
        }
    }

    // A read leaves at most block + latencySlack behind, and the next write adds block + 5 before
    // the queue is measured.
    EXPECT_LE (maxQueued, block + SystemAudioCapture::latencySlack + block + 5);
    EXPECT_LE (capture->getNumReady(), block + SystemAudioCapture::latencySlack);
    EXPECT_GT (skips, 0);
    // Some 100000 surplus samples arrive in all, so staying under 200 skips means dropping roughly
    // 500 or more at a time.
    EXPECT_LT (skips, 200) << "skips come seldom, not every block";
}

// A sound server with large quanta hands over 4096 frames at a time while
// the processing reads 512 per block: a whole packet waits after every
// arrival, and none of it may be skipped.
TEST (SystemAudioRing, LargePacketsAreNotSkippedInSteadyState)
{
    ScriptedLoopbackSource* script = nullptr;
    auto capture = makeCapture (script);
    script->afterSteps.fails = true;
    capture->start (48000.0);

    const int block = 512, packet = 4096;
    std::vector<float> in (packet), out (block);
    float counter = 1.0f, expected = 1.0f;

    // Blocks read between two packets: eight on average, with the packets
    // coming up to two blocks early or late.
    const int readsBetween[] = { 8, 6, 10, 7, 9, 8, 8, 6, 10 };
    int maxQueued = 0;

    for (int k = 0; k < 900; ++k)
    {
        for (auto& s : in)
            s = counter++;
        capture->writeRing (in.data(), packet);
        maxQueued = std::max (maxQueued, capture->getNumReady());

        // The nine counts add up to 72 reads, exactly nine packets of eight blocks. Each short
        // count comes before the long one that makes up for it, so the queue never runs dry.
        const int reads = readsBetween[k % static_cast<int> (std::size (readsBetween))];
        for (int r = 0; r < reads; ++r)
        {
            capture->readRing (out.data(), block);
            for (const float s : out)
                ASSERT_EQ (s, expected++) << "packet " << k << ", read " << r << ": audio skipped or missing";
        }
    }

    // The fullest moment follows a count of 6: two blocks are left over when the next packet
    // lands, 4096 + 1024 = 5120.
    EXPECT_EQ (maxQueued, packet + 2 * block);
    EXPECT_EQ (capture->getSkipAllowance(), packet + SystemAudioCapture::latencyKeep);
}

// The same packets with a device clock a little fast: the lag is still
// trimmed, seldom, and what stays lasts until the next packet.
TEST (SystemAudioRing, LargePacketsStillBoundTheLatency)
{
    ScriptedLoopbackSource* script = nullptr;
    auto capture = makeCapture (script);
    script->afterSteps.fails = true;
    capture->start (48000.0);

    // Eight reads take 4096 of the 4112 frames, so the lag grows by 16 per packet until a read
    // trims it.
    const int block = 512, packet = 4096 + 16;
    std::vector<float> in (packet), out (block);
    float counter = 1.0f, lastRead = 0.0f;
    int skips = 0, maxQueuedAfterRead = 0;

    for (int k = 0; k < 2000; ++k)
    {
        for (auto& s : in)
            s = counter++;
        capture->writeRing (in.data(), packet);

        for (int r = 0; r < 8; ++r)
        {
            capture->readRing (out.data(), block);
            // Measured after the read because trimming happens there; right after a write the
            // queue may stand higher.
            maxQueuedAfterRead = std::max (maxQueuedAfterRead, capture->getNumReady());

            for (const float s : out)
            {
                ASSERT_GT (s, lastRead) << "packet " << k << ": replayed, or ran dry after a skip";
                if (s > lastRead + 1.0f)
                    ++skips;
                lastRead = s;
            }
        }
    }

    EXPECT_LE (maxQueuedAfterRead, packet + SystemAudioCapture::latencyKeep);
    EXPECT_GT (skips, 0);
    EXPECT_LT (skips, 100) << "skips come seldom, not every packet";

    // One oversized packet (after a stall) counts only up to the cap: the
    // next read trims the queue to one capped packet.
    std::vector<float> burst (30000);
    for (auto& s : burst)
        s = counter++;
    capture->writeRing (burst.data(), static_cast<int> (burst.size()));
    capture->readRing (out.data(), block);
    EXPECT_EQ (capture->getNumReady(), SystemAudioCapture::maxPacketAllowance);
    // The allowance lies latencyKeep above the level a trim leaves behind. That gap keeps the next
    // read from trimming again at once.
    EXPECT_EQ (capture->getSkipAllowance(), SystemAudioCapture::maxPacketAllowance + SystemAudioCapture::latencyKeep);

    capture->stop();
    EXPECT_EQ (capture->getSkipAllowance(), SystemAudioCapture::latencySlack) << "a new start forgets the packets";
}

//==============================================================================
TEST (SystemAudioCaptureThread, StereoAtTheTargetRatePassesStraightThrough)
{
    ScriptedLoopbackSource* script = nullptr;
    auto capture = makeCapture (script);
    script->generator = [] (int, int64_t first, int frames, int channels, float* data)
    {
        for (int f = 0; f < frames; ++f)
        {
            // The ramp follows the frame number within the run, so it continues across packets of
            // whatever size.
            data[f * channels] = static_cast<float> ((first + f) % 1000) / 1000.0f;
            data[f * channels + 1] = 0.5f;
        }
    };

    capture->start (48000.0);
    ASSERT_TRUE (waitFor ([&] { return capture->getNumReady() >= 2000; }, 5000));
    EXPECT_TRUE (capture->isActive());
    EXPECT_EQ (capture->getStatus(), juce::String());

    std::vector<float> out (2000);
    capture->readRing (out.data(), 2000);

    // Mean of ramp and constant: frame 250 gives (0.25 + 0.5) / 2 = 0.375. Output i matches input
    // i, which the delayed interpolating path would not give.
    for (int i = 0; i < 2000; ++i)
        ASSERT_FLOAT_EQ (out[static_cast<size_t> (i)], (static_cast<float> (i % 1000) / 1000.0f + 0.5f) / 2.0f) << i;

    capture->stop();
    EXPECT_FALSE (capture->isActive());
}

TEST (SystemAudioCaptureThread, FailedSetUpKeepsStatusAndRetriesEveryHalfSecond)
{
    ScriptedLoopbackSource* script = nullptr;
    auto capture = makeCapture (script);
    ScriptedLoopbackSource::Step failing;
    failing.fails = true;
    failing.error = "no default output device";
    script->steps = { failing, failing, failing };

    const auto begin = Clock::now();
    capture->start (48000.0);

    ASSERT_TRUE (waitFor ([&] { return script->opens.load() >= 1; }, 2000));
    // Waited for separately, as the open may be counted before the thread has published its error.
    ASSERT_TRUE (waitFor ([&] { return capture->getStatus().isNotEmpty(); }, 2000));
    EXPECT_EQ (capture->getStatus(), "no default output device");
    EXPECT_FALSE (capture->isActive());

    // The fourth attempt succeeds after three pauses of 500 ms.
    ASSERT_TRUE (waitFor ([&] { return capture->isActive(); }, 5000));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - begin).count();
    EXPECT_EQ (script->opens.load(), 4);
    // Three pauses make 1500 ms; the 100 ms less leaves room for timer tolerance.
    EXPECT_GE (waited, 1400);
    EXPECT_EQ (capture->getStatus(), juce::String()) << "a started run empties the status";

    capture->stop();
}

TEST (SystemAudioCaptureThread, DefaultDeviceChangeOpensTheNextDeviceAtOnce)
{
    ScriptedLoopbackSource* script = nullptr;
    auto capture = makeCapture (script);
    script->pumpIntervalMs = 2;
    // A run lasts three pumps of about 2 ms, so five runs need some 30 ms if nothing pauses
    // between them.
    script->afterSteps.pumpsBeforeChange = 3;

    capture->start (48000.0);
    // With a 500 ms pause after each run no more than three would fit.
    EXPECT_TRUE (waitFor ([&] { return script->opens.load() >= 5; }, 1000))
        << "runs ended by a device change restart without a pause; opened " << script->opens.load();
    capture->stop();
    // Compared after stop, so the run that stop cut short must have closed its device too.
    EXPECT_EQ (script->closes.load(), script->opens.load());
}

TEST (SystemAudioCaptureThread, StopIsPromptWhileTheDeviceHangs)
{
    ScriptedLoopbackSource* script = nullptr;
    auto capture = makeCapture (script);
    script->afterSteps.hangs = true;

    capture->start (0.0);
    EXPECT_EQ (capture->getTargetRate(), 48000.0) << "rate 0 means 48 kHz";
    // Makes sure stop meets a device that is already open, not a thread that has yet to reach it.
    ASSERT_TRUE (waitFor ([&] { return script->opens.load() >= 1; }, 2000));

    const auto begin = Clock::now();
    capture->stop();
    EXPECT_LT (std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - begin).count(), 100);
}

// Restarting while the audio thread reads: every restart hands the reader an
// empty ring, never samples of an earlier run.
TEST (SystemAudioCaptureThread, RestartWhileReadingNeverHandsOverOldAudio)
{
    ScriptedLoopbackSource* script = nullptr;
    auto capture = makeCapture (script);
    script->pumpIntervalMs = 1;
    script->framesPerPump = 256;
    // Each run labels its samples with the generation of the start that
    // began it.
    std::atomic<int> generation { 0 };
    float label = 0.0f;
    script->generator = [&] (int, int64_t first, int frames, int channels, float* data)
    {
        // The label is fixed at a run's first frame. The old run may still produce audio after
        // generation has moved on, and reading it per packet would pass that audio off as new.
        if (first == 0)
            label = static_cast<float> (generation.load());

        std::fill (data, data + frames * channels, label);
    };

    // Leftovers of an old run fill every slot, so a reader that ends up at a
    // stale position finds them.
    const std::vector<float> leftovers (SystemAudioCapture::ringMask, 0.5f);
    // The value 0.5 is neither silence nor a run label, which start at 1, so it counts as stale
    // once the first run is expected.
    capture->writeRing (leftovers.data(), SystemAudioCapture::ringMask);
    capture->stop();

    std::atomic<int> expectedRun { 0 };
    std::atomic<bool> done { false };
    std::atomic<int> stale { 0 }, samplesRead { 0 };

    std::thread reader ([&]
    {
        std::vector<float> block (256);

        while (! done.load())
        {
            // Must be loaded before the read. Loaded afterwards, a restart in between would raise
            // the floor and condemn samples that were valid when read.
            const float floor = static_cast<float> (expectedRun.load());
            capture->readRing (block.data(), 256);

            for (const float s : block)
            {
                if (s != 0.0f && s < floor)
                    stale.fetch_add (1);
                if (s != 0.0f)
                    samplesRead.fetch_add (1);
            }
        }
    });

    for (int k = 1; k <= 100; ++k)
    {
        generation.store (k);
        // Called without a stop in between, so start itself has to end the previous run and empty
        // the ring under the reader.
        capture->start (48000.0);
        // Published after start returns, because until then the reader may rightly receive samples
        // of the previous run.
        expectedRun.store (k);
        // Pauses of 0 to 3 ms let restarts hit a run at different stages, some straight after its
        // start.
        std::this_thread::sleep_for (std::chrono::milliseconds (k % 4));
    }

    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    // Needed before the scope ends: the generator refers to locals declared after the capture,
    // which are destroyed before it.
    capture->stop();
    done.store (true);
    reader.join();

    EXPECT_EQ (stale.load(), 0);
    EXPECT_GT (samplesRead.load(), 0);
    EXPECT_GT (script->opens.load(), 0);
}

} // namespace
} // namespace lumavera
