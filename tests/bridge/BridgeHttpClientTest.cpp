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
constexpr const char* areasPath = "/clip/v2/resource/entertainment_configuration";
constexpr const char* areaId = "1a8d99cc-967b-44f2-9202-43f976c0fa6b";
const juce::String areaList = R"({"data":[{"id":"abcd-1","metadata":{"name":"Studio"},"channels":[{"channel_id":3}]}],"errors":[]})";

double msSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

class BridgeHttpClientTest : public ::testing::Test
{
protected:
    TempDir temp;
    TestCertificate certificate { temp.dir, "bridge" };
    BridgeDouble bridge { temp, "https", "tls", &certificate };
    std::unique_ptr<ScopedEndpoints> endpoints;

    void SetUp() override
    {
        ASSERT_TRUE (bridge.isRunning()) << "bridge double did not start";
        BridgeEndpoints e;
        e.httpsPort = bridge.getPort();
        endpoints = std::make_unique<ScopedEndpoints> (e);
    }

    /** A reply of the double's script for the area list. */
    void scriptAreaList (int status, const juce::String& body, int cut)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("status", status);
        o->setProperty ("body", body);
        if (cut >= 0)
            o->setProperty ("cut", cut);
        bridge.setScript ("{\"GET " + juce::String (areasPath) + "\": " + juce::JSON::toString (juce::var (o), true)
                          + ", \"PUT " + areasPath + "/" + areaId + "\": "
                          + juce::JSON::toString (juce::var (o), true) + "}");
    }

    BridgeConfig pairedConfig() const
    {
        BridgeConfig c;
        c.bridgeIp = "127.0.0.1";
        c.username = "app-key-123";
        c.clientKey = "00112233445566778899AABBCCDDEEFF";
        c.entertainmentConfigId = areaId;
        c.channelCount = 1;
        c.certificatePin = certificate.pin;
        return c;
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
    };

    const Case cases[] = {
        { "whole 200",                200, areaList, -1, true,  "",         1 },
        { "200 cut inside the JSON",  200, areaList, 20, true,  "",         0 },
        { "200 cut before any body",  200, areaList,  0, true,  "",         0 },
        { "404 cut short",            404, R"({"errors":[{"description":"resource not found"}]})", 12, false, "HTTP 404", 0 },
        { "204 with no body",         204, "",       -1, true,  "",         0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        scriptAreaList (c.status, c.body, c.cut);

        juce::String response, error;
        EXPECT_EQ (bridgeGet ("127.0.0.1", areasPath, "app-key-123", certificate.pin, response, error), c.ok);
        EXPECT_EQ (error, c.error);
        EXPECT_EQ (response, c.cut >= 0 ? c.body.substring (0, c.cut) : c.body) << "the body as far as it came";

        // A cut JSON body is a bad body: no areas, and no failure of the call.
        juce::String listError;
        const auto areas = fetchEntertainmentAreas ("127.0.0.1", "app-key-123", certificate.pin, &listError);
        EXPECT_EQ (areas.size(), c.areas);
        EXPECT_EQ (listError, c.error);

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
    std::atomic<bool> sentAgainCancelled { false };

    ASSERT_TRUE (tracker.launch ("test request", [&]
    {
        juce::String error;
        putEntertainmentAction (pairedConfig(), "start", error);
        const auto cancelledAt = std::chrono::steady_clock::now();

        // A request begun after the cancel does not go out at all.
        juce::String again;
        putEntertainmentAction (pairedConfig(), "start", again);
        sentAgainCancelled = again == "request cancelled";

        outcome.set_value ({ error, msSince (cancelledAt) });
    }));

    ASSERT_EQ (bridge.waitForEvents ("request", 1, 10000), 1) << "the request reached the bridge";
    const auto cancelAt = std::chrono::steady_clock::now();
    EXPECT_TRUE (tracker.cancelAndWait (JobTracker::shutdownTimeoutMs));
    const auto waited = msSince (cancelAt);
    tracker.reopen();

    const auto [error, againMs] = answer.get();
    EXPECT_EQ (error, "request cancelled");
    EXPECT_TRUE (sentAgainCancelled.load());
    EXPECT_LT (waited, 500.0) << "the hung request held the shutdown";
    EXPECT_LT (againMs, 50.0);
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
    EXPECT_GT (waited, 500.0);
    EXPECT_LT (waited, (double) JobTracker::shutdownTimeoutMs);
}

} // namespace
