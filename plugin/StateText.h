#pragma once

#include "engine/BandConfig.h"
#include "engine/ChannelMap.h"
#include "engine/Palette.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace lumavera
{

/** The text forms in which band layout, routing and palette are stored as
    properties of the saved state. The parsers never reject a text: what does
    not parse takes its default. */
struct StateText
{
    /** "2;20,250,Low;250,20000,High": the count, then per band low, high and name. */
    static juce::String formatBandConfig (const BandConfig& config);
    static BandConfig parseBandConfig (const juce::String& text);

    /** "3:0,1,-1;255,128,255": the light count, band per light, maximum per light. */
    static juce::String formatChannelMap (const ChannelMap& map);
    static ChannelMap parseChannelMap (const juce::String& text);

    /** "2:ff0000,00ff88": the colour count and six hex digits per colour. */
    static juce::String formatPalette (const Palette& palette);
    static Palette parsePalette (const juce::String& text);

    /** Band edges read from stored text are kept inside this range: the
        highest Nyquist frequency a host offers (192 kHz), and never negative. */
    static constexpr float maxBandEdgeHz = 96000.0f;

    /** The leading integer of a text: optional blanks and sign, then digits;
        0 without digits. Saturates instead of overflowing. */
    static int64_t leadingInteger (const juce::String& text) noexcept;

    /** A decimal number read from stored text as a finite band edge: no
        number and NaN read as 0, everything else is clamped to 0..maxBandEdgeHz. */
    static float parseBandEdge (const juce::String& text) noexcept;
};

} // namespace lumavera
