#pragma once

// A window on a real processor and bus whose bridge is on loopback: the area
// requests go to a recorder, the stream to a DTLS double, the session lock
// is the test's own. Bridge settings are written into the test's own home.

#include "editor/EditorTestSupport.h"
#include "editor/MusicSignal.h"
#include "plugin/ProcessorTestSupport.h"

#include "bridge/BridgeSettingsFile.h"
#include "bridge/LumaveraBus.h"
#include "bridge/doubles/BusTestSupport.h"
#include "bridge/doubles/DtlsServerDouble.h"
#include "platform/CredentialProtection.h"
#include "platform/DesktopOpener.h"

#include <memory>
#include <string>
#include <vector>

namespace lumavera::test
{

/** Records what would have been handed to the desktop's opener. */
struct RecordingSpawner
{
    explicit RecordingSpawner (bool starts = true)
    {
        DesktopOpener::setSpawner ([this, starts] (const std::vector<std::string>& argv)
        {
            calls.push_back (argv);
            return starts;
        });
    }

    ~RecordingSpawner() { DesktopOpener::setSpawner ({}); }

    std::vector<std::vector<std::string>> calls;
};

struct WindowSession
{
    static constexpr const char* identity = "test-identity";
    static constexpr const char* clientKey = "00112233445566778899aabbccddeeff";

    explicit WindowSession (bool standaloneBuild = false,
                            testing::DtlsServerDouble::Mode mode = testing::DtlsServerDouble::Mode::accept)
        : standalone (standaloneBuild)
    {
        testing::DtlsServerDouble::Options options;
        options.mode = mode;
        dtls = std::make_unique<testing::DtlsServerDouble> (options);
        EXPECT_TRUE (dtls->start());
    }

    ~WindowSession()
    {
        recorder->releaseAll();
        editor.reset();

        if (processor != nullptr)
            processor->stopBridgeSession();

        processor.reset();
        dispatchPendingMessages();
        dtls.reset();
    }

    /** Settings for `lights` channels (none: an incomplete setup). */
    void writeSettings (int lights, bool autoConnect = true)
    {
        BridgeSettingsToWrite settings;
        settings.bridgeIp = "127.0.0.1";
        settings.username = identity;
        settings.clientKey = clientKey;
        settings.entertainmentConfigId = "area-1";
        for (int i = 0; i < lights; ++i)
            settings.channelIds.add (i + 1);
        settings.autoConnect = autoConnect;

        const auto written = writeBridgeSettings (home.bridgeFile(), settings, CredentialProtection::forCurrentUser());
        EXPECT_TRUE (written.wasOk()) << written.getErrorMessage();
    }

    /** The processor, its bus pointed at the test, and its window. */
    void makeWindow (const char* lockName, testing::FakeClock* clock = nullptr, int streamPort = 0)
    {
        processor = makeProcessor (standalone);
        auto& bus = processor->getBus();
        EXPECT_EQ (bus.getSourceCount(), 1) << "another processor still holds the shared bus";
        bus.setEntertainmentAction (recorder->action());
        bus.setSessionLockName (lockNameFor (lockName));
        bus.setStreamPort (streamPort != 0 ? streamPort : dtls->port());
        if (clock != nullptr)
            clock->install (bus);

        processor->prepareToPlay (rate, block);
        editor = std::make_unique<LumaveraSyncEditor> (*processor);
        editor->setSize (LumaveraSyncEditor::defaultWidth, LumaveraSyncEditor::defaultHeight);
    }

    static juce::String lockNameFor (const char* name) { return testing::uniqueLockName (name); }

    LumaveraBus& bus() { return processor->getBus(); }

    /** One display frame of audio (music or silence), then the refresh. */
    void frame (bool music = false)
    {
        if (music)
            signal.render (buffer);
        else
            buffer.clear();

        processor->processBlock (buffer, midi);
        editor->refreshFromProcessor();
    }

    /** Frames, the message loop running between them, until the condition
        holds or the time is up. */
    template <typename Condition>
    bool framesUntil (Condition condition, int timeoutMs, bool music = false)
    {
        return dispatchUntil ([&]
        {
            frame (music);
            return condition();
        }, timeoutMs);
    }

    juce::String status() const { return child<juce::Label> ("statusLabel").getText(); }
    juce::String buttonText (const char* id) const { return child<juce::TextButton> (id).getButtonText(); }
    juce::Colour buttonColour (const char* id) const
    {
        return child<juce::TextButton> (id).findColour (juce::TextButton::textColourOffId);
    }

    template <typename ComponentType>
    ComponentType& child (const juce::String& id) const
    {
        auto* found = dynamic_cast<ComponentType*> (EditorFixture::findById (*editor, id));
        jassert (found != nullptr);
        return *found;
    }

    static constexpr double rate = 48000.0;
    static constexpr int block = 800; // one 60 Hz display frame of audio

    bool standalone;
    ScopedTestHome home;
    std::shared_ptr<testing::ActionRecorder> recorder = std::make_shared<testing::ActionRecorder>();
    std::unique_ptr<testing::DtlsServerDouble> dtls;
    std::unique_ptr<LumaveraSyncProcessor> processor;
    std::unique_ptr<LumaveraSyncEditor> editor;
    MusicSignal signal { rate };
    juce::AudioBuffer<float> buffer { 2, block };
    juce::MidiBuffer midi;
};

} // namespace lumavera::test
