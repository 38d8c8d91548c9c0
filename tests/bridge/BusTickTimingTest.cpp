#include "bridge/LumaveraBus.h"

#include "bridge/doubles/BusTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace lumavera
{
namespace
{

using namespace lumavera::testing;

/** A clock for the bus thread in which time passes only where the test says:
    in the thread's waits, and in the work of the ticks given a duration.
    It notes when each tick started and how long the thread waited after it. */
class TickClock
{
public:
    explicit TickClock (std::map<int, double> workMsOfTick) : workMs (std::move (workMsOfTick)) {}

    void install (LumaveraBus& bus)
    {
        bus.setClock ([this] { return now(); }, [this] (int ms) { wait (ms); });
    }

    struct Tick
    {
        double startMs = 0.0;
        std::optional<int> waitMs;   // none: the next tick followed at once
    };

    std::vector<Tick> ticks() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return log;
    }

    size_t tickCount() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return log.size();
    }

private:
    // The bus reads the clock once before its first tick and once after the
    // work of every tick.
    double now()
    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (! started)
        {
            started = true;
            return timeMs;
        }

        const auto tick = static_cast<int> (log.size()) + 1;
        log.push_back ({ timeMs, std::nullopt });

        if (const auto work = workMs.find (tick); work != workMs.end())
            timeMs += work->second;

        return timeMs;
    }

    void wait (int ms)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            if (! log.empty())
                log.back().waitMs = ms;
            timeMs += ms;
        }

        std::this_thread::sleep_for (std::chrono::microseconds (100));
    }

    const std::map<int, double> workMs;
    mutable std::mutex mutex;
    bool started = false;
    double timeMs = 1000.0;
    std::vector<Tick> log;
};

// Ticks stay on a 20 ms grid while their work fits. A tick that overran is
// followed at once by the next one, the grid starts again from the late
// time, and the ticks it missed are not made up.
TEST (LumaveraBusTicks, ALateTickRestartsTheGridAndMissedTicksAreNotMadeUp)
{
    // Ticks 4 and 7 overrun (by 1.5 and 2.25 ticks); tick 10 takes exactly
    // one tick, which leaves no time to wait either.
    TickClock clock ({ { 4, 30.0 }, { 7, 45.0 }, { 10, 20.0 } });

    auto recorder = std::make_shared<ActionRecorder>();
    auto bus = makeTestBus (recorder, "latetick", freeUdpPort());
    clock.install (*bus);
    bus->setConfig (testConfig());
    ASSERT_TRUE (bus->start (false));
    ASSERT_TRUE (waitFor ([&] { return clock.tickCount() >= 14; }, 20000));
    bus->stop();

    struct Expected { double startMs; std::optional<int> waitMs; };
    const Expected expected[] = {
        { 1000, 20 }, { 1020, 20 }, { 1040, 20 },
        { 1060, std::nullopt },             // ends at 1090, 10 ms past its deadline
        { 1090, 20 },                       // at once, and a full tick's wait: no catching up to 1100
        { 1110, 20 },
        { 1130, std::nullopt },             // ends at 1175: the ticks due at 1150 and 1170 are missed
        { 1175, 20 },                       // the grid now counts from 1175
        { 1195, 20 },
        { 1215, std::nullopt },             // ends right on its deadline
        { 1235, 20 },
        { 1255, 20 },
        { 1275, 20 },
    };

    const auto ticks = clock.ticks();
    ASSERT_GE (ticks.size(), std::size (expected));

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        EXPECT_DOUBLE_EQ (ticks[i].startMs, expected[i].startMs) << "tick " << i + 1;
        EXPECT_EQ (ticks[i].waitMs, expected[i].waitMs) << "tick " << i + 1;
    }
}

} // namespace
} // namespace lumavera
