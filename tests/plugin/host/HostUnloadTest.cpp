// The module's background work against a host that unloads it: a child
// process, inside a network namespace of the test's own with the bridge
// double on the real port, loads the built module, lets it connect by itself,
// releases the instance and shuts its JUCE down (which closes the module)
// while the module's stop request is still out. A thread left running the
// module's code would crash the child; a stop left behind would be cut off
// when a host quits.

#include "bridge/BridgeDoubleFixture.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>
#include <random>

namespace
{
using namespace lumavera::test;
using Clock = std::chrono::steady_clock;

constexpr const char* areaId = "5d3a0c1e-7f42-4b8a-9c61-2e8f0a4b7d19";
constexpr const char* appKey = "app-key-unload";

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

juce::File moduleBundle()
{
    return juce::File (LUMAVERA_VST3_MODULE_DIR).getParentDirectory().getParentDirectory();
}

bool moduleIsMapped()
{
    return juce::File ("/proc/self/maps").loadFileAsString().contains ("Lumavera Sync.so");
}

/** Lines of a file the doubles append to, as JSON values. */
juce::Array<juce::var> jsonLines (const juce::File& file)
{
    juce::Array<juce::var> values;
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    for (const auto& line : lines)
        if (line.isNotEmpty())
            values.add (juce::JSON::parse (line));
    return values;
}

bool bridgeHasTheStop (const juce::File& log)
{
    for (const auto& event : jsonLines (log))
        if (event["event"].toString() == "request" && event["body"].toString() == R"({"action":"stop"})")
            return true;
    return false;
}

// Runs only as the child of the tests below, inside their namespace.
TEST (HostUnloadChild, ReleasesTheModuleWhileItsWorkIsOut)
{
    if (std::getenv ("LUMAVERA_TEST_UNLOAD_CHILD") == nullptr)
        GTEST_SKIP() << "runs only as a child process of the HostUnload tests";

    const juce::File log (std::getenv ("LUMAVERA_TEST_WATCH_LOG"));

    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, moduleBundle().getFullPathName());
        ASSERT_EQ (found.size(), 1);

        juce::String error;
        auto instance = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
        instance->prepareToPlay (48000.0, 512);

        // Music in real time: the module's own timer connects by itself. With
        // no light stream to be had it gives up after three start requests
        // and its timer ends the session, which sends the stop on a job.
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        std::mt19937 random (7);
        std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
        const auto start = Clock::now();
        const auto blockMs = 512.0 * 1000.0 / 48000.0;
        bool reached = false;

        for (int64_t n = 0; msSince (start) < 60000.0; ++n)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    block.setSample (ch, i, noise (random));

            instance->processBlock (block, midi);

            if (n % 10 == 0 && bridgeHasTheStop (log))
            {
                reached = true;
                break;
            }

            const auto wait = static_cast<double> (n + 1) * blockMs - msSince (start);
            if (wait > 0.0)
                std::this_thread::sleep_for (std::chrono::microseconds (static_cast<int64_t> (wait * 1000.0)));
        }

        ASSERT_TRUE (reached) << "the module never got that far";
        instance->releaseResources();

        // The instance goes, and with it the module's JUCE.
        const auto releasing = Clock::now();
        instance.reset();
        std::printf ("RELEASED %d ms\n", juce::roundToInt (msSince (releasing)));
    }

    // The host's JUCE goes: its module cache closes the module.
    juce::shutdownJuce_GUI();
    std::printf ("MAPPED %d\n", moduleIsMapped() ? 1 : 0);
    std::fflush (stdout);

    // Whatever the module left running would now run on code that is gone.
    std::this_thread::sleep_for (std::chrono::milliseconds (2500));
    std::printf ("SURVIVED\n");
    std::fflush (stdout);
}

/** A namespace with the bridge double on 127.0.0.1:443, a settings home
    whose bridge.json points there, and a runner for the child. */
class HostUnload : public ::testing::Test
{
protected:
    ScopedNetns netns;
    TempDir temp;
    std::unique_ptr<TestCertificate> certificate;
    std::unique_ptr<BridgeDouble> bridge;

    void SetUp() override
    {
        if (! netns.isAvailable())
            GTEST_SKIP() << "network namespaces are not available here (needs root and ip netns)";

        ASSERT_TRUE (moduleBundle().isDirectory()) << moduleBundle().getFullPathName();
        certificate = std::make_unique<TestCertificate> (temp.dir, "bridge");
        bridge = std::make_unique<BridgeDouble> (temp, "https", "tls", certificate.get(), netns.exec ({}), 443);
        ASSERT_TRUE (bridge->isRunning());

        // Three starts answered at once; the stop answered 1.5 s late.
        const auto ok = reply (200, R"({"data":[],"errors":[]})");
        bridge->setScript (juce::String ("{\"PUT /clip/v2/resource/entertainment_configuration/") + areaId + "\": ["
                           + ok + ", " + ok + ", " + ok + ", "
                           + R"({"status": 200, "body": "{\"data\":[],\"errors\":[]}", "delay_ms": 1500}]})");
    }

    void writeSettings (const juce::String& bridgeAddress)
    {
        auto* settings = new juce::DynamicObject();
        settings->setProperty ("bridgeIp", bridgeAddress);
        settings->setProperty ("username", appKey);   // plain values, as files written by hand
        settings->setProperty ("clientKey", "00112233445566778899AABBCCDDEEFF");
        settings->setProperty ("entertainmentConfigId", areaId);
        settings->setProperty ("channelIds", juce::Array<juce::var> { 1, 2, 3 });
        settings->setProperty ("autoConnect", true);
        settings->setProperty ("certificatePin", certificate->pin);

        const auto file = temp["config"].getChildFile ("Lumavera Sync").getChildFile ("bridge.json");
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (juce::JSON::toString (juce::var (settings))));
        temp["home"].createDirectory();
    }

    /** Runs the child in the namespace; its whole output. */
    juce::String runChild (const juce::File& watchedLog, int& exitCode)
    {
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
        const auto args = netns.exec ({ "env",
                                        "HOME=" + temp["home"].getFullPathName(),
                                        "XDG_CONFIG_HOME=" + temp["config"].getFullPathName(),
                                        "XDG_RUNTIME_DIR=" + temp["home"].getFullPathName(),
                                        // JUCE would take :0 for a missing display, and
                                        // another test's X server may come and go there.
                                        "DISPLAY=:9999",
                                        "LUMAVERA_TEST_UNLOAD_CHILD=1",
                                        "LUMAVERA_TEST_WATCH_LOG=" + watchedLog.getFullPathName(),
                                        self, "--gtest_filter=HostUnloadChild.ReleasesTheModuleWhileItsWorkIsOut" });
        juce::ChildProcess child;
        if (! child.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return "could not start the child";

        const auto output = child.readAllProcessOutput();
        exitCode = child.waitForProcessToFinish (120000) ? static_cast<int> (child.getExitCode()) : -1;
        return output;
    }

    static int releaseMs (const juce::String& output)
    {
        return output.fromFirstOccurrenceOf ("RELEASED ", false, false).getIntValue();
    }
};

TEST_F (HostUnload, AStopStillOutIsSentAndWaitedForBeforeTheModuleGoes)
{
    writeSettings ("127.0.0.1");
    int exitCode = -2;
    const auto output = runChild (temp.dir.getChildFile ("https-log.jsonl"), exitCode);

    EXPECT_EQ (exitCode, 0) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
    EXPECT_TRUE (output.contains ("SURVIVED")) << output;

    // Whether the host's close unmapped the module depends on the tool chain:
    // glibc keeps a module with STB_GNU_UNIQUE symbols (GCC emits them for
    // some inline statics of the C++ library) mapped until the process ends.
    std::cout << "[ figures  ] the release waited " << releaseMs (output) << " ms; the module was "
              << (output.contains ("MAPPED 1") ? "still" : "no longer") << " mapped after the host closed it" << std::endl;

    // The release waited for the stop's late answer, and not for longer than the bound.
    EXPECT_GE (releaseMs (output), 1000) << output;
    EXPECT_LT (releaseMs (output), 2500) << output;

    juce::StringArray actions;
    for (const auto& request : bridge->requests())
        actions.add (request["headers"]["hue-application-key"].toString() + " " + request["body"].toString());
    EXPECT_EQ (actions.joinIntoString (", "),
               juce::String (appKey) + R"( {"action":"start"}, )" + appKey + R"( {"action":"start"}, )"
               + appKey + R"( {"action":"start"}, )" + appKey + R"( {"action":"stop"})");
}

} // namespace
