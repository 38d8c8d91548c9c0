#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumavera
{

/** JUCE's V4 look with the theme where V4's own colours and fonts would
    show through: popup menus, tooltips, toggle buttons and alert boxes.
    The editor window's look builds on it. Dialog windows and alerts share
    one for the whole process, so their pages keep V4's drawing of
    everything else and the colours and fonts they set themselves. */
class ThemedLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ThemedLookAndFeel();

    /** The look of every dialog window and alert. Made on first use and
        kept until the process (or the plug-in module) ends: pages outlive
        the window that opened them. Never JUCE's default look. Message
        thread only. */
    static ThemedLookAndFeel& forDialogs();

    juce::Font getPopupMenuFont() override;

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override;

    /** The box, its text, and the icon whole inside the box's left column. */
    void drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                       juce::TextLayout& textLayout) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;

private:
    JUCE_DECLARE_NON_COPYABLE (ThemedLookAndFeel)
};

} // namespace lumavera
