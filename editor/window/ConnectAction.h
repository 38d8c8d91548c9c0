#pragma once

#include <juce_core/juce_core.h>

namespace lumavera
{

/** What the window's Connect button does, apart from the window and the
    processor: stop a running show (and hold auto-connect off), open the
    bridge setup when there are no bridge settings, or start the show and,
    when that fails, show why for a few seconds. */
class ConnectAction
{
public:
    /** What a click reads and does; the window binds it to its processor. */
    struct Host
    {
        virtual ~Host() = default;

        virtual bool isShowRunning() = 0;
        virtual void stopShowByUser() = 0;        // stop, and no auto-connect until the user starts again
        virtual bool hasBridgeSettings() = 0;
        virtual void openBridgeSetup() = 0;
        virtual bool startShowByUser() = 0;       // true when the session runs afterwards
        virtual juce::String getShowStatus() = 0; // the reason a start failed
        virtual void showTransientStatus (const juce::String& text) = 0;
    };

    enum class Outcome { stopped, openedSetup, started, failed };

    static Outcome click (Host& host);

    /** The button's text: "Disconnect" while a session runs, "Armed" while
        the show would start by itself on Play, else "Connect". */
    static const char* buttonText (bool running, bool autoConnect) noexcept;
};

} // namespace lumavera
