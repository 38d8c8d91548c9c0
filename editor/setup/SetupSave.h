#pragma once

#include "bridge/BridgeRest.h"
#include "bridge/BridgeSettingsFile.h"

#include <juce_core/juce_core.h>

namespace lumavera
{

/** What Save & Connect reads off the bridge setup page. */
struct SetupForm
{
    juce::String addressText;
    bool manualMode = false;
    int selectedAreaItem = 0;       // item id of the area box; below 1 when nothing is selected
    juce::String areaIdText;        // manual entry
    juce::String channelCountText;  // manual entry
    bool autoConnect = true;
};

/** The credentials the page holds, from the settings file or the last
    pairing, with the pin of the bridge they belong to and the address they
    came from (trimmed). Never shown. */
struct SetupCredentials
{
    juce::String username;
    juce::String clientKey;
    juce::String certificatePin;
    juce::String bridgeAddress = {};
};

/** Save & Connect's checks and the settings it writes: the address, the
    credentials and their pin, and the area with its channel ids (chosen from
    the list, or typed in by hand when nothing is chosen). Each check that
    fails has its own status text. */
struct SetupSave
{
    struct Outcome
    {
        juce::String failure;           // empty when the settings may be written
        BridgeSettingsToWrite settings;

        bool isOk() const noexcept { return failure.isEmpty(); }
    };

    static Outcome check (const SetupForm& form, const SetupCredentials& credentials,
                          const juce::Array<EntertainmentArea>& areas);

    /** A typed channel count: an optional sign and the leading decimal
        digits of the trimmed text, 0 when it does not start with a number,
        negative counts as 0, at most maxChannels. */
    static int parseChannelCount (const juce::String& text);

    static constexpr int maxChannels = 64;

    static constexpr const char* pairFirst = "Pair first (need bridge IP + credentials).";
    static constexpr const char* invalidAddress = "The bridge IP is not a valid address - type it like 192.168.1.20.";
    static constexpr const char* noCertificate = "Pair again - the bridge's certificate is not on file yet.";
    static constexpr const char* selectArea = "Select an area (or fill in the manual id + channel count).";
    static constexpr const char* invalidAreaId = "The entertainment area id is not valid - it is the area's UUID "
                                                 "(hex digits and dashes).";
    static constexpr const char* channelIdOutOfRange = "The area has a channel id outside 0-255 - pick another area "
                                                       "or enter it manually.";
};

} // namespace lumavera
