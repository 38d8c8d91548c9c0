// The window's words for the show's state: the status line over every state
// of the bus, the text that stands in for it for six seconds, the button
// texts and colours, and what Connect decides.

#include "editor/window/ConnectAction.h"
#include "editor/window/StatusLine.h"
#include "editor/window/SysAudioButtonLook.h"
#include "editor/theme/Theme.h"
#include "editor/window/TransientStatus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumavera
{
namespace
{

// Made from its code point, so the text does not depend on the encoding of the source. It must
// stay ahead of the two strings that use it, because globals in one source are initialised from
// top to bottom.
const juce::String ellipsis = juce::String::charToString (0x2026);
const juce::String starting = "starting the bridge session" + ellipsis;
const juce::String handshake = "DTLS handshake" + ellipsis;
const juce::String gaveUp = "could not reach the bridge (timed out) - press Connect to retry";
const juce::String another = "another Lumavera Sync (in another app or process) is already streaming - stop it first, "
                             "the bridge allows one session";
const juce::String dark = "Connected. Room is dark because nothing is playing - press Play";

// A state in which nothing runs: only the instance count and the bus text are set, and the other
// fields keep their defaults. The other states in these tests are built on it.
StatusLine::State idle (int instances = 1, const juce::String& status = {})
{
    StatusLine::State s;
    s.sourceCount = instances;
    s.busStatus = status;
    return s;
}

// Builds on idle with one instance. The flags are independent, so a caller can ask for silence
// with or without a stream.
StatusLine::State running (bool connected, bool silent, const juce::String& status = {})
{
    auto s = idle (1, status);
    s.running = true;
    s.streamConnected = connected;
    s.silent = silent;
    return s;
}

// Changes a copy of the state and returns it, so a table row can set one more field of a
// ready-made state in place.
template <typename Change>
StatusLine::State with (StatusLine::State s, Change change)
{
    change (s);
    return s;
}

TEST (StatusLine, OneTextPerStateOfTheShow)
{
    struct Case { const char* what; StatusLine::State state; juce::String text; };
    // The rows fix which field wins. A transient text replaces everything but the instance count.
    // While running, an unconnected stream shows the bus text after "connecting", and a connected
    // one ignores it, as the leftover handshake text in the music row shows. When idle, the bus
    // text appears after a failure but not when it only tells of work in progress. Giving up drops
    // the "idle" prefix, but only once the show no longer runs.
    const Case cases[] = {
        { "idle, nothing said", idle(), "idle   |   1 instance(s)" },
        { "idle after a failed start", idle (1, "bridge setup is incomplete"),
          "idle | bridge setup is incomplete   |   1 instance(s)" },
        { "idle, another process streams", idle (1, another), "idle | " + another + "   |   1 instance(s)" },
        { "idle, a stale text of work in progress", idle (2, starting), "idle   |   2 instance(s)" },
        { "armed", with (idle (1, "old"), [] (auto& s) { s.autoConnect = true; }),
          "armed - lights start on Play   |   1 instance(s)" },
        { "waiting for the area", running (false, true, starting),
          "connecting... " + starting + "   |   1 instance(s)" },
        { "handshake", running (false, false, handshake), "connecting... " + handshake + "   |   1 instance(s)" },
        { "streaming, silence, plug-in", running (true, true), dark + "   |   1 instance(s)" },
        { "streaming, silence, standalone", with (running (true, true), [] (auto& s) { s.standalone = true; }),
          dark + ", or turn on Sys Audio   |   1 instance(s)" },
        { "streaming music", with (running (true, false, handshake), [] (auto& s) { s.sourceCount = 3; }),
          "STREAMING | bridge connected   |   3 instance(s)" },
        { "gave up", with (idle (1, gaveUp), [] (auto& s) { s.gaveUp = true; }), gaveUp + "   |   1 instance(s)" },
        { "gave up, still running until the timer ends it",
          with (running (false, false, gaveUp), [] (auto& s) { s.gaveUp = true; }),
          "connecting... " + gaveUp + "   |   1 instance(s)" },
        { "a transient text over a running show",
          with (running (true, false), [] (auto& s) { s.transient = "bridge setup is incomplete"; }),
          "bridge setup is incomplete   |   1 instance(s)" },
        { "no instance left", idle (0), "idle   |   0 instance(s)" },
    };

    // EXPECT rather than ASSERT lets the remaining states be checked after one has failed.
    for (const auto& c : cases)
        EXPECT_EQ (StatusLine::compose (c.state), c.text) << c.what;
}

TEST (StatusLine, KeptTextIsComposedAgainOnlyWhenTheStateChanges)
{
    StatusLine line;
    auto state = running (false, true, starting);

    // Compares the address of the characters, not the text: a text composed again would be equal
    // but would normally sit in another buffer.
    const auto* first = line.textFor (state).getCharPointer().getAddress();
    EXPECT_EQ (line.textFor (state).getCharPointer().getAddress(), first) << "an unchanged state makes no new text";

    // A status text copied anew but equal is the same state.
    state.busStatus = juce::String ("starting the bridge session") + ellipsis;
    // The new busStatus has a buffer of its own, so this holds only if states are compared by
    // their content.
    EXPECT_EQ (line.textFor (state).getCharPointer().getAddress(), first);

    // The changes add up, since state is not reset between them; each step therefore differs from
    // the one before in a single field. A field that the kept text does not watch would show here
    // as a stale text, as long as it alters the wording at that step.
    for (auto change : std::vector<std::function<void (StatusLine::State&)>> {
             [] (auto& s) { s.busStatus = handshake; }, [] (auto& s) { s.streamConnected = true; },
             [] (auto& s) { s.silent = false; }, [] (auto& s) { s.sourceCount = 2; },
             [] (auto& s) { s.transient = "x"; }, [] (auto& s) { s.running = false; },
             [] (auto& s) { s.gaveUp = true; }, [] (auto& s) { s.autoConnect = true; },
             [] (auto& s) { s.standalone = true; } })
    {
        change (state);
        EXPECT_EQ (line.textFor (state), StatusLine::compose (state));
    }
}

TEST (TransientStatus, LastsSixSecondsAndAnotherRestartsIt)
{
    // 0xffffe000 lies 8192 ms before the 32-bit counter returns to zero, so start + 10000 is 1808.
    // Elapsed time has to be taken by unsigned subtraction; comparing against a stored end time
    // would fail there.
    for (const juce::uint32 start : { 1000u, 0xffffe000u /* the counter wraps during the period */ })
    {
        SCOPED_TRACE (start);
        TransientStatus status;
        EXPECT_TRUE (status.current (start).isEmpty());

        status.show ("first", start);
        EXPECT_EQ (status.current (start), "first");
        EXPECT_EQ (status.current (start + 6000), "first") << "shown up to its last millisecond";
        EXPECT_TRUE (status.current (start + 6001).isEmpty());
        // Asks for a time inside the period that has already ended. The text stays away because it
        // was dropped when it expired, not merely hidden by a comparison of times.
        EXPECT_TRUE (status.current (start + 3000).isEmpty()) << "once cleared it stays cleared";

        // The second text alone would end at start + 13000. The third, shown at start + 10000,
        // lasts to start + 16000, so finding it at 15000 proves that the period began anew.
        status.show ("second", start + 7000);
        status.show ("third", start + 10000);
        EXPECT_EQ (status.current (start + 15000), "third") << "the later text restarts the period";
        EXPECT_TRUE (status.current (start + 16001).isEmpty());

        status.show ("fourth", start);
        // Only 1 ms after the fourth text, so its disappearance cannot come from the period
        // running out.
        status.show ({}, start + 1);
        EXPECT_TRUE (status.current (start + 2).isEmpty()) << "an empty text clears";
    }
}

TEST (WindowButtons, TextsAndColoursPerState)
{
    EXPECT_STREQ (ConnectAction::buttonText (false, false), "Connect");
    EXPECT_STREQ (ConnectAction::buttonText (false, true), "Armed");
    // Once the first flag is set the second no longer matters: both rows give "Disconnect".
    EXPECT_STREQ (ConnectAction::buttonText (true, false), "Disconnect");
    EXPECT_STREQ (ConnectAction::buttonText (true, true), "Disconnect");

    struct Case { bool enabled, capturing; const char* text; juce::Colour colour; };
    // Capturing counts only while the feature is enabled, so the first two rows look alike.
    // Enabled without capturing is the waiting look, with dots and in orange.
    const Case cases[] = {
        { false, false, "Sys Audio", Theme::textDim },
        { false, true, "Sys Audio", Theme::textDim },
        { true, false, "Sys Audio: ...", Theme::orange },
        { true, true, "Sys Audio: ON", Theme::green },
    };

    for (const auto& c : cases)
    {
        const auto look = SysAudioButtonLook::forState (c.enabled, c.capturing);
        // The text is a plain C string, so its characters are compared; EXPECT_EQ would compare
        // two pointers.
        EXPECT_STREQ (look.text, c.text);
        EXPECT_EQ (look.colour, c.colour) << c.text;
    }
}

/** A show that records what Connect asked of it. */
struct FakeShow final : ConnectAction::Host
{
    bool runningNow = false, settings = false, startWorks = false;
    juce::String status;
    // Keeps the calls in their order, so a test can check both what was asked and that nothing
    // else was.
    std::vector<std::string> calls;

    bool isShowRunning() override { return runningNow; }
    void stopShowByUser() override { calls.push_back ("stop"); runningNow = false; }
    bool hasBridgeSettings() override { return settings; }
    void openBridgeSetup() override { calls.push_back ("setup"); }
    // The outcome is set beforehand by startWorks, and the running flag follows it, so a failed
    // start leaves the show stopped.
    bool startShowByUser() override
    {
        calls.push_back ("start");
        runningNow = startWorks;
        return startWorks;
    }
    juce::String getShowStatus() override { return status; }
    void showTransientStatus (const juce::String& text) override { calls.push_back ("say " + text.toStdString()); }
};

TEST (ConnectAction, StopsSetsUpStartsOrSaysWhy)
{
    using Outcome = ConnectAction::Outcome;
    struct Case
    {
        const char* what;
        bool running, settings, startWorks;
        Outcome outcome;
        std::vector<std::string> calls;
    };
    // The order of the questions is fixed here: a running show is stopped before the settings are
    // looked at, and without settings no start is tried. The third row has startWorks true, so a
    // start made by mistake would show up in the calls.
    const Case cases[] = {
        { "running: the user's stop, whatever the settings", true, false, false, Outcome::stopped, { "stop" } },
        { "running with settings", true, true, true, Outcome::stopped, { "stop" } },
        { "no settings: setup, the bus untouched", false, false, true, Outcome::openedSetup, { "setup" } },
        { "settings: a start", false, true, true, Outcome::started, { "start" } },
        { "a failed start says why", false, true, false, Outcome::failed,
          { "start", "say bridge setup is incomplete" } },
    };

    for (const auto& c : cases)
    {
        // A new show for each row, so that calls begins empty.
        FakeShow show;
        show.runningNow = c.running;
        show.settings = c.settings;
        show.startWorks = c.startWorks;
        // Set for every row, not only the failing one, so a status spoken after a good start would
        // be recorded as an extra call.
        show.status = "bridge setup is incomplete";

        EXPECT_EQ (ConnectAction::click (show), c.outcome) << c.what;
        EXPECT_EQ (show.calls, c.calls) << c.what;
    }
}

} // namespace
} // namespace lumavera
