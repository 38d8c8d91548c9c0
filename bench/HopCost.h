#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <limits>

namespace lumavera::bench
{

/** The analysis's time against its reference transform's, pass by pass: each
    pass runs the audio through processBlock and then the reference as many
    times as the audio has hops, so a change of load on the machine weighs on
    both alike. Times are CPU time of the calling thread: on a shared, loaded
    machine it counts only the work measured, as wall time would not. */
class HopCost
{
public:
    static double threadCpuNs() noexcept
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double> (t.tv_sec) * 1.0e9 + static_cast<double> (t.tv_nsec);
    }

    void addPass (double analysisNs, double referenceNs) noexcept
    {
        totalAnalysis += analysisNs;
        totalReference += referenceNs;
        bestAnalysis = std::min (bestAnalysis, analysisNs);
        bestReference = std::min (bestReference, referenceNs);
        ++passes;
    }

    /** per_hop_ns and vs_r2c over all passes; best_... from the fastest pass
        of each, the figures least disturbed by other work. */
    void report (benchmark::State& state, int hopsPerPass) const
    {
        if (passes == 0 || hopsPerPass <= 0)
            return;

        const double hops = static_cast<double> (hopsPerPass);
        state.counters["per_hop_ns"] = totalAnalysis / (passes * hops);
        state.counters["r2c_ns_per_hop"] = totalReference / (passes * hops);
        state.counters["vs_r2c"] = totalAnalysis / totalReference;
        state.counters["best_per_hop_ns"] = bestAnalysis / hops;
        state.counters["best_r2c_ns_per_hop"] = bestReference / hops;
        state.counters["best_vs_r2c"] = bestAnalysis / bestReference;
        state.counters["passes"] = passes;
    }

private:
    double totalAnalysis = 0.0, totalReference = 0.0;
    double bestAnalysis = std::numeric_limits<double>::max(), bestReference = std::numeric_limits<double>::max();
    int passes = 0;
};

} // namespace lumavera::bench
