#pragma once

#include "editor/theme/FontWeight.h"
#include "editor/theme/ThemedLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumavera
{

/** The dark look of the plug-in window: the theme's colours, the embedded
    Space Grotesk faces and a slider drawing of its own, over the themed
    popup menus, tooltips, toggles and alerts it shares with the dialogs.
    Installed on the editor window only, never as JUCE's default; dialog
    pages set their own colours and fonts from Theme and makeFont. */
class LumaveraLookAndFeel : public ThemedLookAndFeel
{
public:
    LumaveraLookAndFeel();

    /** The Bold face for 2 and above, Medium for 1, Regular for any other
        value; null when the platform could not make that face. The first
        call makes all three, once per process. */
    static juce::Typeface::Ptr getEmbeddedTypeface (int weight);

    /** A font on the embedded face of that weight; height is ascent plus
        descent in pixels. Choose weights only here: setBold and style flags
        replace the face with a system one. */
    static juce::Font makeFont (float height, int weight);
    static juce::Font makeBoldFont (float height);

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    juce::Font getLabelFont (juce::Label& label) override;
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle style, juce::Slider& slider) override;

private:
    JUCE_DECLARE_NON_COPYABLE (LumaveraLookAndFeel)
};

} // namespace lumavera
