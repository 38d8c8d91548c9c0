#include "editor/UpdateChecker.h"

#include "editor/UpdateSettings.h"

#include <limits>

namespace lumavera
{

std::shared_ptr<UpdateChecker> UpdateChecker::getShared()
{
    // Thread-safe static initialisation; kept for the rest of the process.
    static const std::shared_ptr<UpdateChecker> shared (new UpdateChecker());
    return shared;
}

void UpdateChecker::checkForUpdateAsync (bool)
{
    // The request to the update service is not made yet.
}

juce::String UpdateChecker::getLatestVersion() const
{
    const juce::ScopedLock sl (lock);
    return latestVersion;
}

juce::String UpdateChecker::getDownloadPageUrl() const
{
    {
        // The inner scope releases the lock before the settings are read.
        const juce::ScopedLock sl (lock);

        if (pageUrl.isNotEmpty())
            return pageUrl;
    }

    return UpdateSettings::current().downloadPageUrl;
}

void UpdateChecker::downloadInstallerAsync (std::function<void (float)>,
                                            std::function<void (juce::File, juce::String)> onDone)
{
    // The download job is not in place yet, and without the version check no
    // package address is ever known: every request gets the answer for a
    // missing address, at once, and leaves the downloading flag alone.
    if (onDone)
        onDone ({}, "no installer for this platform");
}

UpdateChecker::Version UpdateChecker::parseVersion (const juce::String& text)
{
    Version version {};
    const auto trimmed = text.trim();

    if (trimmed.isEmpty())
        return version;

    juce::StringArray parts;
    parts.addTokens (trimmed, ".", {});

    // Parts after the fourth are ignored and absent ones stay 0: "1.2.3-beta" gives 1, 2, 3, 0,
    // while "v1.2" gives 0, 2, 0, 0 because its first part does not begin with a digit.
    for (int i = 0; i < juce::jmin (4, parts.size()); ++i)
    {
        juce::int64 value = 0;

        // Capping after every digit keeps the 64-bit value from overflowing however long the part
        // is: "99999999999" ends as 2147483647, which still fits an int.
        for (auto c : parts[i].initialSectionContainingOnly ("0123456789"))
            value = juce::jmin<juce::int64> (value * 10 + (c - '0'), std::numeric_limits<int>::max());

        version[static_cast<size_t> (i)] = static_cast<int> (value);
    }

    return version;
}

} // namespace lumavera
