#pragma once

#include "engine/AudioAnalysis.h"
#include "engine/LightSource.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace lumavera::test
{

/** Runs an AudioAnalysis directly, block by block, as the processor does:
    parameters of its own at the processor's defaults, a band layout handed
    in with every block, and a light source standing in for the bus. Collects
    every frame queued for the bus. */
class AnalysisDriver
{
public:
    explicit AnalysisDriver (double rate = 48000.0, int maxBlock = 512)
    {
        AudioAnalysis::Parameters p;
        p.sensitivity = &sensitivity;
        p.aggressiveness = &aggressiveness;
        p.optTempoTrack = &optTempoTrack;

        for (int i = 0; i < maxBands; ++i)
        {
            bandGain[i].store (1.0f);
            bandThresh[i].store (0.0f);
            p.bandGain[i] = &bandGain[i];
            p.bandThresh[i] = &bandThresh[i];
        }

        analysis = std::make_unique<AudioAnalysis> (p, audioActive);
        analysis->setLightSource (&source);
        analysis->prepare (rate, maxBlock);
    }

    /** Processes the audio in blocks; both channels equal unless right is
        given. While `captured` is set, its samples at the same positions are
        analysed instead. */
    void process (const std::vector<float>& left, int blockSize, const std::vector<float>* right = nullptr)
    {
        const auto step = static_cast<size_t> (std::max (blockSize, 1));

        for (size_t start = 0; start < left.size(); start += step)
        {
            AudioAnalysis::Block block;
            block.left = left.data() + start;
            block.right = (right != nullptr ? right->data() : left.data()) + start;
            block.captured = captured != nullptr ? captured->data() + start : nullptr;
            block.numSamples = static_cast<int> (std::min (left.size() - start, step));
            block.layout = &layout;
            block.transport = transport;
            block.offline = offline;
            analysis->process (block);
            drain();
        }
    }

    void drain()
    {
        const auto scope = source.frameFifo.read (source.frameFifo.getNumReady());
        scope.forEach ([this] (int index) { frames.push_back (source.frameSlots[index]); });
    }

    std::atomic<float> sensitivity { 1.0f };
    std::atomic<float> aggressiveness { 0.5f };
    std::atomic<float> optTempoTrack { 1.0f };
    std::atomic<float> bandGain[maxBands];
    std::atomic<float> bandThresh[maxBands];

    BandConfig layout = makeDefaultBandConfig();
    AudioAnalysis::HostTransport transport;
    bool offline = false;
    const std::vector<float>* captured = nullptr;

    std::atomic<bool> audioActive { false };
    LightSource source;
    std::unique_ptr<AudioAnalysis> analysis;
    std::vector<AnalysisFrame> frames;
};

} // namespace lumavera::test
