/*
 * Runs the processor's periodic work. Each timer callback hands ShowTimer an adapter that answers
 * its questions and carries out its actions on the processor, among them the auto gate, which
 * turns the analysis' level statistics into new band thresholds.
 */
#include "plugin/LumaveraSyncProcessor.h"

#include "bridge/LumaveraBus.h"
#include "engine/AutoGate.h"
#include "plugin/ShowTimer.h"

namespace lumavera
{

void LumaveraSyncProcessor::timerCallback()
{
    // The timer's decisions live in ShowTimer; this binds them to the real
    // bus, parameters and clock.
    struct Host final : ShowTimer::Host
    {
        explicit Host (LumaveraSyncProcessor& p) : processor (p) {}

        bool isAudioActive() override { return processor.audioActive.load(); }
        bool hasBusGivenUp() override { return processor.bus->gaveUp.load(); }
        bool isBusRunning() override { return processor.bus->running.load(); }
        void stopBus() override { processor.bus->stop(); }
        void clearGaveUp() override { processor.bus->gaveUp.store (false); }
        bool shouldAutoConnect() override { return processor.shouldAutoConnect(); }
        void startAutomatically() override { processor.startBridgeSession (true); }

        bool isStreamConnected() override { return processor.bus->isStreamConnected(); }
        void streamCameUp() override { processor.applyShowcaseIfUntouched(); }

        bool isAutoGateRepeatOn() override { return processor.raw.optAutoGate->load() >= 0.5f; }
        float autoGateIntervalValue() override { return processor.raw.autoGateInterval->load(); }
        uint32_t millisecondCounter() override { return juce::Time::getMillisecondCounter(); }
        bool isGateEditActive() override { return processor.gateEditActive; }
        void runAutoGate() override { processor.runAutoGate(); }

        LumaveraSyncProcessor& processor;
    };

    // The adapter lives for this call only; what must last from tick to tick stays in the
    // processor's members.
    Host host (*this);
    ShowTimer::tick (host, { previousAudioActive, previousStreamConnected, lastAutoGateMs });
}

void LumaveraSyncProcessor::runAutoGate()
{
    const auto statistics = analysis.readGateStatistics();
    const int bands = clampedBandCount (bandConfigMessage.count);

    for (int i = 0; i < bands; ++i)
    {
        // A band is skipped only if its switch exists and reads below 0.5.
        if (raw.bandAutoGate[i] != nullptr && raw.bandAutoGate[i]->load() < 0.5f)
            continue;

        // No result means the band keeps its present threshold.
        const auto threshold = autoGateThreshold (statistics.bins[i], statistics.totals[i]);

        if (! threshold.has_value())
            continue;

        // The host expects a normalised value, so the threshold is converted from the parameter's
        // own range first. Going through the host lets it see the change like any other parameter
        // edit.
        if (auto* parameter = parameters.getParameter (ParamIDs::band (ParamIDs::bandThresh, i)))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (*threshold));
    }
}

} // namespace lumavera
