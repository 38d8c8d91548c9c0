#include "bridge/HueStreamFrame.h"
#include "bridge/LightMixer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
using namespace lumavera;

AnalysisFrame busyFrame (int hop)
{
    AnalysisFrame frame;
    frame.hopIndex = hop;
    frame.bpm = 128.0;
    frame.beatPosition = hop * (512.0 / 48000.0) * (128.0 / 60.0);
    frame.beatPhase = static_cast<float> (frame.beatPosition - static_cast<int> (frame.beatPosition));
    frame.section = sectionBuilding;
    frame.intensity = 0.9f;
    frame.flash = 0.3f;
    frame.bandCount = 12;
    for (int b = 0; b < 12; ++b)
    {
        frame.bands[b].gated = 0.1f * static_cast<float> (b % 10);
        frame.bands[b].hit = 0.5f;
    }
    return frame;
}

// One 20 ms tick of the bus's mixer: every source drained (about two hops of
// 512 samples at 48 kHz arrive per tick), rendered with 64 lights, strobe and
// hue breathing on, merged, the test flash applied and the HueStream frame
// built. The target for 8 sources is under 200 us (1 % of the tick). Half the sources route through a channel map, half spread.
void mixerTick (benchmark::State& state)
{
    const auto sourceCount = static_cast<int> (state.range (0));
    constexpr int lights = 64;

    std::vector<std::unique_ptr<LightSource>> sources;
    for (int s = 0; s < sourceCount; ++s)
    {
        auto source = std::make_unique<LightSource>();
        source->optAutoStrobe = true;
        source->strobeThreshold = 0.5f;
        source->strobePattern = s % 5;
        source->mergePolicy = s % 3;
        if (s % 2 == 1)
            source->channelMaps.publish (makeSpreadChannelMap (lights, 12));
        sources.push_back (std::move (source));
    }

    ChannelValue perSource[maxLights] {};
    ChannelValue mix[maxLights] {};
    TestFlash flash;
    int hop = 0;

    for (auto _ : state)
    {
        for (auto& source : sources)
        {
            source->pushFrame (busyFrame (++hop));
            source->pushFrame (busyFrame (++hop));
        }

        for (int i = 0; i < maxLights; ++i)
            mix[i] = ChannelValue { static_cast<uint8_t> (i), 0, 0, 0 };

        for (auto& source : sources)
            lightMixer::mixSource (*source, lights, perSource, mix);

        flash.apply (mix, lights);
        auto bytes = buildHueStreamFrame (static_cast<uint8_t> (hop), "8fbd9a3c-4b1a-4b6e-9ad3-5b2cf5b6e0a1", mix, lights);
        benchmark::DoNotOptimize (bytes.data());
    }
}
BENCHMARK (mixerTick)->Arg (1)->Arg (8)->Arg (32)->Unit (benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
