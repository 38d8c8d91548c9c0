#pragma once

#include <juce_core/juce_core.h>

namespace lumavera
{

/** The "?" button for the support page built in. Without one the button
    is dimmed and says so in its tooltip (JUCE shows a disabled button's
    tooltip); a click then does nothing. */
struct HelpLink
{
    static bool isAvailable (const juce::String& supportPageUrl) { return supportPageUrl.isNotEmpty(); }

    static juce::String tooltipFor (const juce::String& supportPageUrl)
    {
        return isAvailable (supportPageUrl) ? "Help & support - opens " + supportPageUrl
                                            : juce::String ("Help & support - no support page is set in this build");
    }
};

} // namespace lumavera
