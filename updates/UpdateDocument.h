#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace lumavera
{

/** What the update service's version document says, with every address
    already checked: the package address and the page are https or empty. */
struct UpdateDocument
{
    juce::String version;       // empty: the document counts as absent
    juce::String installerUrl;  // empty: no package for this platform
    juce::String pageUrl;       // empty: none named, or not https

    /** Reads a version document (a JSON object; "version", "installer"."linux",
        "url", each a text). `baseUrl` is the service's address without a
        trailing "/". A text over maxBytes or nested deeper than maxDepth
        counts as absent. */
    static UpdateDocument parse (const juce::String& json, const juce::String& baseUrl);

    /** The package address for the document's "installer"."linux" value: the
        default path when it is empty, a path resolved against `baseUrl` unless
        it begins with "http" (any case), and empty unless the result is an
        https address. */
    static juce::String resolveInstallerUrl (const juce::String& value, const juce::String& baseUrl);

    /** The address when it is https (the scheme's case aside, which is
        written in lower case) with no spaces or control characters, else
        empty. */
    static juce::String httpsOnly (const juce::String& url);

    static constexpr const char* platformKey = "linux";
    static constexpr size_t maxBytes = 64 * 1024;
    static constexpr int maxDepth = 8;
};

} // namespace lumavera
