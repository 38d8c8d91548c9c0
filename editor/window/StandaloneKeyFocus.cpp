#include "editor/window/StandaloneKeyFocus.h"

#include <utility>

namespace lumavera
{

StandaloneKeyFocus::StandaloneKeyFocus (juce::Component& e, bool standalone) : editor (e), listening (standalone)
{
    if (listening)
        juce::Desktop::getInstance().addFocusChangeListener (this);
}

StandaloneKeyFocus::~StandaloneKeyFocus()
{
    stop();
}

void StandaloneKeyFocus::stop()
{
    if (std::exchange (listening, false))
        juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void StandaloneKeyFocus::globalFocusChanged (juce::Component* focused)
{
    if (focused == nullptr)
        return;

    // A click got there first.
    if (focused == &editor || editor.isParentOf (focused))
    {
        stop();
        return;
    }

    // The window round the editor has the focus now, so a grab holds. Focus
    // in any other window (a dialog) waits for the next change.
    if (focused->isParentOf (&editor) && editor.isShowing())
    {
        stop();
        editor.grabKeyboardFocus();
    }
}

} // namespace lumavera
