#pragma once

#include "editor/setup/BridgeSetup.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumavera
{

class LumaveraSyncProcessor;

/** The Bridge Setup page: find the bridge (Discover), pair with it by its
    link button (Pair), pick an entertainment area or type one in, then write
    the bridge settings file and start the show (Save & Connect). Once the
    lights stream the page closes its dialog. The steps themselves are
    BridgeSetup's; this lays them out, draws and forwards clicks. */
class PairingComponent : public juce::Component,
                         private juce::Timer,
                         private BridgeSetup::Host
{
public:
    explicit PairingComponent (LumaveraSyncProcessor& processor,
                               BridgeSetup::Network network = BridgeSetup::Network::real());
    ~PairingComponent() override;

    /** Builds the page for the processor and opens it in a dialog window of
        its own; the window, or null. */
    static juce::DialogWindow* openDialog (LumaveraSyncProcessor& processor);

    /** "Lumavera — Bridge Setup" */
    static juce::String getDialogTitle();

    static constexpr int pageWidth = 460, pageHeight = 470;

    void paint (juce::Graphics& g) override;
    void resized() override;

    const BridgeSetup& getSetup() const noexcept { return setup; }

private:
    void setUpCaption (juce::Label& label, const juce::String& text);
    void setUpEditor (juce::TextEditor& editor, const juce::String& id, const juce::String& hint);
    void setUpButton (juce::TextButton& button, const juce::String& id, juce::Colour background, juce::Colour text,
                      std::function<void()> action);

    void timerCallback() override;

    // BridgeSetup::Host
    void showStatus (const juce::String& text, bool highlighted) override;
    void showPairState (const juce::String& text) override;
    void showBusy (bool busy) override;
    void showFields (const juce::String& address, const juce::String& areaId, const juce::String& channelCount,
                     bool autoConnect) override;
    void showAddress (const juce::String& address) override;
    void showAreas (const juce::StringArray& items, int selectedItem) override;
    void showManualMode (bool on) override;
    SetupForm readForm() override;
    void startWatchTimer (int intervalMs) override;
    void stopWatchTimer() override;
    void closeAfter (int milliseconds) override;
    bool launchJob (const char* name, std::function<void()> job) override;
    BridgeSetup::Poster makePoster() override;
    BridgeSettings readSettings() override;
    juce::Result writeSettings (const BridgeSettingsToWrite& settings) override;
    bool startSession() override;
    juce::String getBusStatus() override;
    bool isStreamConnected() override;

    LumaveraSyncProcessor& processor;
    const juce::File settingsFile;

    juce::TooltipWindow tooltipWindow { this, 500 };
    juce::Label stepsLabel, bridgeIpLabel, pairStateLabel, areaLabel, statusLabel;
    juce::TextEditor ipEditor, areaIdEditor, channelCountEditor;
    juce::TextButton discoverButton { "Discover" }, pairButton { "Pair" }, saveButton { "Save & Connect" }, manualButton;
    juce::ComboBox areaCombo;
    juce::ToggleButton autoConnectToggle { "Connect automatically when the project plays" };

    // Last, so that it goes first: its jobs learn that the page is gone
    // before any widget does.
    BridgeSetup setup;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PairingComponent)
};

} // namespace lumavera
