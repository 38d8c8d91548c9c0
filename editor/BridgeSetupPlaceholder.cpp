/*
 * Shows a fixed message on a page of the same look as the other dialogs; the processor is used
 * only to open the window.
 */
#include "editor/BridgeSetupPlaceholder.h"

#include "editor/DialogLauncher.h"
#include "editor/LumaveraLookAndFeel.h"
#include "editor/PagePainter.h"
#include "editor/Theme.h"

namespace lumavera
{

BridgeSetupPlaceholder::BridgeSetupPlaceholder()
{
    message.setComponentID ("messageLabel");
    message.setText ("Finding, pairing and choosing an entertainment area are not in this version yet.",
                     juce::dontSendNotification);
    message.setColour (juce::Label::textColourId, Theme::textDim);
    message.setFont (LumaveraLookAndFeel::makeFont (13.0f, FontWeight::regular));
    message.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (message);

    setSize (pageWidth, pageHeight);
}

juce::DialogWindow* BridgeSetupPlaceholder::openDialog (LumaveraSyncProcessor& processor)
{
    // The launcher takes over ownership of the page through the unique_ptr.
    return DialogLauncher::open (processor, std::make_unique<BridgeSetupPlaceholder>(), dialogTitle());
}

juce::String BridgeSetupPlaceholder::dialogTitle()
{
    // The three escaped bytes are the UTF-8 form of an em dash. They need CharPointer_UTF8, since
    // a juce::String made from a plain char pointer expects ASCII.
    return juce::String (juce::CharPointer_UTF8 ("Lumavera \xe2\x80\x94 Bridge Setup"));
}

void BridgeSetupPlaceholder::paint (juce::Graphics& g)
{
    PagePainter::paintBackground (g, getLocalBounds());
    PagePainter::paintTitle (g, "Bridge Setup", 22.0f, 18.0f, 40.0f);
}

void BridgeSetupPlaceholder::resized()
{
    // At 460 x 470 this gives a box of 424 x 60 at (18, 58), below the painted title.
    message.setBounds (getLocalBounds().reduced (18).withTrimmedTop (40).withHeight (60));
}

} // namespace lumavera
