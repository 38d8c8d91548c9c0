#pragma once

#include "engine/AdaptiveNormaliser.h"
#include "engine/AnalysisFrame.h"
#include "engine/BandConfig.h"
#include "engine/ChannelMap.h"
#include "engine/Palette.h"
#include "engine/GateHistogram.h"
#include "engine/BandGate.h"
#include "engine/LightSource.h"
#include "engine/NoveltyDetector.h"
#include "plugin/ProcessorParameters.h"
#include "engine/SectionTracker.h"
#include "engine/TempoTracker.h"
#include "engine/TripleBuffer.h"
#include "plugin/DialogRegistry.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <vector>

namespace lumavera
{

class LumaveraBus;
class SystemAudioCapture;

/** The audio processor: owner of the parameters and the show settings, the
    analysis of its audio stream, and its light source in the shared bus. */
class LumaveraSyncProcessor : public juce::AudioProcessor,
                              private juce::Timer
{
public:
    static constexpr int fftOrder = 11;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int hopSize = 512;

    LumaveraSyncProcessor();
    ~LumaveraSyncProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }
    const RawParameterValues& getRawValues() const noexcept { return raw; }
    using juce::AudioProcessor::getBus;
    LumaveraBus& getBus() noexcept { return *bus; }
    LightSource* getLightSource() noexcept { return lightSource; }

    /** Message thread: the dialog windows of this processor's pages. */
    DialogRegistry& getDialogs() noexcept { return dialogs; }

    /** Message thread: newest analysis result of the audio thread. */
    AnalysisFrame readAnalysisFrame() noexcept { return analysisFrames.read(); }

    /** Message thread: the gate statistics, published every 16 hops. */
    GateHistogram readGateStatistics() noexcept { return gateStats.read(); }

    /** Message thread: the band layout the editor and routing see. */
    const BandConfig& getBandConfig() const noexcept { return bandConfigMessage; }

    std::atomic<bool> audioActive { false };

    // System audio
    /** Message thread: analyses what the computer plays instead of the input. */
    void setSystemAudioEnabled (bool on);
    bool isSystemAudioEnabled() const noexcept { return useSystemAudio.load(); }
    /** A capture exists and is capturing. */
    bool isSystemAudioActive() const noexcept;

    // Saved state, looks and show start
    /** Message thread: band layout, routing and palette. Each write publishes
        the record to the thread that uses it and stores its text form in the
        state tree. */
    void setBandConfig (const BandConfig& config);
    ChannelMap getChannelMap() const;
    void setChannelMap (const ChannelMap& map);
    Palette getPalette() const;
    void setPalette (const Palette& palette);

    /** Message thread: republishes band layout, routing and palette from the
        state tree. */
    void applyDerivedState();

    /** Message thread: looks and user presets. A preset name the file system
        cannot take safely is refused with a failed result. */
    void applyFactoryLook (int index);
    void resetLookParameters();
    juce::Result saveUserPreset (const juce::String& name);
    bool loadUserPreset (const juce::String& name);

    /** Message thread: applies "Showcase" and marks the state, when the state
        has no mark yet and every look parameter is at its default. True when
        it applied the look. */
    bool applyShowcaseIfUntouched();

    /** Message thread: starts the show from the bridge settings file; true
        when the bus runs afterwards. */
    bool startBridgeSession (bool autoStarted);
    void stopBridgeSession();
    bool shouldAutoConnect() const;
    int getChannelCount() const;

    /** Message thread: sets every auto-gated band's threshold from the
        newest gate statistics. */
    void runAutoGate();

    /** Editor: pauses the auto-gate repeat while the user drags a gate. */
    void setGateEditActive (bool active) noexcept { gateEditActive = active; }

    /** The state tree is guarded by this lock wherever its properties are read
        or written, and while it is copied or replaced: the host saves and
        restores on its own thread while the timer and the pages write on the
        message thread. Never taken on the audio thread. */
    juce::CriticalSection& getStateLock() const noexcept { return stateLock; }

    /** Audio thread (or a test between blocks): the analysis trackers. */
    const TempoTracker& getTempoTracker() const noexcept { return tempoTracker; }
    const SectionTracker& getSectionTracker() const noexcept { return sectionTracker; }
    const NoveltyDetector& getNoveltyDetector() const noexcept { return noveltyDetector; }

private:
    /** Restarts a running capture at the current sample rate; nothing when
        the system audio is off. */
    void restartSystemAudio();

    void timerCallback() override;

    // State, looks and timer
    void applyDerivedStateOnMessageThread();
    bool installState (juce::XmlElement& xml);
    juce::String readStateText (const juce::Identifier& property) const;
    void writeStateText (const juce::Identifier& property, const juce::String& text);
    mutable juce::CriticalSection stateLock;

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;
    DialogRegistry dialogs;
    RawParameterValues raw;

    std::shared_ptr<LumaveraBus> bus;
    LightSource* lightSource = nullptr;

    std::unique_ptr<SystemAudioCapture> systemAudio;
    std::atomic<bool> useSystemAudio { false };
    std::vector<float> captureScratch;

    double sampleRate = 48000.0;
    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<float> window;

    BandConfig bandConfigMessage;
    TripleBuffer<BandConfig> bandConfigs;
    BandConfig bandConfigAudio;
    bool layoutChanged = false;

    TripleBuffer<AnalysisFrame> analysisFrames;
    GateHistogram gateStatsLive;
    TripleBuffer<GateHistogram> gateStats;

    bool gateEditActive = false;
    uint32_t lastAutoGateMs = 0;
    bool previousAudioActive = false;
    bool previousStreamConnected = false;

    //==============================================================================
    // Analysis state (audio thread)
    static constexpr int spectrumBins = fftSize / 2;
    static constexpr int captureScratchSize = 16384;

    void runHopTransform() noexcept;
    void analyseHop (const float (&bandRms)[maxBands], const float (&bandFlux)[maxBands], float flux) noexcept;
    void readHostTransport() noexcept;
    void copyLightSnapshot() noexcept;
    void takeBandLayout() noexcept;

    float ring[fftSize] = {};
    int32_t ringWrite = 0;
    int32_t samplesSinceHop = 0;
    float fftBuffer[fftSize * 2] = {};
    float magnitudes[spectrumBins] = {};
    float prevLog[spectrumBins] = {};
    float fluxBin[spectrumBins] = {};
    float binWeight[spectrumBins] = {};
    float weightedFlux = 0.0f;
    float displayBins[displayBinCount] = {};
    int32_t displayEdges[displayBinCount + 1] = {};

    float fastEnv = 0.0f, slowEnv = 0.0f, peakHold = 0.0f, meanSquare = 0.0f;
    float fastAttack = 0.0f, fastRelease = 0.0f, slowCoef = 0.0f, meanSquareCoef = 0.0f;
    float onsetRatio = 1.6f;
    int32_t refractorySamples = 2160, samplesSinceOnset = 48000;
    bool onsetAbove = false;
    bool onsetPending = false;

    bool hostValid = false, hostPlaying = false;
    double hostBpm = 120.0, hostPpq = 0.0;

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

    friend struct AnalysisTestAccess;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LumaveraSyncProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumaveraSyncProcessor)
};

} // namespace lumavera
