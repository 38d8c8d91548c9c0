/*
 * Reads a band's colour from the palette, or converts the engine's float default.
 */
#include "editor/theme/BandDisplayColour.h"

#include "engine/LightEngine.h"

namespace lumavera
{

juce::Colour bandDisplayColour (const Palette& palette, int band, int bandCount) noexcept
{
    // Band 3 of a 3-colour palette fails this test and takes the default.
    if (palette.count > 0 && band >= 0 && band < palette.count && band < maxBands)
        return juce::Colour (0xff000000u | (palette.colours[band] & 0x00ffffffu));

    const auto rgb = DefaultBandColours::forBand (band, bandCount);
    return juce::Colour::fromFloatRGBA (rgb.red, rgb.green, rgb.blue, 1.0f);
}

} // namespace lumavera
