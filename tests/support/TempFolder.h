#pragma once

#include <juce_core/juce_core.h>

#include <stdlib.h>

#include <string>

namespace lumavera_test
{

/** Creates a new, empty folder in the temporary directory. The name is made
    and taken in one step, so test programs running side by side never share
    a folder (picking a free name and creating it later would race). */
inline juce::File makeTempFolder (const char* prefix)
{
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    std::string pattern = (temp.getChildFile (juce::String (prefix) + ".XXXXXX").getFullPathName()).toStdString();

    if (mkdtemp (pattern.data()) == nullptr)
        return {};

    return juce::File (pattern);
}

} // namespace lumavera_test
