// The package download against a loopback update service: the file saved
// under a safe name in the user's download folder, kept only after its
// signature verified, progress in steps, and every failure ending with its
// text and nothing left behind.

#include "updates/UpdateServiceFixture.h"

#include "updates/PackageDownload.h"

namespace lumavera
{
namespace
{
using namespace test;

// Drives downloads against scripted local servers, mostly through UpdateChecker and in one place
// directly through PackageDownload::run, then checks the returned file and error, the folder's
// content and the requests that arrived. Each test builds its own UpdateService. Most announce
// version 0.2.0 first, since a version that is not newer is refused, and then script the replies
// for the package and for its signature. Tests that loop over a table keep one service for all
// rows, so they empty the folder between rows where a file was saved, and compare request counts
// before and after. Packages are compared byte by byte through contentOf.
juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

TEST (PackageDownload, SavesVerifiesAndHandsBackThePackageForTheOpener)
{
    UpdateService service;
    ASSERT_TRUE (service.isReady());
    service.announce ("0.2.0");

    const auto package = service.makeFile ("package", 300000);
    // The size=5 in the header contradicts the 300000 bytes sent. The content check below passes
    // just when the whole body is kept, so that parameter must not limit the download.
    service.serve (routes ({
        { "GET /download/linux", withHeader (with (UpdateService::fileReply (package), "chunk", 16384), "Content-Disposition",
                                             R"(attachment; filename="Lumavera Sync 0.2.0.deb"; size=5)") },
        { "GET /download/linux.sig", UpdateService::fileReply (service.signatureOf (package)) },
    }));

    const auto first = service.download();
    EXPECT_EQ (first.error, "");
    EXPECT_EQ (first.doneCalls, 1);
    // The checker has to leave its downloading state before it calls back, so that code in the
    // callback which asks for the state gets the final answer.
    EXPECT_FALSE (first.downloadingWhenDone);
    EXPECT_EQ (first.file.getFullPathName(), service.downloads().getFullPathName() + "/Lumavera Sync 0.2.0.deb");
    EXPECT_TRUE (contentOf (first.file) == contentOf (package));
    EXPECT_FALSE (first.progress.empty());
    // The first path comes from the announcement; the other two show that the signature is
    // requested after the package.
    EXPECT_EQ (service.requestedPaths(), juce::StringArray ({ "/version", "/download/linux", "/download/linux.sig" }));

    // The editor hands the file to the desktop's opener: one argument, its path.
    {
        // The spawner records the command in place of starting it, and the block limits it to this
        // one call. The file name holds spaces, so a single recorded argument also shows that no
        // shell splits the path.
        RecordingSpawner spawner;
        EXPECT_TRUE (DesktopOpener::openFile (first.file));
        ASSERT_EQ (spawner.calls.size(), 1u);
        EXPECT_EQ (spawner.calls[0], (std::vector<std::string> { "xdg-open", first.file.getFullPathName().toStdString() }));
    }

    // The same package again lands next to the first, which stays as it was.
    const auto second = service.download();
    EXPECT_EQ (second.error, "");
    // The number goes before the extension, so the second copy is still recognised as a .deb.
    EXPECT_EQ (second.file.getFileName(), "Lumavera Sync 0.2.0 (2).deb");
    EXPECT_EQ (service.downloadedNames(), juce::StringArray ({ "Lumavera Sync 0.2.0 (2).deb", "Lumavera Sync 0.2.0.deb" }));
    EXPECT_TRUE (contentOf (first.file) == contentOf (package));
}

TEST (PackageDownload, FileNamesFromTheServerOnlyWhenPlain)
{
    UpdateService service;
    ASSERT_TRUE (service.isReady());
    service.announce ("0.2.0");
    const auto package = service.makeFile ("package", 2000);
    const auto signature = service.signatureOf (package);

    // The announced 0.2.0 is written with four numbers, and .zip is the kind used when neither the
    // address nor the content type tells another. DefaultNamesPerKind covers the other kinds.
    const juce::String fallback = "Lumavera-Sync-0.2.0.0.zip";
    struct Case { juce::String disposition; juce::String saved; };
    // The first three rows show the accepted forms: double quotes, none, and single quotes. In the
    // rest a path, a leading tilde, dot or dash, a kind that is no package, or shell characters
    // reject the name as a whole. It is not trimmed to a usable part: "sub/dir.deb" does not
    // become "dir.deb" but the default name.
    const Case cases[] = {
        { R"(attachment; filename="Setup 1.deb"; size=5)", "Setup 1.deb" },
        { "attachment; filename=lumavera.tar.gz", "lumavera.tar.gz" },
        { "attachment; filename='Lumavera.AppImage'", "Lumavera.AppImage" },
        { R"(attachment; filename="../../../tmp/evil.deb")", fallback },
        { R"(attachment; filename="sub/dir.deb")", fallback },
        { "attachment; filename=~root.deb", fallback },
        { "attachment; filename=.profile.deb", fallback },
        { "attachment; filename=--help.deb", fallback },
        { "attachment; filename=run.sh", fallback },
        { R"(attachment; filename="$(touch pwned).deb")", fallback },
        { "", fallback },
    };

    for (const auto& c : cases)
    {
        auto reply = UpdateService::fileReply (package);
        // An empty entry stands for a reply without the header, not for a header with an empty
        // value.
        if (c.disposition.isNotEmpty())
            reply = withHeader (reply, "Content-Disposition", c.disposition);
        service.serve (routes ({ { "GET /download/linux", reply },
                                 { "GET /download/linux.sig", UpdateService::fileReply (signature) } }));

        const auto result = service.download();
        EXPECT_EQ (result.error, "") << c.disposition;
        EXPECT_EQ (service.downloadedNames(), juce::StringArray (c.saved)) << c.disposition;
        // Several rows end in the same default name; with the earlier file still there, the next
        // one would be saved with " (2)" and fail the comparison.
        service.clearDownloads();
    }

    EXPECT_FALSE (juce::File ("/tmp/evil.deb").exists());

    // A name that is taken by a link is never written through.
    const auto elsewhere = service.temp.dir.getChildFile ("elsewhere.txt");
    elsewhere.replaceWithText ("untouched");
    // The link occupies the name this download would choose. It has to count as taken, so the
    // package goes to the " (2)" name and the link's target keeps its text.
    ASSERT_TRUE (elsewhere.createSymbolicLink (service.downloads().getChildFile (fallback), true));
    service.serve (routes ({ { "GET /download/linux", UpdateService::fileReply (package) },
                             { "GET /download/linux.sig", UpdateService::fileReply (signature) } }));
    const auto result = service.download();
    EXPECT_EQ (result.error, "");
    EXPECT_EQ (result.file.getFileName(), "Lumavera-Sync-0.2.0.0 (2).zip");
    EXPECT_EQ (elsewhere.loadFileAsString(), "untouched");
}

TEST (PackageDownload, ProgressOnlyWithALengthAndInSteps)
{
    UpdateService service;
    ASSERT_TRUE (service.isReady());
    service.announce ("0.2.0");
    // One MiB in pieces of 8192 bytes makes 128 pieces, each 1/128 or about 0.0078 of the whole.
    // That is less than one percent, so a report for each piece would break the step check below.
    const auto package = service.makeFile ("package", 1 << 20);
    const auto signature = service.signatureOf (package);

    struct Case { const char* what; juce::var reply; bool progress; };
    // A fraction needs a known total. Without a length, or with a chunked body, the total is
    // unknown until the end, so no progress is expected although the same bytes arrive.
    const Case cases[] = {
        { "with a length", with (UpdateService::fileReply (package), "chunk", 8192), true },
        { "without a length, closed at the end", with (with (UpdateService::fileReply (package), "chunk", 8192), "length", false), false },
        { "chunked", with (with (UpdateService::fileReply (package), "chunk", 8192), "chunked", true), false },
    };

    for (const auto& c : cases)
    {
        service.serve (routes ({ { "GET /download/linux", c.reply },
                                 { "GET /download/linux.sig", UpdateService::fileReply (signature) } }));
        const auto result = service.download();
        EXPECT_EQ (result.error, "") << c.what << ": never short for want of a length";
        EXPECT_TRUE (contentOf (result.file) == contentOf (package)) << c.what;
        EXPECT_EQ (! result.progress.empty(), c.progress) << c.what;

        float last = 0.0f;
        for (const auto fraction : result.progress)
        {
            EXPECT_GT (fraction, 0.0f);
            EXPECT_LE (fraction, 1.0f);
            // A last of zero marks the first report, which may be of any size above zero. Later
            // ones must advance by one percent; 0.0099 instead of 0.01 leaves room for float
            // rounding.
            EXPECT_GE (fraction - last, last == 0.0f ? 0.0f : 0.0099f) << c.what;
            last = fraction;
        }

        // One first report and at most a hundred further steps of one percent make 101.
        EXPECT_LE (result.progress.size(), 101u) << c.what;
        if (c.progress)
        {
            // The lower bound catches progress that comes in a few large jumps or just at the end.
            // If a report came after every second piece there would be about 64.
            EXPECT_GE (result.progress.size(), 20u) << c.what;
        }

        service.clearDownloads();
    }
}

TEST (PackageDownload, EveryFailureSaysWhyAndLeavesNothing)
{
    UpdateChecker::Limits limits;
    // The limit lies between the two test files: 300000 bytes pass and 500000 do not.
    limits.maxPackageBytes = 400000;
    // The stalled case pauses 4000 ms between pieces, so a limit of one second ends it during the
    // first pause.
    limits.stallTimeoutMs = 1000;
    UpdateService service (limits);
    ASSERT_TRUE (service.isReady());
    service.announce ("0.2.0");

    TempDir plainTemp;
    // A second server without TLS serves as the target of the forbidden redirects.
    BridgeDouble plain (plainTemp, "plain", "plain", nullptr);
    ASSERT_TRUE (plain.isRunning());
    const auto plainUrl = "http://127.0.0.1:" + juce::String (plain.getPort()) + "/package";

    const auto package = service.makeFile ("package", 300000);
    const auto big = service.makeFile ("big", 500000);
    const auto good = UpdateService::fileReply (package);
    const auto signature = UpdateService::fileReply (service.signatureOf (package));
    // Made over the same package and version as the good signature but with a different key, so
    // the key alone is what makes it fail.
    const auto strangers = UpdateService::fileReply (service.signatureOf (package, "0.2.0", false));
    // The plain server would deliver a perfectly good package. A redirect that was followed by
    // mistake would therefore succeed and show up in the result as well as in the request count.
    plain.setScript (routes ({ { "GET /package", good } }));

    struct Case { const char* what; juce::var packageReply; juce::var signatureReply; juce::String error; };
    // A body without a length may end with a normal close, so that case needs a reset to be
    // recognised as broken; the others miss their stated length or the final chunk. An oversized
    // body without a length can be noticed only by counting what arrives. Signature errors come in
    // two kinds: noSignatureText when none could be fetched whole, as with 70000 bytes against the
    // 65536 allowed, and badSignatureText when one arrived but does not verify.
    const Case cases[] = {
        { "cut short of its length", with (good, "cut", 150000), signature, PackageDownload::interruptedText },
        { "chunked and cut", with (with (good, "chunked", true), "cut", 150000), signature, PackageDownload::interruptedText },
        { "no length and reset", with (with (with (good, "length", false), "cut", 150000), "reset", true), signature,
          PackageDownload::interruptedText },
        { "stalled", with (with (good, "chunk", 50000), "chunk_delay_ms", 4000), signature, PackageDownload::interruptedText },
        { "not found", httpReply (404, "<html>not here</html>"), signature, juce::String (PackageDownload::httpStatusText) + "404" },
        { "server error", httpReply (500, "oops"), signature, juce::String (PackageDownload::httpStatusText) + "500" },
        { "redirected to http", redirectTo (plainUrl), signature, PackageDownload::badRedirectText },
        { "redirected six times", redirectTo ("/r1"), signature, PackageDownload::tooManyRedirectsText },
        { "larger than the limit", UpdateService::fileReply (big), signature, PackageDownload::tooLargeText },
        { "larger than the limit, no length", with (UpdateService::fileReply (big), "chunked", true), signature,
          PackageDownload::tooLargeText },
        { "empty", httpReply (200, ""), signature, PackageDownload::emptyText },
        { "no signature", good, httpReply (404, "no"), PackageDownload::noSignatureText },
        { "signature cut short", good, with (signature, "cut", 10), PackageDownload::noSignatureText },
        { "signature over 64 KiB", good, httpReply (200, juce::String::repeatedString ("s", 70000)),
          PackageDownload::noSignatureText },
        { "signature redirected to http", good, redirectTo (plainUrl), PackageDownload::noSignatureText },
        { "signed by another key", good, strangers, PackageDownload::badSignatureText },
        { "not a signature", good, httpReply (200, "MEUCIQ"), PackageDownload::badSignatureText },
    };

    for (const auto& c : cases)
    {
        // Redirects in the "redirected six times" case: the package address to /r1 is the first,
        // /r1 to /r2 the second, and so on to /r5 as the fifth. The one from /r5 back to the
        // package address is the sixth, which must be refused.
        service.serve (routes ({ { "GET /download/linux", c.packageReply }, { "GET /download/linux.sig", c.signatureReply },
                                 { "GET /r1", redirectTo ("/r2") }, { "GET /r2", redirectTo ("/r3") },
                                 { "GET /r3", redirectTo ("/r4") }, { "GET /r4", redirectTo ("/r5") },
                                 { "GET /r5", redirectTo ("/download/linux") } }));
        // The service keeps counting across the rows, so each row compares with the count at its
        // own start.
        const auto before = service.requestsFor ("/download/linux.sig");

        const auto result = service.download();
        EXPECT_EQ (result.error, c.error) << c.what;
        EXPECT_EQ (result.file, juce::File()) << c.what;
        EXPECT_FALSE (result.downloadingWhenDone) << c.what;
        EXPECT_EQ (service.downloadedNames(), juce::StringArray()) << c.what;

        // The signature is fetched only for a whole package.
        const bool whole = c.error.startsWith ("the package failed verification");
        EXPECT_EQ (service.requestsFor ("/download/linux.sig") - before, whole ? 1 : 0) << c.what;
    }

    EXPECT_EQ (plain.requests().size(), 0) << "nothing went out over plain http";
}

TEST (PackageDownload, UnreachableOrUntrustedServersAndRefusedAddresses)
{
    UpdateService service;
    ASSERT_TRUE (service.isReady());
    const RefusingPort refusing;

    // A second, unrelated authority signs the certificate of the untrusted server, while the
    // checker is given the service's own authority.
    const lumavera_test::TestPki other (service.temp.dir, "other");
    ASSERT_TRUE (other.ok);
    const TestCertificate otherCertificate (other.serverCert, other.serverKey);
    BridgeDouble untrusted (service.temp, "untrusted", "tls", &otherCertificate);
    ASSERT_TRUE (untrusted.isRunning());
    // The server has a package ready, so the final count of zero requests shows that the
    // connection was dropped during the handshake, before anything was asked.
    untrusted.setScript (routes ({ { "GET /package", httpReply (200, "package") } }));

    struct Case { const char* what; juce::String installer; juce::String error; };
    // The http address fails with a text of UpdateChecker, not of PackageDownload: it is dropped
    // as an installer address, although the version in the same document is still accepted.
    const Case cases[] = {
        { "nothing listening", "https://127.0.0.1:" + juce::String (refusing.port) + "/package", PackageDownload::unreachableText },
        { "a certificate of another authority", "https://127.0.0.1:" + juce::String (untrusted.getPort()) + "/package",
          PackageDownload::unreachableText },
        { "an http address", "http://127.0.0.1:" + juce::String (untrusted.getPort()) + "/package",
          UpdateChecker::noInstallerText },
    };

    for (const auto& c : cases)
    {
        service.serve (routes ({ { "GET /version", httpReply (200, R"({"version":"0.2.0","installer":{"linux":")"
                                                                       + c.installer + R"("}})") } }));
        // The installer address comes from the version document, so each row needs a new check
        // before its download.
        service.check();
        EXPECT_EQ (service.checker->getLatestVersion(), "0.2.0");

        const auto result = service.download();
        EXPECT_EQ (result.error, c.error) << c.what;
        EXPECT_EQ (service.downloadedNames(), juce::StringArray()) << c.what;
    }

    EXPECT_EQ (untrusted.requests().size(), 0);
}

// Each step deletes the folder that was just used, so the next download has to fall back to the
// following choice. The settings stay the same throughout, which means the folder is looked up
// anew for each download and not remembered.
TEST (PackageDownload, DownloadFolderThenDesktopThenAnError)
{
    UpdateService service;
    ASSERT_TRUE (service.isReady());
    service.announce ("0.2.0");
    const auto package = service.makeFile ("package", 2000);
    service.serve (routes ({ { "GET /download/linux", UpdateService::fileReply (package) },
                             { "GET /download/linux.sig", UpdateService::fileReply (service.signatureOf (package)) } }));

    const auto home = service.home.home;
    const auto named = home.getChildFile ("Téléchargements"), desktop = home.getChildFile ("Desktop");
    service.home.configHome.createDirectory();
    // The entry starts with $HOME, so the lookup has to expand it, and the accented name has to
    // survive being read as UTF-8.
    service.home.configHome.getChildFile ("user-dirs.dirs").replaceWithText (
        juce::String::fromUTF8 ("XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n"));

    named.createDirectory();
    EXPECT_EQ (service.download().file.getParentDirectory(), named);
    named.deleteRecursively();

    EXPECT_EQ (service.download().file.getParentDirectory(), service.downloads());
    service.downloads().deleteRecursively();

    desktop.createDirectory();
    EXPECT_EQ (service.download().file.getParentDirectory(), desktop);
    desktop.deleteRecursively();

    const auto nowhere = service.download();
    // With no folder left, the message names the configured one, the first choice, and not the
    // desktop that was tried last.
    EXPECT_EQ (nowhere.error, "cannot write to " + named.getFullPathName());
    EXPECT_EQ (nowhere.file, juce::File());
    // The three saved packages account for the three requests; the fourth download ended before it
    // contacted the server.
    EXPECT_EQ (service.requestsFor ("/download/linux"), 3) << "no request without a folder";
}

TEST (PackageDownload, OneDownloadAtATime)
{
    UpdateService service;
    ASSERT_TRUE (service.isReady());
    service.announce ("0.2.0");
    const auto package = service.makeFile ("package", 100000);
    // Ten pieces at 100 ms each keep the first download busy for about a second, long enough for
    // the second call to arrive while it runs.
    service.serve (routes ({ { "GET /download/linux", with (with (UpdateService::fileReply (package), "chunk", 10000),
                                                            "chunk_delay_ms", 100) },
                             { "GET /download/linux.sig", UpdateService::fileReply (service.signatureOf (package)) } }));

    int secondCalls = 0;
    // The callback shares ownership of the result, so it can still write there if it runs after
    // the test has returned.
    auto first = std::make_shared<DownloadResult>();
    service.checker->downloadInstallerAsync (nullptr, [first] (juce::File file, juce::String error)
    {
        first->done = true;
        first->file = file;
        first->error = error;
    });
    // The state changes within the call itself, before any message is dispatched; a second click
    // right after the first therefore already finds a download running.
    EXPECT_TRUE (service.checker->isDownloading());

    // The second call is dropped without a word: neither its progress nor its completion callback
    // may run, and both would raise the same counter.
    service.checker->downloadInstallerAsync ([&secondCalls] (float) { ++secondCalls; },
                                             [&secondCalls] (juce::File, juce::String) { ++secondCalls; });
    EXPECT_TRUE (dispatchUntil ([first] { return first->done; }, 30000));
    // Waiting for the jobs and then emptying the message queue gives a stray callback of the
    // second call its chance to run; without this, a count of zero would prove little.
    EXPECT_TRUE (waitForJobs());
    dispatchPendingMessages();

    EXPECT_EQ (first->error, "");
    EXPECT_EQ (secondCalls, 0);
    EXPECT_FALSE (service.checker->isDownloading());
    EXPECT_EQ (service.requestsFor ("/download/linux"), 1);
}

TEST (PackageDownload, ASignatureHoldsOnlyForTheVersionAnnounced)
{
    UpdateService service;
    ASSERT_TRUE (service.isReady());
    service.announce ("0.2.0");

    const auto package = service.makeFile ("package", 100000, 2);
    const auto older = service.makeFile ("older", 100000, 3);
    const auto rawSignature = service.temp.dir.getChildFile ("raw.sig");
    // This one signs the file's bytes with the right key but without a version, unlike the
    // signatures from signatureOf.
    ASSERT_TRUE (service.maker.sign (package, rawSignature));

    struct Case { const char* what; juce::File package; juce::File signature; juce::String error; };
    const Case cases[] = {
        { "signed for the version announced", package, service.signatureOf (package, "0.2.0"), "" },
        { "signed for the same numbers written otherwise", package, service.signatureOf (package, "0.2.0.0-final"), "" },
        { "an older package, signed for its own version, offered as newer", older, service.signatureOf (older, "0.1.1"),
          PackageDownload::badSignatureText },
        { "signed for another version", package, service.signatureOf (package, "0.3.0"), PackageDownload::badSignatureText },
        { "signed for this version", package, service.signatureOf (package, "0.1.2"), PackageDownload::badSignatureText },
        { "signed over its bytes alone", package, rawSignature, PackageDownload::badSignatureText },
    };

    for (const auto& c : cases)
    {
        service.serve (routes ({ { "GET /download/linux", UpdateService::fileReply (c.package) },
                                 { "GET /download/linux.sig", UpdateService::fileReply (c.signature) } }));
        const auto result = service.download();
        EXPECT_EQ (result.error, c.error) << c.what;
        // An accepted package is the only file in the folder; a rejected one leaves the folder
        // empty.
        EXPECT_EQ (service.downloadedNames(), c.error.isEmpty() ? juce::StringArray ("Lumavera-Sync-0.2.0.0.zip")
                                                                : juce::StringArray()) << c.what;
        service.clearDownloads();
    }

    // A version that is not newer than ours is refused before anything is
    // fetched, even with the maker's signature for it.
    const auto ours = service.signatureOf (package, UpdateChecker::builtInVersion);
    service.serve (routes ({ { "GET /download/linux", UpdateService::fileReply (package) },
                             { "GET /download/linux.sig", UpdateService::fileReply (ours) } }));
    const auto before = service.requestedPaths().size();

    // The list holds the built-in version itself, two lower ones and an empty text; being equal is
    // not enough to count as newer.
    for (const auto* version : { UpdateChecker::builtInVersion, "0.1.1", "0.0.9", "" })
    {
        // Calling run directly skips the checker, so this shows that the refusal is part of the
        // download itself and does not depend on the caller having compared versions.
        PackageDownload::Request request;
        request.url = service.base() + "/download/linux";
        request.version = UpdateChecker::parseVersion (version);
        request.signingKey = service.maker.publicPem();
        request.caFile = service.pki.caCert.getFullPathName().toStdString();
        const auto outcome = PackageDownload::run (request);
        EXPECT_EQ (outcome.error, PackageDownload::notNewerText) << version;
        EXPECT_EQ (outcome.file, juce::File()) << version;
    }

    // Through the checker: a document that names no newer version leaves a
    // package address but nothing newer to download.
    service.serve (routes ({ { "GET /version", httpReply (200, juce::String (R"({"version":")") + UpdateChecker::builtInVersion + R"("})") } }));
    // This replaces the 0.2.0 announced at the start, so the latest version becomes empty and the
    // download has nothing newer to fetch.
    service.check();
    EXPECT_EQ (service.checker->getLatestVersion(), "");
    EXPECT_EQ (service.download().error, PackageDownload::notNewerText);

    // The one additional request belongs to the check just made; the direct runs and the last
    // download added none.
    EXPECT_EQ (service.requestedPaths().size(), before + 1) << "only the version document was asked for";
    EXPECT_EQ (service.downloadedNames(), juce::StringArray());
}

TEST (PackageDownload, DefaultNamesPerKind)
{
    UpdateService service;
    ASSERT_TRUE (service.isReady());
    const auto package = service.makeFile ("package", 2000);
    const auto signature = UpdateService::fileReply (service.signatureOf (package));

    struct Case { const char* path; const char* contentType; const char* saved; };
    // A package extension in the address decides first, which is why .deb wins over
    // application/zip. Its case does not matter, and the query is ignored, so "token=a.zip" does
    // not make a .zip. Where the address gives no usable one, as with "run.sh" or "..deb", the
    // content type decides, again regardless of case and of parameters such as charset. If that
    // says nothing either, as application/octet-stream does, the result is .zip.
    const Case cases[] = {
        { "/download/linux", "application/vnd.debian.binary-package", "Lumavera-Sync-0.2.0.0.deb" },
        { "/download/linux", "application/x-gtar", "Lumavera-Sync-0.2.0.0.tar.gz" },
        { "/download/linux", "Application/VND.AppImage; charset=binary", "Lumavera-Sync-0.2.0.0.AppImage" },
        { "/download/linux", "application/octet-stream", "Lumavera-Sync-0.2.0.0.zip" },
        { "/files/lumavera-sync_0.2.0_amd64.deb", "application/zip", "Lumavera-Sync-0.2.0.0.deb" },
        { "/files/Lumavera.APPIMAGE?token=a.zip", "application/octet-stream", "Lumavera-Sync-0.2.0.0.AppImage" },
        { "/files/release.tar.gz", "", "Lumavera-Sync-0.2.0.0.tar.gz" },
        { "/files/..deb?x=1", "application/gzip", "Lumavera-Sync-0.2.0.0.tar.gz" },
        { "/files/run.sh", "application/vnd.debian.binary-package", "Lumavera-Sync-0.2.0.0.deb" },
    };

    for (const auto& c : cases)
    {
        auto reply = UpdateService::fileReply (package);
        if (juce::String (c.contentType).isNotEmpty())
            reply = withHeader (reply, "Content-Type", c.contentType);

        const juce::String path (c.path);
        // Dropping the leading slash puts a relative address in the document, which has to be
        // resolved against the service. The signature is expected at the whole address plus
        // ".sig", behind the query if there is one.
        service.serve (routes ({ { "GET /version", httpReply (200, R"({"version":"0.2.0","installer":{"linux":")"
                                                                       + path.substring (1) + R"("}})") },
                                 { "GET " + path, reply }, { "GET " + path + ".sig", signature } }));
        service.check();

        const auto result = service.download();
        EXPECT_EQ (result.error, "") << c.path;
        EXPECT_EQ (service.downloadedNames(), juce::StringArray (c.saved)) << c.path << " " << c.contentType;
        service.clearDownloads();
    }
}

TEST (PackageDownload, CancelledWhenTheModuleGoesAndItsPartialFileDeleted)
{
    UpdateService service;
    ASSERT_TRUE (service.isReady());
    service.announce ("0.2.0");
    // No route for a signature is needed, since the body is still arriving when the download is
    // cancelled.
    service.serve (routes ({ { "GET /download/linux", with (httpReply (200), "mode", "drip") } }));

    int calls = 0;
    service.checker->downloadInstallerAsync ([&calls] (float) { ++calls; }, [&calls] (juce::File, juce::String) { ++calls; });
    // Cancelling before the temporary exists would leave nothing to delete, so the test first
    // waits until the file is in the folder.
    ASSERT_TRUE (lumavera_test::waitFor ([&service] { return service.downloadedNames().size() == 1; }, 10000));

    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (JobTracker::getInstance().cancelAndWait (JobTracker::shutdownTimeoutMs));
    // The counter is unsigned, so the difference stays right even if it wraps between the two
    // readings. One second shows that the cancel interrupts the transfer and does not wait for it
    // to end.
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 1000u);
    // The tracker is shared by the whole process; it is opened again so that tests running later
    // can start jobs.
    JobTracker::getInstance().reopen();
    // A callback that had been queued despite the cancel would run here and raise the count before
    // it is checked.
    dispatchPendingMessages();

    EXPECT_EQ (service.downloadedNames(), juce::StringArray());
    EXPECT_FALSE (service.checker->isDownloading());
    EXPECT_EQ (calls, 0) << "a cancelled download calls nothing";
}

} // namespace
} // namespace lumavera
