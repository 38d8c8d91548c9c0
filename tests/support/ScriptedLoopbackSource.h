#pragma once

#include "platform/LoopbackSource.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace lumavera
{

/** A loopback source that plays a script instead of a device: each capture
    run takes the next step (a set-up failure, a hang, or a format and how
    many pumps until the "default device" changes), and every pump delivers
    one packet from a generator. For tests of the capture thread. */
class ScriptedLoopbackSource : public LoopbackSource
{
public:
    struct Step
    {
        bool fails = false;
        std::string error;
        bool hangs = false;             // open waits until cancelled
        LoopbackFormat format { 48000.0, 2, LoopbackSampleFormat::float32 };
        int pumpsBeforeChange = -1;     // -1: the device never changes
    };

    /** Fills frames interleaved float frames of run number run (from 1),
        starting at frame firstFrame of that run. */
    using Generator = std::function<void (int run, int64_t firstFrame, int frames,
                                          int channels, float* interleaved)>;

    // Set up before the capture starts; read on the capture thread.
    std::vector<Step> steps;
    Step afterSteps;                    // used once the steps run out
    Generator generator;
    int framesPerPump = 480;
    int pumpIntervalMs = 10;

    std::atomic<int> opens { 0 }, closes { 0 }, pumps { 0 };

    bool open (LoopbackFormat& format, std::string& error,
               const std::atomic<bool>& cancel) override;
    LoopbackPumpResult pump (int timeoutMs, LoopbackPacketSink& sink,
                             const std::atomic<bool>& cancel) override;
    void close() override;
    void wake() noexcept override;

private:
    void sleepFor (int ms, const std::atomic<bool>& cancel);

    std::mutex lock;
    std::condition_variable signal;
    Step current;
    int run = 0;
    int pumpsThisRun = 0;
    int64_t frame = 0;
    std::vector<float> buffer;
};

} // namespace lumavera
