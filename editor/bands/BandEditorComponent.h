#pragma once

#include "editor/bands/BandLayoutEditing.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumavera
{

class LumaveraSyncProcessor;

/** The Band Layout page: how many bands the analysis uses and where they
    split. Every change writes a whole new layout to the processor at once. */
class BandEditorComponent : public juce::Component
{
public:
    explicit BandEditorComponent (LumaveraSyncProcessor& processor);
    ~BandEditorComponent() override;

    /** Builds the page for the processor and opens it in a dialog window of
        its own; the window, or null. */
    static juce::DialogWindow* openDialog (LumaveraSyncProcessor& processor);

    static constexpr int pageWidth = 380, pageHeight = 524;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The user's edits, as the controls make them. */
    void changeCount (int requested);
    void moveCrossover (int index, double hz);
    void resetToSixBands();

private:
    void rebuildSliders();
    void applyToProcessor();

    LumaveraSyncProcessor& processor;
    BandLayoutEditing editing;
    juce::Label bandsLabel;
    juce::ComboBox countBox;
    juce::OwnedArray<juce::Slider> edgeSliders;
    juce::OwnedArray<juce::Label> edgeLabels;
    juce::TextButton resetButton { "Reset to 6-band" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandEditorComponent)
};

} // namespace lumavera
