// The bridge HTTP client against the HTTPS bridge double: replies cut short
// after their status, and requests of jobs that are cancelled.

#include "BridgeDoubleFixture.h"

#include "bridge/BridgeHttpClient.h"
#include "bridge/BridgeRest.h"
#include "platform/JobTracker.h"

#include <gtest/gtest.h>

#include <future>

using namespace lumavera;
using namespace lumavera::test;

namespace
{
// One complete area, so the list call must find exactly one when the body arrives whole.
const juce::String areaList = R"({"data":[{"id":"abcd-1","metadata":{"name":"Studio"},"channels":[{"channel_id":3}]}],"errors":[]})";

double msSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

// Adds a script helper to the HTTPS double. The tests using it check two things: a reply counts as
// soon as its status is in, and a cancelled job does not stay stuck in a request.
class BridgeHttpClientTest : public BridgeDoubleTest
{
protected:
    /** A reply of the double's script for the area list. */
    void scriptAreaList (int status, const juce::String& body, int cut)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("status", status);
        o->setProperty ("body", body);
        // A negative cut leaves the property out, so the whole body is sent. A cut of 0 is a real
        // value and means no body at all.
        if (cut >= 0)
            o->setProperty ("cut", cut);
        // The list call and the area action get the same reply, so one table row can check both.
        bridge.setScript ("{\"GET " + juce::String (areasPath) + "\": " + juce::JSON::toString (juce::var (o), true)
                          + ", \"PUT " + areasPath + "/" + areaId + "\": "
                          + juce::JSON::toString (juce::var (o), true) + "}");
    }
};

TEST_F (BridgeHttpClientTest, AReplyCutShortAfterItsStatusIsAReply)
{
    struct Case
    {
        const char* name;
        int status;
        juce::String body;
        int cut;            // bytes of the body sent before the bridge goes; -1 all
        bool ok;
        juce::String error;
        int areas;          // areas the list call finds in it
        bool isAreaList;    // whether the body that came is a whole area list
    };

    // A cut of 20 ends the area list at {"data":[{"id":"abcd and a cut of 12 ends the error body
    // at {"errors":[{ so neither parses as JSON. The 404 row shows that the error comes from the
    // status, since its description never arrives.
    const Case cases[] = {
        { "whole 200",                200, areaList, -1, true,  "",         1, true },
        { "200 cut inside the JSON",  200, areaList, 20, true,  "",         0, false },
        { "200 cut before any body",  200, areaList,  0, true,  "",         0, false },
        { "404 cut short",            404, R"({"errors":[{"description":"resource not found"}]})", 12, false, "HTTP 404", 0, false },
        { "204 with no body",         204, "",       -1, true,  "",         0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        scriptAreaList (c.status, c.body, c.cut);

        juce::String response, error;
        // The result follows the status alone: a 200 whose body was cut still returns true with an
        // empty error. Judging the body is left to the caller.
        EXPECT_EQ (bridgeGet ("127.0.0.1", areasPath, "app-key-123", certificate.pin, response, error), c.ok);
        EXPECT_EQ (error, c.error);
        EXPECT_EQ (response, c.cut >= 0 ? c.body.substring (0, c.cut) : c.body) << "the body as far as it came";

        // A cut JSON body is no area list: no areas, and the list call says so.
        juce::String listError;
        const auto areas = fetchEntertainmentAreas ("127.0.0.1", "app-key-123", certificate.pin, &listError);
        EXPECT_EQ (areas.size(), c.areas);
        // The status error has priority. Only when the status was fine does an unusable body give
        // the message about the area list, which is why the empty 204 ends up there too.
        EXPECT_EQ (listError, ! c.ok ? c.error
                              : c.isAreaList ? juce::String()
                                             : juce::String ("the bridge did not answer with an area list"));

        // The area actions look at the status only.
        juce::String actionError;
        putEntertainmentAction (pairedConfig(), "stop", actionError);
        EXPECT_EQ (actionError, c.error);
    }
}

TEST_F (BridgeHttpClientTest, ARequestOfACancelledJobEndsAtOnce)
{
    auto& tracker = JobTracker::getInstance();
    ASSERT_TRUE (tracker.cancelAndWait (5000)) << "jobs of earlier tests still run";
    tracker.reopen();

    bridge.setScript (juce::String ("{\"PUT ") + areasPath + "/" + areaId + "\": {\"mode\":\"hang\"}}");

    std::promise<std::pair<juce::String, double>> outcome;
    auto answer = outcome.get_future();
    // Written on the job's thread and read on the test's. It is set before the promise is
    // fulfilled, so its value is final once answer.get() returns.
    std::atomic<bool> sentAgainCancelled { false };

    ASSERT_TRUE (tracker.launch ("test request", [&]
    {
        juce::String error;
        putEntertainmentAction (pairedConfig(), "start", error);
        // Taken after the first request has come back, so the time reported covers the second
        // request only.
        const auto cancelledAt = std::chrono::steady_clock::now();

        // A request begun after the cancel does not go out at all.
        juce::String again;
        putEntertainmentAction (pairedConfig(), "start", again);
        sentAgainCancelled = again == "request cancelled";

        outcome.set_value ({ error, msSince (cancelledAt) });
    }));

    // Cancelling before the bridge has the request would test the refusal of a new request, not
    // the interruption of a hanging one.
    ASSERT_EQ (bridge.waitForEvents ("request", 1, 10000), 1) << "the request reached the bridge";
    const auto cancelAt = std::chrono::steady_clock::now();
    EXPECT_TRUE (tracker.cancelAndWait (JobTracker::shutdownTimeoutMs));
    const auto waited = msSince (cancelAt);
    tracker.reopen();

    const auto [error, againMs] = answer.get();
    EXPECT_EQ (error, "request cancelled");
    EXPECT_TRUE (sentAgainCancelled.load());
    EXPECT_LT (waited, 500.0) << "the hung request held the shutdown";
    // Within 50 ms the second call can only have been turned away by the cancel, not have waited
    // for the hanging bridge.
    EXPECT_LT (againMs, 50.0);
    // The double writes its log from its own process, so a request sent by mistake needs a moment
    // to appear before the count means anything.
    juce::Thread::sleep (200);
    EXPECT_EQ (bridge.requests().size(), 1) << "nothing was sent after the cancel";
}

TEST_F (BridgeHttpClientTest, AStopInsideShutdownWorkStillGetsItsAnswer)
{
    auto& tracker = JobTracker::getInstance();
    ASSERT_TRUE (tracker.cancelAndWait (5000)) << "jobs of earlier tests still run";
    tracker.reopen();

    // The bridge takes its time over the answer, well within the bound.
    bridge.setScript (juce::String ("{\"PUT ") + areasPath + "/" + areaId + "\": "
                      + R"({"status": 200, "body": "{}", "delay_ms": 800})" + "}");

    std::promise<juce::String> outcome;
    auto answer = outcome.get_future();

    ASSERT_TRUE (tracker.launch ("test stop", [&]
    {
        // While this object lives, the request in this job is allowed to finish although the
        // tracker is cancelled. Without it the stop would end with "request cancelled" as in the
        // test above.
        const JobTracker::ScopedShutdownWork lastWork;
        juce::String error;
        putEntertainmentAction (pairedConfig(), "stop", error);
        outcome.set_value (error);
    }));

    ASSERT_EQ (bridge.waitForEvents ("request", 1, 10000), 1);
    const auto cancelAt = std::chrono::steady_clock::now();
    EXPECT_TRUE (tracker.cancelAndWait (JobTracker::shutdownTimeoutMs));
    const auto waited = msSince (cancelAt);
    tracker.reopen();

    EXPECT_EQ (answer.get(), "") << "the stop was answered, not cut off";
    // The cancel follows shortly after the request arrives, so most of the 800 ms delay is still
    // to come. A wait below 500 ms would mean the answer was not waited for.
    EXPECT_GT (waited, 500.0);
    // Even permitted last work has to fit into the shutdown limit.
    EXPECT_LT (waited, (double) JobTracker::shutdownTimeoutMs);
}

} // namespace
