#include "plugin/LumaveraSyncProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace lumavera
{

// Until the plug-in window exists, hosts get JUCE's generic parameter editor.
juce::AudioProcessorEditor* LumaveraSyncProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

} // namespace lumavera
