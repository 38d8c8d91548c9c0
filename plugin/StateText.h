#pragma once

#include "engine/BandConfig.h"
#include "engine/ChannelMap.h"
#include "engine/Palette.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace lumavera
{

/** Band edges read from stored text are kept inside this range: the highest
    Nyquist frequency a host offers (192 kHz), and never negative. */
constexpr float maxBandEdgeHz = 96000.0f;

/** The leading integer of a text: optional blanks and sign, then digits; 0
    without digits. Saturates instead of overflowing. */
int64_t leadingInteger (const juce::String& text) noexcept;

/** A decimal number read from stored text as a finite band edge: no number
    and NaN read as 0, everything else is clamped to 0..maxBandEdgeHz. */
float parseBandEdge (const juce::String& text) noexcept;

/** Stored XML is parsed only when its elements nest at most this deep: the
    framework's parser recurses once per level, so a deeply nested text from a
    damaged project or preset would overflow the stack. Our state nests 2 deep. */
constexpr int maxStoredXmlDepth = 32;

/** Whether UTF-8 XML text nests its elements no deeper than maxDepth, counted
    the way the framework's parser reads it (comments, processing instructions
    and CDATA skipped, quoted attribute values ignored). Never undercounts. */
bool xmlNestingWithin (const char* text, size_t length, int maxDepth) noexcept;

/** "2;20,250,Low;250,20000,High": the count, then per band low, high and name. */
juce::String formatBandConfig (const BandConfig& config);
BandConfig parseBandConfig (const juce::String& text);

/** "3:0,1,-1;255,128,255": the light count, band per light, maximum per light. */
juce::String formatChannelMap (const ChannelMap& map);
ChannelMap parseChannelMap (const juce::String& text);

/** "2:ff0000,00ff88": the colour count and six hex digits per colour. */
juce::String formatPalette (const Palette& palette);
Palette parsePalette (const juce::String& text);

} // namespace lumavera
