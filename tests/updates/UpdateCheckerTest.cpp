// The update checker: one per process, the version check against a loopback
// update service (what counts as a version document, which version counts as
// newer) and no request at all while no service is configured.

#include "updates/UpdateServiceFixture.h"

#include "updates/PackageDownload.h"
#include "updates/UpdateChecker.h"
#include "updates/UpdateSettings.h"
#include "updates/UpdateSigningKey.h"
#include "platform/PackageSignature.h"

namespace lumavera
{
namespace
{
using namespace test;

// A version is four numbers. Missing ones count as zero, a fifth is dropped, and text that is not
// a number never makes parsing fail.
TEST (UpdateChecker, VersionNumbers)
{
    struct Case { const char* text; UpdateChecker::Version version; };
    const Case cases[] = {
        { "0.1.2", { 0, 1, 2, 0 } },
        { "1.2.3.4.5", { 1, 2, 3, 4 } },
        { "2.0-beta", { 2, 0, 0, 0 } },
        { "V1.2", { 0, 2, 0, 0 } },
        { "  0.1.10 \n", { 0, 1, 10, 0 } },
        { "1..3", { 1, 0, 3, 0 } },
        { "", { 0, 0, 0, 0 } },
        { "99999999999.1", { 2147483647, 1, 0, 0 } }, // too large for an int: the largest
    };

    for (const auto& c : cases)
        EXPECT_EQ (UpdateChecker::parseVersion (c.text), c.version) << c.text;

    // Fields compare as numbers: 10 is greater than 2, while a comparison of the texts would put
    // "0.1.10" before "0.1.2".
    EXPECT_GT (UpdateChecker::parseVersion ("0.1.10"), UpdateChecker::parseVersion (UpdateChecker::builtInVersion));
}

// The fixture takes its checker from getShared as well, so the tests of one process work on the
// same object while another owner keeps it alive. What a test expects to be known must therefore
// be set up by that test.
TEST (UpdateChecker, OnePerProcessAndNothingKnownWithoutACheck)
{
    const auto a = UpdateChecker::getShared();
    const auto b = UpdateChecker::getShared();
    ASSERT_NE (a, nullptr);
    EXPECT_EQ (a, b);

    // Even a forced check learns nothing here, as no settings override is in place and the build's
    // default names no service.
    a->checkForUpdateAsync (true);
    EXPECT_EQ (a->getLatestVersion(), "");
    EXPECT_FALSE (a->isDownloading());
}

// The page address is available without any check, whereas a package address is only learned from
// a version document. Without one the download ends in an error and not in silence.
TEST (UpdateChecker, DownloadPageFromTheSettingAndNoPackageToDownload)
{
    const UpdateSettings settings { "http://127.0.0.1:9", "http://127.0.0.1:9/download", "" };
    const UpdateSettings::ScopedOverride useSettings (settings);
    const auto checker = UpdateChecker::getShared();
    EXPECT_EQ (checker->getDownloadPageUrl(), "http://127.0.0.1:9/download");

    // With no package address known the answer comes at once, on this thread.
    int calls = 0;
    // The callbacks capture these locals by reference, which works because the answer arrives
    // before downloadInstallerAsync returns.
    bool progressed = false;
    checker->downloadInstallerAsync ([&] (float) { progressed = true; },
                                     [&] (juce::File file, juce::String error)
                                     {
                                         ++calls;
                                         EXPECT_EQ (file, juce::File());
                                         EXPECT_EQ (error, "no installer for this platform");
                                     });
    // Checked without running the message loop, so an answer that was merely posted for later
    // would fail here.
    EXPECT_EQ (calls, 1);
    EXPECT_FALSE (progressed);
    EXPECT_FALSE (checker->isDownloading());
    checker->downloadInstallerAsync (nullptr, nullptr); // empty callbacks are not called
}

// Each override puts back what was in force when it was made, so overrides have to end in the
// reverse order of their creation. The fixture depends on this, since tests add their own
// overrides on top of its settings.
TEST (UpdateChecker, SettingOverridesNest)
{
    const auto built = UpdateSettings::current().supportPageUrl;

    {
        const UpdateSettings::ScopedOverride outer ({ "a", "b", "c" });
        {
            const UpdateSettings::ScopedOverride inner ({ "d", "e", "f" });
            EXPECT_EQ (UpdateSettings::current().supportPageUrl, "f");
        }
        // The end of the inner override must bring back the outer value "c", not the build's
        // default.
        EXPECT_EQ (UpdateSettings::current().supportPageUrl, "c");
    }

    EXPECT_EQ (UpdateSettings::current().supportPageUrl, built);
}

TEST (UpdateChecker, NoServiceConfiguredMeansNoRequest)
{
    // The build's default: no update service, no pages.
    EXPECT_EQ (UpdateSettings::current().updateApiBaseUrl, "");
    EXPECT_EQ (UpdateSettings::current().downloadPageUrl, "");
    EXPECT_EQ (UpdateSettings::current().supportPageUrl, "");

    // The defaults above have to be read before this object exists, because the fixture overrides
    // the settings for as long as it lives.
    UpdateService service;
    ASSERT_TRUE (service.isReady());
    service.serve (routes ({ { "GET /version", httpReply (200, R"({"version":"9.0"})") } }));

    // An empty or plain-http service address starts no job and sends nothing;
    // it does not even count as a check for the daily limit.
    for (const char* address : { "", "http://127.0.0.1:9", "ftp://127.0.0.1:9" })
    {
        const UpdateSettings::ScopedOverride noService ({ address, "", "" });
        service.checker->checkForUpdateAsync (true);
        service.checker->checkForUpdateAsync (false);
        // Read before waitForJobs, as after that wait the count would be zero even if a job had
        // been started.
        EXPECT_EQ (JobTracker::getInstance().getNumRunning(), 0) << address;
        EXPECT_TRUE (waitForJobs());
    }

    EXPECT_EQ (service.server.events ("connection").size(), 0);
    EXPECT_EQ (service.checker->getLatestVersion(), "");

    // A plain check, not a forced one: it would be held back by the daily limit if any of the
    // refused attempts above had been counted as a check.
    service.check (false);
    EXPECT_EQ (service.requestsFor ("/version"), 1);
    EXPECT_EQ (service.checker->getLatestVersion(), "9.0");
}

TEST (UpdateChecker, WhichVersionsAreNewer)
{
    UpdateService service;
    ASSERT_TRUE (service.isReady());

    // In this order each one also shows that a later document replaces the
    // earlier answer, clearing it when it names nothing newer.
    struct Case { const char* version; bool newer; };
    const Case cases[] = {
        { "0.1.3", true }, { "0.1.2", false }, { "0.1.2.1", true }, { "0.1", false },
        { "2.0-beta", true }, { "0.1.1", false }, { "V1.2", true }, { "0.0.9", false }, { "0.1.10", true },
    };

    for (const auto& c : cases)
    {
        service.serve (routes ({ { "GET /version", httpReply (200, R"({"version":")" + juce::String (c.version) + R"("})") } }));
        service.check();
        // The version is reported as the service wrote it, for example "2.0-beta", although the
        // comparison used 2.0.0.0.
        EXPECT_EQ (service.checker->getLatestVersion(), c.newer ? c.version : "") << c.version;
    }

    // One request for each row shows that forced checks ignore the daily limit, as the fixture's
    // clock stands still throughout.
    EXPECT_EQ (service.requestsFor ("/version"), (int) std::size (cases));
}

// A reply that does not count must leave the earlier answer alone, unlike a valid document with an
// older version, which clears it. That is why 0.3.0 is made known first: both 9.9 and an empty
// version would reveal a mistake.
TEST (UpdateChecker, OnlyAWholeHttpsVersionDocumentCounts)
{
    UpdateService service;
    ASSERT_TRUE (service.isReady());
    service.announce ("0.3.0");

    TempDir plainTemp;
    // A double without TLS that would gladly answer 9.9. It is the target of the redirect to http,
    // so following that redirect would show both as a request here and as a wrong version.
    BridgeDouble plain (plainTemp, "plain", "plain", nullptr);
    ASSERT_TRUE (plain.isRunning());
    plain.setScript (routes ({ { "GET /version", httpReply (200, R"({"version":"9.9"})") } }));

    const auto newer = juce::String (R"({"version":"9.9"})");
    // 70 000 letters exceed the 65 536 bytes of 64 KiB. The JSON itself is valid, so size is the
    // sole reason to ignore it.
    const auto padded = R"({"version":"9.9","pad":")" + juce::String::repeatedString ("x", 70000) + R"("})";

    struct Case { const char* what; juce::var reply; };
    const Case ignored[] = {
        { "a 404 whose body is a document", httpReply (404, newer) },
        { "a 500", httpReply (500, newer) },
        { "a 304", httpReply (304, newer) },
        { "a document over 64 KiB", httpReply (200, padded) },
        { "a document cut short", with (httpReply (200, newer), "cut", 8) },
        { "not JSON", httpReply (200, "<html>9.9</html>") },
        { "no version", httpReply (200, R"({"url":"https://example.invalid/x"})") },
        // Deep enough to overflow the checking thread's stack in a recursive parser.
        { "60 000 nested arrays", httpReply (200, juce::String::repeatedString ("[", 60000)) },
        { "a version beside nine nested levels",
          httpReply (200, R"({"version":"9.9","x":[[[[[[[[1]]]]]]]]})") },
        { "a redirect to http", redirectTo ("http://127.0.0.1:" + juce::String (plain.getPort()) + "/version") },
        { "no answer in time", with (httpReply (200, newer), "mode", "hang") },
    };

    // Only the two timeouts are shortened; the other limits keep their defaults. They let the row
    // that hangs finish in seconds, well inside the 30 seconds that waitForJobs allows.
    UpdateChecker::Limits quick;
    quick.stallTimeoutMs = 1000;
    quick.smallRequestTimeoutMs = 1500;

    for (const auto& c : ignored)
    {
        // An override replaces all test values together, so the clock, the maker's key and the
        // authority's certificate are given again along with the short limits. It ends with each
        // round, and the redirect check after the loop runs under the fixture's own limits.
        const UpdateChecker::ScopedTestOverride fast ({ [&service] { return service.clockMs; }, service.maker.publicPem(),
                                                        service.pki.caCert.getFullPathName().toStdString(), quick });
        // Restores 0.3.0 before every row, so a row that wrongly changed the answer cannot affect
        // the next.
        service.announce ("0.3.0");
        service.serve (routes ({ { "GET /version", c.reply } }));
        service.check();
        EXPECT_EQ (service.checker->getLatestVersion(), "0.3.0") << c.what;
    }

    EXPECT_EQ (plain.requests().size(), 0);

    // A redirect to https is followed.
    service.serve (routes ({ { "GET /version", redirectTo ("/v2") }, { "GET /v2", httpReply (200, newer) } }));
    service.check();
    EXPECT_EQ (service.checker->getLatestVersion(), "9.9");
}

// The page in a version document replaces the one from the settings only when it is a well-formed
// https address.
TEST (UpdateChecker, DownloadPageOnlyWhenHttps)
{
    UpdateService service;
    ASSERT_TRUE (service.isReady());
    EXPECT_EQ (service.checker->getDownloadPageUrl(), "https://example.invalid/download");

    struct Case { const char* url; const char* page; };
    // The first row makes a page from a document known. The later rows then show that a refused
    // address falls back to the page in the settings and does not leave the previous document's
    // page in place.
    const Case cases[] = {
        { "https://example.invalid/new", "https://example.invalid/new" },
        { "http://example.invalid/new", "https://example.invalid/download" },
        { "file:///etc/passwd", "https://example.invalid/download" },
        { "https://example.invalid/$(id) x", "https://example.invalid/download" },
    };

    for (const auto& c : cases)
    {
        service.serve (routes ({ { "GET /version", httpReply (200, R"({"version":"0.2","url":")" + juce::String (c.url) + R"("})") } }));
        service.check();
        EXPECT_EQ (service.checker->getDownloadPageUrl(), c.page) << c.url;
    }
}

// Checks the real key in two ways: it rejects a signature made with a test key, and openssl
// confirms its curve.
TEST (UpdateChecker, TheCompiledInKeyIsAP256KeyThatNoTestKeyMatches)
{
    const auto key = getUpdateSigningKey();
    ASSERT_FALSE (key.empty());

    TempDir temp;
    const lumavera_test::SigningKeyPair ours (temp.dir, "ours");
    ASSERT_TRUE (ours.ok);
    const auto file = temp.dir.getChildFile ("package.deb");
    file.replaceWithText ("package");
    const auto signature = temp.dir.getChildFile ("package.deb.sig");
    ASSERT_TRUE (ours.signPackage (file, "0.2.0", signature));
    juce::MemoryBlock bytes;
    signature.loadFileAsData (bytes);
    // The signature is binary and may contain zero bytes, so the string is built with an explicit
    // length.
    const std::string der (static_cast<const char*> (bytes.getData()), bytes.getSize());
    // The signature covers the version as well as the package's SHA-256, so { 0, 2, 0, 0 } has to
    // match the "0.2.0" given to signPackage.
    const auto message = PackageDownload::signedMessage ({ 0, 2, 0, 0 }, PackageSignature::sha256HexOfFile (file));

    // The control for the next line: with message and signature proven good under the matching
    // key, the refusal there can only come from the key.
    EXPECT_TRUE (PackageSignature::verify (message, der, ours.publicPem()));
    EXPECT_FALSE (PackageSignature::verify (message, der, key));

    // A key of another kind would fail every check the same way: openssl
    // says which curve it is on.
    const auto derFile = temp.dir.getChildFile ("key.der");
    derFile.replaceWithData (key.data(), key.size());
    juce::ChildProcess openssl;
    ASSERT_TRUE (openssl.start (juce::StringArray { "openssl", "pkey", "-pubin", "-inform", "der", "-in",
                                                    derFile.getFullPathName(), "-noout", "-text" }));
    const auto text = openssl.readAllProcessOutput();
    // prime256v1 and P-256 are two names for the same curve, and either one in the output is
    // enough.
    EXPECT_TRUE (text.contains ("prime256v1") || text.contains ("P-256")) << text;
}

} // namespace
} // namespace lumavera
