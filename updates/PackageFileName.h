#pragma once

#include "updates/UpdateChecker.h"

#include <juce_core/juce_core.h>

namespace lumavera
{

/** The name a downloaded package is saved under. A name from the server is
    data from the network that becomes a path: only a plain name of a package
    kind we know is taken, anything else gives a name of our own. */
struct PackageFileName
{
    /** The name from the reply's "Content-Disposition" value when it is
        acceptable, else the default name for `version` of the kind that
        defaultExtension gives. */
    static juce::String choose (const juce::String& contentDisposition, const juce::String& contentType,
                                const juce::String& packageUrl, const UpdateChecker::Version& version);

    /** The package kind of the address's last path segment (its query and
        fragment aside) when that segment is an acceptable name, else that of
        the reply's content type, else ".zip"; always spelt as in the list of
        kinds. */
    static juce::String defaultExtension (const juce::String& packageUrl, const juce::String& contentType);

    /** ".deb", ".zip", ".tar.gz" or ".AppImage" for the content types of
        those kinds (parameters and case aside); empty for any other. */
    static juce::String extensionForContentType (const juce::String& contentType);

    /** The value of the first "filename=" parameter (name compared ignoring
        case), up to the next ";", trimmed, with one pair of enclosing double
        or single quotes removed; empty when there is none. */
    static juce::String fromContentDisposition (const juce::String& value);

    /** Letters, digits, space and "._()+-" only, at most 100 bytes, not
        beginning with a dot, tilde or dash, ending in an accepted package
        extension with something before it. */
    static bool isAcceptable (const juce::String& name);

    /** "Lumavera-Sync-" + the four numbers joined by dots + `extension`. */
    static juce::String defaultName (const UpdateChecker::Version& version, const juce::String& extension);

    /** The name with " (n)" before its package extension ("a.tar.gz" ->
        "a (2).tar.gz"); `name` must be acceptable. */
    static juce::String numbered (const juce::String& name, int n);

    /** The package extension the name ends in (".tar.gz" before ".gz"),
        compared ignoring case; empty when none. */
    static juce::String packageExtension (const juce::String& name);

    static constexpr int maxNameBytes = 100;
};

} // namespace lumavera
