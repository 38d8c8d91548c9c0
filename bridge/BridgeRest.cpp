#include "bridge/BridgeRest.h"

namespace lumavera
{

// Placeholder until the HTTPS client lands: every call fails cleanly.

PairResult requestPairing (const juce::String&)
{
    PairResult result;
    result.error = "bridge requests are not available";
    return result;
}

bool parsePairReply (const juce::String&, PairResult&)
{
    return false;
}

juce::Array<EntertainmentArea> fetchEntertainmentAreas (const juce::String&, const juce::String&)
{
    return {};
}

void putEntertainmentAction (const BridgeConfig&, const char*, juce::String& error)
{
    error = "bridge requests are not available";
}

juce::String entertainmentConfigurationPath (const BridgeConfig& config)
{
    return "/clip/v2/resource/entertainment_configuration/" + config.entertainmentConfigId;
}

} // namespace lumavera
