#pragma once

#include "engine/AnalysisFrame.h"
#include "engine/AudioAnalysis.h"
#include "engine/BandConfig.h"
#include "engine/ChannelMap.h"
#include "engine/GateHistogram.h"
#include "engine/LightSource.h"
#include "engine/Palette.h"
#include "engine/TripleBuffer.h"
#include "plugin/DialogRegistry.h"
#include "plugin/LookLibrary.h"
#include "plugin/ParamIDs.h"
#include "plugin/RawParameterValues.h"
#include "plugin/SavedState.h"
#include "plugin/ShowControl.h"
#include "plugin/SystemAudioSwitch.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

namespace lumavera
{

class LumaveraBus;

/** The audio processor: owner of the parameters, the analysis of its audio
    stream and its light source in the shared bus. The rest is done by parts
    it owns, each reached through the processor's own calls below: the saved
    state with band layout, routing and palette (SavedState), the looks and
    presets (LookLibrary), the start and stop of the show, its timer and the
    auto gate (ShowControl), and the system-audio switch (SystemAudioSwitch). */
class LumaveraSyncProcessor : public juce::AudioProcessor,
                              private juce::Timer
{
public:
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
    AnalysisFrame readAnalysisFrame() noexcept { return analysis.readFrame(); }

    /** Message thread: the gate statistics, published every 16 hops. */
    GateHistogram readGateStatistics() noexcept { return analysis.readGateStatistics(); }

    /** The analysis of the audio stream, run by processBlock. */
    AudioAnalysis& getAnalysis() noexcept { return analysis; }

    /** Any thread: the rate the analysis was last prepared for (48 kHz
        before the first prepareToPlay). */
    double getPreparedSampleRate() const noexcept { return sampleRate.load(); }

    /** Message thread: the band layout the editor and routing see. */
    const BandConfig& getBandConfig() const noexcept { return savedState.getBandConfig(); }

    std::atomic<bool> audioActive { false };

    // System audio
    /** Message thread: analyses what the computer plays instead of the input. */
    void setSystemAudioEnabled (bool on) { systemAudioSwitch.setEnabled (on); }
    bool isSystemAudioEnabled() const noexcept { return systemAudioSwitch.isEnabled(); }
    /** A capture exists and is capturing. */
    bool isSystemAudioActive() const noexcept { return systemAudioSwitch.isActive(); }
    /** The switch itself; tests install a capture of their own through it. */
    SystemAudioSwitch& getSystemAudioSwitch() noexcept { return systemAudioSwitch; }

    // Saved state
    /** Message thread: band layout, routing and palette. Each write publishes
        the record to the thread that uses it and stores its text form in the
        state tree; reads return the records. */
    void setBandConfig (const BandConfig& config) { savedState.setBandConfig (config); }
    ChannelMap getChannelMap() const { return savedState.getChannelMap(); }
    void setChannelMap (const ChannelMap& map) { savedState.setChannelMap (map); }
    Palette getPalette() const { return savedState.getPalette(); }
    void setPalette (const Palette& palette) { savedState.setPalette (palette); }

    /** Message thread: refreshes band layout, routing and palette from the
        state tree and publishes them. */
    void applyDerivedState() { savedState.applyDerivedState(); }

    /** The state tree is guarded by this lock wherever its properties are read
        or written, and while it is copied or replaced: the host saves and
        restores on its own thread while the timer and the pages write on the
        message thread. Never taken on the audio thread. */
    juce::CriticalSection& getStateLock() const noexcept { return savedState.getLock(); }

    // Looks and presets
    /** Message thread. A preset name the file system cannot take safely is
        refused with a failed result. */
    void applyFactoryLook (int index) { looks.applyFactoryLook (index); }
    void resetLookParameters() { looks.resetLookParameters(); }
    juce::Result saveUserPreset (const juce::String& name) { return looks.saveUserPreset (name); }
    bool loadUserPreset (const juce::String& name) { return looks.loadUserPreset (name); }
    juce::Result deleteUserPreset (const juce::String& name) { return LookLibrary::deleteUserPreset (name); }
    juce::StringArray getUserPresetNames() const { return LookLibrary::getUserPresetNames(); }
    juce::StringArray getFactoryLookNames() const { return LookLibrary::getFactoryLookNames(); }

    /** Message thread: applies "Showcase" and marks the state, when the state
        has no mark yet and every look parameter is at its default. True when
        it applied the look. */
    bool applyShowcaseIfUntouched() { return looks.applyShowcaseIfUntouched(); }

    // The show
    /** Message thread: starts the show from the bridge settings file; true
        when the bus runs afterwards. */
    bool startBridgeSession (bool autoStarted) { return showControl.startBridgeSession (autoStarted); }
    void stopBridgeSession() { showControl.stopBridgeSession(); }
    bool shouldAutoConnect() const { return showControl.shouldAutoConnect(); }
    int getChannelCount() const { return showControl.getChannelCount(); }

    /** Message thread: sets every auto-gated band's threshold from the
        newest gate statistics. */
    void runAutoGate() { showControl.runAutoGate(); }

    /** Editor: pauses the auto-gate repeat while the user drags a gate. */
    void setGateEditActive (bool active) noexcept { showControl.setGateEditActive (active); }

    /** The show's start, stop and timer, with the bridge settings it keeps. */
    const ShowControl& getShowControl() const noexcept { return showControl; }

    /** Audio thread (or a test between blocks): the analysis trackers. */
    const TempoTracker& getTempoTracker() const noexcept { return analysis.getTempoTracker(); }
    const SectionTracker& getSectionTracker() const noexcept { return analysis.getSectionTracker(); }
    const NoveltyDetector& getNoveltyDetector() const noexcept { return analysis.getNoveltyDetector(); }

private:
    /** Hands the current sample rate to the system-audio switch, which
        restarts a running capture at it. */
    void restartSystemAudio() { systemAudioSwitch.setSampleRate (sampleRate.load()); }

    void timerCallback() override { showControl.tick(); }

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;
    DialogRegistry dialogs;
    RawParameterValues raw;

    std::shared_ptr<LumaveraBus> bus;
    LightSource* lightSource = nullptr;

    SavedState savedState;
    LookLibrary looks;
    ShowControl showControl;

    SystemAudioSwitch systemAudioSwitch;
    std::vector<float> captureScratch;

    // Written by prepareToPlay on the host's thread, read on the message thread.
    std::atomic<double> sampleRate { 48000.0 };
    static_assert (std::atomic<double>::is_always_lock_free);

    TripleBuffer<BandConfig> bandConfigs;

    //==============================================================================
    // Audio thread
    static constexpr int captureScratchSize = 16384;

    void readHostTransport() noexcept;
    void copyLightSnapshot() noexcept;

    AudioAnalysis::HostTransport hostTransport;
    AudioAnalysis analysis;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LumaveraSyncProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumaveraSyncProcessor)
};

} // namespace lumavera
