#pragma once

#include "editor/theme/Theme.h"

#include <juce_graphics/juce_graphics.h>

namespace lumavera
{

/** The Sys Audio button's text and text colour: off, switched on while the
    capture is still opening (or has no device), and capturing. */
struct SysAudioButtonLook
{
    const char* text;
    juce::Colour colour;

    static SysAudioButtonLook forState (bool enabled, bool capturing) noexcept
    {
        if (! enabled)
            return { "Sys Audio", Theme::textDim };

        return capturing ? SysAudioButtonLook { "Sys Audio: ON", Theme::green }
                         : SysAudioButtonLook { "Sys Audio: ...", Theme::orange };
    }
};

} // namespace lumavera
