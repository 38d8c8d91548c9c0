/*
 * Shows the setup page and acts as the host of its BridgeSetup member: buttons and timer ticks go
 * into setup, and setup answers through the show... methods, the timer and the settings calls. The
 * widgets hold what the user typed, while busy, mode, credentials and the area list live in setup.
 * Jobs never touch a widget; their results come back through makePoster() to the message thread.
 * The constructor builds all the widgets before it calls setup.open(), which fills them at once.
 */
#include "editor/setup/PairingComponent.h"

#include "bridge/LumaveraBus.h"
#include "editor/theme/DialogLauncher.h"
#include "editor/theme/LumaveraLookAndFeel.h"
#include "editor/theme/PagePainter.h"
#include "editor/theme/Theme.h"
#include "platform/CredentialProtection.h"
#include "platform/JobTracker.h"
#include "plugin/LumaveraSyncProcessor.h"

namespace lumavera
{

namespace
{
    constexpr int margin = 18;
    const juce::Colour editorOutline { 0x22ffffff };
}

PairingComponent::PairingComponent (LumaveraSyncProcessor& p, BridgeSetup::Network network)
    : processor (p),
      settingsFile (p.getShowControl().getBridgeSettings().getFile()),
      setup (*this, std::move (network))
{
    setUpCaption (stepsLabel, "1  Discover      2  Press bridge button + Pair      3  Pick area      4  Save");
    // Has to follow setUpCaption(), which gives every caption the 11 point font.
    stepsLabel.setFont (LumaveraLookAndFeel::makeBoldFont (10.0f));
    setUpCaption (bridgeIpLabel, "BRIDGE IP");
    setUpCaption (pairStateLabel, "not paired");
    setUpCaption (areaLabel, "ENTERTAINMENT AREA");
    setUpCaption (statusLabel, BridgeSetup::firstStatus);
    stepsLabel.setComponentID ("stepsLabel");
    pairStateLabel.setComponentID ("pairStateLabel");
    statusLabel.setComponentID ("statusLabel");

    setUpEditor (ipEditor, "ipEditor", "192.168.1.x");
    setUpEditor (areaIdEditor, "areaIdEditor", "entertainment configuration id (UUID)");
    setUpEditor (channelCountEditor, "channelCountEditor", "channel count");

    setUpButton (discoverButton, "discoverButton", Theme::panel, Theme::cyan, [this] { setup.discover(); });
    setUpButton (pairButton, "pairButton", Theme::panel, Theme::cyan, [this] { setup.pair(); });
    setUpButton (saveButton, "saveButton", Theme::panel, Theme::cyan, [this] { setup.saveAndConnect(); });
    // The button has no state of its own: it asks setup for the opposite mode, and
    // showManualMode() then changes its text and the visible fields.
    setUpButton (manualButton, "manualButton", juce::Colour (0x00000000), Theme::textDim,
                 [this] { setup.setManualMode (! setup.isManualMode()); });

    areaCombo.setComponentID ("areaCombo");
    areaCombo.setTextWhenNothingSelected ("pair to load areas...");
    areaCombo.setColour (juce::ComboBox::backgroundColourId, Theme::panel);
    areaCombo.setColour (juce::ComboBox::textColourId, Theme::text);
    areaCombo.setColour (juce::ComboBox::outlineColourId, editorOutline);
    addAndMakeVisible (areaCombo);

    autoConnectToggle.setComponentID ("autoConnectToggle");
    // A starting value only; open() replaces it with the setting that was read.
    autoConnectToggle.setToggleState (true, juce::dontSendNotification);
    autoConnectToggle.setTooltip ("Arm on Play: from now on the lights come up by themselves when music plays - no "
                                  "Connect click in every session. Disconnect pauses it until the next Connect.");
    autoConnectToggle.setColour (juce::ToggleButton::textColourId, Theme::text);
    autoConnectToggle.setColour (juce::ToggleButton::tickColourId, Theme::cyan);
    autoConnectToggle.setColour (juce::ToggleButton::tickDisabledColourId, Theme::textDim);
    addAndMakeVisible (autoConnectToggle);

    setSize (pageWidth, pageHeight);
    // Comes last, because it calls back into this object straight away to fill the fields, choose
    // the mode and perhaps start loading areas.
    setup.open();
}

// Destroying the setup member clears the flag that running jobs look at, so they end without
// reaching this page.
PairingComponent::~PairingComponent() = default;

juce::String PairingComponent::getDialogTitle()
{
    // The title has a dash outside ASCII. JUCE takes a plain char literal as ASCII, so the bytes
    // are marked as UTF-8 explicitly.
    return juce::String (juce::CharPointer_UTF8 ("Lumavera \xe2\x80\x94 Bridge Setup"));
}

juce::DialogWindow* PairingComponent::openDialog (LumaveraSyncProcessor& processor)
{
    return DialogLauncher::open (processor, std::make_unique<PairingComponent> (processor), getDialogTitle());
}

// Gives a label the shared caption look and makes it visible. Callers that want another font or an
// ID set it afterwards.
void PairingComponent::setUpCaption (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (LumaveraLookAndFeel::makeBoldFont (11.0f));
    label.setColour (juce::Label::textColourId, Theme::textDim);
    label.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (label);
}

void PairingComponent::setUpEditor (juce::TextEditor& editor, const juce::String& id, const juce::String& hint)
{
    editor.setComponentID (id);
    editor.setMultiLine (false);
    editor.setEscapeAndReturnKeysConsumed (false); // Escape goes on to the dialog, which closes
    editor.setColour (juce::TextEditor::backgroundColourId, Theme::panel);
    editor.setColour (juce::TextEditor::outlineColourId, editorOutline);
    editor.setColour (juce::TextEditor::textColourId, Theme::text);
    editor.setTextToShowWhenEmpty (hint, Theme::textDim);
    addAndMakeVisible (editor);
}

void PairingComponent::setUpButton (juce::TextButton& button, const juce::String& id, juce::Colour background,
                                    juce::Colour text, std::function<void()> action)
{
    button.setComponentID (id);
    button.setColour (juce::TextButton::buttonColourId, background);
    button.setColour (juce::TextButton::textColourOffId, text);
    // The actions capture this, which is sound because the buttons are members and go together
    // with the page.
    button.onClick = std::move (action);
    addAndMakeVisible (button);
}

//==============================================================================
void PairingComponent::paint (juce::Graphics& g)
{
    PagePainter::paintBackground (g, getLocalBounds());
    PagePainter::paintTitle (g, "Bridge Setup", 20.0f, 18.0f, 32.0f);

    // For a page at least 66 pixels high this gives 12 + 42 = 54, so the subtitle runs from 38 to
    // 54 and ends above the first widget row at 70. Lower pages pull the bottom edge up.
    const auto bottom = 12 + juce::jmin (42, juce::jmax (0, getHeight() - 24));
    const auto subtitle = juce::Rectangle<int>::leftTopRightBottom (margin, 38, getWidth() - margin, bottom);
    g.setColour (Theme::textDim);
    g.setFont (LumaveraLookAndFeel::makeBoldFont (10.0f));
    g.drawText ("LOCAL NETWORK ONLY  |  NO CLOUD", subtitle, juce::Justification::topLeft, false);
}

// Cuts rows off the top of one shrinking rectangle, so the order of the calls is the order on the
// page and a changed height moves everything below it. The rows take 294 pixels and the status 36;
// with both margins a page needs 366 before the status gets squeezed.
void PairingComponent::resized()
{
    auto area = getLocalBounds().reduced (margin);
    area.removeFromTop (52);   // title band, painted

    stepsLabel.setBounds (area.removeFromTop (18));
    area.removeFromTop (10);

    auto addressBlock = area.removeFromTop (44);
    bridgeIpLabel.setBounds (addressBlock.removeFromTop (14));
    // The button is cut off the right first, and the address field gets whatever width remains.
    discoverButton.setBounds (addressBlock.removeFromRight (110).reduced (0, 1));
    ipEditor.setBounds (addressBlock.reduced (0, 1));
    area.removeFromTop (8);

    auto pairRow = area.removeFromTop (30);
    pairButton.setBounds (pairRow.removeFromLeft (110).reduced (0, 1));
    pairRow.removeFromLeft (10);
    pairStateLabel.setBounds (pairRow);
    area.removeFromTop (10);

    auto areaCaptionRow = area.removeFromTop (16);
    areaLabel.setBounds (areaCaptionRow.removeFromLeft (200));
    manualButton.setBounds (areaCaptionRow.removeFromRight (140));

    // The area box and the two manual fields share one row; only one side shows.
    auto choiceRow = area.removeFromTop (30).reduced (0, 1);
    // The box must take its bounds before the next line cuts 90 pixels off the row; afterwards it
    // would be narrower than the two fields it stands in for.
    areaCombo.setBounds (choiceRow);
    channelCountEditor.setBounds (choiceRow.removeFromRight (90));
    areaIdEditor.setBounds (choiceRow);
    area.removeFromTop (12);

    saveButton.setBounds (area.removeFromTop (34).removeFromLeft (190));
    area.removeFromTop (6);
    autoConnectToggle.setBounds (area.removeFromTop (24));
    // Cut from the bottom, so spare height ends up between the toggle and the status text.
    statusLabel.setBounds (area.removeFromBottom (36));
}

void PairingComponent::timerCallback()
{
    setup.watchTick();
}

//==============================================================================
void PairingComponent::showStatus (const juce::String& text, bool highlighted)
{
    // Text, colour and font are set on every call, so a plain status after a highlighted one loses
    // the highlight.
    statusLabel.setText (text, juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, highlighted ? Theme::orange : Theme::textDim);
    statusLabel.setFont (highlighted ? LumaveraLookAndFeel::makeBoldFont (12.5f)
                                     : LumaveraLookAndFeel::makeFont (11.0f, FontWeight::regular));
}

void PairingComponent::showPairState (const juce::String& text)
{
    pairStateLabel.setText (text, juce::dontSendNotification);
}

void PairingComponent::showBusy (bool busy)
{
    // Only the buttons that start a step are locked. The fields and the manual button stay usable,
    // which is why setup works with copies taken when a step began.
    for (auto* button : { &discoverButton, &pairButton, &saveButton })
        button->setEnabled (! busy);
}

void PairingComponent::showFields (const juce::String& address, const juce::String& areaId,
                                   const juce::String& channelCount, bool autoConnect)
{
    // The false argument keeps the editor from sending a change message for text the program set
    // itself.
    ipEditor.setText (address, false);
    areaIdEditor.setText (areaId, false);
    channelCountEditor.setText (channelCount, false);
    autoConnectToggle.setToggleState (autoConnect, juce::dontSendNotification);
}

void PairingComponent::showAddress (const juce::String& address)
{
    ipEditor.setText (address, false);
}

void PairingComponent::showAreas (const juce::StringArray& items, int selectedItem)
{
    areaCombo.clear (juce::dontSendNotification);

    // IDs start at 1 because a JUCE combo box uses 0 for no selection. Area 0 is therefore ID 1,
    // matching the item numbers of AreaChoices.
    for (int i = 0; i < items.size(); ++i)
        areaCombo.addItem (items[i], i + 1);

    // Zero, the value for an empty list, selects nothing and brings back the hint text.
    areaCombo.setSelectedId (selectedItem, juce::dontSendNotification);
}

void PairingComponent::showManualMode (bool on)
{
    areaCombo.setVisible (! on);
    areaIdEditor.setVisible (on);
    channelCountEditor.setVisible (on);
    manualButton.setButtonText (on ? "use detected areas" : "enter manually");
    resized();
}

// Takes the texts as typed, untrimmed, and leaves manualMode for saveAndConnect() to set. The
// selected item is 0 when no area is chosen.
SetupForm PairingComponent::readForm()
{
    SetupForm form;
    form.addressText = ipEditor.getText();
    form.selectedAreaItem = areaCombo.getSelectedId();
    form.areaIdText = areaIdEditor.getText();
    form.channelCountText = channelCountEditor.getText();
    form.autoConnect = autoConnectToggle.getToggleState();
    return form;
}

void PairingComponent::startWatchTimer (int intervalMs)
{
    startTimer (intervalMs);
}

void PairingComponent::stopWatchTimer()
{
    stopTimer();
}

void PairingComponent::closeAfter (int milliseconds)
{
    // The delayed call cannot be withdrawn and the user may close the page first, so it holds a
    // safe pointer, which turns null when the page is deleted, instead of this.
    juce::Timer::callAfterDelay (milliseconds, [page = juce::Component::SafePointer<PairingComponent> (this)]
    {
        if (page == nullptr)
            return;

        // A page that sits in no dialog window is left open.
        if (auto* window = page->findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState (0);
    });
}

bool PairingComponent::launchJob (const char* name, std::function<void()> job)
{
    return JobTracker::getInstance().launch (name, std::move (job));
}

// Call it on the message thread, before the job starts. The job only carries the safe pointer
// along; it is looked at inside callAsync, on the thread that deletes components, so the page
// cannot vanish between the test and the call.
BridgeSetup::Poster PairingComponent::makePoster()
{
    return [page = juce::Component::SafePointer<PairingComponent> (this)] (std::function<void()> function)
    {
        juce::MessageManager::callAsync ([page, function = std::move (function)]
        {
            if (page != nullptr)
                function();
        });
    };
}

BridgeSettings PairingComponent::readSettings()
{
    // Reading and writing use the same file and the same user's protection. Change both together,
    // or saved credentials may no longer be readable.
    return readBridgeSettings (settingsFile, CredentialProtection::forCurrentUser());
}

juce::Result PairingComponent::writeSettings (const BridgeSettingsToWrite& settings)
{
    return writeBridgeSettings (settingsFile, settings, CredentialProtection::forCurrentUser());
}

bool PairingComponent::startSession()
{
    return processor.startBridgeSession (false);
}

juce::String PairingComponent::getBusStatus()
{
    return processor.getBus().getStatus();
}

bool PairingComponent::isStreamConnected()
{
    return processor.getBus().isStreamConnected();
}

} // namespace lumavera
