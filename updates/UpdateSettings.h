#pragma once

#include <juce_core/juce_core.h>

namespace lumavera
{

/** The maker's addresses, fixed when the program is built (CMake cache
    values; empty by default). Tests replace them in-process with
    ScopedOverride. */
struct UpdateSettings
{
    juce::String updateApiBaseUrl; // no trailing "/"
    juce::String downloadPageUrl;
    juce::String supportPageUrl;

    /** The built-in values, or the innermost override while one lives. */
    static UpdateSettings current();

    /** Replaces the settings for the life of the object (tests). */
    class ScopedOverride;
};

class UpdateSettings::ScopedOverride
{
public:
    explicit ScopedOverride (const UpdateSettings& replacement);
    ~ScopedOverride();

private:
    UpdateSettings previous;
    bool hadPrevious = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedOverride)
};

} // namespace lumavera
