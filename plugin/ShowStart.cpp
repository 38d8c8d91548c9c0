#include "plugin/LumaveraSyncProcessor.h"

#include "bridge/LumaveraBus.h"
#include "bridge/BridgeSettingsFile.h"
#include "platform/CredentialProtection.h"

namespace lumavera
{

namespace
{
    /** For reads that need no credential: protected values stay closed. */
    const CredentialProtection& withoutCredentials()
    {
        static const CredentialProtection none (juce::File(), {}, 0);
        return none;
    }

    juce::String describeSetupProblem (const BridgeSettings& settings)
    {
        switch (settings.problem)
        {
            case BridgeSettings::Problem::missing:     return "no bridge settings yet - set up the bridge first";
            case BridgeSettings::Problem::unreadable:  return "could not read the bridge settings file";
            case BridgeSettings::Problem::notAnObject: return "the bridge settings file is damaged - set up the bridge again";
            case BridgeSettings::Problem::none:        break;
        }

        return "bridge setup is incomplete";
    }
}

bool LumaveraSyncProcessor::startBridgeSession (bool autoStarted)
{
    const auto file = getBridgeSettingsFile();
    const auto settings = hasBridgeSettings (file) ? readBridgeSettings (file, CredentialProtection::forCurrentUser())
                                                   : BridgeSettings {};

    if (settings.problem != BridgeSettings::Problem::none || ! settings.isComplete())
    {
        // The bus is left as it is; only its status tells why nothing started,
        // and a running session keeps its own.
        if (! bus->running.load())
            bus->setStatus (describeSetupProblem (settings));

        return false;
    }

    bus->setConfig (settings.config);
    bus->start (autoStarted);
    return bus->running.load();
}

void LumaveraSyncProcessor::stopBridgeSession()
{
    bus->stop();
    bus->userStopped.store (true);
}

bool LumaveraSyncProcessor::shouldAutoConnect() const
{
    if (bus->running.load())
        return false;

    const auto file = getBridgeSettingsFile();

    if (! hasBridgeSettings (file))
        return false;

    // Completeness is no part of this: an incomplete file still allows the
    // attempt, which then fails quietly with its status.
    const auto settings = readBridgeSettings (file, withoutCredentials());
    return settings.autoConnect && ! bus->userStopped.load() && ! bus->gaveUp.load();
}

int LumaveraSyncProcessor::getChannelCount() const
{
    const auto inUse = bus->getConfig().channelCount;

    if (inUse >= 1)
        return juce::jmin (static_cast<int> (inUse), maxLights);

    const auto file = getBridgeSettingsFile();

    if (! hasBridgeSettings (file))
        return 0;

    const auto settings = readBridgeSettings (file, withoutCredentials());
    return settings.hasChannelArray ? juce::jmin (settings.channelArraySize, maxLights) : 0;
}

} // namespace lumavera
