#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

namespace lumavera
{

/** The process-wide update service: whether a newer version than the
    program's own exists, and the download of the new package. Every editor
    holds a share from its construction; background jobs hold one until they
    end. All operations are called on the message thread.

    The version check and the download are not in place yet:
    checkForUpdateAsync makes no request, so no newer version and no package
    address are ever known. */
class UpdateChecker
{
public:
    using Version = std::array<int, 4>; // major, minor, patch, build

    static std::shared_ptr<UpdateChecker> getShared();

    /** Starts a background check unless this process checked within the
        last 24 hours (force skips that limit). */
    void checkForUpdateAsync (bool force);

    /** The newest version when it is newer than ours, else empty. */
    juce::String getLatestVersion() const;

    /** The page named by the last version document, else the setting. */
    juce::String getDownloadPageUrl() const;

    bool isDownloading() const noexcept { return downloading.load(); }

    /** Downloads the package in the background. Without a known package
        address (always, until the check is in place) onDone gets an empty
        file and "no installer for this platform" at once. */
    void downloadInstallerAsync (std::function<void (float)> onProgress,
                                 std::function<void (juce::File, juce::String)> onDone);

    /** The first four dot-separated parts of a version text, each its
        leading digits (0 when there are none); missing parts are 0. */
    static Version parseVersion (const juce::String& text);

    static constexpr const char* builtInVersion = "0.1.2";

private:
    UpdateChecker() = default;

    mutable juce::CriticalSection lock;
    juce::String latestVersion, pageUrl, installerUrl;
    juce::int64 lastCheckMs = 0;
    std::atomic<bool> downloading { false };

    JUCE_DECLARE_NON_COPYABLE (UpdateChecker)
};

} // namespace lumavera
