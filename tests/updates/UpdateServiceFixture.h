#pragma once

// A loopback update service for the update checker's tests: the HTTPS double
// with a certificate of the test's own authority, a signing key pair in place
// of the maker's, a home folder with a Downloads folder, and a clock the test
// sets.

#include "bridge/BridgeDoubleFixture.h"
#include "updates/UpdateChecker.h"
#include "updates/UpdateSettings.h"
#include "platform/DesktopOpener.h"
#include "platform/JobTracker.h"
#include "platform/ScopedTestHome.h"
#include "plugin/ProcessorTestSupport.h"
#include "support/DoubleScript.h"
#include "support/TestPki.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace lumavera::test
{

using lumavera_test::httpReply;
using lumavera_test::redirectTo;
using lumavera_test::routes;
using lumavera_test::with;
using lumavera_test::withHeader;

/** What one download handed back. */
struct DownloadResult
{
    bool done = false;
    bool downloadingWhenDone = true;
    int doneCalls = 0;
    juce::File file;
    juce::String error;
    std::vector<float> progress;
};

/** Records what would have been started instead of starting it. */
struct RecordingSpawner
{
    RecordingSpawner()
    {
        DesktopOpener::setSpawner ([this] (const std::vector<std::string>& argv) { calls.push_back (argv); return true; });
    }

    ~RecordingSpawner() { DesktopOpener::setSpawner ({}); }

    std::vector<std::vector<std::string>> calls;
};

inline bool waitForJobs (int timeoutMs = 30000)
{
    return lumavera_test::waitFor ([] { return JobTracker::getInstance().getNumRunning() == 0; }, timeoutMs);
}

struct UpdateService
{
    explicit UpdateService (UpdateChecker::Limits limits = {})
    {
        downloads().createDirectory();
        settings.emplace (UpdateSettings { base(), "https://example.invalid/download", "" });
        seams.emplace (UpdateChecker::TestValues { [this] { return clockMs; }, maker.publicPem(),
                                                   pki.caCert.getFullPathName().toStdString(), limits });
    }

    ~UpdateService()
    {
        waitForJobs();
        dispatchPendingMessages();
        seams.reset();
        settings.reset();
    }

    bool isReady() const { return pki.ok && maker.ok && stranger.ok && server.isRunning(); }

    juce::String base() const { return "https://127.0.0.1:" + juce::String (server.getPort()); }
    juce::File downloads() const { return home.home.getChildFile ("Downloads"); }

    void serve (const juce::String& script) { server.setScript (script); }

    /** Paths the service was asked for, in order. */
    juce::StringArray requestedPaths() const
    {
        juce::StringArray paths;
        for (const auto& request : server.requests())
            paths.add (request.getProperty ("path", {}).toString());
        return paths;
    }

    int requestsFor (const juce::String& path) const
    {
        int n = 0;
        for (const auto& p : requestedPaths())
            n += p == path ? 1 : 0;
        return n;
    }

    /** A forced (or plain) check, run to its end. */
    void check (bool force = true)
    {
        checker->checkForUpdateAsync (force);
        EXPECT_TRUE (waitForJobs());
    }

    /** A check that makes a newer version and its package at /download/linux known. */
    void announce (const juce::String& version = "0.2.0")
    {
        serve (routes ({ { "GET /version", httpReply (200, R"({"version":")" + version + R"("})") } }));
        check();
        EXPECT_EQ (checker->getLatestVersion(), version);
    }

    /** A file of random bytes in the test's folder. */
    juce::File makeFile (const juce::String& name, size_t size, unsigned seed = 1) const
    {
        std::mt19937 random (seed);
        juce::MemoryBlock bytes (size);
        for (size_t i = 0; i < size; ++i)
            static_cast<char*> (bytes.getData())[i] = static_cast<char> (random() & 0xff);
        const auto file = temp.dir.getChildFile (name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }

    /** The package's signature for `version` by the maker (or another key),
        made with the maker's script. */
    juce::File signatureOf (const juce::File& file, const juce::String& version = "0.2.0", bool byMaker = true) const
    {
        const auto signature = file.getSiblingFile (file.getFileName() + "-" + version + (byMaker ? ".sig" : ".stranger.sig"));
        EXPECT_TRUE ((byMaker ? maker : stranger).signPackage (file, version, signature));
        return signature;
    }

    static juce::var fileReply (const juce::File& file) { return with (httpReply (200), "body_file", file.getFullPathName()); }

    /** Asks for the download and runs the message loop until it is done. */
    DownloadResult download (int timeoutMs = 30000)
    {
        auto result = std::make_shared<DownloadResult>();
        auto owner = checker;
        checker->downloadInstallerAsync ([result] (float fraction) { result->progress.push_back (fraction); },
                                         [result, owner] (juce::File file, juce::String error)
                                         {
                                             result->done = true;
                                             ++result->doneCalls;
                                             result->downloadingWhenDone = owner->isDownloading();
                                             result->file = file;
                                             result->error = error;
                                         });
        EXPECT_TRUE (dispatchUntil ([result] { return result->done; }, timeoutMs));
        EXPECT_TRUE (waitForJobs());
        dispatchPendingMessages();
        return *result;
    }

    /** Files left in the download folder. */
    juce::StringArray downloadedNames() const
    {
        juce::StringArray names;
        for (const auto& f : downloads().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    void clearDownloads() const
    {
        for (const auto& f : downloads().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            f.deleteRecursively();
    }

    TempDir temp;
    lumavera_test::TestPki pki { temp.dir, "updates" };
    TestCertificate certificate { pki.serverCert, pki.serverKey };
    BridgeDouble server { temp, "updates", "tls", &certificate };
    lumavera_test::SigningKeyPair maker { temp.dir, "maker" }, stranger { temp.dir, "stranger" };
    ScopedTestHome home;
    juce::int64 clockMs = 1700000000000;
    std::shared_ptr<UpdateChecker> checker = UpdateChecker::getShared();
    std::optional<UpdateSettings::ScopedOverride> settings;
    std::optional<UpdateChecker::ScopedTestOverride> seams;
};

} // namespace lumavera::test
