#pragma once

#include "engine/BandConfig.h"

#include <juce_core/juce_core.h>

namespace lumavera
{

/** The names of a layout's bands, in band order, one per band. */
juce::StringArray bandNamesOf (const BandConfig& layout);

} // namespace lumavera
