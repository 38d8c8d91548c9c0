#include "plugin/LumaveraSyncProcessor.h"
#include "plugin/SystemAudioSwitch.h"
#include "engine/SystemAudioCapture.h"
#include "support/ScriptedLoopbackSource.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

namespace lumavera
{
namespace
{

using lumavera_test::waitFor;

// The processor's capture talks to the desktop's sound server: point it at
// none, so a test neither depends on nor touches a user session.
juce::File pointAtNoSoundServer()
{
    const auto folder = juce::File::createTempFile ("lvpulse");
    folder.createDirectory();
    setenv ("PULSE_SERVER", ("unix:" + folder.getFullPathName() + "/none").toRawUTF8(), 1);
    setenv ("PULSE_COOKIE", (folder.getFullPathName() + "/cookie").toRawUTF8(), 1);
    setenv ("PULSE_CLIENTCONFIG", (folder.getFullPathName() + "/client.conf").toRawUTF8(), 1);
    return folder;
}

//==============================================================================
TEST (SystemAudioSwitch, SwitchSetsTheFlagOnlyAroundARunningCapture)
{
    const auto folder = pointAtNoSoundServer();
    ASSERT_TRUE (folder.isDirectory());

    {
        LumaveraSyncProcessor processor;
        processor.prepareToPlay (44100.0, 512);

        processor.setSystemAudioEnabled (false);
        EXPECT_FALSE (processor.isSystemAudioEnabled()) << "off without a capture only clears the flag";
        EXPECT_FALSE (processor.isSystemAudioActive());

        processor.setSystemAudioEnabled (true);
        EXPECT_TRUE (processor.isSystemAudioEnabled());
        processor.setSystemAudioEnabled (true);   // restarts the capture
        EXPECT_TRUE (processor.isSystemAudioEnabled());
        EXPECT_FALSE (processor.isSystemAudioActive()) << "no server answers";

        processor.setSystemAudioEnabled (false);
        EXPECT_FALSE (processor.isSystemAudioEnabled());

        processor.setSystemAudioEnabled (true);   // destroyed while running
    }

    folder.deleteRecursively();
}

// With the system audio on, the analysis follows what the capture delivers,
// not the (silent) host input, and a new sample rate restarts the capture.
TEST (SystemAudioSwitch, AnalysesTheCaptureAndFollowsTheSampleRate)
{
    auto source = std::make_unique<ScriptedLoopbackSource>();
    source->framesPerPump = 960;
    source->pumpIntervalMs = 2;
    source->generator = [] (int, int64_t first, int frames, int channels, float* data)
    {
        // 1 kHz at the device's 48 kHz: inside the default "High-Mid" band.
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                data[f * channels + c] = 0.3f * static_cast<float> (std::sin (2.0 * 3.141592653589793 * 1000.0
                                                                              * static_cast<double> (first + f) / 48000.0));
    };

    LumaveraSyncProcessor processor;
    processor.prepareToPlay (48000.0, 4096);
    auto& capture = processor.getSystemAudioSwitch().installCapture (
        std::make_unique<SystemAudioCapture> (std::move (source)));
    processor.setSystemAudioEnabled (true);

    juce::AudioBuffer<float> silence (2, 4096);
    silence.clear();
    juce::MidiBuffer midi;

    for (int block = 0; block < 12; ++block)
    {
        ASSERT_TRUE (waitFor ([&] { return capture.getNumReady() >= 4096; }, 5000)) << "block " << block;
        processor.processBlock (silence, midi);
    }

    const auto frame = processor.readAnalysisFrame();
    EXPECT_EQ (frame.silent, 0) << "the capture is analysed, not the host input";
    ASSERT_EQ (frame.bandCount, 6);

    for (int b = 0; b < 6; ++b)
        if (b != 3)
        {
            EXPECT_LT (frame.bands[b].level, 0.1f * frame.bands[3].level) << "band " << b;
        }

    processor.prepareToPlay (44100.0, 4096);
    EXPECT_TRUE (processor.isSystemAudioEnabled());
    EXPECT_EQ (capture.getTargetRate(), 44100.0) << "a new sample rate restarts the capture at it";
    EXPECT_TRUE (waitFor ([&] { return capture.isActive(); }, 5000));

    processor.setSystemAudioEnabled (false);
    EXPECT_FALSE (capture.isActive());
}

// A host may call prepareToPlay on its own thread while the user switches
// the system audio off: the restart must never switch it back on.
TEST (SystemAudioSwitch, PrepareToPlayNeverUndoesASwitchOff)
{
    const auto folder = pointAtNoSoundServer();
    ASSERT_TRUE (folder.isDirectory());

    {
        LumaveraSyncProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        std::mt19937 random (77);
        int undone = 0;

        for (int trial = 0; trial < 100; ++trial)
        {
            processor.setSystemAudioEnabled (true);
            std::atomic<bool> switchedOff { false };

            std::thread host ([&]
            {
                while (! switchedOff.load())
                    processor.prepareToPlay (trial % 2 == 0 ? 48000.0 : 44100.0, 512);
            });

            std::this_thread::sleep_for (std::chrono::microseconds (500 + random() % 1500));
            processor.setSystemAudioEnabled (false);
            switchedOff.store (true);
            host.join();

            if (processor.isSystemAudioEnabled())
                ++undone;

            processor.setSystemAudioEnabled (false);
        }

        EXPECT_EQ (undone, 0) << "trials in which a restart switched the system audio back on";
    }

    folder.deleteRecursively();
}

/** A capture that plays a steady tone at the device's 48 kHz. */
std::unique_ptr<SystemAudioCapture> toneCapture()
{
    auto source = std::make_unique<ScriptedLoopbackSource>();
    source->framesPerPump = 480;
    source->pumpIntervalMs = 2;
    source->generator = [] (int, int64_t, int frames, int channels, float* data)
    {
        for (int i = 0; i < frames * channels; ++i)
            data[i] = 0.25f;
    };

    return std::make_unique<SystemAudioCapture> (std::move (source));
}

// The audio thread's side: the capture is read only while the switch is on,
// and a block read while off is left as the host gave it.
TEST (SystemAudioSwitch, TheAudioThreadReadsTheCaptureOnlyWhileOn)
{
    SystemAudioSwitch audioSwitch;
    std::vector<float> block (256, -1.0f);

    EXPECT_FALSE (audioSwitch.read (block.data(), 256)) << "no capture yet";
    EXPECT_EQ (block[0], -1.0f);

    auto& capture = audioSwitch.installCapture (toneCapture());
    EXPECT_FALSE (audioSwitch.isEnabled());
    EXPECT_FALSE (audioSwitch.read (block.data(), 256)) << "installed, but not switched on";

    audioSwitch.setEnabled (true);
    EXPECT_TRUE (audioSwitch.isEnabled());
    EXPECT_EQ (capture.getTargetRate(), 48000.0) << "before any rate is given";
    ASSERT_TRUE (waitFor ([&] { return capture.getNumReady() >= 256; }, 5000));
    EXPECT_TRUE (audioSwitch.isActive());
    ASSERT_TRUE (audioSwitch.read (block.data(), 256));
    EXPECT_FLOAT_EQ (block[0], 0.25f);
    EXPECT_FLOAT_EQ (block[255], 0.25f);

    // Another rate restarts it and keeps the switch on, at the new rate.
    audioSwitch.setSampleRate (44100.0);
    EXPECT_TRUE (audioSwitch.isEnabled());
    EXPECT_EQ (capture.getTargetRate(), 44100.0);

    audioSwitch.setEnabled (false);
    EXPECT_FALSE (audioSwitch.isActive());
    EXPECT_FALSE (capture.isActive()) << "switching off stops the capture";
    std::fill (block.begin(), block.end(), -1.0f);
    EXPECT_FALSE (audioSwitch.read (block.data(), 256));
    EXPECT_EQ (block[0], -1.0f);

    // Off, a new rate leaves it off and is used at the next start.
    audioSwitch.setSampleRate (96000.0);
    EXPECT_FALSE (audioSwitch.isEnabled());
    EXPECT_FALSE (capture.isActive());
    audioSwitch.setEnabled (true);
    EXPECT_EQ (capture.getTargetRate(), 96000.0);
    audioSwitch.setSampleRate (0.0);
    EXPECT_EQ (capture.getTargetRate(), 48000.0) << "a rate of 0 means 48 kHz";
    EXPECT_TRUE (waitFor ([&] { return capture.isActive(); }, 5000));

    audioSwitch.release();
    EXPECT_FALSE (audioSwitch.isEnabled());
    EXPECT_FALSE (audioSwitch.read (block.data(), 256));
}

} // namespace
} // namespace lumavera
