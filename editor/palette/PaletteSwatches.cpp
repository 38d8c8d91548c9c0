/*
 * load() fills the shown colours from a stored palette, pick() turns them back into a palette with
 * one colour changed, and reset() sends an empty palette through the same load().
 */
#include "editor/palette/PaletteSwatches.h"

#include "editor/theme/BandDisplayColour.h"

namespace lumavera
{

PaletteSwatches::PaletteSwatches (const Palette& stored, int count) noexcept
    : bandCount (juce::jlimit (1, maxBands, count))
{
    load (stored);
}

void PaletteSwatches::load (const Palette& stored) noexcept
{
    // Entries past bandCount are filled too, so getColour() has a colour for each index it
    // accepts.
    for (int i = 0; i < maxBands; ++i)
        colours[static_cast<size_t> (i)] = bandDisplayColour (stored, i, bandCount);
}

juce::Colour PaletteSwatches::getColour (int band) const noexcept
{
    return band >= 0 && band < maxBands ? colours[static_cast<size_t> (band)] : juce::Colours::black;
}

std::optional<Palette> PaletteSwatches::pick (juce::Colour colour) noexcept
{
    if (selected < 0 || selected >= bandCount)
        return std::nullopt;

    colours[static_cast<size_t> (selected)] = colour.withAlpha (1.0f);

    Palette palette;
    palette.count = bandCount;

    // The mask drops the alpha byte: opaque red 0xffff0000 is stored as 0x00ff0000.
    for (int i = 0; i < bandCount; ++i)
        palette.colours[i] = colours[static_cast<size_t> (i)].getARGB() & 0x00ffffffu;

    return palette;
}

Palette PaletteSwatches::reset() noexcept
{
    const Palette empty;
    load (empty);
    return empty;
}

} // namespace lumavera
