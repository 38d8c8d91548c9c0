#include "updates/UpdateChecker.h"

#include "updates/PackageDownload.h"
#include "updates/UpdateDocument.h"
#include "updates/UpdateSettings.h"
#include "updates/UpdateSigningKey.h"
#include "platform/CurlHttp.h"
#include "platform/JobTracker.h"

#include <juce_events/juce_events.h>

#include <limits>
#include <mutex>
#include <optional>

namespace lumavera
{

namespace
{
    constexpr juce::int64 checkIntervalMs = 24 * 60 * 60 * 1000;

    std::mutex& testValuesLock()
    {
        static std::mutex lock;
        return lock;
    }

    std::optional<UpdateChecker::TestValues>& activeTestValues()
    {
        static std::optional<UpdateChecker::TestValues> values;
        return values;
    }

    /** What the checker uses now: the built-in values, or a test's. */
    UpdateChecker::TestValues currentValues()
    {
        {
            const std::lock_guard<std::mutex> guard (testValuesLock());

            if (const auto& values = activeTestValues())
            {
                auto copy = *values;

                if (copy.signingKey.empty())
                    copy.signingKey = getUpdateSigningKey();

                return copy;
            }
        }

        return { {}, getUpdateSigningKey(), {}, {} };
    }

    juce::int64 nowMs (const UpdateChecker::TestValues& values)
    {
        return values.clockMs ? values.clockMs() : juce::Time::currentTimeMillis();
    }

    /** Posts to the message thread unless the job is being cancelled: the
        message queue may be about to go. */
    void post (std::function<void()> call)
    {
        if (! JobTracker::isCancelled())
            juce::MessageManager::callAsync (std::move (call));
    }
}

const char* const UpdateChecker::builtInVersion = LUMAVERA_VERSION;

std::shared_ptr<UpdateChecker> UpdateChecker::getShared()
{
    // Thread-safe static initialisation; kept for the rest of the process.
    static const std::shared_ptr<UpdateChecker> shared (new UpdateChecker());
    return shared;
}

void UpdateChecker::checkForUpdateAsync (bool force)
{
    // No service configured: no request at all.
    const auto base = UpdateDocument::httpsOnly (UpdateSettings::current().updateApiBaseUrl);

    if (base.isEmpty())
        return;

    const auto values = currentValues();
    const auto now = nowMs (values);

    // A clock set back gives a negative difference, which counts as recent.
    if (! force && lastCheckMs != 0 && now - lastCheckMs < checkIntervalMs)
        return;

    lastCheckMs = now;

    CurlHttpRequest http;
    http.url = (base + "/version").toStdString();
    http.userAgent = std::string ("LumaveraSync/") + builtInVersion;
    http.tls = CurlHttpRequest::Tls::verified;
    http.caFile = values.caFile;
    http.maxRedirects = 5;
    http.connectTimeoutMs = values.limits.checkConnectTimeoutMs;
    http.stallTimeoutMs = values.limits.stallTimeoutMs;
    http.totalTimeoutMs = values.limits.smallRequestTimeoutMs;
    http.maxResponseBytes = values.limits.maxDocumentBytes;

    // A check that cannot start changes nothing, like one that fails.
    JobTracker::getInstance().launch ("update check", [self = getShared(), http, base]
    {
        const auto reply = performCurlHttp (http);

        // Only a whole 2xx reply is a version document.
        if (reply.curlCode != 0 || reply.cancelled || reply.tooLarge || reply.status < 200 || reply.status > 299)
            return;

        const auto document = UpdateDocument::parse (juce::String::fromUTF8 (reply.body.data(), static_cast<int> (reply.body.size())),
                                                     base);

        if (document.version.isEmpty())
            return;

        const bool newer = parseVersion (document.version) > parseVersion (builtInVersion);

        const juce::ScopedLock sl (self->lock);
        self->pageUrl = document.pageUrl;
        self->installerUrl = document.installerUrl;
        self->latestVersion = newer ? document.version : juce::String();
    });
}

juce::String UpdateChecker::getLatestVersion() const
{
    const juce::ScopedLock sl (lock);
    return latestVersion;
}

juce::String UpdateChecker::getDownloadPageUrl() const
{
    {
        const juce::ScopedLock sl (lock);

        if (pageUrl.isNotEmpty())
            return pageUrl;
    }

    return UpdateSettings::current().downloadPageUrl;
}

void UpdateChecker::downloadInstallerAsync (std::function<void (float)> onProgress,
                                            std::function<void (juce::File, juce::String)> onDone)
{
    juce::String url, version;

    {
        const juce::ScopedLock sl (lock);
        url = installerUrl;
        version = latestVersion;
    }

    if (url.isEmpty())
    {
        if (onDone)
            onDone ({}, noInstallerText);

        return;
    }

    // One download at a time per process.
    if (downloading.exchange (true))
        return;

    const auto values = currentValues();

    PackageDownload::Request request;
    request.url = url;
    request.version = parseVersion (version);
    request.signingKey = values.signingKey;
    request.caFile = values.caFile;
    request.limits = values.limits;

    if (onProgress)
        request.onProgress = [onProgress] (float fraction) { post ([onProgress, fraction] { onProgress (fraction); }); };

    const bool launched = JobTracker::getInstance().launch ("update download", [self = getShared(), request, onDone]
    {
        const auto outcome = PackageDownload::run (request);
        self->downloading = false;

        if (outcome.cancelled || ! onDone)
            return;

        post ([onDone, outcome] { onDone (outcome.file, outcome.error); });
    });

    // Only while the module shuts down, or without a thread to spare.
    if (! launched)
    {
        downloading = false;

        if (onDone)
            onDone ({}, PackageDownload::unreachableText);
    }
}

UpdateChecker::Version UpdateChecker::parseVersion (const juce::String& text)
{
    Version version {};
    const auto trimmed = text.trim();

    if (trimmed.isEmpty())
        return version;

    juce::StringArray parts;
    parts.addTokens (trimmed, ".", {});

    for (int i = 0; i < juce::jmin (4, parts.size()); ++i)
    {
        juce::int64 value = 0;

        for (auto c : parts[i].initialSectionContainingOnly ("0123456789"))
            value = juce::jmin<juce::int64> (value * 10 + (c - '0'), std::numeric_limits<int>::max());

        version[static_cast<size_t> (i)] = static_cast<int> (value);
    }

    return version;
}

void UpdateChecker::clearState()
{
    lastCheckMs = 0;

    const juce::ScopedLock sl (lock);
    latestVersion = {};
    pageUrl = {};
    installerUrl = {};
}

UpdateChecker::ScopedTestOverride::ScopedTestOverride (TestValues values)
{
    {
        const std::lock_guard<std::mutex> guard (testValuesLock());

        if (activeTestValues())
            previous = std::make_unique<TestValues> (*activeTestValues());

        activeTestValues() = std::move (values);
    }

    getShared()->clearState();
}

UpdateChecker::ScopedTestOverride::~ScopedTestOverride()
{
    {
        const std::lock_guard<std::mutex> guard (testValuesLock());

        if (previous != nullptr)
            activeTestValues() = *previous;
        else
            activeTestValues().reset();
    }

    getShared()->clearState();
}

} // namespace lumavera
