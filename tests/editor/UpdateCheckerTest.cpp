// The update checker as far as it stands: one per process, version numbers,
// the download page setting and the answer for a missing package.

#include "EditorTestSupport.h"

#include "editor/UpdateChecker.h"
#include "editor/UpdateSettings.h"

namespace lumavera
{
namespace
{

// Each dot-separated part gives the number its leading digits form, and a part that starts with
// none gives 0, so "V1.2" reads as 0.2 and "1..3" has 0 in the middle. Missing parts are 0, and a
// fifth is dropped.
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

    // Parts compare as numbers: as text, "0.1.10" would sort before "0.1.2". This holds only while
    // the built-in version is below 0.1.10.
    EXPECT_GT (UpdateChecker::parseVersion ("0.1.10"), UpdateChecker::parseVersion (UpdateChecker::builtInVersion));
}

TEST (UpdateChecker, OnePerProcessAndNothingKnownWithoutACheck)
{
    const auto a = UpdateChecker::getShared();
    const auto b = UpdateChecker::getShared();
    ASSERT_NE (a, nullptr);
    EXPECT_EQ (a, b);

    // The results are read straight after the call, with no message loop run in between.
    a->checkForUpdateAsync (true);
    EXPECT_EQ (a->getLatestVersion(), "");
    EXPECT_FALSE (a->isDownloading());
}

TEST (UpdateChecker, DownloadPageFromTheSettingAndNoPackageToDownload)
{
    const UpdateSettings settings { "http://127.0.0.1:9", "http://127.0.0.1:9/download", "" };
    // Stays in force until the test ends, so both download calls below run under it.
    const UpdateSettings::ScopedOverride useSettings (settings);
    const auto checker = UpdateChecker::getShared();
    EXPECT_EQ (checker->getDownloadPageUrl(), "http://127.0.0.1:9/download");

    // With no package address known the answer comes at once, on this thread.
    int calls = 0;
    bool progressed = false;
    // Both callbacks capture locals by reference and the checks follow without dispatching
    // messages, so the answer has to come before this call returns.
    checker->downloadInstallerAsync ([&] (float) { progressed = true; },
                                     [&] (juce::File file, juce::String error)
                                     {
                                         ++calls;
                                         EXPECT_EQ (file, juce::File());
                                         EXPECT_EQ (error, "no installer for this platform");
                                     });
    EXPECT_EQ (calls, 1);
    EXPECT_FALSE (progressed);
    EXPECT_FALSE (checker->isDownloading());
    checker->downloadInstallerAsync (nullptr, nullptr); // empty callbacks are not called
}

TEST (UpdateChecker, SettingOverridesNest)
{
    // Read before any override, so the last check compares with whatever was in effect rather than
    // a fixed text.
    const auto built = UpdateSettings::current().supportPageUrl;

    {
        const UpdateSettings::ScopedOverride outer ({ "a", "b", "c" });
        {
            // Scopes end in reverse order, each bringing back the setting it covered: "f", then
            // "c", then the first value.
            const UpdateSettings::ScopedOverride inner ({ "d", "e", "f" });
            EXPECT_EQ (UpdateSettings::current().supportPageUrl, "f");
        }
        EXPECT_EQ (UpdateSettings::current().supportPageUrl, "c");
    }

    EXPECT_EQ (UpdateSettings::current().supportPageUrl, built);
}

} // namespace
} // namespace lumavera
