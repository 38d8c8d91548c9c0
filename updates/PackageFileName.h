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
    /** The name from a "Content-Disposition" value when it is acceptable,
        else the default name for `version`. */
    static juce::String choose (const juce::String& contentDisposition, const UpdateChecker::Version& version);

    /** The value of the first "filename=" parameter (name compared ignoring
        case), up to the next ";", trimmed, with one pair of enclosing double
        or single quotes removed; empty when there is none. */
    static juce::String fromContentDisposition (const juce::String& value);

    /** Letters, digits, space and "._()+-" only, at most 100 bytes, not
        beginning with a dot, tilde or dash, ending in an accepted package
        extension with something before it. */
    static bool isAcceptable (const juce::String& name);

    /** "Lumavera-Sync-" + the four numbers joined by dots + ".zip". */
    static juce::String defaultName (const UpdateChecker::Version& version);

    /** The name with " (n)" before its package extension ("a.tar.gz" ->
        "a (2).tar.gz"); `name` must be acceptable. */
    static juce::String numbered (const juce::String& name, int n);

    /** The package extension the name ends in (".tar.gz" before ".gz"),
        compared ignoring case; empty when none. */
    static juce::String packageExtension (const juce::String& name);

    static constexpr int maxNameBytes = 100;
};

} // namespace lumavera
