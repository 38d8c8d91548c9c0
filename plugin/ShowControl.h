#pragma once

#include "bridge/BridgeSettingsCache.h"
#include "engine/GateHistogram.h"
#include "plugin/ShowTimer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace lumavera
{

class LookLibrary;
class LumaveraBus;
class SavedState;
struct RawParameterValues;

/** The show as one processor drives it, on the message thread: start and
    stop of the bridge session from the settings file, the auto-connect
    decision, the number of lights, the 250 ms timer's tick (whose decisions
    live in ShowTimer; this binds them to the real bus, parameters and clock)
    and the auto gate.

    What the settings file says is taken from a BridgeSettingsCache, so the
    timer and the pages can ask often; a start always reads the file afresh.
*/
class ShowControl
{
public:
    /** What the show reads of the processor's analysis. */
    struct Analysis
    {
        std::function<bool()> isAudioActive;                // the input plays, in real time
        std::function<GateHistogram()> readGateStatistics;  // the newest gate statistics
    };

    ShowControl (LumaveraBus& bus, juce::AudioProcessorValueTreeState& parameters, const RawParameterValues& raw,
                 const SavedState& state, LookLibrary& looks, Analysis analysis,
                 juce::File settingsFile = getBridgeSettingsFile());

    /** Starts the show from the settings file; true when the bus runs
        afterwards. A file that is missing, damaged or incomplete starts
        nothing and leaves only a status text (unless a session runs). */
    bool startBridgeSession (bool autoStarted);

    /** The user's stop: holds auto-connect off until the user starts again. */
    void stopBridgeSession();

    /** Whether the timer may start the show by itself now. */
    bool shouldAutoConnect() const;

    /** Lights of the area in use, else of the settings file; at most 64. */
    int getChannelCount() const;

    /** One tick of the processor's timer. */
    void tick();

    /** Sets every auto-gated band's threshold from the newest gate statistics. */
    void runAutoGate();

    /** The editor pauses the auto-gate repeat while the user drags a gate. */
    void setGateEditActive (bool active) noexcept { gateEditActive = active; }
    bool isGateEditActive() const noexcept { return gateEditActive; }

    const BridgeSettingsCache& getBridgeSettings() const noexcept { return settings; }

private:
    struct TimerHost;

    LumaveraBus& bus;
    juce::AudioProcessorValueTreeState& parameters;
    const RawParameterValues& raw;
    const SavedState& state;
    LookLibrary& looks;
    const Analysis analysis;

    mutable BridgeSettingsCache settings;

    bool gateEditActive = false;
    uint32_t lastAutoGateMs = 0;
    bool previousAudioActive = false;
    bool previousStreamConnected = false;

    JUCE_DECLARE_NON_COPYABLE (ShowControl)
};

} // namespace lumavera
