#include "engine/AnalysisFrame.h"
#include "engine/TripleBuffer.h"

#include <benchmark/benchmark.h>

namespace
{
// Cost of one hand-over of an analysis frame, the audio thread's per-hop copy.
void publishAndReadFrame (benchmark::State& state)
{
    lumavera::TripleBuffer<lumavera::AnalysisFrame> buffer;
    lumavera::AnalysisFrame frame;

    for (auto _ : state)
    {
        ++frame.hopIndex;
        buffer.publish (frame);
        auto seen = buffer.read();
        benchmark::DoNotOptimize (seen);
    }
}
BENCHMARK (publishAndReadFrame);
} // namespace

BENCHMARK_MAIN();
