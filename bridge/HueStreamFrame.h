#pragma once

#include "engine/LightFrame.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace lumavera
{

constexpr int hueStreamHeaderSize = 52;
constexpr int hueStreamEntrySize = 7;

/** Appends the high byte, then the low byte. */
void appendBigEndian16 (std::vector<uint8_t>& bytes, uint16_t value);

/** One HueStream message, version 2.0, xy plus brightness, addressed to an
    entertainment configuration: 52 + 7 n bytes. */
std::vector<uint8_t> buildHueStreamFrame (uint8_t sequence, const juce::String& entertainmentConfigId,
                                          const ChannelValue* channels, int count);

} // namespace lumavera
