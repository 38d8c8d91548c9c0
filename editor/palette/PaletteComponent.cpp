/*
 * Shows one colour swatch per band above a colour selector and stores each accepted pick in the
 * processor as a whole palette. Clicking a swatch selects it and loads its colour into the
 * selector; a change in the selector comes back through changeListenerCallback, which applies it
 * to `swatches`, recolours the buttons and passes the palette on. Colours are loaded into the
 * selector without notification, so only the user's picks take that path. Band names and their
 * number are read once, at construction.
 */
#include "editor/palette/PaletteComponent.h"

#include "editor/theme/BandNames.h"
#include "editor/theme/DialogLauncher.h"
#include "editor/theme/LumaveraLookAndFeel.h"
#include "editor/theme/PagePainter.h"
#include "editor/theme/Theme.h"
#include "plugin/LumaveraSyncProcessor.h"

namespace lumavera
{

namespace
{
    constexpr int margin = 16, titleHeight = 34, swatchRowHeight = 56, swatchHeight = 40;
    constexpr int resetWidth = 180, resetHeight = 30, gapAboveReset = 6;
}

// The number of swatches comes from bandNames, so the class has to declare bandNames before
// swatches.
PaletteComponent::PaletteComponent (LumaveraSyncProcessor& p)
    : processor (p),
      bandNames (bandNamesOf (p.getBandConfig())),
      swatches (p.getPalette(), bandNames.size())
{
    for (int i = 0; i < swatches.getBandCount(); ++i)
    {
        auto* swatch = swatchButtons.add (new SwatchButton());
        swatch->setComponentID ("swatch" + juce::String (i));
        swatch->onClick = [this, i] { selectSwatch (i); };
        addAndMakeVisible (swatch);
    }

    showSwatchColours();

    selector.setComponentID ("selector");
    selector.setColour (juce::ColourSelector::backgroundColourId, Theme::panel);
    // Set before the listener is added and without notification, so opening the page stores
    // nothing.
    selector.setCurrentColour (swatches.getColour (0), juce::dontSendNotification);
    selector.addChangeListener (this);
    addAndMakeVisible (selector);

    resetButton.setComponentID ("resetButton");
    resetButton.setColour (juce::TextButton::buttonColourId, Theme::panel);
    resetButton.setColour (juce::TextButton::textColourOffId, Theme::cyan);
    resetButton.onClick = [this] { resetPalette(); };
    addAndMakeVisible (resetButton);

    setSize (pageWidth, pageHeight);
}

PaletteComponent::~PaletteComponent()
{
    selector.removeChangeListener (this);
}

juce::DialogWindow* PaletteComponent::openDialog (LumaveraSyncProcessor& processor)
{
    return DialogLauncher::open (processor, std::make_unique<PaletteComponent> (processor), "Lumavera - Palette");
}

juce::Rectangle<int> PaletteComponent::swatchBounds (int index, int bandCount, int width) noexcept
{
    // Bands share the width between the margins equally, and a count of 0 is treated as 1 to avoid
    // dividing by zero. At width 392 with 6 bands a column is 60 px: swatch 0 starts at 16 + 30 -
    // 28 = 18 and is 54 wide, swatch 1 starts at 78.
    const float column = static_cast<float> (width - 2 * margin) / static_cast<float> (juce::jmax (1, bandCount));
    const int c = static_cast<int> (column);
    const int left = static_cast<int> (static_cast<float> (margin) + (static_cast<float> (index) + 0.5f) * column) - (c - 4) / 2;
    return { left, margin + titleHeight, juce::jmax (0, c - 6), swatchHeight };
}

//==============================================================================
void PaletteComponent::selectSwatch (int index)
{
    // The selection moves first, so that later picks go to this band.
    swatches.select (index);
    selector.setCurrentColour (swatches.getColour (index), juce::dontSendNotification);
    repaint();
}

void PaletteComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const auto palette = swatches.pick (selector.getCurrentColour());

    // Without a palette from the pick there is nothing to store, and the swatches stay as they
    // are.
    if (! palette.has_value())
        return;

    showSwatchColours();
    processor.setPalette (*palette);
    repaint();
}

void PaletteComponent::resetPalette()
{
    processor.setPalette (swatches.reset());
    showSwatchColours();
    // The selector still holds the colour from before the reset, so it is reloaded from the
    // selected swatch.
    selector.setCurrentColour (swatches.getColour (swatches.getSelectedIndex()), juce::dontSendNotification);
    repaint();
}

void PaletteComponent::showSwatchColours()
{
    for (int i = 0; i < swatchButtons.size(); ++i)
        swatchButtons[i]->setColour (juce::TextButton::buttonColourId, swatches.getColour (i));
}

//==============================================================================
void PaletteComponent::paint (juce::Graphics& g)
{
    PagePainter::paintBackground (g, getLocalBounds());
    PagePainter::paintTitle (g, "Palette", 18.0f, 16.0f, 28.0f);

    g.setFont (LumaveraLookAndFeel::makeBoldFont (9.0f));

    for (int i = 0; i < swatchButtons.size(); ++i)
    {
        const auto swatch = swatchButtons[i]->getBounds();
        const bool selected = i == swatches.getSelectedIndex();
        // The name may run 4 px past the swatch on both sides. It ends 55 px below the swatch's
        // top, inside the 56 px row.
        const juce::Rectangle<int> nameArea (swatch.getX() - 4, swatch.getBottom() + 1, swatch.getWidth() + 8, 14);

        g.setColour (selected ? Theme::cyan : Theme::textDim);
        g.drawText (bandNames[i], nameArea, juce::Justification::centred, false);

        // Child buttons paint over their parent, so the ring is drawn just outside the swatch,
        // where it stays visible.
        if (selected)
            g.drawRoundedRectangle (swatch.toFloat().expanded (1.5f), 4.0f, 1.5f);
    }
}

void PaletteComponent::resized()
{
    // Placed from the full width, since swatchBounds takes off the margins itself.
    for (int i = 0; i < swatchButtons.size(); ++i)
        swatchButtons[i]->setBounds (swatchBounds (i, swatchButtons.size(), getWidth()));

    auto area = getLocalBounds().reduced (margin);
    area.removeFromTop (titleHeight + swatchRowHeight);
    auto resetRow = area.removeFromBottom (resetHeight);
    resetButton.setBounds (resetRow.withWidth (juce::jmin (resetRow.getWidth(), resetWidth)));
    area.removeFromBottom (gapAboveReset);
    // The selector gets whatever height is left between the swatch row and the reset button.
    selector.setBounds (area);
}

} // namespace lumavera
