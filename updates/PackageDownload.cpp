#include "updates/PackageDownload.h"

#include "updates/PackageFileName.h"
#include "platform/CurlHttp.h"
#include "platform/JobTracker.h"
#include "platform/PackageSignature.h"
#include "platform/StagedFile.h"
#include "platform/UserFolders.h"

#include <optional>

namespace lumavera
{

namespace
{
    using Outcome = PackageDownload::Outcome;

    // Hidden and ending in no package extension: a file manager, a browser's
    // download list or an opener never takes a download in progress for a
    // package.
    constexpr const char* temporaryPrefix = ".lumavera-download-";
    constexpr const char* temporarySuffix = ".part";

    Outcome failure (const juce::String& error) { return { {}, error, false }; }
    Outcome cancelled() { return { {}, {}, true }; }

    bool isSuccess (long status) { return status >= 200 && status <= 299; }

    CurlHttpRequest requestFor (const juce::String& url, const PackageDownload::Request& request)
    {
        CurlHttpRequest http;
        http.url = url.toStdString();
        http.userAgent = std::string ("LumaveraSync/") + UpdateChecker::builtInVersion;
        http.tls = CurlHttpRequest::Tls::verified;
        http.caFile = request.caFile;
        http.maxRedirects = 5;
        http.connectTimeoutMs = request.limits.downloadConnectTimeoutMs;
        http.stallTimeoutMs = request.limits.stallTimeoutMs;
        return http;
    }

    /** A new temporary in the folder, locked for as long as it is used. A
        download starting elsewhere at the same moment may take the new file
        for a leftover before it is locked; then another is made. */
    bool createLockedTemporary (std::optional<StagedFile>& file, const juce::File& folder)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            file.emplace();

            if (! file->create (folder, temporaryPrefix, temporarySuffix))
                break;

            if (file->lock())
                return true;
        }

        file.reset();
        return false;
    }

    /** Gives the verified file `name` in the folder, or, when that name is
        taken, the first free numbered name; nothing is ever replaced. The
        path is joined by hand: a name is never read as a path of its own. */
    juce::File placeUnderFreeName (StagedFile& file, const juce::File& folder, const juce::String& name)
    {
        auto directory = folder.getFullPathName();

        if (! directory.endsWithChar ('/'))
            directory += "/";

        for (int n = 1; n <= 1000; ++n)
        {
            const auto target = juce::File::createFileWithoutCheckingPath (
                directory + (n == 1 ? name : PackageFileName::numbered (name, n)));

            switch (file.placeNew (target))
            {
                case StagedFile::Placed::yes:       return target;
                case StagedFile::Placed::nameTaken: break;
                case StagedFile::Placed::failed:    return {};
            }
        }

        return {};
    }
}

std::string PackageDownload::signedMessage (const UpdateChecker::Version& version, const std::string& sha256Hex)
{
    return "Lumavera Sync " + std::to_string (version[0]) + "." + std::to_string (version[1]) + "."
           + std::to_string (version[2]) + "." + std::to_string (version[3]) + "\n" + sha256Hex + "\n";
}

Outcome PackageDownload::run (const Request& request)
{
    // A package signed for an older version (or our own) is refused whatever
    // its signature says: nothing to fetch.
    if (! (request.version > UpdateChecker::parseVersion (UpdateChecker::builtInVersion)))
        return failure (notNewerText);

    juce::File tried;
    const auto folder = getUserDownloadFolder (&tried);

    if (folder == juce::File())
        return failure (cannotWriteText + (tried != juce::File() ? tried.getFullPathName() : juce::String ("~/Downloads")));

    const auto cannotWrite = failure (cannotWriteText + folder.getFullPathName());

    // Temporaries of downloads that were killed on the way go; one that a
    // download running now holds (the standalone program's while a plug-in
    // downloads too) is locked and stays.
    StagedFile::removeUnlocked (folder, temporaryPrefix, temporarySuffix);

    std::optional<StagedFile> file;
    bool writeFailed = false;
    float lastReported = -1.0f;

    auto http = requestFor (request.url, request);
    http.totalTimeoutMs = 0; // a large package on a slow line: only stalls end it
    http.maxResponseBytes = request.limits.maxPackageBytes;
    http.bodySink = [&] (const CurlHttpResult& reply, const char* data, size_t size)
    {
        // An error page is never saved as the package.
        if (! isSuccess (reply.status))
            return false;

        if (! file.has_value() && ! createLockedTemporary (file, folder))
        {
            writeFailed = true;
            return false;
        }

        if (! file->write (data, size))
        {
            writeFailed = true;
            return false;
        }

        if (reply.contentLength > 0 && request.onProgress)
        {
            const auto fraction = juce::jmin (1.0f, static_cast<float> (static_cast<double> (reply.bodyBytes)
                                                                        / static_cast<double> (reply.contentLength)));

            if (fraction - lastReported >= 0.01f)
            {
                lastReported = fraction;
                request.onProgress (fraction);
            }
        }

        return true;
    };

    // Every way out below drops the temporary unless it was put in place.
    const auto reply = performCurlHttp (http);

    if (reply.cancelled || JobTracker::isCancelled())
        return cancelled();

    if (writeFailed)
        return cannotWrite;

    if (reply.otherSchemeRedirect)
        return failure (badRedirectText);

    if (reply.tooManyRedirects)
        return failure (tooManyRedirectsText);

    if (reply.status == 0)
        return failure (unreachableText);

    if (! isSuccess (reply.status))
        return failure (httpStatusText + juce::String (reply.status));

    if (reply.tooLarge)
        return failure (tooLargeText);

    // A failed read after the reply began is an interruption whether or not
    // a length was announced.
    if (reply.curlCode != 0 || (reply.contentLength >= 0 && static_cast<long long> (reply.bodyBytes) < reply.contentLength))
        return failure (interruptedText);

    if (! file.has_value())
        return failure (emptyText);

    auto signatureHttp = requestFor (request.url + ".sig", request);
    signatureHttp.totalTimeoutMs = request.limits.smallRequestTimeoutMs;
    signatureHttp.maxResponseBytes = request.limits.maxSignatureBytes;
    const auto signature = performCurlHttp (signatureHttp);

    if (signature.cancelled || JobTracker::isCancelled())
        return cancelled();

    if (signature.curlCode != 0 || ! isSuccess (signature.status) || signature.tooLarge || signature.body.empty())
        return failure (noSignatureText);

    // The message names the version the service announced and the bytes
    // that arrived: a package signed for another version does not verify.
    const auto sha256 = PackageSignature::sha256HexOfFile (juce::File (juce::String::fromUTF8 (file->path().c_str())));

    if (JobTracker::isCancelled())
        return cancelled();

    if (sha256.empty())
        return cannotWrite;

    if (! PackageSignature::verify (signedMessage (request.version, sha256), signature.body, request.signingKey))
        return failure (badSignatureText);

    const auto name = PackageFileName::choose (juce::String::fromUTF8 (reply.header ("Content-Disposition").c_str()),
                                               juce::String::fromUTF8 (reply.header ("Content-Type").c_str()),
                                               request.url, request.version);

    if (! file->setMode (0644))
        return cannotWrite;

    const auto placed = placeUnderFreeName (*file, folder, name);

    if (placed == juce::File())
        return cannotWrite;

    return { placed, {}, false };
}

} // namespace lumavera
