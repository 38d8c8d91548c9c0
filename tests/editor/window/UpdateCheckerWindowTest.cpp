// The update checker seen from the window: one check a day across every
// editor of the process, and a newer version showing the Update button in
// both builds.

#include "editor/EditorTestSupport.h"
#include "updates/UpdateServiceFixture.h"

#include "updates/UpdateChecker.h"

namespace lumavera
{
namespace
{
using namespace test;

TEST (UpdateChecker, OnceADayAcrossEveryEditorOfTheProcess)
{
    UpdateService service;
    ASSERT_TRUE (service.isReady());
    service.serve (routes ({ { "GET /version", httpReply (200, R"({"version":"0.2.0"})") } }));
    const auto start = service.clockMs;
    constexpr juce::int64 hour = 60 * 60 * 1000;

    const auto openEditorAt = [&service] (juce::int64 timeMs)
    {
        service.clockMs = timeMs;
        auto editor = std::make_unique<EditorFixture>();
        EXPECT_TRUE (waitForJobs());
        return editor;
    };

    {
        const auto first = openEditorAt (start);
        EXPECT_EQ (service.requestsFor ("/version"), 1);
        EXPECT_EQ (service.checker->getLatestVersion(), "0.2.0");

        const auto second = openEditorAt (start + hour); // while the first is open
        EXPECT_EQ (service.requestsFor ("/version"), 1);
    }

    openEditorAt (start + 24 * hour - 1).reset(); // after both closed
    EXPECT_EQ (service.requestsFor ("/version"), 1);

    openEditorAt (start + 24 * hour).reset();
    EXPECT_EQ (service.requestsFor ("/version"), 2);

    // A clock set back makes the last check look recent.
    openEditorAt (start).reset();
    openEditorAt (start - 48 * hour).reset();
    EXPECT_EQ (service.requestsFor ("/version"), 2);

    service.check (true);
    EXPECT_EQ (service.requestsFor ("/version"), 3);

    // A check that failed counts too.
    service.serve (routes ({ { "GET /version", httpReply (503, "") } }));
    service.clockMs = start + 100 * hour;
    service.check (false);
    EXPECT_EQ (service.requestsFor ("/version"), 4);
    service.clockMs = start + 101 * hour;
    service.check (false);
    EXPECT_EQ (service.requestsFor ("/version"), 4);
}

TEST (UpdateChecker, ANewerVersionShowsTheUpdateButtonInBothBuilds)
{
    UpdateService service;
    ASSERT_TRUE (service.isReady());
    service.serve (routes ({ { "GET /version", httpReply (200, R"({"version":"0.2.0"})") } }));

    for (const bool standalone : { false, true })
    {
        // The editor starts the check itself; the button follows on a display frame.
        EditorFixture f (standalone);
        ASSERT_TRUE (waitForJobs());
        dispatchPendingMessages();
        f.editor->refreshFromProcessor();

        const auto& button = f.child<juce::TextButton> ("updateButton");
        EXPECT_TRUE (button.isVisible()) << (standalone ? "standalone" : "plug-in");
        EXPECT_EQ (button.getButtonText(), "Update 0.2.0");
        EXPECT_GT (button.getWidth(), 0) << "laid out in the button row";
    }

    EXPECT_EQ (service.requestsFor ("/version"), 1) << "one check for the process";
}

} // namespace
} // namespace lumavera
