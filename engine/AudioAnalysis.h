#pragma once

#include "engine/AdaptiveNormaliser.h"
#include "engine/AnalysisFrame.h"
#include "engine/BandConfig.h"
#include "engine/BandGate.h"
#include "engine/GateHistogram.h"
#include "engine/LightSource.h"
#include "engine/NoveltyDetector.h"
#include "engine/RealFft.h"
#include "engine/SampleFollowers.h"
#include "engine/SectionTracker.h"
#include "engine/HopKernels.h"
#include "engine/TempoTracker.h"
#include "engine/TripleBuffer.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace lumavera
{

/** The real-time analysis of one audio stream. Every sample feeds the level
    followers, the onset detector and a ring of the last 2048 samples; every
    512 samples (one hop) a windowed 2048-point transform gives the spectral
    flux, the display bins and one level and one flux per band, and the hop
    analysis turns them into one AnalysisFrame: band values, gates, hits,
    tempo and beat, sections and novelty.

    Each frame goes to the editor through a hand-over, to the light source
    (unless the render is offline), and every 16 hops the gate statistics go
    to the auto gate. process() runs on the audio thread and never allocates,
    locks or waits; only the constructor allocates (the transform's plan and
    buffers, the window), so prepare() may run again at any time the audio
    thread is not in process().
*/
class AudioAnalysis
{
public:
    static constexpr int fftOrder = 11;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int hopSize = 512;            // samples per frame
    static constexpr int spectrumBins = fftSize / 2;
    static_assert (spectrumBins == HopKernels::bins && displayBinCount == HopKernels::displayBins
                   && maxBands == HopKernels::maxBands);
    static_assert (hopSize == HopKernels::followStep * HopKernels::reductionParts,
                   "a hop's samples leave a step for every part of its reduction");

    /** The live values of the parameters the analysis reads, each loaded
        without ordering when used. A missing one reads as its default
        (sensitivity 1, aggressiveness 0.5, tempo tracking on, gain 1,
        threshold 0). */
    struct Parameters
    {
        const std::atomic<float>* sensitivity = nullptr;     // input gain, read every block
        const std::atomic<float>* aggressiveness = nullptr;  // section sensitivity, every block
        const std::atomic<float>* optTempoTrack = nullptr;   // above 0.5: track the tempo, every block
        const std::atomic<float>* bandGain[maxBands] = {};   // every hop
        const std::atomic<float>* bandThresh[maxBands] = {}; // every hop
    };

    /** The host's transport as its owner read it for the block. */
    struct HostTransport
    {
        bool valid = false;   // the host gave a position at all
        bool playing = false;
        double bpm = 120.0;
        double ppq = 0.0;     // position in quarter notes
    };

    /** One block of input. */
    struct Block
    {
        const float* left = nullptr;
        const float* right = nullptr;            // may be the same channel as left
        const float* captured = nullptr;         // when set, analysed instead of the channels' mix
        int numSamples = 0;
        const BandConfig* layout = nullptr;      // the newest band layout; null keeps the one in use
        HostTransport transport;
        bool offline = false;                    // the host renders offline: no frames to the light source
    };

    /** audioActive is written every hop: the input is not silent and the
        render is not offline. It must outlive the analysis. */
    AudioAnalysis (const Parameters& parameters, std::atomic<bool>& audioActive);

    /** Where frames go besides the editor's hand-over; null for nowhere. Set
        while no block is processed. */
    void setLightSource (LightSource* source) noexcept { lightSource = source; }

    /** Sets every constant from the sample rate and resets the analysis. A
        rate outside 1 kHz .. 10 MHz keeps the previous one (48 kHz at
        first). The analysis needs nothing per block size. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Clears the signal state, followers, trackers and live gate statistics.
        The hop count, the band layout, the published frames and statistics
        and the audioActive flag keep their values. */
    void reset() noexcept;

    /** Audio thread: analyses one block, producing a frame at every 512th
        sample counted across blocks. Flushes denormals while it runs. */
    void process (const Block& block) noexcept;

    static bool isUsableSampleRate (double rate) noexcept { return rate >= 1000.0 && rate <= 10.0e6; }

    double getSampleRate() const noexcept { return sampleRate; }

    //==============================================================================
    /** Message thread: the newest frame. */
    AnalysisFrame readFrame() noexcept { return frames.read(); }

    /** Message thread: the gate statistics, published every 16 hops. */
    GateHistogram readGateStatistics() noexcept { return gateStatistics.read(); }

    /** Writer side of the gate statistics: the hop analysis every 16 hops, or
        a test while no block is processed. */
    void publishGateStatistics (const GateHistogram& statistics) noexcept { gateStatistics.publish (statistics); }

    //==============================================================================
    // Audio thread, or a test between blocks.
    const TempoTracker& getTempoTracker() const noexcept { return tempoTracker; }
    const SectionTracker& getSectionTracker() const noexcept { return sectionTracker; }
    const NoveltyDetector& getNoveltyDetector() const noexcept { return noveltyDetector; }

    /** A new layout was taken and the next hop has yet to re-seed for it. */
    bool isLayoutChangePending() const noexcept { return layoutChanged; }

    /** FFT bin edges of the 96 display bins (97 values). */
    const int32_t* getDisplayEdges() const noexcept { return displayEdges; }

    /** Continues the hop count from the given value, so a test can reach the
        wrap without 2^31 hops; nothing else sets it. */
    void setHopCount (int32_t hops) noexcept { hopCounter = hops; }

private:
    void takeLayout (const BandConfig& incoming) noexcept;

    /** Where a block's samples come from: the capture when set, else the
        mix of the channels. */
    struct Input
    {
        const float* left;
        const float* right;
        const float* captured;
        float gain;
    };

    /** The n samples from `from` on as the analysis takes them, into out. */
    static void takeSamples (const Input& input, int from, int n, float* out) noexcept;

    /** The hop transform up to its reduction, whose parts then run between
        the followers' steps over the samples up to the hop
        (HopKernels::followAndReduce); finishHop completes it and analyses
        the hop. */
    void startHop() noexcept;
    void finishHop() noexcept;

    void analyseHop (const float (&bandRms)[maxBands], const float (&bandFlux)[maxBands], float flux) noexcept;

    const Parameters parameters;
    std::atomic<bool>& audioActive;
    LightSource* lightSource = nullptr;

    double sampleRate = 48000.0;
    RealFft fft { fftOrder };
    std::vector<float> window;
    HopKernels kernels = HopKernels::select();

    BandConfig layout;
    bool layoutChanged = false;

    // What the block in progress brought.
    HostTransport transport;
    bool offline = false;

    TripleBuffer<AnalysisFrame> frames;
    GateHistogram gateStatsLive;
    TripleBuffer<GateHistogram> gateStatistics;

    // Sample level.
    float ring[fftSize] = {};
    int32_t ringWrite = 0;
    int32_t samplesSinceHop = 0;
    SampleFollowers followers;

    // Hop transform.
    HopKernels::Reduction reduction;   // the hop's, between startHop and finishHop
    int reductionPartsDone = 0;
    int32_t bandLo[maxBands] = {}, bandHi[maxBands] = {};  // the bands that cover bins,
    int32_t bandOf[maxBands] = {};                         // and which band each is
    int coveredBands = 0;
    float rmsOfCovered[maxBands] = {}, fluxOfCovered[maxBands] = {};
    float magnitudes[spectrumBins] = {};
    float prevLog[spectrumBins] = {};
    float fluxBin[spectrumBins] = {};
    float binWeight[spectrumBins] = {};
    float weightedFlux = 0.0f;
    float displayBins[displayBinCount] = {};
    int32_t displayEdges[displayBinCount + 1] = {};

    // Hop analysis.
    int32_t hopCounter = 0;
    AdaptiveNormaliser levelNorm[maxBands], fluxNorm[maxBands];
    float bandValue[maxBands] = {};
    BandHit bandHits[maxBands];
    float hitCount = 0.0f;
    int32_t quietHops = 0;
    int32_t silenceHops = 23;
    float valueAttack = 0.0f, valueRelease = 0.0f;
    float hitDecay = 0.0f;
    int32_t hitCooldownHops = 4;
    float hitCountDecay = 0.0f;
    float fastLevel = 0.0f, slowLevel = 0.0f;
    float fastLevelCoef = 0.0f, slowLevelCoef = 0.0f;
    float flash = 0.0f, flashDecay = 0.0f;
    int32_t gateHopCounter = 0;
    float histogramDecay = 0.0f;

    TempoTracker tempoTracker;
    SectionTracker sectionTracker;
    NoveltyDetector noveltyDetector;
};

} // namespace lumavera
