#pragma once

#include "engine/Palette.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>

namespace lumavera
{

/** The palette page's colours apart from its widgets: one swatch per band,
    showing the stored colour or the default one for its place, and the
    palette each edit stores at once. */
class PaletteSwatches
{
public:
    /** bandCount is the layout's, limited to 1..12. */
    PaletteSwatches (const Palette& stored, int bandCount) noexcept;

    int getBandCount() const noexcept { return bandCount; }
    int getSelectedIndex() const noexcept { return selected; }

    /** Opaque; black for an index outside 0..11. */
    juce::Colour getColour (int band) const noexcept;

    /** Any index; only one of a band lets an edit through. Stores nothing. */
    void select (int index) noexcept { selected = index; }

    /** The user set the selected swatch to a colour: the palette to store,
        with one colour per band (the untouched ones as shown); nothing when
        no band's swatch is selected. */
    std::optional<Palette> pick (juce::Colour colour) noexcept;

    /** Back to the default band colours: the swatches show them, and the
        empty palette returned is what the processor stores. */
    Palette reset() noexcept;

private:
    void load (const Palette& stored) noexcept;

    int bandCount;
    int selected = 0;
    std::array<juce::Colour, maxBands> colours {};
};

} // namespace lumavera
