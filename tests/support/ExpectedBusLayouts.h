#pragma once

// The bus layouts the plug-in accepts and refuses, shared by the unit test of
// the processor and the host test that asks through the VST3 module.

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace lumavera_test
{

struct ExpectedBusLayout
{
    juce::AudioChannelSet in, out;
    bool accepted;
};

inline std::vector<ExpectedBusLayout> expectedBusLayouts()
{
    using Set = juce::AudioChannelSet;
    return {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };
}

} // namespace lumavera_test
