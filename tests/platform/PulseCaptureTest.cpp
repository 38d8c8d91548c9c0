#include "engine/SystemAudioCapture.h"
#include "platform/PulseLoopbackSource.h"
#include "PulseTestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include "support/WaitFor.h"

namespace lumavera
{
namespace
{

using Clock = std::chrono::steady_clock;
using test::PulseTestServer;

long long millisecondsSince (Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - t).count();
}

using lumavera_test::waitFor;

// Keeps the client library to the test's folder: no cookie or client
// configuration of the user is read or written.
void isolateClient (const std::string& folder)
{
    const auto conf = folder + "/client.conf";
    std::ofstream (conf) << "autospawn = no\n";
    setenv ("PULSE_CLIENTCONFIG", conf.c_str(), 1);
    setenv ("PULSE_COOKIE", (folder + "/cookie").c_str(), 1);
}

std::unique_ptr<SystemAudioCapture> makeCapture (const std::string& address)
{
    return std::make_unique<SystemAudioCapture> (std::make_unique<PulseLoopbackSource> (address));
}

/** Reads count samples of the ring as the audio thread would, in blocks.
    Each read takes all that is queued, so a reader that the machine held up
    for a while never makes the ring skip ahead in the middle of a tone. */
std::vector<float> collect (SystemAudioCapture& capture, size_t count, int timeoutMs)
{
    std::vector<float> samples, block (16384);
    const auto begin = Clock::now();

    while (samples.size() < count && millisecondsSince (begin) < timeoutMs)
    {
        const int ready = std::min (capture.getNumReady(), static_cast<int> (block.size()));

        if (ready == 0)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
            continue;
        }

        capture.readRing (block.data(), ready);
        const auto keep = std::min (static_cast<size_t> (ready), count - samples.size());
        samples.insert (samples.end(), block.begin(), block.begin() + static_cast<long> (keep));
    }

    return samples;
}

double rms (const std::vector<float>& x)
{
    double sum = 0.0;
    for (const float v : x)
        sum += static_cast<double> (v) * v;
    return x.empty() ? 0.0 : std::sqrt (sum / static_cast<double> (x.size()));
}

/** Amplitude of the component at frequency (Goertzel). */
double toneAmplitude (const std::vector<float>& x, double frequency, double rate)
{
    const double w = 2.0 * 3.141592653589793 * frequency / rate;
    double re = 0.0, im = 0.0;

    for (size_t i = 0; i < x.size(); ++i)
    {
        re += x[i] * std::cos (w * static_cast<double> (i));
        im += x[i] * std::sin (w * static_cast<double> (i));
    }

    return 2.0 * std::sqrt (re * re + im * im) / static_cast<double> (x.size());
}

/** Frequency from the rising zero crossings. */
double measuredFrequency (const std::vector<float>& x, double rate)
{
    int first = -1, last = -1, crossings = 0;

    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            if (first < 0)
                first = static_cast<int> (i);
            last = static_cast<int> (i);
            ++crossings;
        }

    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

/** Waits until the ring carries sound, then returns the next count samples. */
std::vector<float> collectSound (SystemAudioCapture& capture, size_t count)
{
    const auto begin = Clock::now();

    while (millisecondsSince (begin) < 10000)
    {
        auto probe = collect (capture, 2048, 2000);

        if (rms (probe) > 0.1)
            return collect (capture, count, 5000);
    }

    return {};
}

class PulseCapture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        isolateClient (server.folder());
        std::string why;

        if (! server.start (why))
            GTEST_SKIP() << "a private PulseAudio server could not start: " << why;
    }

    void TearDown() override
    {
        server.stop();
    }

    PulseTestServer server;
};

//==============================================================================
// A 1 kHz tone played at 44.1 kHz arrives in the ring at the processor's
// 48 kHz: (left + right) / 2 at its level and frequency.
TEST_F (PulseCapture, DeliversTheDefaultSinkAtTheProcessorRate)
{
    server.playTone (1000.0, 0.5f, 20.0);

    auto capture = makeCapture (server.address());
    capture->start (48000.0);
    ASSERT_TRUE (waitFor ([&] { return capture->isActive(); }, 5000)) << capture->getStatus();
    EXPECT_EQ (capture->getStatus(), juce::String());

    const auto samples = collectSound (*capture, 24000);
    ASSERT_EQ (samples.size(), 24000u) << "no sound reached the ring";

    EXPECT_NEAR (measuredFrequency (samples, 48000.0), 1000.0, 5.0);
    EXPECT_NEAR (toneAmplitude (samples, 1000.0, 48000.0), 0.5, 0.05);
    EXPECT_NEAR (rms (samples), 0.5 / std::sqrt (2.0), 0.04);

    capture->stop();
    EXPECT_FALSE (capture->isActive());
}

// Each sink plays its own tone; switching the default sink moves the capture
// to the new one within about half a second. (The server may move the other
// player along to the new default, so only the new sink's tone is checked.)
TEST_F (PulseCapture, FollowsAChangeOfTheDefaultSink)
{
    server.playTone (1000.0, 0.5f, 30.0, PulseTestServer::sinkA);
    server.playTone (2500.0, 0.4f, 30.0, PulseTestServer::sinkB);

    auto capture = makeCapture (server.address());
    capture->start (44100.0);

    auto before = collectSound (*capture, 8820);
    ASSERT_EQ (before.size(), 8820u);
    EXPECT_NEAR (toneAmplitude (before, 1000.0, 44100.0), 0.5, 0.05);
    EXPECT_LT (toneAmplitude (before, 2500.0, 44100.0), 0.02);

    ASSERT_EQ (server.pactl ({ "set-default-sink", PulseTestServer::sinkB }), 0);
    const auto switched = Clock::now();

    bool followed = false;

    while (! followed && millisecondsSince (switched) < 5000)
    {
        const auto window = collect (*capture, 4410, 1000);
        followed = window.size() == 4410u && toneAmplitude (window, 2500.0, 44100.0) > 0.35;
    }

    EXPECT_TRUE (followed) << "capture still on the old sink; status: " << capture->getStatus();
    EXPECT_LT (millisecondsSince (switched), 3000);
    EXPECT_TRUE (capture->isActive());

    const auto after = collect (*capture, 8820, 3000);
    ASSERT_EQ (after.size(), 8820u);
    EXPECT_NEAR (toneAmplitude (after, 2500.0, 44100.0), 0.4, 0.04);
}

// A server that stops answering (here: a stopped process) neither blocks a
// capture run nor its set-up: stop returns at once.
TEST_F (PulseCapture, StopIsPromptWhileTheServerHangs)
{
    auto capture = makeCapture (server.address());
    capture->start (48000.0);
    ASSERT_TRUE (waitFor ([&] { return capture->isActive(); }, 5000)) << capture->getStatus();

    server.pause();
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    auto begin = Clock::now();
    capture->stop();
    EXPECT_LT (millisecondsSince (begin), 100) << "stop while capturing";

    // Set-up against the hung server waits for an answer that never comes.
    capture->start (48000.0);
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    EXPECT_FALSE (capture->isActive());
    begin = Clock::now();
    capture->stop();
    EXPECT_LT (millisecondsSince (begin), 100) << "stop while setting up";

    server.resume();
}

// The audio thread keeps reading while the message thread starts and stops
// the capture again and again.
TEST_F (PulseCapture, StartAndStopManyTimesWithAReaderRunning)
{
    server.playTone (440.0, 0.3f, 30.0);
    auto capture = makeCapture (server.address());

    std::atomic<bool> done { false };
    std::atomic<long> blocks { 0 };
    std::atomic<int> broken { 0 };

    std::thread reader ([&]
    {
        std::vector<float> block (512);

        while (! done.load())
        {
            capture->readRing (block.data(), 512);

            for (const float s : block)
                if (! std::isfinite (s) || std::abs (s) > 1.0f)
                    broken.fetch_add (1);

            blocks.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    for (int k = 0; k < 100; ++k)
    {
        capture->start (k % 2 == 0 ? 48000.0 : 44100.0);

        if (k % 10 == 0)
            waitFor ([&] { return capture->isActive(); }, 3000);
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (k % 3));

        capture->stop();
    }

    capture->start (48000.0);
    EXPECT_TRUE (waitFor ([&] { return capture->isActive(); }, 5000)) << capture->getStatus();
    EXPECT_EQ (collectSound (*capture, 4800).size(), 4800u) << "capture works after the loop";
    capture->stop();

    done.store (true);
    reader.join();
    EXPECT_EQ (broken.load(), 0);
    EXPECT_GT (blocks.load(), 0);

    // Every run closed its connection.
    std::string clients;
    EXPECT_TRUE (waitFor ([&]
    {
        server.pactl ({ "list", "clients" }, &clients);
        return clients.find ("Lumavera Sync") == std::string::npos;
    }, 3000)) << clients;
}

//==============================================================================
// Without a server the failure is told, the thread retries every half
// second, and capture starts by itself once a server answers.
TEST (PulseCaptureWithoutServer, StatusRetryAndPromptStop)
{
    PulseTestServer server;   // not started: its socket does not exist yet
    isolateClient (server.folder());

    auto capture = makeCapture (server.address());
    capture->start (48000.0);

    ASSERT_TRUE (waitFor ([&] { return capture->getStatus().isNotEmpty(); }, 3000));
    EXPECT_EQ (capture->getStatus(), "no audio device enumerator")
        << capture->getStatus();
    EXPECT_FALSE (capture->isActive());

    // Waiting between retries: stop at once.
    std::this_thread::sleep_for (std::chrono::milliseconds (120));
    auto begin = Clock::now();
    capture->stop();
    EXPECT_LT (millisecondsSince (begin), 100);

    capture->start (48000.0);
    std::this_thread::sleep_for (std::chrono::milliseconds (700));

    std::string why;
    if (! server.start (why))
        GTEST_SKIP() << "a private PulseAudio server could not start: " << why;

    begin = Clock::now();
    EXPECT_TRUE (waitFor ([&] { return capture->isActive(); }, 5000))
        << "no retry reached the new server; status: " << capture->getStatus();
    EXPECT_LT (millisecondsSince (begin), 2000);
    EXPECT_EQ (capture->getStatus(), juce::String());

    // The server goes away: the run ends and the failure is told again.
    server.stop();
    EXPECT_TRUE (waitFor ([&] { return ! capture->isActive() && capture->getStatus().isNotEmpty(); }, 3000));

    begin = Clock::now();
    capture->stop();
    EXPECT_LT (millisecondsSince (begin), 100);
}

} // namespace
} // namespace lumavera
