#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace lumavera
{

/** The process-wide update service: whether a newer version than the
    program's own exists, and the download of the new package. Every editor
    holds a share from its construction; background jobs (on the JobTracker)
    hold one until they end. All operations are called on the message thread;
    callbacks are posted to it.

    Nothing is asked while no update service is configured (an empty or
    non-https `updateApiBaseUrl`). Every request goes over https with the
    server's certificate checked against the system's authorities, and a
    package is handed back only for a version newer than ours and after its
    detached signature of that version and the package's bytes verified
    against the maker's key that the build compiled in. */
class UpdateChecker
{
public:
    using Version = std::array<int, 4>; // major, minor, patch, build

    /** Sizes and time-outs of the three requests (the version document, the
        package and its signature). */
    struct Limits
    {
        size_t maxDocumentBytes = 64 * 1024;
        size_t maxSignatureBytes = 64 * 1024;
        size_t maxPackageBytes = size_t (512) * 1024 * 1024;
        long checkConnectTimeoutMs = 6000;     // the version document
        long downloadConnectTimeoutMs = 10000; // the package and its signature
        long stallTimeoutMs = 20000;           // no byte moving for this long ends any of them
        long smallRequestTimeoutMs = 30000;    // the whole of the document's or the signature's request
    };

    static std::shared_ptr<UpdateChecker> getShared();

    /** Starts a background check unless this process checked within the
        last 24 hours (force skips that limit) or no update service is set. */
    void checkForUpdateAsync (bool force);

    /** The newest version when it is newer than ours, else empty. */
    juce::String getLatestVersion() const;

    /** The page named by the last version document when it is https, else
        the setting. */
    juce::String getDownloadPageUrl() const;

    bool isDownloading() const noexcept { return downloading.load(); }

    /** Downloads the package into the user's download folder in the
        background, verifies its signature and hands back the saved file.
        Without a known package address onDone gets an empty file and
        "no installer for this platform" at once, on the calling thread.
        While a download runs, another request is ignored. Otherwise onProgress
        gets the fraction received (only when the server announced a length,
        in steps of at least one per cent) and onDone the file and an empty
        text, or an empty file and an error text; both on the message thread,
        onDone after isDownloading is false again. A download cancelled by the
        module's shutdown deletes its file and calls nothing. */
    void downloadInstallerAsync (std::function<void (float)> onProgress,
                                 std::function<void (juce::File, juce::String)> onDone);

    /** The first four dot-separated parts of a version text, each its
        leading digits (0 when there are none); missing parts are 0. */
    static Version parseVersion (const juce::String& text);

    /** The program's own version: the build's project version. */
    static const char* const builtInVersion;
    static constexpr const char* noInstallerText = "no installer for this platform";

    /** Tests only: what the checker otherwise takes from the clock, the build
        and the machine. */
    struct TestValues
    {
        std::function<juce::int64()> clockMs;   // wall-clock milliseconds since 1970; empty: the real clock
        std::string signingKey;                 // public key, PEM or DER; empty: the maker's
        std::string caFile;                     // certificate authorities (PEM file); empty: the system's
        Limits limits;
    };

    /** Tests only: replaces those values in this process for the life of the
        object (no file, variable or setting reaches them; overrides nest), and
        clears the checker's state (last check, known version and addresses)
        when it is made and when it goes. Made and dropped on the message
        thread while no job of the checker runs. */
    class ScopedTestOverride
    {
    public:
        explicit ScopedTestOverride (TestValues values);
        ~ScopedTestOverride();

    private:
        std::unique_ptr<TestValues> previous;

        JUCE_DECLARE_NON_COPYABLE (ScopedTestOverride)
    };

private:
    UpdateChecker() = default;

    void clearState();

    mutable juce::CriticalSection lock;
    juce::String latestVersion, pageUrl, installerUrl;
    juce::int64 lastCheckMs = 0;
    std::atomic<bool> downloading { false };

    JUCE_DECLARE_NON_COPYABLE (UpdateChecker)
};

} // namespace lumavera
