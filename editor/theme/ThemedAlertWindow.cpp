/*
 * Gives JUCE's alert window the dialogs' shared look and recolours its buttons and text fields as
 * they are added. Setting the colours on each child makes them take precedence over those of the
 * look-and-feel.
 */
#include "editor/theme/ThemedAlertWindow.h"

#include "editor/theme/Theme.h"
#include "editor/theme/ThemedLookAndFeel.h"

namespace lumavera
{

ThemedAlertWindow::ThemedAlertWindow (const juce::String& title, const juce::String& message,
                                      juce::MessageBoxIconType icon)
    : juce::AlertWindow (title, message, icon)
{
    setLookAndFeel (&ThemedLookAndFeel::forDialogs());
}

ThemedAlertWindow::~ThemedAlertWindow()
{
    // Detaches the shared look before the base classes are torn down.
    setLookAndFeel (nullptr);
}

void ThemedAlertWindow::childrenChanged()
{
    // Runs on additions and removals alike; setting the same colours again on an existing child is
    // harmless.
    juce::AlertWindow::childrenChanged();

    const juce::Colour outline (0x22ffffff);

    for (auto* child : getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
        {
            button->setColour (juce::TextButton::buttonColourId, Theme::background);
            button->setColour (juce::TextButton::textColourOffId, Theme::cyan);
            // JUCE's V4 look draws a text button's outline with the combo box outline colour.
            button->setColour (juce::ComboBox::outlineColourId, outline);
        }
        else if (auto* field = dynamic_cast<juce::TextEditor*> (child))
        {
            field->setColour (juce::TextEditor::backgroundColourId, Theme::background);
            field->setColour (juce::TextEditor::textColourId, Theme::text);
            field->setColour (juce::TextEditor::outlineColourId, outline);
            field->setColour (juce::TextEditor::focusedOutlineColourId, Theme::cyan);
        }
    }
}

} // namespace lumavera
