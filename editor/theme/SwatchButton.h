#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumavera
{

/** A palette swatch: a button filled with exactly its colour
    (juce::TextButton::buttonColourId). JUCE's own button drawing shifts the
    saturation with focus and the shade with the mouse, which would show a
    band's colour other than the one stored; here only the outline answers
    the mouse. */
class SwatchButton : public juce::TextButton
{
public:
    SwatchButton() = default;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};

} // namespace lumavera
