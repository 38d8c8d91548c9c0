#include "plugin/ShowTimer.h"

#include <gtest/gtest.h>

namespace lumavera
{

namespace
{
    /** A bus, a settings file and a clock, with the start rules the timer
        relies on: a start runs the bus and clears the give-up; a user stop
        holds until a start by the user. */
    struct FakeHost : ShowTimer::Host
    {
        // Inputs the test moves.
        bool audio = false;
        bool fileAllowsAutoConnect = true;
        bool startSucceeds = true;
        bool stream = false;
        bool autoGateOn = false;
        float intervalValue = 3.0f;
        uint32_t now = 1000;
        bool gateEdit = false;

        // Fake bus flags.
        bool running = false;
        bool gaveUp = false;
        bool userStopped = false;

        // What the timer did.
        int autoStarts = 0;
        int stops = 0;
        int firstConnections = 0;
        int autoGateRuns = 0;

        bool isAudioActive() override { return audio; }
        bool hasBusGivenUp() override { return gaveUp; }
        bool isBusRunning() override { return running; }
        void stopBus() override { running = false; ++stops; }
        void clearGaveUp() override { gaveUp = false; }

        bool shouldAutoConnect() override
        {
            return ! running && fileAllowsAutoConnect && ! userStopped && ! gaveUp;
        }

        void startAutomatically() override
        {
            ++autoStarts;
            gaveUp = false;
            running = startSucceeds;
        }

        bool isStreamConnected() override { return stream; }
        void streamCameUp() override { ++firstConnections; }

        bool isAutoGateRepeatOn() override { return autoGateOn; }
        float autoGateIntervalValue() override { return intervalValue; }
        uint32_t millisecondCounter() override { return now; }
        bool isGateEditActive() override { return gateEdit; }
        void runAutoGate() override { ++autoGateRuns; }

        void userStop() { running = false; userStopped = true; }
        void userStart() { running = true; userStopped = false; gaveUp = false; }
        void busGivesUp() { gaveUp = true; } // the session stays started
    };

    struct ShowTimerTest : ::testing::Test
    {
        void tick (int times = 1)
        {
            for (int i = 0; i < times; ++i)
            {
                ShowTimer::tick (host, { previousAudioActive, previousStreamConnected, lastAutoGateMs });
                host.now += 250;
            }
        }

        FakeHost host;
        bool previousAudioActive = false;
        bool previousStreamConnected = false;
        uint32_t lastAutoGateMs = 0;
    };
}

TEST_F (ShowTimerTest, ConnectsWhenAudioPlaysAndTheFileAllowsIt)
{
    tick (3);
    EXPECT_EQ (host.autoStarts, 0); // silence starts nothing

    host.audio = true;
    tick();
    EXPECT_EQ (host.autoStarts, 1);
    EXPECT_TRUE (host.running);

    tick (4);
    EXPECT_EQ (host.autoStarts, 1); // running: no second start
}

TEST_F (ShowTimerTest, FileThatForbidsAutoConnectStartsNothing)
{
    host.audio = true;
    host.fileAllowsAutoConnect = false;
    tick (8);
    EXPECT_EQ (host.autoStarts, 0);
}

TEST_F (ShowTimerTest, FailedStartsAreRetriedEveryTick)
{
    host.audio = true;
    host.startSucceeds = false;
    tick (4);
    EXPECT_EQ (host.autoStarts, 4);
}

TEST_F (ShowTimerTest, UserStopHoldsUntilTheUserStartsAgain)
{
    host.audio = true;
    tick();
    ASSERT_EQ (host.autoStarts, 1);

    host.userStop();
    tick (6);
    EXPECT_EQ (host.autoStarts, 1);

    // Audio stopping and starting again does not lift a user stop.
    host.audio = false;
    tick (2);
    host.audio = true;
    tick (4);
    EXPECT_EQ (host.autoStarts, 1);

    host.userStart();
    host.userStop();
    host.userStart();
    host.running = false; // the user's session ended some other way
    tick();
    EXPECT_EQ (host.autoStarts, 2);
}

TEST_F (ShowTimerTest, GiveUpIsTornDownAndHeldUntilAudioStartsAgain)
{
    host.audio = true;
    tick();
    ASSERT_EQ (host.autoStarts, 1);

    host.busGivesUp();
    tick();
    EXPECT_EQ (host.stops, 1);
    EXPECT_FALSE (host.running);

    // Audio keeps playing: nothing happens, however long.
    tick (20);
    EXPECT_EQ (host.autoStarts, 1);
    EXPECT_EQ (host.stops, 1);
    EXPECT_TRUE (host.gaveUp);

    // Silence, then audio again: the first tick clears the give-up, the next connects.
    host.audio = false;
    tick();
    EXPECT_TRUE (host.gaveUp);
    host.audio = true;
    tick();
    EXPECT_FALSE (host.gaveUp);
    EXPECT_EQ (host.autoStarts, 1);
    tick();
    EXPECT_EQ (host.autoStarts, 2);
}

TEST_F (ShowTimerTest, FirstConnectionFiresOnTheRisingEdgeOnly)
{
    tick();
    host.stream = true;
    tick (5);
    EXPECT_EQ (host.firstConnections, 1);

    host.stream = false;
    tick();
    host.stream = true;
    tick();
    EXPECT_EQ (host.firstConnections, 2); // the processor decides whether to apply the look again
}

TEST_F (ShowTimerTest, AutoGateRepeatsAtItsInterval)
{
    struct Case { float interval; int ticks; int expectedRuns; };
    const Case cases[] = {
        { 0.0f, 8, 4 },   // 0.5 s: every second tick
        { 1.0f, 8, 2 },   // 1 s: every fourth tick
        { 3.0f, 24, 2 },  // 3 s: every twelfth tick
    };

    for (const auto& c : cases)
    {
        host = FakeHost();
        lastAutoGateMs = 0;
        host.autoGateOn = true;
        host.intervalValue = c.interval;
        tick (c.ticks);
        EXPECT_EQ (host.autoGateRuns, c.expectedRuns) << c.interval;
    }
}

TEST_F (ShowTimerTest, AutoGateRunsOnTheFirstTickAfterSwitchingOn)
{
    host.autoGateOn = true;
    tick();
    EXPECT_EQ (host.autoGateRuns, 1);
    tick (3);
    EXPECT_EQ (host.autoGateRuns, 1);

    host.autoGateOn = false;
    tick();
    EXPECT_EQ (lastAutoGateMs, 0u);
    host.autoGateOn = true;
    tick();
    EXPECT_EQ (host.autoGateRuns, 2);
}

TEST_F (ShowTimerTest, GateEditKeepsTheTimingButChangesNothing)
{
    host.autoGateOn = true;
    host.intervalValue = 0.0f;
    host.gateEdit = true;
    tick (3); // due at the first and third tick
    EXPECT_EQ (host.autoGateRuns, 0);
    EXPECT_NE (lastAutoGateMs, 0u);

    host.gateEdit = false;
    tick();
    EXPECT_EQ (host.autoGateRuns, 0); // mid-interval
    tick();
    EXPECT_EQ (host.autoGateRuns, 1);
}

TEST_F (ShowTimerTest, CounterWrapStillCountsTheInterval)
{
    host.autoGateOn = true;
    host.intervalValue = 0.0f;
    host.now = 0xffffffffu - 300;
    tick (4); // crosses the wrap
    EXPECT_EQ (host.autoGateRuns, 2);
}

} // namespace lumavera
