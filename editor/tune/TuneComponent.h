#pragma once

#include "editor/tune/PresetActions.h"
#include "editor/tune/ProcessorPresets.h"
#include "editor/theme/SliderRow.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

namespace lumavera
{

class LumaveraSyncProcessor;

/** The Tune page: looks and presets, the feel, the effects and the strobe,
    and a gain and an effect for every band of the layout it was built with.
    Every control but the preset row is bound to its parameter; each bound
    control's component id is its parameter id. */
class TuneComponent : public juce::Component
{
public:
    explicit TuneComponent (LumaveraSyncProcessor& processor);
    ~TuneComponent() override;

    /** Builds the page for the processor and opens it in a dialog window of
        its own; the window, or null. */
    static juce::DialogWindow* openDialog (LumaveraSyncProcessor& processor);

    /** The page's size for a layout of that many bands. */
    static juce::Rectangle<int> pageSize (int bandCount) noexcept;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Refills the preset box from the looks and the files on disk; nothing
        is selected afterwards. */
    void refreshPresetList();

private:
    void setUpSectionTitle (juce::Label& title, const juce::String& text);
    void setUpSliderRow (SliderRow& row, const juce::String& parameterId, const juce::String& text,
                         const juce::String& tooltip);
    void setUpToggle (juce::ToggleButton& toggle, std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>& attachment,
                      const juce::String& parameterId, const juce::String& tooltip);
    void setUpComboColours (juce::ComboBox& box);
    void addBandRows();

    void showSavePresetDialog();
    void finishSave (const juce::String& typedName);
    void deleteSelectedPreset();
    void resetLook();
    void showOutcome (const PresetActions::Outcome& outcome, const char* failureTitle);
    void openPaletteWindow();
    void openBandLayoutWindow();

    juce::TooltipWindow tooltipWindow { this, 500 };
    LumaveraSyncProcessor& processor;
    juce::AudioProcessorValueTreeState& parameterTree;
    ProcessorPresets presets;
    PresetActions presetActions { presets };
    juce::StringArray bandNames;

    juce::Label presetTitle, feelTitle, effectsTitle, perBandTitle, footerLabel;
    juce::ComboBox presetBox;
    juce::TextButton saveButton { "Save" }, deleteButton { "Del" }, resetButton { "Reset" },
        coloursButton { "Colours" }, bandsButton { "Bands" };
    SliderRow floorRow, punchRow, reactivityRow, dynamicsRow, idleGlowRow, strobeAtRow;
    juce::OwnedArray<SliderRow> bandGainRows;
    juce::OwnedArray<juce::ComboBox> bandEffectBoxes;
    juce::Label patternLabel;
    juce::ComboBox patternBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> patternAttachment;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment>> bandEffectAttachments;
    juce::ToggleButton colorRotateToggle { "Color rotate" }, dropFlashToggle { "Drop flash" },
        autoStrobeToggle { "Auto strobe" }, calmRoamingToggle { "Calm roaming" }, hueBreathToggle { "Hue breath" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> colorRotateAttachment, dropFlashAttachment,
        autoStrobeAttachment, calmRoamingAttachment, hueBreathAttachment;

    std::array<juce::Rectangle<int>, 4> sectionBoxes {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TuneComponent)
};

} // namespace lumavera
