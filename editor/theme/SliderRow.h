#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace lumavera
{

/** A caption and a slider bound to one parameter; the attachment is declared
    last, so it goes before the slider it binds. */
struct SliderRow
{
    juce::Label label;
    juce::Slider slider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};

} // namespace lumavera
