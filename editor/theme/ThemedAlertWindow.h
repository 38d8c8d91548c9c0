#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumavera
{

/** An alert in the dialogs' look (ThemedLookAndFeel::forDialogs), its
    buttons and text fields in the theme's colours as they are added. */
class ThemedAlertWindow : public juce::AlertWindow
{
public:
    ThemedAlertWindow (const juce::String& title, const juce::String& message, juce::MessageBoxIconType icon);
    ~ThemedAlertWindow() override;

private:
    void childrenChanged() override;

    JUCE_DECLARE_NON_COPYABLE (ThemedAlertWindow)
};

} // namespace lumavera
