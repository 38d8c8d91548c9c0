#pragma once

#include "editor/window/ChangedRegion.h"
#include "editor/window/HeaderPainter.h"
#include "editor/window/LightStrip.h"
#include "editor/window/LightStripPainter.h"
#include "editor/theme/LumaveraLookAndFeel.h"
#include "editor/window/MoodRow.h"
#include "editor/tune/PresetActions.h"
#include "editor/tune/ProcessorPresets.h"
#include "editor/analyzer/AnalyzerComponent.h"
#include "editor/window/StandaloneKeyFocus.h"
#include "editor/window/StatusLine.h"
#include "editor/window/TransientStatus.h"
#include "editor/window/UpdateButtonState.h"
#include "editor/window/WindowVisibility.h"
#include "updates/UpdateChecker.h"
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
    child carries its member name as component id.

    The window only lays out, draws and forwards clicks: the status line,
    the light strip, Connect, the Update button and the painted parts each
    live in a small class of their own. */
class LumaveraSyncEditor : public juce::AudioProcessorEditor
{
public:
    explicit LumaveraSyncEditor (LumaveraSyncProcessor& owner);
    ~LumaveraSyncEditor() override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    /** Once per display frame while the window can be seen: the newest
        analysis frame to the spectrum view, every 16th frame the light
        count, routing, band layout, palette, gates and AUTO/HELD flags, then
        the light strip, the status line and the button texts, and a repaint
        of what changed on screen (nothing, when nothing did). Reads no file
        and, when nothing changed, makes nothing new. */
    void refreshFromProcessor();

    /** Opens the bridge setup page (the Setup button, and Connect without
        bridge settings). */
    void openBridgeSetup();

    /** What the light strip shows now (for tests). */
    const LightStrip& getLightStrip() const noexcept { return lightStrip; }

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
    void refreshLightStrip (bool running);
    void refreshStatusLine (bool running, bool autoConnect);
    void refreshButtons (bool running, bool autoConnect);
    void displayFrame();
    void repaintChanges();
    LightStrip::PreviewSettings previewSettings() const noexcept;
    float floorLevel() const noexcept;
    void showTransientStatus (const juce::String& text);
    const juce::Image& backgroundFor (juce::Graphics& g);

    struct ActionHost;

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
    std::shared_ptr<UpdateChecker> updateChecker;
    std::unique_ptr<ActionHost> actionHost;
    UpdateButtonState updateState;
    ProcessorPresets presets { processorRef };
    PresetActions lookActions { presets };
    TransientStatus transientStatus;
    StatusLine statusLine;
    const char* shownSysAudioText = nullptr;
    juce::TooltipWindow tooltipWindow { this, 500 };
    AnalysisFrame latestFrame;
    ChannelMap previewChannelMap = makeDefaultChannelMap();
    Palette previewPalette;
    LightStrip lightStrip;
    int32_t refreshCountdown = 0;
    RawValue rawMasterBrightness = nullptr, rawBrightnessFloor = nullptr, rawPunch = nullptr;
    HeaderPainter header;
    MoodRow moodRow;
    LightStripPainter lightStripPainter;
    ChangedRegion<HeaderPainter::Shown> beatRegion;
    ChangedRegion<MoodRow::Shown> moodRegion;
    ChangedRegion<LightStripPainter::Shown> stripRegion;
    WindowVisibility visibility { *this };
    juce::Image background; // the background and all that never moves, drawn once per size and pixel scale
    float backgroundScale = 0.0f;
    StandaloneKeyFocus keyFocus { *this, isStandalone() };
    juce::Rectangle<int> backgroundSpectrum; // where the spectrum view's backdrop was drawn into it
    juce::VBlankAttachment vblank; // last: the first to go, so no refresh meets a half-destroyed window

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumaveraSyncEditor)
};

} // namespace lumavera
