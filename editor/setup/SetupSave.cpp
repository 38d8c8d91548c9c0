#include "editor/setup/SetupSave.h"

#include "bridge/BridgeHttpClient.h"

namespace lumavera
{

int SetupSave::parseChannelCount (const juce::String& text)
{
    const auto trimmed = text.trim();
    auto p = trimmed.getCharPointer();
    bool negative = false;

    if (*p == '+' || *p == '-')
    {
        negative = *p == '-';
        ++p;
    }

    // Digits past the cap change nothing, so long numbers cannot overflow.
    int count = 0;

    for (; *p >= '0' && *p <= '9'; ++p)
        count = juce::jmin (maxChannels, count * 10 + static_cast<int> (*p - '0'));

    return negative ? 0 : count;
}

SetupSave::Outcome SetupSave::check (const SetupForm& form, const SetupCredentials& credentials,
                                     const juce::Array<EntertainmentArea>& areas)
{
    Outcome outcome;
    auto& s = outcome.settings;
    s.bridgeIp = form.addressText.trim();

    const auto fail = [&outcome] (const char* text) -> Outcome&
    {
        outcome.failure = text;
        return outcome;
    };

    if (s.bridgeIp.isEmpty() || credentials.username.isEmpty() || credentials.clientKey.isEmpty())
        return fail (pairFirst);

    if (! isValidBridgeAddress (s.bridgeIp))
        return fail (invalidAddress);

    // Without the pin every later call to the bridge is refused.
    if (credentials.certificatePin.isEmpty())
        return fail (noCertificate);

    const bool fromList = ! form.manualMode && form.selectedAreaItem >= 1 && form.selectedAreaItem <= areas.size();

    if (fromList)
    {
        const auto& area = areas.getReference (form.selectedAreaItem - 1);
        s.entertainmentConfigId = area.id;
        s.channelIds = area.channelIds;
    }
    else
    {
        // Hidden manual fields count too: they may hold the file's values.
        s.entertainmentConfigId = form.areaIdText.trim();

        for (int i = 0, n = parseChannelCount (form.channelCountText); i < n; ++i)
            s.channelIds.add (i);
    }

    if (s.entertainmentConfigId.isEmpty() || s.channelIds.isEmpty())
        return fail (selectArea);

    if (! isValidEntertainmentAreaId (s.entertainmentConfigId))
        return fail (invalidAreaId);

    // The file keeps one byte per channel: a larger id would reach another light.
    for (auto id : s.channelIds)
        if (id < 0 || id > 255)
            return fail (channelIdOutOfRange);

    s.username = credentials.username;
    s.clientKey = credentials.clientKey;
    s.certificatePin = credentials.certificatePin;
    s.autoConnect = form.autoConnect;
    return outcome;
}

} // namespace lumavera
