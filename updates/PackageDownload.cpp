#include "updates/PackageDownload.h"

#include "updates/PackageFileName.h"
#include "platform/CurlHttp.h"
#include "platform/JobTracker.h"
#include "platform/NewFile.h"
#include "platform/PackageSignature.h"
#include "platform/UserFolders.h"

namespace lumavera
{

namespace
{
    using Outcome = PackageDownload::Outcome;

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

    /** The new file under `name` in the folder, or, when that name is taken,
        under the first free numbered name. The path is joined by hand: a name
        is never read as a path of its own. */
    bool createTarget (NewFile& file, const juce::File& folder, const juce::String& name)
    {
        auto directory = folder.getFullPathName();

        if (! directory.endsWithChar ('/'))
            directory += "/";

        for (int n = 1; n <= 1000; ++n)
        {
            const auto candidate = n == 1 ? name : PackageFileName::numbered (name, n);

            switch (file.create ((directory + candidate).toStdString()))
            {
                case NewFile::Created::yes:       return true;
                case NewFile::Created::nameTaken: break;
                case NewFile::Created::failed:    return false;
            }
        }

        return false;
    }
}

Outcome PackageDownload::run (const Request& request)
{
    juce::File tried;
    const auto folder = getUserDownloadFolder (&tried);

    if (folder == juce::File())
        return failure (cannotWriteText + (tried != juce::File() ? tried.getFullPathName() : juce::String ("~/Downloads")));

    NewFile file;
    juce::String writeError;
    float lastReported = -1.0f;

    auto http = requestFor (request.url, request);
    http.totalTimeoutMs = 0; // a large package on a slow line: only stalls end it
    http.maxResponseBytes = request.limits.maxPackageBytes;
    http.bodySink = [&] (const CurlHttpResult& reply, const char* data, size_t size)
    {
        // An error page is never saved as the package.
        if (! isSuccess (reply.status))
            return false;

        if (! file.isOpen())
        {
            const auto disposition = juce::String::fromUTF8 (reply.header ("Content-Disposition").c_str());

            if (file.wasCreated() || ! createTarget (file, folder, PackageFileName::choose (disposition, request.version)))
            {
                writeError = cannotWriteText + folder.getFullPathName();
                return false;
            }
        }

        if (! file.write (data, size))
        {
            writeError = cannotWriteText + folder.getFullPathName();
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

    const auto reply = performCurlHttp (http);

    const auto fail = [&file] (const juce::String& error)
    {
        file.remove();
        return failure (error);
    };

    if (reply.cancelled || JobTracker::isCancelled())
    {
        file.remove();
        return cancelled();
    }

    if (writeError.isNotEmpty())
        return fail (writeError);

    if (reply.redirectRefused)
        return fail (badRedirectText);

    if (reply.status == 0)
        return fail (unreachableText);

    if (! isSuccess (reply.status))
        return fail (httpStatusText + juce::String (reply.status));

    if (reply.tooLarge)
        return fail (tooLargeText);

    // A failed read after the reply began is an interruption whether or not
    // a length was announced.
    if (reply.curlCode != 0 || (reply.contentLength >= 0 && static_cast<long long> (reply.bodyBytes) < reply.contentLength))
        return fail (interruptedText);

    if (! file.wasCreated())
        return fail (emptyText);

    if (! file.close())
        return fail (cannotWriteText + folder.getFullPathName());

    const auto saved = juce::File::createFileWithoutCheckingPath (juce::String::fromUTF8 (file.path().c_str()));

    auto signatureHttp = requestFor (request.url + ".sig", request);
    signatureHttp.totalTimeoutMs = request.limits.smallRequestTimeoutMs;
    signatureHttp.maxResponseBytes = request.limits.maxSignatureBytes;
    const auto signature = performCurlHttp (signatureHttp);

    if (signature.cancelled || JobTracker::isCancelled())
    {
        file.remove();
        return cancelled();
    }

    if (signature.curlCode != 0 || ! isSuccess (signature.status) || signature.tooLarge || signature.body.empty())
        return fail (noSignatureText);

    if (! PackageSignature::verifyFile (saved, signature.body, request.signingKey))
    {
        if (JobTracker::isCancelled())
        {
            file.remove();
            return cancelled();
        }

        return fail (badSignatureText);
    }

    return { saved, {}, false };
}

} // namespace lumavera
