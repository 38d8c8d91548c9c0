#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace lumavera
{

/** The 70 parameters: 22 global ones, then the four of each band 0..11. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

} // namespace lumavera
