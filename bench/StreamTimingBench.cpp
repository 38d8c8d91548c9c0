/*
 * Runs one real streaming session per iteration against a DTLS server double in the same process
 * and turns the recorded send times into percentiles. The benchmark's thread feeds the bus an
 * analysis frame about every 10 ms, while the stream's callback appends send times and delays to
 * two vectors that share a mutex. The figures are computed after the bus has stopped.
 */
#include "bridge/DtlsStream.h"
#include "bridge/LumaveraBus.h"

#include "tests/bridge/doubles/BusTestSupport.h"
#include "tests/bridge/doubles/DtlsServerDouble.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace
{
using namespace lumavera;
using namespace lumavera::testing;

// Takes its values by copy, so the sort leaves the caller's list in time order. p runs from 0 to
// 1.
double percentile (std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    // Rounds to the nearest rank: with 200 values and p = 0.99, 0.99 * 199 + 0.5 = 197.51 gives
    // index 197.
    const auto index = static_cast<size_t> (p * static_cast<double> (values.size() - 1) + 0.5);
    return values[std::min (index, values.size() - 1)];
}

// Streams from the bus to a local DTLS peer for LUMAVERA_STREAM_SECONDS
// (default 60) and reports the interval between frames leaving the DTLS
// thread and the delay from each frame's hand-over at the end of its tick to
// its send. Targets on an idle machine: p99 interval 20 +- 2 ms, p99 delay
// under 1 ms.
void streamTiming (benchmark::State& state)
{
    const auto* env = std::getenv ("LUMAVERA_STREAM_SECONDS");
    // Text that is not a number makes atoi return 0, which becomes one second.
    const auto seconds = env != nullptr ? std::max (1, std::atoi (env)) : 60;

    for (auto _ : state)
    {
        DtlsServerDouble server ({});
        if (! server.start())
        {
            state.SkipWithError ("DTLS peer did not start");
            return;
        }

        auto recorder = std::make_shared<ActionRecorder>();
        auto bus = makeTestBus (recorder, "streamtiming", server.port());
        auto* source = bus->addSource();
        source->brightnessFloor = 0.3f;

        std::mutex mutex;
        std::vector<double> sentTimes, delays;
        // Room for 60 frames a second, more than the 50 a 20 ms tick yields, so the callback need
        // not reallocate at that pace.
        sentTimes.reserve (static_cast<size_t> (seconds) * 60);
        delays.reserve (static_cast<size_t> (seconds) * 60);

        bus->getStream().onFrameSent = [&] (double submittedMs, double sentMs)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            sentTimes.push_back (sentMs);
            delays.push_back (sentMs - submittedMs);
        };

        bus->setConfig (testConfig (16, "8fbd9a3c-4b1a-4b6e-9ad3-5b2cf5b6e0a1", DtlsServerDouble::pskHex (DtlsServerDouble::Options().psk)));
        bus->start (false);

        if (! waitFor ([&] { return bus->isStreamConnected(); }, 10000))
        {
            state.SkipWithError ("stream did not connect");
            return;
        }

        const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
        int hop = 0;
        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            AnalysisFrame frame;
            frame.hopIndex = ++hop;
            source->pushFrame (frame);
            juce::Thread::sleep (10);
        }

        // Stop before taking the mutex: the callback locks it too, so a stop that waits for the
        // sender would hang.
        bus->stop();

        const std::lock_guard<std::mutex> lock (mutex);
        std::vector<double> intervals;
        for (size_t i = 1; i < sentTimes.size(); ++i)
            intervals.push_back (sentTimes[i] - sentTimes[i - 1]);

        state.counters["seconds"] = seconds;
        state.counters["frames"] = static_cast<double> (sentTimes.size());
        state.counters["interval_median_ms"] = percentile (intervals, 0.5);
        state.counters["interval_p99_ms"] = percentile (intervals, 0.99);
        state.counters["interval_p1_ms"] = percentile (intervals, 0.01);
        state.counters["delay_median_ms"] = percentile (delays, 0.5);
        state.counters["delay_p99_ms"] = percentile (delays, 0.99);
        state.counters["peer_records"] = server.recordCount();
        state.SetLabel ("frames sent " + std::to_string (sentTimes.size()) + " in "
                        + std::to_string ((sentTimes.empty() ? 0.0 : sentTimes.back() - sentTimes.front()) / 1000.0) + " s");
    }
}
// One iteration is a whole session, and a second would overwrite the counters of the first.
BENCHMARK (streamTiming)->Iterations (1)->Unit (benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
