// The status line, the Connect button and the light strip of a real window
// over a real bus in each state a user meets: no settings, an incomplete
// setup, armed, waiting for the area, the DTLS handshake, streaming to ten
// lights in silence and with music, given up, another process streaming;
// the Sys Audio button in its three states; and no display frame reading
// the bridge settings file.

#include "editor/window/WindowSessionSupport.h"

#include "bridge/BridgeSettingsCache.h"
#include "editor/window/LightStrip.h"
#include "editor/theme/Theme.h"
#include "engine/SystemAudioCapture.h"
#include "platform/SessionLock.h"
#include "support/ScriptedLoopbackSource.h"

#include <thread>

namespace lumavera
{
namespace
{

using test::WindowSession;
using Mode = testing::DtlsServerDouble::Mode;

// Tail of each status text expected here. The count stays at 1 because a session has one processor
// and is destroyed before the next is built; makeWindow checks the bus for the same.
const juce::String suffix = "   |   1 instance(s)";
// Built from its code point, since juce::String's plain char constructor accepts ASCII only.
const juce::String ellipsis = juce::String::charToString (0x2026);
// Shared by the two silent streaming rows; the standalone one appends its Sys Audio hint before
// the suffix.
const juce::String dark = "Connected. Room is dark because nothing is playing - press Play";

// Needs makeWindow first, as the button is looked up in the editor. triggerClick only posts a
// message, so without the dispatch the click would not have been handled on return.
void clickConnect (WindowSession& s)
{
    s.child<juce::TextButton> ("connectButton").triggerClick();
    test::dispatchPendingMessages();
}

TEST (WindowStatus, EachStateOfTheShowInWordsAndOnTheConnectButton)
{
    struct Row
    {
        const char* what;
        bool standalone;
        Mode dtls;
        // May leave the editor null: rows that only write settings rely on the loop to build the
        // window afterwards.
        std::function<void (WindowSession&)> setUp;   // leaves the show in the state
        juce::String status;
        const char* connect;
        // Follows the channels in the settings, not the stream: the idle row with auto-connect off
        // still expects 10.
        int lights;                                  // in the strip
    };

    const Row rows[] = {
        { "no settings", false, Mode::accept, [] (WindowSession&) {}, "idle" + suffix, "Connect", 0 },
        { "an incomplete setup, after Connect", false, Mode::accept,
          [] (WindowSession& s)
          {
              // Zero lights gives an empty channel list but leaves auto-connect on, which is why
              // the button reads Armed while the line reports the failed Connect.
              s.writeSettings (0);
              s.makeWindow ("status-incomplete");
              clickConnect (s);
          },
          "bridge setup is incomplete" + suffix, "Armed", 0 },
        { "settings with auto-connect off", false, Mode::accept,
          [] (WindowSession& s) { s.writeSettings (10, false); },
          "idle" + suffix, "Connect", 10 },
        { "armed", false, Mode::accept, [] (WindowSession& s) { s.writeSettings (10); },
          "armed - lights start on Play" + suffix, "Armed", 10 },
        { "waiting for the area", false, Mode::accept,
          [] (WindowSession& s)
          {
              s.writeSettings (10);
              // Set before the click, so that the first start request is already covered. The
              // session's destructor calls releaseAll before it stops the bridge.
              s.recorder->holdStarts = 1;
              s.makeWindow ("status-waiting");
              clickConnect (s);
              EXPECT_TRUE (s.recorder->waitForCalls (1, 5000));
          },
          "connecting... starting the bridge session" + ellipsis + suffix, "Disconnect", 10 },
        { "the handshake", false, Mode::stallHandshake,
          [] (WindowSession& s)
          {
              s.writeSettings (10);
              s.makeWindow ("status-handshake");
              clickConnect (s);
              // Waits on the bus's own status, which begins with "DTLS"; the window puts
              // "connecting... " in front of it.
              EXPECT_TRUE (s.framesUntil ([&] { return s.bus().getStatus().startsWith ("DTLS"); }, 5000));
          },
          "connecting... DTLS handshake" + ellipsis + suffix, "Disconnect", 10 },
        { "streaming to ten lights, silence, plug-in", false, Mode::accept,
          [] (WindowSession& s)
          {
              s.writeSettings (10);
              s.makeWindow ("status-dark");
              clickConnect (s);
              EXPECT_TRUE (s.framesUntil ([&] { return s.bus().isStreamConnected(); }, 10000));
              // A second wait, because a connected stream does not yet mean the analysis has
              // called the input silent. The silent buffers that framesUntil feeds bring it there.
              EXPECT_TRUE (s.framesUntil ([&] { return s.processor->readAnalysisFrame().silent != 0; }, 5000));
          },
          dark + suffix, "Disconnect", 10 },
        { "streaming, silence, standalone", true, Mode::accept,
          [] (WindowSession& s)
          {
              s.writeSettings (10);
              s.makeWindow ("status-dark-sa");
              clickConnect (s);
              EXPECT_TRUE (s.framesUntil ([&] { return s.bus().isStreamConnected(); }, 10000));
              EXPECT_TRUE (s.framesUntil ([&] { return s.processor->readAnalysisFrame().silent != 0; }, 5000));
          },
          dark + ", or turn on Sys Audio" + suffix, "Disconnect", 10 },
        { "streaming music to ten lights", false, Mode::accept,
          [] (WindowSession& s)
          {
              s.writeSettings (10);
              s.makeWindow ("status-music");
              clickConnect (s);
              EXPECT_TRUE (s.framesUntil ([&] { return s.bus().isStreamConnected(); }, 10000, true));
              // Music has to run through both waits. The loop's closing frame is a silent one, so
              // the row also relies on a single block of 800 samples at 48 kHz, about 17 ms, not
              // turning the text to the dark-room one.
              EXPECT_TRUE (s.framesUntil ([&] { return s.processor->readAnalysisFrame().silent == 0; }, 5000, true));
          },
          "STREAMING | bridge connected" + suffix, "Disconnect", 10 },
        { "another process streams", false, Mode::accept,
          [] (WindowSession& s)
          {
              s.writeSettings (10);
              s.makeWindow ("status-another");
              // Goes through the same lockNameFor as makeWindow, so both sides contend for one
              // lock. It is held only until this lambda returns, so the refusal has to come from
              // the click handled inside it.
              SessionLock other (WindowSession::lockNameFor ("status-another"));
              EXPECT_EQ (other.tryEnter(), SessionLock::Result::acquired);
              clickConnect (s);
          },
          "another Lumavera Sync (in another app or process) is already streaming - stop it first, the bridge "
          "allows one session" + suffix, "Armed", 10 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        WindowSession s (row.standalone, row.dtls);
        row.setUp (s);

        // Built after setUp, so the settings are on disk before the window first looks for them.
        if (s.editor == nullptr)
            s.makeWindow ("status-plain");

        // clickConnect runs no frame of its own; this refresh brings label, button and strip up to
        // the state just reached.
        s.frame();
        EXPECT_EQ (s.status(), row.status);
        EXPECT_EQ (s.buttonText ("connectButton"), row.connect);
        EXPECT_EQ (s.buttonColour ("connectButton"), Theme::cyan) << "its colour never changes";
        EXPECT_EQ (s.editor->getLightStrip().getCount(), row.lights);
    }
}

// Each start request is refused and the stream port is a silent one, so the bus runs out of
// attempts; the fake clock is installed before the start. The wait asks for both hasGivenUp and a
// stopped bus, since giving up and ending the session are separate steps, and the second needs the
// message loop that framesUntil runs.
TEST (WindowStatus, AnAutomaticShowThatGaveUpSaysWhyAndStaysOff)
{
    WindowSession s;
    s.writeSettings (10);
    s.recorder->startError = "bridge refused";
    testing::FakeClock clock;
    s.makeWindow ("status-gaveup", &clock, testing::silentUdpPort());

    ASSERT_TRUE (s.processor->startBridgeSession (true));
    s.frame();
    EXPECT_EQ (s.buttonText ("connectButton"), "Disconnect");

    // The processor's timer ends the session the bus gave up on.
    ASSERT_TRUE (s.framesUntil ([&] { return s.bus().hasGivenUp() && ! s.bus().isRunning(); }, 20000));
    s.frame();
    EXPECT_EQ (s.status(), "could not reach the bridge (bridge refused) - press Connect to retry" + suffix);
    // The settings still have auto-connect on, which would otherwise read Armed.
    EXPECT_EQ (s.buttonText ("connectButton"), "Connect") << "no longer armed";
    EXPECT_EQ (s.recorder->count ("start"), 3);
}

TEST (WindowStatus, AFailedConnectShowsTheReasonForSixSeconds)
{
    WindowSession s;
    s.writeSettings (0);
    s.makeWindow ("status-six");
    s.frame();
    // The baseline the text must return to. The failure text is then checked before the wait for
    // "armed", which would otherwise succeed at once.
    ASSERT_EQ (s.status(), "armed - lights start on Play" + suffix);

    // Real time, taken before the click, so the measured span cannot come out shorter than the
    // time the reason was shown.
    const auto clicked = juce::Time::getMillisecondCounter();
    clickConnect (s);
    s.frame();
    EXPECT_EQ (s.status(), "bridge setup is incomplete" + suffix);

    // The 8000 ms limit lies beyond the 7500 ms bound, so a slightly late return fails on the
    // measured time rather than on this wait.
    ASSERT_TRUE (s.framesUntil ([&] { return s.status().startsWith ("armed"); }, 8000));
    // Unsigned subtraction stays right when the counter wraps: clicked at 4294967000 and read at
    // 5800 gives 6096.
    const auto shownMs = juce::Time::getMillisecondCounter() - clicked;
    EXPECT_GE (shownMs, 6000u);
    EXPECT_LT (shownMs, 7500u);
}

TEST (WindowStatus, SysAudioButtonFollowsTheCapture)
{
    // No sound server: a capture of our own that either plays or hangs in its open.
    struct Case { const char* what; bool hangs; const char* text; juce::Colour colour; };
    // The third state, off, is checked before and after each case.
    const Case cases[] = {
        { "capturing", false, "Sys Audio: ON", Theme::green },
        { "still opening", true, "Sys Audio: ...", Theme::orange },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        WindowSession s (true);
        s.makeWindow ("sysaudio");
        s.frame();
        EXPECT_EQ (s.buttonText ("sysAudioButton"), "Sys Audio");
        EXPECT_EQ (s.buttonColour ("sysAudioButton"), Theme::textDim);

        auto source = std::make_unique<ScriptedLoopbackSource>();
        // All scripting of the source comes before it is moved into the capture below.
        source->afterSteps.hangs = c.hangs;
        source->generator = [] (int, int64_t, int frames, int channels, float* data)
        {
            // Interleaved samples, so the count is frames times channels: 480 stereo frames fill
            // 960 floats.
            std::fill (data, data + frames * channels, 0.1f);
        };
        // Has to precede the click, so that switching on finds this capture in place.
        s.processor->getSystemAudioSwitch().installCapture (std::make_unique<SystemAudioCapture> (std::move (source)));

        s.child<juce::TextButton> ("sysAudioButton").triggerClick();
        test::dispatchPendingMessages();
        EXPECT_TRUE (s.processor->isSystemAudioEnabled());

        // Enabled is true straight after the click, active only once the capture runs. The hanging
        // case would just use up the timeout here.
        if (! c.hangs)
        {
            ASSERT_TRUE (s.framesUntil ([&] { return s.processor->isSystemAudioActive(); }, 5000));
        }

        s.frame();
        EXPECT_EQ (s.buttonText ("sysAudioButton"), c.text);
        EXPECT_EQ (s.buttonColour ("sysAudioButton"), c.colour);

        // In the hanging case this switches off a capture that is still opening.
        s.child<juce::TextButton> ("sysAudioButton").triggerClick();
        test::dispatchPendingMessages();
        s.frame();
        EXPECT_FALSE (s.processor->isSystemAudioEnabled());
        EXPECT_EQ (s.buttonText ("sysAudioButton"), "Sys Audio");
        EXPECT_EQ (s.buttonColour ("sysAudioButton"), Theme::textDim);
    }
}

TEST (WindowStatus, DisplayFramesNeverReadTheSettingsFileUnlessItChanged)
{
    WindowSession s;
    s.writeSettings (10);
    s.makeWindow ("status-reads");
    const auto& cache = s.processor->getShowControl().getBridgeSettings();
    const auto& label = s.child<juce::Label> ("statusLabel");

    // Refreshes directly, without audio, so the counts reflect display work alone. The first
    // reading may fall here or in makeWindow, hence a baseline of at most one.
    s.editor->refreshFromProcessor();
    const auto readsAtStart = cache.getReadCount();
    EXPECT_LE (readsAtStart, 1);
    EXPECT_TRUE (label.getText().startsWith ("armed"));

    // 1000 frames over several of the cache's look intervals.
    for (int i = 0; i < 1000; ++i)
    {
        s.editor->refreshFromProcessor();
        // At least 1.2 s over the whole loop; without the sleep it could end within one look
        // interval and prove nothing.
        std::this_thread::sleep_for (std::chrono::microseconds (1200));
    }
    EXPECT_EQ (cache.getReadCount(), readsAtStart) << "the file did not change";

    // Only auto-connect changes, which takes the text from armed to idle.
    s.writeSettings (10, false);
    // Outlasts a look interval, so the next refresh is due to look at the file again.
    std::this_thread::sleep_for (BridgeSettingsCache::lookInterval + std::chrono::milliseconds (20));
    s.editor->refreshFromProcessor();
    EXPECT_EQ (cache.getReadCount(), readsAtStart + 1) << "one reading of the changed file";
    EXPECT_TRUE (label.getText().startsWith ("idle")) << "and the window shows what it says";

    for (int i = 0; i < 1000; ++i)
        s.editor->refreshFromProcessor();
    EXPECT_EQ (cache.getReadCount(), readsAtStart + 1);
}

} // namespace
} // namespace lumavera
