#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumavera
{

/** What an editable slider box makes of typed text. JUCE reads text that is
    not a number as 0, so a typo would turn a light off or a crossover down
    to its lowest; here such text keeps the slider's value. */
struct ValueBoxText
{
    /** Wraps the slider's text reading (its own, or the one a parameter
        attachment set, so call it after the attachment is made). */
    static void keepValueOnText (juce::Slider& slider);

    /** An optional sign, then a digit, or a point and a digit, after
        leading blanks. */
    static bool startsWithNumber (const juce::String& text);
};

} // namespace lumavera
