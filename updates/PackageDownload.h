#pragma once

#include "updates/UpdateChecker.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

namespace lumavera
{

/** One download of a new package, run to its end on the calling (background)
    thread: the package streamed into a hidden, locked temporary in the user's
    download folder, its signature (the package's address + ".sig") fetched,
    and the file given its package name only when the signature of
    signedMessage verifies. Every failure deletes what was written and says
    why; a process that dies on the way leaves at most its temporary, which
    the next download removes. */
struct PackageDownload
{
    struct Request
    {
        juce::String url;                       // https
        UpdateChecker::Version version {};      // as the service announced it: signed, and in the default file name
        std::string signingKey;                 // the public key, PEM or DER
        std::string caFile;                     // empty: the system's authorities
        UpdateChecker::Limits limits;
        std::function<void (float)> onProgress; // on this thread; fraction received
    };

    struct Outcome
    {
        juce::File file;        // the verified package; empty on failure
        juce::String error;     // empty on success
        bool cancelled = false; // the job was cancelled: nothing is left and nothing is to be said
    };

    static Outcome run (const Request& request);

    /** What the maker signs: "Lumavera Sync " + the four version numbers
        joined by "." + "\n" + the package's SHA-256 in lowercase hex + "\n"
        (scripts/sign-package.sh). */
    static std::string signedMessage (const UpdateChecker::Version& version, const std::string& sha256Hex);

    static constexpr const char* unreachableText = "could not reach the download server";
    static constexpr const char* badRedirectText = "the download server redirected to an address that is not https";
    static constexpr const char* tooManyRedirectsText = "the download server redirected too many times";
    static constexpr const char* notNewerText = "no newer version to download";
    static constexpr const char* interruptedText = "download interrupted";
    static constexpr const char* emptyText = "the download server sent no data";
    static constexpr const char* tooLargeText = "the package is too large";
    static constexpr const char* cannotWriteText = "cannot write to ";
    static constexpr const char* noSignatureText = "the package failed verification (no signature)";
    static constexpr const char* badSignatureText = "the package failed verification (bad signature)";
    static constexpr const char* httpStatusText = "the download server answered HTTP ";
};

} // namespace lumavera
