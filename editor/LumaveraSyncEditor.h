#pragma once

#include "editor/LumaveraLookAndFeel.h"
#include "editor/SpectrumAnalyzerComponent.h"
#include "editor/UpdateChecker.h"
#include "engine/AnalysisFrame.h"
#include "engine/ChannelMap.h"
#include "engine/Palette.h"
#include "plugin/LumaveraSyncProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

namespace lumavera
{

/** The plug-in window, in both builds: the VST3 host embeds it, the
    standalone program shows it in its main window. It has no timer: its
    refresh runs once per display frame through a vblank attachment. Every
    child carries its member name as component id. */
class LumaveraSyncEditor : public juce::AudioProcessorEditor
{
public:
    explicit LumaveraSyncEditor (LumaveraSyncProcessor& owner);
    ~LumaveraSyncEditor() override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    /** Once per display frame: the newest analysis frame to the spectrum
        view, and every 16th frame the band layout, palette, gates and
        AUTO/HELD flags; then a repaint. */
    void refreshFromProcessor();

    /** The standalone program, as opposed to the plug-in in a host. */
    bool isStandalone() const noexcept;

    static constexpr int defaultWidth = 680, defaultHeight = 560;
    static constexpr int minWidth = 560, minHeight = 440;
    static constexpr int maxWidth = 1200, maxHeight = 1000;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using RawValue = std::atomic<float>*;

    void setUpSpectrum();
    void setUpSliders();
    void cacheRawValues();
    void setUpComboBoxes();
    void setUpLabels();
    void setUpButtons();
    void fillLookCombo();
    void refreshSlowState();
    const juce::Image& backgroundFor (juce::Graphics& g);

    /** A parameter change from the window that opens no change gesture; an
        unknown id is skipped. */
    void writeParameter (const juce::String& id, float normalised);
    void writeBandThreshold (int band, float value);

    //==============================================================================
    LumaveraSyncProcessor& processorRef;
    LumaveraLookAndFeel lookAndFeel;
    SpectrumAnalyzerComponent spectrum;
    juce::Slider sensitivitySlider, brightnessSlider;
    std::unique_ptr<SliderAttachment> sensitivityAttachment, brightnessAttachment;
    juce::Label sensitivityLabel, brightnessLabel, statusLabel;
    juce::ComboBox effectBox, sceneBox, lookBox;
    std::unique_ptr<ComboBoxAttachment> effectAttachment, sceneAttachment;
    std::unique_ptr<ButtonAttachment> autoGateAttachment;
    std::unique_ptr<ComboBoxAttachment> autoGateIntervalAttachment;
    RawValue rawEffectMode = nullptr, rawAutoStrobe = nullptr, rawStrobeThreshold = nullptr, rawDynamics = nullptr;
    RawValue rawBandEffect[maxBands] = {}, rawBandThresh[maxBands] = {}, rawBandAutoGate[maxBands] = {};
    juce::TextButton connectButton { "Connect" }, setupButton { "Setup" }, channelsButton { "Channels" },
        tuneButton { "Tune" }, sysAudioButton { "Sys Audio" }, helpButton { "?" }, updateButton { "Update" };
    juce::String updateButtonText;
    std::shared_ptr<UpdateChecker> updateChecker;
    juce::String transientStatus;
    juce::uint32 transientStatusUntil = 0;
    juce::TooltipWindow tooltipWindow { this, 500 };
    AnalysisFrame latestFrame;
    ChannelMap previewChannelMap = makeDefaultChannelMap();
    Palette previewPalette;
    juce::Colour lightColours[maxLights] = {};
    float lightLevels[maxLights] = {};
    int32_t lightCount = 0;
    int32_t refreshCountdown = 0;
    RawValue rawMasterBrightness = nullptr, rawBrightnessFloor = nullptr, rawPunch = nullptr;
    juce::Image background; // the background gradient, drawn once per size and pixel scale
    float backgroundScale = 0.0f;
    juce::VBlankAttachment vblank; // last: the first to go, so no refresh meets a half-destroyed window

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumaveraSyncEditor)
};

} // namespace lumavera
