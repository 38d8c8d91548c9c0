#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumavera
{

/** Hands the keyboard focus to the standalone program's editor the first
    time its window takes the focus, so the scene keys work before any
    click. JUCE 7 drops a grab made before the window's peer has the focus,
    so the hand-over waits for the window to have it. In a host the editor
    never takes the focus, and this does nothing. Message thread only. */
class StandaloneKeyFocus : private juce::FocusChangeListener
{
public:
    StandaloneKeyFocus (juce::Component& editor, bool standalone);
    ~StandaloneKeyFocus() override;

private:
    void globalFocusChanged (juce::Component* focused) override;
    void stop();

    juce::Component& editor;
    bool listening = false;

    JUCE_DECLARE_NON_COPYABLE (StandaloneKeyFocus)
};

} // namespace lumavera
