/*
 * Checks the address before it starts a browser; the first step that fails returns its own status
 * text, and an empty result means success.
 */
#include "editor/window/BrowserLink.h"

#include "platform/DesktopOpener.h"

namespace lumavera
{

juce::String BrowserLink::open (const juce::String& url)
{
    if (url.isEmpty())
        return "no web address is set for this page";

    if (! DesktopOpener::isOpenableWebAddress (url))
        return "not opening " + url + " - only https pages are opened";

    if (! DesktopOpener::openWebPage (url))
        return "no web browser could be started - visit " + url;

    return {};
}

} // namespace lumavera
