/*
 * Paints a rounded swatch whose outline brightens on hover and more on press.
 */
#include "editor/theme/SwatchButton.h"

namespace lumavera
{

void SwatchButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    constexpr float corner = 6.0f;
    // The half-pixel inset keeps the 1-pixel outline inside the button.
    const auto bounds = getLocalBounds().toFloat().reduced (0.5f);

    g.setColour (findColour (buttonColourId).withAlpha (1.0f));
    g.fillRoundedRectangle (bounds, corner);

    g.setColour (juce::Colours::white.withAlpha (down ? 0.6f : (highlighted ? 0.35f : 0.13f)));
    g.drawRoundedRectangle (bounds, corner, 1.0f);
}

} // namespace lumavera
