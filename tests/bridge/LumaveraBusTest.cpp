/*
 * Runs LumaveraBus through whole sessions without a real bridge. setConfig names the area, start
 * takes the session lock and sends a start request from a job, the DTLS handshake follows, and
 * stop or destruction sends the stop request. An ActionRecorder receives these requests and can
 * hold them back, a port that does not answer or a DTLS server double plays the far end of the
 * stream, and a fake clock shortens the retry waits. Much of the checking is about the order of
 * requests and the moment at which the lock comes free.
 */
#include "BridgeDoubleFixture.h"

#include "bridge/DtlsStream.h"
#include "bridge/LumaveraBus.h"

#include "bridge/doubles/BusTestSupport.h"
#include "bridge/doubles/DtlsServerDouble.h"

#include <gtest/gtest.h>

#include <thread>

namespace lumavera
{
namespace
{

using namespace lumavera::testing;

const juce::String anotherText =
    "another Lumavera Sync (in another app or process) is already streaming - stop it first, the bridge allows one session";
// juce::String expects ASCII in a plain char literal, so the UTF-8 bytes of the ellipsis go
// through fromUTF8. The tests compare the status as a whole string, so a garbled last character
// would fail them.
const juce::String handshakeText = juce::String::fromUTF8 ("DTLS handshake\xe2\x80\xa6");
const juce::String startingText = juce::String::fromUTF8 ("starting the bridge session\xe2\x80\xa6");

TEST (LumaveraBus, SharedBusLivesWhileHeld)
{
    auto first = LumaveraBus::getShared();
    auto second = LumaveraBus::getShared();
    EXPECT_EQ (first, second);

    auto* a = first->addSource();
    auto* b = second->addSource();
    EXPECT_EQ (a->id, 1);
    EXPECT_EQ (b->id, 2);
    EXPECT_EQ (first->getSourceCount(), 2);

    first->removeSource (a);
    first->removeSource (a);    // unknown now: ignored
    EXPECT_EQ (first->getSourceCount(), 1);

    first.reset();
    second.reset();

    auto fresh = LumaveraBus::getShared();
    // Ids count up within one bus. A 1 here, where the old bus would hand out a 3, shows that it
    // went with its last share and was not kept alive elsewhere.
    EXPECT_EQ (fresh->addSource()->id, 1);
}

TEST (LumaveraBus, IncompleteSetupIsRefusedWithoutTakingTheLock)
{
    auto recorder = std::make_shared<ActionRecorder>();
    auto bus = makeTestBus (recorder, "incomplete", silentUdpPort());

    // Each copy has one thing wrong: a channel count outside 1 to 64, or one of the four text
    // fields empty.
    std::vector<BridgeConfig> configs (6, testConfig());
    configs[0].channelCount = 0;
    configs[1].channelCount = 65;
    configs[2].bridgeIp = {};
    configs[3].username = {};
    configs[4].clientKey = {};
    configs[5].entertainmentConfigId = {};

    for (const auto& config : configs)
    {
        bus->setConfig (config);
        EXPECT_FALSE (bus->start (false));
        EXPECT_EQ (bus->getStatus(), "bridge setup is incomplete");
        EXPECT_FALSE (bus->running.load());

        // The probe asks for the lock under the bus's own name. A refused start that had kept it
        // would show up as heldElsewhere, and would shut out other instances on behalf of a bus
        // that does nothing.
        SessionLock probe (uniqueLockName ("incomplete"));
        EXPECT_EQ (probe.tryEnter(), SessionLock::Result::acquired);
    }

    bus.reset();
    EXPECT_TRUE (recorder->snapshot().empty()) << "a bus that never ran sends no stop";
}

TEST (LumaveraBus, UnreachableBridgeThreeAttemptsThenGivesUp)
{
    struct Case { const char* name; juce::String startError; juce::String inText; };
    // The rows fail at different stages: the request itself, or, after a request that succeeds
    // with an empty error, the handshake with a port that does not answer.
    const Case cases[] = {
        { "start request fails", "could not connect to the bridge", "could not connect to the bridge" },
        { "handshake never completes", "", handshakeText },
    };

    for (const auto& c : cases)
    {
        FakeClock clock;
        auto recorder = std::make_shared<ActionRecorder>();
        recorder->clock = [&clock] { return clock.countingMs(); };
        recorder->startError = c.startError;

        auto bus = makeTestBus (recorder, "giveup", silentUdpPort());
        clock.install (*bus);
        // Jobs that start late, as on a loaded machine: the bus's counter
        // waits for them, so the fake time between requests must not grow.
        bus->setJobLauncher ([] (std::function<void()> job)
        {
            return juce::Thread::launch ([job = std::move (job)]
            {
                juce::Thread::sleep (40);
                job();
            });
        });
        bus->setConfig (testConfig());

        // Passing true makes this an automatic start, which ends after three failed attempts; a
        // start by the user goes on trying.
        ASSERT_TRUE (bus->start (true)) << c.name;
        ASSERT_TRUE (waitFor ([&] { return bus->gaveUp.load(); }, 20000)) << c.name;

        // Plenty more (fake) time: nothing more goes to the bridge.
        const auto later = clock.nowMs.load() + 30000.0;
        // 30 s have room for ten more retries of 3 s each, so a bus that went on after giving up
        // would be caught by the count below.
        ASSERT_TRUE (waitFor ([&] { return clock.nowMs.load() > later; }, 20000));

        const auto calls = recorder->snapshot();
        ASSERT_EQ (calls.size(), 3u) << c.name;
        for (size_t i = 1; i < calls.size(); ++i)
        {
            // 150 ticks of 20 ms make the 3000 ms; the 100 ms on top leave five ticks for the
            // attempt and the restart around it.
            const auto gap = calls[i].atMs - calls[i - 1].atMs;
            // 150 ticks after the restart that followed the last answer.
            EXPECT_GE (gap, 3000.0) << c.name;
            EXPECT_LT (gap, 3100.0) << c.name;
        }

        EXPECT_EQ (bus->getStatus(), "could not reach the bridge (" + c.inText + ") - press Connect to retry") << c.name;
        EXPECT_TRUE (bus->running.load()) << "stays started until its owner releases it";

        bus.reset();
        // Giving up does not end the session, so the area still gets its stop, exactly once, when
        // the bus is destroyed.
        EXPECT_EQ (recorder->count ("stop"), 1) << c.name;
    }
}

TEST (LumaveraBus, UserStartKeepsTrying)
{
    FakeClock clock;
    auto recorder = std::make_shared<ActionRecorder>();
    recorder->startError = "could not connect to the bridge";
    auto bus = makeTestBus (recorder, "keeptrying", silentUdpPort());
    clock.install (*bus);
    bus->setConfig (testConfig());
    bus->userStopped = true;

    ASSERT_TRUE (bus->start (false));
    EXPECT_FALSE (bus->userStopped.load()) << "a start by the user clears the stop";
    EXPECT_TRUE (recorder->waitForCalls (6, 20000));
    EXPECT_FALSE (bus->gaveUp.load());
}

TEST (LumaveraBus, ASlowStartRequestIsNotRepeated)
{
    FakeClock clock;
    auto recorder = std::make_shared<ActionRecorder>();
    // The first start request blocks in its job until release is called, like a bridge that takes
    // very long to answer.
    recorder->holdStarts = 1;
    auto bus = makeTestBus (recorder, "slowrequest", silentUdpPort());
    clock.install (*bus);
    bus->setConfig (testConfig());

    ASSERT_TRUE (bus->start (true));
    ASSERT_TRUE (waitFor ([&] { return recorder->waitingCount() == 1; }, 5000));

    // 20 s would be enough for six retries of 3 s, had the counter run on while the request was
    // out.
    const auto later = clock.nowMs.load() + 20000.0;
    ASSERT_TRUE (waitFor ([&] { return clock.nowMs.load() > later; }, 20000));
    EXPECT_EQ (recorder->count ("start"), 1);
    EXPECT_FALSE (bus->gaveUp.load()) << "the counter waits for the request";

    recorder->release ("");
    EXPECT_TRUE (waitFor ([&] { return bus->getStatus() == handshakeText; }, 5000));
}

TEST (LumaveraBus, AutomaticStartLeavesUserStopped)
{
    auto recorder = std::make_shared<ActionRecorder>();
    auto bus = makeTestBus (recorder, "userstopped", silentUdpPort());
    bus->setConfig (testConfig());
    bus->userStopped = true;
    ASSERT_TRUE (bus->start (true));
    EXPECT_TRUE (bus->userStopped.load());
}

TEST (LumaveraBus, FailedLaunchOfTheStartJobCountsAsAFailedAttempt)
{
    FakeClock clock;
    auto recorder = std::make_shared<ActionRecorder>();
    auto bus = makeTestBus (recorder, "launchfails", silentUdpPort());
    clock.install (*bus);
    std::atomic<int> launches { 0 };
    // The launcher drops the job and returns false, so no request goes out although three launches
    // are tried. A failed launch is counted like an answer with an error.
    bus->setJobLauncher ([&] (std::function<void()>) { ++launches; return false; });
    bus->setConfig (testConfig());

    ASSERT_TRUE (bus->start (true));
    ASSERT_TRUE (waitFor ([&] { return bus->gaveUp.load(); }, 20000));
    EXPECT_EQ (launches.load(), 3);
    EXPECT_TRUE (bus->getStatus().startsWith ("could not reach the bridge (could not launch"));

    // The stop cannot go to a job either, so it runs right here.
    bus->stop();
    // Read without waiting, because the stop has already run in the calling thread by the time
    // stop() returns.
    EXPECT_EQ (recorder->count ("stop"), 1);
    EXPECT_EQ (recorder->count ("start"), 0);
}

TEST (LumaveraBus, RestartStopsTheOldAreaBeforeStartingTheNewOne)
{
    auto recorder = std::make_shared<ActionRecorder>();
    auto bus = makeTestBus (recorder, "restart", silentUdpPort());
    bus->setConfig (testConfig (4, "area-a"));
    ASSERT_TRUE (bus->start (false));
    ASSERT_TRUE (recorder->waitForCalls (1, 5000));

    // The owner hands over the new area first, then starts again.
    bus->setConfig (testConfig (4, "area-b"));
    ASSERT_TRUE (bus->start (false));
    ASSERT_TRUE (recorder->waitForCalls (3, 5000));

    const auto calls = recorder->snapshot();
    EXPECT_EQ (calls[0].action + " " + calls[0].area, "start area-a");
    // The stop goes to area-a though the config already says area-b: a session keeps the area it
    // was started with. Stopping by the current config would leave area-a active and stop area-b
    // before it had begun.
    EXPECT_EQ (calls[1].action + " " + calls[1].area, "stop area-a");
    EXPECT_EQ (calls[2].action + " " + calls[2].area, "start area-b");
}

TEST (LumaveraBus, StartJobOfAnEarlierSessionLeavesTheNextOneAlone)
{
    auto recorder = std::make_shared<ActionRecorder>();
    // Both starts are held: the first plays the outdated job, the second keeps the new session
    // waiting so that its state can be looked at.
    recorder->holdStarts = 2;
    auto bus = makeTestBus (recorder, "generation", silentUdpPort());
    bus->setConfig (testConfig (4, "area-a"));

    ASSERT_TRUE (bus->start (true));
    ASSERT_TRUE (waitFor ([&] { return recorder->waitingCount() == 1; }, 5000));

    bus->setConfig (testConfig (4, "area-b"));
    ASSERT_TRUE (bus->start (true));
    EXPECT_EQ (bus->getStatus(), startingText);

    // The old request answers now, with an error: the new session must not see it.
    recorder->release ("old session error");
    // Calls are recorded on arrival, before they are held. Three calls with one waiting thus mean
    // that the old start was answered, the stop for area-a went through and the start for area-b
    // is now out.
    ASSERT_TRUE (waitFor ([&] { return recorder->waitingCount() == 1 && recorder->snapshot().size() == 3; }, 5000));
    EXPECT_EQ (bus->getStatus(), startingText);
    // An old job that wrote into the new session would clear requestInFlight or ask for a restart,
    // and the start for area-b could then be repeated while the first one is still out.
    EXPECT_TRUE (bus->getSession()->requestInFlight.load());
    EXPECT_FALSE (bus->getSession()->restartRequested.load());

    recorder->release ("");
    EXPECT_TRUE (waitFor ([&] { return bus->getStatus() == handshakeText; }, 5000));

    const auto calls = recorder->snapshot();
    ASSERT_EQ (calls.size(), 3u);
    EXPECT_EQ (calls[0].action + " " + calls[0].area, "start area-a");
    EXPECT_EQ (calls[1].action + " " + calls[1].area, "stop area-a");
    EXPECT_EQ (calls[2].action + " " + calls[2].area, "start area-b");
}

TEST (LumaveraBus, DestroyingTheLastShareStopsTheAreaBeforeItReturns)
{
    auto recorder = std::make_shared<ActionRecorder>();
    auto bus = makeTestBus (recorder, "destroy", silentUdpPort());
    bus->setConfig (testConfig (4, "area-a"));
    ASSERT_TRUE (bus->start (false));
    ASSERT_TRUE (recorder->waitForCalls (1, 5000));

    // Destruction waits for the stop request, so the list of calls is complete at once. A process
    // that exits right afterwards could otherwise cut the request off and leave the area active.
    bus.reset();
    const auto calls = recorder->snapshot();
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[1].action + " " + calls[1].area, "stop area-a");
}

TEST (LumaveraBus, StopOfAGoneBusReachesTheBridgeBeforeTheNextBusStarts)
{
    // The last processor goes while its start request is still out; a new
    // processor (so a new bus) starts at once. The old area's stop was issued
    // first, so it must reach the bridge first.
    auto recorder = std::make_shared<ActionRecorder>();
    recorder->holdStarts = 1;

    auto first = makeTestBus (recorder, "gonebus", silentUdpPort());
    first->setConfig (testConfig (4, "area-a"));
    ASSERT_TRUE (first->start (false));
    ASSERT_TRUE (waitFor ([&] { return recorder->waitingCount() == 1; }, 5000));

    std::atomic<bool> destroyed { false };
    // The destructor blocks until the held start and then the stop are through, so it runs in a
    // thread of its own; in this thread, release would never be reached.
    std::thread host ([&] { first.reset(); destroyed = true; });
    juce::Thread::sleep (100);
    EXPECT_FALSE (destroyed.load()) << "the stop waits for the start request before it";

    auto second = makeTestBus (recorder, "gonebus", silentUdpPort());
    second->setConfig (testConfig (4, "area-b"));
    // The new bus gets the lock at once, as the old one belongs to the same process. Its request
    // still has to queue behind the old stop, although the two come from different buses.
    // holdStarts is 1, so this start is not held back by the recorder itself.
    ASSERT_TRUE (second->start (false));
    juce::Thread::sleep (100);

    recorder->release ("");
    host.join();
    ASSERT_TRUE (recorder->waitForCalls (3, 5000));

    const auto calls = recorder->snapshot();
    ASSERT_GE (calls.size(), 3u);
    EXPECT_EQ (calls[0].action + " " + calls[0].area, "start area-a");
    EXPECT_EQ (calls[1].action + " " + calls[1].area, "stop area-a");
    EXPECT_EQ (calls[2].action + " " + calls[2].area, "start area-b");
}

TEST (LumaveraBus, StopDuringAStalledHandshakeIsPrompt)
{
    DtlsServerDouble::Options options;
    options.mode = DtlsServerDouble::Mode::stallHandshake;
    DtlsServerDouble server (options);
    ASSERT_TRUE (server.start());

    auto recorder = std::make_shared<ActionRecorder>();
    auto bus = makeTestBus (recorder, "stall", server.port());
    bus->setConfig (testConfig());
    ASSERT_TRUE (bus->start (false));
    // An ignored datagram proves that the client has begun its handshake. The 300 ms after it
    // leave the bus waiting inside that handshake, which is the state stop has to break off.
    ASSERT_TRUE (waitFor ([&] { return server.datagramsIgnored() >= 1; }, 5000));
    juce::Thread::sleep (300);

    const auto before = juce::Time::getMillisecondCounterHiRes();
    bus->stop();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 200.0);
    EXPECT_FALSE (bus->running.load());
    EXPECT_FALSE (bus->getStream().isActive());
    EXPECT_TRUE (waitFor ([&] { return recorder->count ("stop") == 1; }, 5000));
}

TEST (LumaveraBus, DyingStreamIsRestartedAfterAboutThreeSeconds)
{
    DtlsServerDouble::Options options;
    options.mode = DtlsServerDouble::Mode::dieMidStream;
    // The server falls silent after 25 records and for only 500 ms, well below the restart wait of
    // about 3 s, so the second handshake finds it answering again.
    options.recordsBeforeEnd = 25;
    options.deadMs = 500;
    DtlsServerDouble server (options);
    ASSERT_TRUE (server.start());

    auto recorder = std::make_shared<ActionRecorder>();
    auto bus = makeTestBus (recorder, "dying", server.port());
    bus->setConfig (testConfig());
    ASSERT_TRUE (bus->start (true));

    ASSERT_TRUE (waitFor ([&] { return server.handshakes() == 1 && bus->isStreamConnected(); }, 10000));
    ASSERT_TRUE (waitFor ([&] { return ! bus->isStreamConnected(); }, 10000));
    // Taken by polling, so a little after the real loss. The measured wait can therefore come out
    // shorter than the 3000 ms of 150 ticks, and the lower bound of 2700 leaves room for that.
    const auto lost = juce::Time::getMillisecondCounterHiRes();

    ASSERT_TRUE (waitFor ([&] { return server.handshakes() == 2 && bus->isStreamConnected(); }, 15000));

    const auto calls = recorder->snapshot();
    ASSERT_EQ (calls.size(), 2u);
    const auto wait = calls[1].atMs - lost;
    EXPECT_GT (wait, 2700.0);
    EXPECT_LT (wait, 6000.0);   // late ticks on a loaded machine are not made up
    EXPECT_FALSE (bus->gaveUp.load());
}

TEST (LumaveraBus, TwoBusesInOneProcessShareTheOneSessionRule)
{
    auto recorder = std::make_shared<ActionRecorder>();
    auto first = makeTestBus (recorder, "twobuses", silentUdpPort());
    auto second = makeTestBus (recorder, "twobuses", silentUdpPort());
    first->setConfig (testConfig());
    second->setConfig (testConfig());

    ASSERT_TRUE (first->start (false));
    EXPECT_FALSE (second->start (false));
    EXPECT_EQ (second->getStatus(), anotherText);

    // Restarting the first keeps its own lock; the second cannot drop it.
    second->stop();
    // Restarting a running bus stops the old session first, and this must not open a gap in which
    // the second bus could get the lock.
    ASSERT_TRUE (first->start (false));
    EXPECT_FALSE (second->start (false));

    first->stop();
    // The first bus's stop request does not bar the second, because both live in one process;
    // another process would be refused until the stop was answered.
    EXPECT_TRUE (second->start (false));
}

// Runs only as the child of the next test: holds a session until its input ends.
TEST (SessionLockChild, HoldsASession)
{
    const auto* name = std::getenv ("LUMAVERA_TEST_CHILD_LOCK");
    // Without the variable this is an ordinary run of the suite, which would hang here on reading
    // its input.
    if (name == nullptr)
        GTEST_SKIP() << "runs only as a child process of TwoProcesses";

    auto recorder = std::make_shared<ActionRecorder>();
    auto bus = std::make_shared<LumaveraBus>();
    bus->setEntertainmentAction (recorder->action());
    bus->setSessionLockName (name);
    bus->setStreamPort (silentUdpPort());
    bus->setConfig (testConfig());
    ASSERT_TRUE (bus->start (false));

    std::printf ("STARTED\n");
    // The output goes to a file and is therefore buffered, so without the flush the parent would
    // not see the word while the child sits waiting.
    std::fflush (stdout);

    char c;
    // read returns 0 once the parent has closed its end, which makes closeInput the signal to
    // finish.
    while (::read (0, &c, 1) > 0) {}

    bus.reset();
}

TEST (LumaveraBus, TwoProcesses)
{
    const auto lockName = uniqueLockName ("twoprocesses");
    const auto output = juce::File::createTempFile (".child.log");
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();

    TestProcess child;
    ASSERT_TRUE (child.start ({ self, "--gtest_filter=SessionLockChild.HoldsASession" }, output.getFullPathName().toStdString(),
                              { "LUMAVERA_TEST_CHILD_LOCK=" + lockName.toStdString() }));
    ASSERT_TRUE (waitFor ([&] { return output.loadFileAsString().contains ("STARTED"); }, 20000))
        << output.loadFileAsString();

    auto recorder = std::make_shared<ActionRecorder>();
    auto bus = makeTestBus (recorder, "twoprocesses", silentUdpPort());
    bus->setConfig (testConfig());
    EXPECT_FALSE (bus->start (false));
    EXPECT_EQ (bus->getStatus(), anotherText);

    child.closeInput();
    // The lock is asked for only after the child's exit, so its session is surely over by then.
    // Exit code 0 also says that the child's own checks held.
    EXPECT_EQ (child.waitForExit (20000), 0) << output.loadFileAsString();
    EXPECT_TRUE (bus->start (false));
    output.deleteFile();
}

TEST (LumaveraBus, StopThenStartAtOnceStreamsAgainAndHoldsTheLockThroughout)
{
    DtlsServerDouble server (DtlsServerDouble::Options {});
    ASSERT_TRUE (server.start());

    auto recorder = std::make_shared<ActionRecorder>();
    recorder->holdStops = 1;
    auto bus = makeTestBus (recorder, "stopstart", server.port());
    // A failed ASSERT returns early, and the bus's destructor would then wait for a stop that
    // nobody releases. Declared after the bus, this object is destroyed before it and lets the
    // request through.
    const ReleaseHeldRequests releaseOnExit { *recorder };   // goes before the bus
    bus->setConfig (testConfig());

    ASSERT_TRUE (bus->start (false));
    ASSERT_TRUE (waitFor ([&] { return bus->isStreamConnected(); }, 10000)) << bus->getStatus();

    // Disconnect: the stop is out and the bridge has not answered yet.
    bus->stop();
    ASSERT_TRUE (waitFor ([&] { return recorder->waitingCount() == 1; }, 5000));
    // A separate SessionLock object counts as another holder even within this process, so it can
    // show what a foreign process would be told.
    SessionLock otherProcess (uniqueLockName ("stopstart"));
    EXPECT_EQ (otherProcess.tryEnter(), SessionLock::Result::heldElsewhere) << "the pending stop keeps the lock";

    // Connect at once: this process takes its own lock over.
    ASSERT_TRUE (bus->start (false)) << bus->getStatus();
    EXPECT_TRUE (bus->isRunning());
    juce::Thread::sleep (100);
    EXPECT_EQ (recorder->count ("start"), 1) << "the new start waits behind the stop";
    EXPECT_EQ (otherProcess.tryEnter(), SessionLock::Result::heldElsewhere);

    recorder->release ("");
    ASSERT_TRUE (waitFor ([&] { return server.handshakes() == 2 && bus->isStreamConnected(); }, 10000)) << bus->getStatus();
    EXPECT_EQ (otherProcess.tryEnter(), SessionLock::Result::heldElsewhere) << "the new session holds the lock";

    const auto calls = recorder->snapshot();
    ASSERT_EQ (calls.size(), 3u);
    EXPECT_EQ (calls[0].action + calls[1].action + calls[2].action, "startstopstart");

    // Without a new start, the answer to the stop frees the lock.
    bus->stop();
    // The one held stop has been used up, so this stop is answered straight away. The lock still
    // comes free only after the answer, a moment after stop() has returned, hence the polling.
    EXPECT_TRUE (waitFor ([&] { return otherProcess.tryEnter() == SessionLock::Result::acquired; }, 5000));
}

// Runs only as the child of the next test: a session with the real area
// requests, stopped at once; the stop's answer comes late.
TEST (SessionStopChild, StopsItsSession)
{
    const auto* lockName = std::getenv ("LUMAVERA_TEST_STOP_CHILD");
    if (lockName == nullptr)
        GTEST_SKIP() << "runs only as a child process of AnotherProcessStartsOnlyAfterTheStopWasAnswered";

    BridgeEndpoints endpoints;
    endpoints.httpsPort = juce::String (std::getenv ("LUMAVERA_TEST_HTTPS_PORT")).getIntValue();
    // No ActionRecorder is installed here, so the bus sends its own HTTPS requests, and this
    // points them at the port of the parent's bridge double.
    setBridgeEndpoints (endpoints);

    auto bus = std::make_shared<LumaveraBus>();
    bus->setSessionLockName (lockName);
    bus->setStreamPort (silentUdpPort());
    auto config = testConfig (3, "5d3a0c1e-7f42-4b8a-9c61-2e8f0a4b7d19");
    config.username = "app-key-a";
    config.certificatePin = std::getenv ("LUMAVERA_TEST_PIN");
    bus->setConfig (config);

    ASSERT_TRUE (bus->start (false)) << bus->getStatus();
    ASSERT_TRUE (waitFor ([&] { return bus->getStatus() == handshakeText; }, 10000)) << bus->getStatus();
    // stop() returns before the answer, which comes 1.5 s late. The child then stays alive until
    // its input closes, so the lock comes free through that answer and not through the end of the
    // process.
    bus->stop();
    std::printf ("STOPPED\n");
    std::fflush (stdout);

    char c;
    while (::read (0, &c, 1) > 0) {}
}

TEST (LumaveraBus, AnotherProcessStartsOnlyAfterTheStopWasAnswered)
{
    const auto areaPath = juce::String ("/clip/v2/resource/entertainment_configuration/5d3a0c1e-7f42-4b8a-9c61-2e8f0a4b7d19");
    test::TempDir temp;
    test::TestCertificate certificate { temp.dir, "bridge" };
    test::BridgeDouble bridge { temp, "https", "tls", &certificate };
    ASSERT_TRUE (bridge.isRunning());

    // Start, a stop answered 1.5 s late, then starts again.
    bridge.setScript ("{\"PUT " + areaPath + "\": [" + test::reply (200, "{}") + ", "
                      + R"({"status": 200, "body": "{}", "delay_ms": 1500})" + ", " + test::reply (200, "{}") + "]}");

    const auto lockName = uniqueLockName ("stopanswer");
    const auto output = juce::File::createTempFile (".stop-child.log");
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();

    TestProcess child;
    ASSERT_TRUE (child.start ({ self, "--gtest_filter=SessionStopChild.StopsItsSession" }, output.getFullPathName().toStdString(),
                              { "LUMAVERA_TEST_STOP_CHILD=" + lockName.toStdString(),
                                "LUMAVERA_TEST_HTTPS_PORT=" + std::to_string (bridge.getPort()),
                                "LUMAVERA_TEST_PIN=" + certificate.pin.toStdString() }));
    ASSERT_TRUE (waitFor ([&] { return output.loadFileAsString().contains ("STOPPED"); }, 20000)) << output.loadFileAsString();

    test::ScopedEndpoints endpoints ([&] { BridgeEndpoints e; e.httpsPort = bridge.getPort(); return e; }());
    auto bus = std::make_shared<LumaveraBus>();
    bus->setSessionLockName (lockName);
    bus->setStreamPort (silentUdpPort());
    auto config = testConfig (3, "5d3a0c1e-7f42-4b8a-9c61-2e8f0a4b7d19");
    config.username = "app-key-b";
    config.certificatePin = certificate.pin;
    bus->setConfig (config);

    // Refused for as long as the other process's stop is out.
    int refusals = 0;
    while (! bus->start (false))
    {
        ASSERT_EQ (bus->getStatus(), anotherText);
        ++refusals;
        // At 10 ms per round, 1000 refusals are at least 10 s, far beyond the 1.5 s that the
        // answer takes.
        ASSERT_LT (refusals, 1000) << "the lock never came free";
        juce::Thread::sleep (10);
    }

    // At least one refusal shows that the first attempt fell into the time when the stop was still
    // out; otherwise the order of requests would say nothing about the lock.
    EXPECT_GT (refusals, 0);
    // The third request is awaited before the bus goes, because destruction adds a stop of its
    // own. That is also why the log may hold more than three.
    ASSERT_EQ (bridge.waitForEvents ("request", 3, 10000), 3);
    bus.reset();

    const auto requests = bridge.requests();
    ASSERT_GE (requests.size(), 3);
    const auto describe = [] (const juce::var& r)
    {
        return r["headers"]["hue-application-key"].toString() + " " + r["body"].toString();
    };
    EXPECT_EQ (describe (requests[0]), R"(app-key-a {"action":"start"})");
    EXPECT_EQ (describe (requests[1]), R"(app-key-a {"action":"stop"})");
    EXPECT_EQ (describe (requests[2]), R"(app-key-b {"action":"start"})");
    // Times are in seconds. The answer 1.5 s late should put B's start at least that far behind
    // A's stop, and 1.4 leaves 0.1 s for inexact timing.
    EXPECT_GE ((double) requests[2]["t"] - (double) requests[1]["t"], 1.4) << "B started before A's stop was answered";

    child.closeInput();
    EXPECT_EQ (child.waitForExit (20000), 0) << output.loadFileAsString();
    output.deleteFile();
}

TEST (LumaveraBus, ATestFlashAskedForWithoutASessionDoesNotFlashLater)
{
    auto recorder = std::make_shared<ActionRecorder>();
    auto bus = makeTestBus (recorder, "lateflash", silentUdpPort());
    bus->setConfig (testConfig (4));

    bus->flashChannel (2);   // "Test" on the routing page, nothing streaming
    juce::Thread::sleep (50);
    ASSERT_TRUE (bus->start (false));

    int brightest = 0;
    // A flash lasts 50 ticks, about a second, so one that had been kept until the start would be
    // visible within these 400 ms.
    const auto end = juce::Time::getMillisecondCounterHiRes() + 400.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        brightest = std::max<int> (brightest, bus->readLightFrame().channels[2].brightness);
        juce::Thread::sleep (5);
    }

    EXPECT_EQ (brightest, 0);
}

TEST (LumaveraBus, FlagsReadThroughTheirAccessors)
{
    auto recorder = std::make_shared<ActionRecorder>();
    recorder->startError = "could not connect to the bridge";
    auto bus = makeTestBus (recorder, "accessors", silentUdpPort());
    FakeClock clock;
    clock.install (*bus);
    bus->setConfig (testConfig());

    EXPECT_FALSE (bus->isRunning());
    EXPECT_FALSE (bus->hasGivenUp());
    EXPECT_FALSE (bus->isUserStopped());

    ASSERT_TRUE (bus->start (true));
    EXPECT_TRUE (bus->isRunning());
    ASSERT_TRUE (waitFor ([&] { return bus->hasGivenUp(); }, 20000));

    bus->stop();
    bus->userStopped = true;
    EXPECT_FALSE (bus->isRunning());
    EXPECT_TRUE (bus->isUserStopped());
}

TEST (LumaveraBus, FramesQueuedBeforeTheSessionAreDiscarded)
{
    auto recorder = std::make_shared<ActionRecorder>();
    auto bus = makeTestBus (recorder, "discard", silentUdpPort());
    auto* source = bus->addSource();
    source->optRoamCalm = false;

    // Old music: a build-up and a drop, which would fire a drop flash.
    AnalysisFrame building;
    building.section = sectionBuilding;
    AnalysisFrame sustained;
    sustained.section = sectionSustained;
    // The last frame makes the step from building to sustained, so reading this queue in order
    // would raise dropFlashLevel. Start empties the queue instead; otherwise music from before the
    // session would flash the lights as soon as it begins.
    for (int i = 0; i < 100; ++i)
        source->pushFrame (i < 99 ? building : sustained);

    bus->setConfig (testConfig());
    ASSERT_TRUE (bus->start (false));
    EXPECT_EQ (source->getNumQueued(), 0);

    // Fresh frames arrive; none of the lights may flash.
    int brightest = 0;
    const auto end = juce::Time::getMillisecondCounterHiRes() + 300.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        // These frames set no band levels and roaming is off, so a lit light could only come from
        // the old drop.
        source->pushFrame (sustained);
        const auto frame = bus->readLightFrame();
        for (int i = 0; i < frame.count; ++i)
            brightest = std::max<int> (brightest, frame.channels[i].brightness);
        juce::Thread::sleep (10);
    }

    EXPECT_EQ (brightest, 0);
    EXPECT_EQ (source->dropFlashLevel, 0.0f);
}

TEST (LumaveraBus, TestFlashShowsOnTheLightFrame)
{
    auto recorder = std::make_shared<ActionRecorder>();
    auto bus = makeTestBus (recorder, "flash", silentUdpPort());
    bus->setConfig (testConfig (4));
    ASSERT_TRUE (bus->start (false));

    bus->flashChannel (2);
    LightFrame frame;
    ASSERT_TRUE (waitFor ([&] { frame = bus->readLightFrame(); return frame.channels[2].brightness == 65535; }, 2000));
    EXPECT_EQ (frame.count, 4);
    // flashChannel takes the index into the frame, not the channel's id: index 2 carries id 3
    // here.
    EXPECT_EQ (frame.channels[2].channelId, 3);
    EXPECT_EQ (frame.channels[2].x, lightMixer::whiteX);
    EXPECT_EQ (frame.channels[1].brightness, 0);

    // Gone after about a second.
    EXPECT_TRUE (waitFor ([&] { return bus->readLightFrame().channels[2].brightness == 0; }, 3000));
}

} // namespace
} // namespace lumavera
