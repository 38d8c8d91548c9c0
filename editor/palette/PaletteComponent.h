#pragma once

#include "editor/palette/PaletteSwatches.h"
#include "editor/theme/SwatchButton.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace lumavera
{

class LumaveraSyncProcessor;

/** The Palette page: a swatch per band of the layout it was built with, a
    colour selector for the selected one, and a return to the default colours.
    Each change of the selector is stored in the processor at once. */
class PaletteComponent : public juce::Component,
                         private juce::ChangeListener
{
public:
    explicit PaletteComponent (LumaveraSyncProcessor& processor);
    ~PaletteComponent() override;

    /** Builds the page for the processor and opens it in a dialog window of
        its own; the window, or null. */
    static juce::DialogWindow* openDialog (LumaveraSyncProcessor& processor);

    static constexpr int pageWidth = 300, pageHeight = 450;

    /** Swatch i of a layout of bandCount bands on a page of that width. */
    static juce::Rectangle<int> swatchBounds (int index, int bandCount, int width) noexcept;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Shows swatch i in the selector without storing anything. */
    void selectSwatch (int index);

    /** Stores the empty palette: the default band colours come back. */
    void resetPalette();

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void showSwatchColours();

    LumaveraSyncProcessor& processor;
    juce::StringArray bandNames;
    PaletteSwatches swatches;
    juce::OwnedArray<SwatchButton> swatchButtons;
    juce::ColourSelector selector { juce::ColourSelector::showColourAtTop | juce::ColourSelector::showSliders
                                        | juce::ColourSelector::showColourspace,
                                    4, 7 };
    juce::TextButton resetButton { "Reset to brand defaults" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PaletteComponent)
};

} // namespace lumavera
