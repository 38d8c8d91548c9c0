/*
 * Wraps a slider's text reading so that text without a leading number gives back the current
 * value, while other text goes to the reading the slider had before, or to a plain one.
 */
#include "editor/theme/ValueBoxText.h"

namespace lumavera
{

namespace
{
    bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }

    /** JUCE's own reading of a slider box, for sliders without a parameter. */
    double plainReading (const juce::String& text)
    {
        auto t = text.trimStart();

        while (t.startsWithChar ('+'))
            t = t.substring (1).trimStart();

        return t.initialSectionContainingOnly ("0123456789.,-").getDoubleValue();
    }
}

bool ValueBoxText::startsWithNumber (const juce::String& text)
{
    const auto trimmed = text.trimStart();
    auto p = trimmed.getCharPointer();

    if (*p == '+' || *p == '-')
        ++p;

    // "-.5" passes, a lone "-" or "." does not.
    if (*p == '.')
        ++p;

    return isDigit (*p);
}

void ValueBoxText::keepValueOnText (juce::Slider& slider)
{
    // Stored in the slider it refers to, so the captured reference lasts as long as the function.
    slider.valueFromTextFunction = [&slider, read = std::move (slider.valueFromTextFunction)] (const juce::String& text)
    {
        if (! startsWithNumber (text))
            return slider.getValue();

        return read != nullptr ? read (text) : plainReading (text);
    };
}

} // namespace lumavera
