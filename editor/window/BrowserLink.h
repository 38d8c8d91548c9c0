#pragma once

#include <juce_core/juce_core.h>

namespace lumavera
{

/** Opens one of the maker's web pages through the desktop's opener, which
    takes only https addresses and runs no shell. */
struct BrowserLink
{
    /** Empty when the page is opening; else a short status text saying why
        not, for the status line. */
    static juce::String open (const juce::String& url);
};

} // namespace lumavera
