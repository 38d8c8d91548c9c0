#pragma once

#include "engine/Palette.h"

#include <juce_graphics/juce_graphics.h>

namespace lumavera
{

/** How every page shows band `band` of a layout of `bandCount` bands: its
    palette colour when the palette has one for it, else the engine's default
    band colour. Always opaque. */
juce::Colour bandDisplayColour (const Palette& palette, int band, int bandCount) noexcept;

} // namespace lumavera
