/*
 * Runs the bridge session and the auto gate for one processor, with the bus flags running,
 * userStopped and gaveUp as the shared state. Each tick wraps this object in a TimerHost and hands
 * it to ShowTimer, which decides what is due and calls back into startBridgeSession() or
 * runAutoGate(). Only a start opens the settings with the user's credentials; the auto-connect
 * check and the channel count take the cached copy.
 */
#include "plugin/ShowControl.h"

#include "bridge/LumaveraBus.h"
#include "engine/AutoGate.h"
#include "engine/BandConfig.h"
#include "engine/ChannelMap.h"
#include "platform/CredentialProtection.h"
#include "plugin/LookLibrary.h"
#include "plugin/ParamIDs.h"
#include "plugin/RawParameterValues.h"
#include "plugin/SavedState.h"

namespace lumavera
{

namespace
{
    juce::String describeSetupProblem (const BridgeSettings& settings)
    {
        switch (settings.problem)
        {
            case BridgeSettings::Problem::missing:     return "no bridge settings yet - set up the bridge first";
            case BridgeSettings::Problem::unreadable:  return "could not read the bridge settings file";
            case BridgeSettings::Problem::notAnObject: return "the bridge settings file is damaged - set up the bridge again";
            case BridgeSettings::Problem::none:        break;
        }

        // Reached when the file was read without a problem but isComplete() is false, since the
        // caller asks for a text in that case too.
        return "bridge setup is incomplete";
    }
}

/** The timer's view of the real bus, parameters and clock. */
struct ShowControl::TimerHost final : ShowTimer::Host
{
    explicit TimerHost (ShowControl& c) : show (c) {}

    bool isAudioActive() override { return show.analysis.isAudioActive(); }
    bool hasBusGivenUp() override { return show.bus.gaveUp.load(); }
    bool isBusRunning() override { return show.bus.running.load(); }
    void stopBus() override { show.bus.stop(); }
    void clearGaveUp() override { show.bus.gaveUp.store (false); }
    bool shouldAutoConnect() override { return show.shouldAutoConnect(); }
    void startAutomatically() override { show.startBridgeSession (true); }

    bool isStreamConnected() override { return show.bus.isStreamConnected(); }
    void streamCameUp() override { show.looks.applyShowcaseIfUntouched(); }

    // The switch arrives as a raw float, so 0.5 and above counts as on.
    bool isAutoGateRepeatOn() override { return show.raw.optAutoGate->load() >= 0.5f; }
    float autoGateIntervalValue() override { return show.raw.autoGateInterval->load(); }
    uint32_t millisecondCounter() override { return juce::Time::getMillisecondCounter(); }
    bool isGateEditActive() override { return show.gateEditActive; }
    void runAutoGate() override { show.runAutoGate(); }

    ShowControl& show;
};

ShowControl::ShowControl (LumaveraBus& busToUse, juce::AudioProcessorValueTreeState& parametersToUse,
                          const RawParameterValues& rawValues, const SavedState& stateToUse, LookLibrary& looksToUse,
                          Analysis analysisToUse, juce::File settingsFile)
    : bus (busToUse),
      parameters (parametersToUse),
      raw (rawValues),
      state (stateToUse),
      looks (looksToUse),
      analysis (std::move (analysisToUse)),
      settings (std::move (settingsFile))
{
}

//==============================================================================
bool ShowControl::startBridgeSession (bool autoStarted)
{
    const auto read = settings.readNow (CredentialProtection::forCurrentUser());

    // Both tests must come before setConfig(), so that an unusable file never replaces the
    // configuration the bus already holds.
    if (read.problem != BridgeSettings::Problem::none || ! read.isComplete())
    {
        // The bus is left as it is; only its status tells why nothing started,
        // and a running session keeps its own.
        if (! bus.running.load())
            bus.setStatus (describeSetupProblem (read));

        return false;
    }

    // The configuration goes in before the start. The result is the running flag read back
    // afterwards, so it tells whether the bus runs and not just that a start was asked for.
    bus.setConfig (read.config);
    bus.start (autoStarted);
    return bus.running.load();
}

void ShowControl::stopBridgeSession()
{
    bus.stop();
    // Without this flag the next tick with audio playing could start the show again through
    // shouldAutoConnect().
    bus.userStopped.store (true);
}

bool ShowControl::shouldAutoConnect() const
{
    if (bus.running.load())
        return false;

    // Completeness is no part of this: an incomplete file still allows the
    // attempt, which then fails quietly with its status.
    const auto file = settings.get();
    // The tick clears gaveUp on a new start of audio but leaves userStopped alone, so new audio by
    // itself does not undo the user's stop.
    return file.present && file.autoConnect && ! bus.userStopped.load() && ! bus.gaveUp.load();
}

int ShowControl::getChannelCount() const
{
    // A count of 0 in the bus configuration means no area is in use yet, and the file decides.
    // With 10 in the bus and 20 in the file the result is 10; with 0 and 80 it is maxLights.
    const auto inUse = bus.getConfig().channelCount;

    if (inUse >= 1)
        return juce::jmin (static_cast<int> (inUse), maxLights);

    return juce::jmin (settings.get().channelCount, maxLights);
}

//==============================================================================
void ShowControl::tick()
{
    TimerHost host (*this);
    // The braces bind references to the three fields, so what ShowTimer writes is still there at
    // the next tick. Their order must match ShowTimer::State: the first two are both bool, and
    // swapping them would compile.
    ShowTimer::tick (host, { previousAudioActive, previousStreamConnected, lastAutoGateMs });
}

void ShowControl::runAutoGate()
{
    // Read once before the loop, so that all bands are judged on the same statistics.
    const auto statistics = analysis.readGateStatistics();
    const int bands = clampedBandCount (state.getBandConfig().count);

    for (int i = 0; i < bands; ++i)
    {
        // A band without an auto-gate parameter counts as switched on; only a value below 0.5
        // skips it.
        if (raw.bandAutoGate[i] != nullptr && raw.bandAutoGate[i]->load() < 0.5f)
            continue;

        const auto threshold = autoGateThreshold (statistics.bins[i], statistics.totals[i]);

        // No threshold could be derived for this band, so its parameter keeps the present value.
        if (! threshold.has_value())
            continue;

        if (auto* parameter = parameters.getParameter (ParamIDs::band (ParamIDs::bandThresh, i)))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (*threshold));
    }
}

} // namespace lumavera
