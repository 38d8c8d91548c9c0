/*
 * Makes a new editor on each call; the caller owns it.
 */
#include "editor/window/LumaveraSyncEditor.h"

namespace lumavera
{

juce::AudioProcessorEditor* LumaveraSyncProcessor::createEditor()
{
    return new LumaveraSyncEditor (*this);
}

} // namespace lumavera
