#pragma once

#include <juce_graphics/juce_graphics.h>

namespace lumavera
{

/** The colours of every window of the program; fixed for its whole run. */
struct Theme
{
    static inline const juce::Colour backgroundTop { 0xff0d0526 };
    static inline const juce::Colour background { 0xff050514 };
    static inline const juce::Colour panel { 0xff141524 };
    static inline const juce::Colour cyan { 0xff45d9ff };
    static inline const juce::Colour violet { 0xffb578ff };
    static inline const juce::Colour orange { 0xffff8800 };
    static inline const juce::Colour green { 0xff00ff88 };
    static inline const juce::Colour pink { 0xffff1493 };
    static inline const juce::Colour text { 0xfff2f0ff };
    static inline const juce::Colour textDim { 0x99ffffff };
};

} // namespace lumavera
