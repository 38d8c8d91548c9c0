/*
 * Builds the window's controls, ties them to the processor's parameters and redraws what changed
 * once per display frame. The vblank callback enters displayFrame(), which skips hidden frames and
 * otherwise runs refreshFromProcessor(): it copies the newest analysis frame into latestFrame,
 * updates the spectrum, light strip, status line and buttons from it, then requests repaints for
 * the painted parts. paint() later draws from that same stored state over a cached background
 * image, so the refresh must compute its areas and values the way paint() does. Clicks go through
 * ActionHost, the adapter that lets the Connect and Update logic reach the processor, the bus and
 * the update checker. Set-up order matters in the constructor, because setting the size lays out
 * children that must already exist with their visibility decided.
 */
#include "editor/window/LumaveraSyncEditor.h"

#include "bridge/BridgeSettingsFile.h"
#include "bridge/LumaveraBus.h"
#include "editor/window/BrowserLink.h"
#include "editor/routing/ChannelMatrixComponent.h"
#include "editor/window/ConnectAction.h"
#include "editor/window/EditorLayout.h"
#include "editor/window/HelpLink.h"
#include "editor/tune/LookMenu.h"
#include "editor/setup/PairingComponent.h"
#include "editor/window/SceneKeys.h"
#include "editor/window/SysAudioButtonLook.h"
#include "editor/theme/Theme.h"
#include "editor/tune/TuneComponent.h"
#include "updates/UpdateSettings.h"
#include "platform/DesktopOpener.h"

namespace lumavera
{

namespace
{
    void styleComboBox (juce::ComboBox& box)
    {
        box.setColour (juce::ComboBox::backgroundColourId, Theme::panel);
        box.setColour (juce::ComboBox::textColourId, Theme::text);
        box.setColour (juce::ComboBox::outlineColourId, juce::Colour (0x22ffffff));
    }

    /** Replaces a button's text only when it differs: no new string, no repaint otherwise. */
    void showButtonText (juce::Button& button, const char* text)
    {
        if (button.getButtonText() != text)
            button.setButtonText (text);
    }

    // Reads a cached parameter value. The pointer is null when the parameter tree has no such id,
    // and the caller's fallback then stands in, so a missing parameter never stops a frame.
    float valueOr (const std::atomic<float>* raw, float fallback) noexcept
    {
        return raw != nullptr ? raw->load() : fallback;
    }
}

/** What the window's actions reach of the processor, the bus, the update
    checker and the desktop. */
struct LumaveraSyncEditor::ActionHost final : ConnectAction::Host,
                                              UpdateButtonState::Host
{
    // Only stores the reference: this runs inside the editor's own initialiser list, when later
    // members do not exist yet, so nothing may be called through the editor here.
    explicit ActionHost (LumaveraSyncEditor& e) : editor (e) {}

    // Connect
    bool isShowRunning() override { return processor().getBus().isRunning(); }
    void stopShowByUser() override { processor().stopBridgeSession(); }
    bool hasBridgeSettings() override
    {
        // The namespace qualifier is needed: inside this method the plain name finds the member,
        // which takes no argument and hides the free function.
        return lumavera::hasBridgeSettings (processor().getShowControl().getBridgeSettings().getFile());
    }
    void openBridgeSetup() override { editor.openBridgeSetup(); }
    bool startShowByUser() override { return processor().startBridgeSession (false); }
    juce::String getShowStatus() override { return processor().getBus().getStatus(); }
    void showTransientStatus (const juce::String& text) override { editor.showTransientStatus (text); }

    // Update
    bool isStandalone() override { return editor.isStandalone(); }
    bool isDownloading() override { return editor.updateChecker->isDownloading(); }
    juce::String getDownloadPageUrl() override { return editor.updateChecker->getDownloadPageUrl(); }
    void downloadInstaller (std::function<void (float)> onProgress,
                            std::function<void (juce::File, juce::String)> onDone) override
    {
        // Both callbacks are handed on by move; this adapter keeps no copy and takes no part in
        // the download afterwards.
        editor.updateChecker->downloadInstallerAsync (std::move (onProgress), std::move (onDone));
    }
    juce::String openWebPage (const juce::String& url) override { return BrowserLink::open (url); }
    bool openFile (const juce::File& file) override { return DesktopOpener::openFile (file); }

    // As a nested type, this struct may reach the editor's private members, which is how the
    // overrides get at processorRef and updateChecker.
    LumaveraSyncProcessor& processor() { return editor.processorRef; }

    LumaveraSyncEditor& editor;
};

// The initialisers run in the order the header declares the members: updateState takes
// *actionHost, so actionHost has to be declared before it. The vblank callback captures this and
// is declared last.
LumaveraSyncEditor::LumaveraSyncEditor (LumaveraSyncProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      processorRef (owner),
      updateChecker (UpdateChecker::getShared()),
      actionHost (std::make_unique<ActionHost> (*this)),
      updateState (*actionHost),
      vblank (this, [this] { displayFrame(); })
{
    // Every pixel is the window's own, so nothing behind it is ever drawn.
    setOpaque (true);
    setLookAndFeel (&lookAndFeel);

    setUpSpectrum();
    setUpSliders();
    cacheRawValues();
    // The spectrum reports a dragged gate in the threshold's own units, so it goes to
    // writeBandThreshold(), which converts it, and not to writeParameter(), which expects 0..1.
    spectrum.onGate = [this] (int band, float value) { writeBandThreshold (band, value); };
    setUpComboBoxes();
    setUpLabels();
    setUpButtons();

    // Only the standalone window asks for keyboard focus. In a host keyPressed() turns every key
    // down anyway, and taking the focus would keep keys from the host.
    setWantsKeyboardFocus (isStandalone());
    // Nothing waits for the answer here; refreshButtons() asks the checker for the latest version
    // on every visible frame and reveals the Update button from that.
    updateChecker->checkForUpdateAsync (false);

    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    // Comes last because a change of size calls resized() at once, and the layout there depends on
    // which optional buttons set-up has made visible.
    setSize (defaultWidth, defaultHeight);
}

LumaveraSyncEditor::~LumaveraSyncEditor()
{
    // A window closed while a gate is held never sees the drag end; the
    // auto gate would stay paused for as long as the processor lives.
    processorRef.setGateEditActive (false);
    // The Component base outlives the lookAndFeel member, so the window lets go of it before the
    // members are destroyed. JUCE asserts in debug builds when a look-and-feel dies while still in
    // use.
    setLookAndFeel (nullptr);
}

bool LumaveraSyncEditor::isStandalone() const noexcept
{
    return processorRef.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

//==============================================================================
void LumaveraSyncEditor::setUpSpectrum()
{
    auto& tree = processorRef.getParameterTree();

    spectrum.setComponentID ("spectrum");
    spectrum.setBackdropPaintedByParent (true); // into the window's cached background
    spectrum.showBandConfig (processorRef.getBandConfig());
    spectrum.showPalette (processorRef.getPalette());
    spectrum.onBandConfig = [this] (const BandConfig& config) { processorRef.setBandConfig (config); };
    // The attachments are declared after the spectrum in the header, so they are destroyed first
    // and can still detach from these two controls.
    autoGateAttachment = std::make_unique<ButtonAttachment> (tree, ParamIDs::optAutoGate, spectrum.autoToggle);
    autoGateIntervalAttachment = std::make_unique<ComboBoxAttachment> (tree, ParamIDs::autoGateInterval,
                                                                       spectrum.intervalBox);
    spectrum.onAutoGate = [this]
    {
        processorRef.runAutoGate();
        refreshCountdown = 0; // the new gates show on the next frame
    };
    spectrum.onGateDrag = [this] (bool dragging) { processorRef.setGateEditActive (dragging); };
    spectrum.onBandAuto = [this] (int band, bool isAuto)
    {
        // A switch travels as a full 0 or 1, and refreshSlowState() reads it back as on above 0.5.
        writeParameter (ParamIDs::band (ParamIDs::bandAutoGate, band), isAuto ? 1.0f : 0.0f);
    };
    addAndMakeVisible (spectrum);
}

void LumaveraSyncEditor::setUpSliders()
{
    auto& tree = processorRef.getParameterTree();

    for (auto* slider : { &sensitivitySlider, &brightnessSlider })
    {
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        addAndMakeVisible (slider);
    }

    sensitivitySlider.setComponentID ("sensitivitySlider");
    brightnessSlider.setComponentID ("brightnessSlider");
    // An attachment gives its slider the parameter's range and current value, so neither is set by
    // hand here.
    sensitivityAttachment = std::make_unique<SliderAttachment> (tree, ParamIDs::sensitivity, sensitivitySlider);
    brightnessAttachment = std::make_unique<SliderAttachment> (tree, ParamIDs::masterBrightness, brightnessSlider);
}

// Looks every parameter up once, so that the per-frame code reads an atomic instead of building id
// strings and searching the tree. The pointers belong to the processor's parameter tree, and an
// unknown id leaves a null that valueOr() handles.
void LumaveraSyncEditor::cacheRawValues()
{
    auto& tree = processorRef.getParameterTree();

    rawMasterBrightness = tree.getRawParameterValue (ParamIDs::masterBrightness);
    rawBrightnessFloor = tree.getRawParameterValue (ParamIDs::brightnessFloor);
    rawPunch = tree.getRawParameterValue (ParamIDs::punch);
    rawEffectMode = tree.getRawParameterValue (ParamIDs::effectMode);
    rawAutoStrobe = tree.getRawParameterValue (ParamIDs::optAutoStrobe);
    rawStrobeThreshold = tree.getRawParameterValue (ParamIDs::strobeThreshold);
    rawDynamics = tree.getRawParameterValue (ParamIDs::dynamics);

    for (int i = 0; i < maxBands; ++i)
    {
        rawBandEffect[i] = tree.getRawParameterValue (ParamIDs::band (ParamIDs::bandEffect, i));
        rawBandThresh[i] = tree.getRawParameterValue (ParamIDs::band (ParamIDs::bandThresh, i));
        rawBandAutoGate[i] = tree.getRawParameterValue (ParamIDs::band (ParamIDs::bandAutoGate, i));
    }
}

void LumaveraSyncEditor::setUpComboBoxes()
{
    auto& tree = processorRef.getParameterTree();

    effectBox.setComponentID ("effectBox");
    // The items must be in before the attachment is made, because it selects the current one at
    // once. It spreads the parameter's 0..1 over the items: with four, 2/3 picks index 2, Strobe.
    // Number and order therefore have to match the parameter. Ids start at 1 because JUCE uses 0
    // for no selection.
    effectBox.addItemList ({ "Direct", "Pulse", "Strobe", "Wave" }, 1);
    effectBox.setTooltip ("Beat effect for every band (per-band overrides live in Tune).");
    styleComboBox (effectBox);
    addAndMakeVisible (effectBox);
    effectAttachment = std::make_unique<ComboBoxAttachment> (tree, ParamIDs::effectMode, effectBox);

    sceneBox.setComponentID ("sceneBox");
    sceneBox.addItemList ({ "Normal", "Blackout", "Strobe" }, 1);
    // The tooltips differ because keyPressed() handles the scene keys in the standalone program
    // only.
    sceneBox.setTooltip (isStandalone()
        ? "Scene: Blackout kills the lights, Strobe forces the strobe. Lands on the next bar while playing. "
          "Keys: N normal, B blackout, S strobe."
        : "Scene: Blackout kills the lights, Strobe forces the strobe. Lands on the next bar while playing. "
          "Automate or MIDI-map the Scene parameter from your DAW.");
    styleComboBox (sceneBox);
    addAndMakeVisible (sceneBox);
    // Through this attachment the box also follows scene changes that did not start in it, such as
    // a key press or host automation.
    sceneAttachment = std::make_unique<ComboBoxAttachment> (tree, ParamIDs::scene, sceneBox);

    lookBox.setComponentID ("lookBox");
    lookBox.setTextWhenNothingSelected ("Look");
    lookBox.setTooltip ("Factory looks set the feel, effects and per-band settings; your saved presets restore "
                        "everything.");
    styleComboBox (lookBox);
    addAndMakeVisible (lookBox);
    // Filled before onChange is set, so that no change caused by the filling can apply a look.
    // This box has no attachment: a choice is an action, not the value of one parameter.
    fillLookCombo();
    lookBox.onChange = [this] { lookActions.choose (lookBox.getSelectedId(), lookBox.getText()); };
}

void LumaveraSyncEditor::setUpLabels()
{
    const std::pair<juce::Label*, const char*> labels[] = {
        { &sensitivityLabel, "SENSITIVITY" }, { &brightnessLabel, "BRIGHTNESS" }, { &statusLabel, "idle" }
    };
    // Runs parallel to the labels above by index, so both lists must keep the same order and
    // length.
    const char* const ids[] = { "sensitivityLabel", "brightnessLabel", "statusLabel" };

    for (size_t i = 0; i < std::size (labels); ++i)
    {
        auto& [label, text] = labels[i];
        label->setComponentID (ids[i]);
        label->setText (text, juce::dontSendNotification);
        label->setColour (juce::Label::textColourId, Theme::textDim);
        label->setFont (LumaveraLookAndFeel::makeBoldFont (10.0f));
        label->setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (label);
    }
}

void LumaveraSyncEditor::setUpButtons()
{
    struct Entry { juce::TextButton* button; const char* id; juce::Colour text; };
    const Entry entries[] = {
        { &connectButton, "connectButton", Theme::cyan },   { &setupButton, "setupButton", Theme::violet },
        { &channelsButton, "channelsButton", Theme::green }, { &tuneButton, "tuneButton", Theme::orange },
        { &sysAudioButton, "sysAudioButton", Theme::textDim }, { &helpButton, "helpButton", Theme::cyan },
        { &updateButton, "updateButton", Theme::orange },
    };

    // Gives all seven buttons their id and colours; whether each one is shown is decided further
    // down.
    for (const auto& entry : entries)
    {
        entry.button->setComponentID (entry.id);
        entry.button->setColour (juce::TextButton::buttonColourId, Theme::panel);
        entry.button->setColour (juce::TextButton::textColourOffId, entry.text);
    }

    connectButton.onClick = [this] { ConnectAction::click (*actionHost); };
    setupButton.onClick = [this] { openBridgeSetup(); };
    channelsButton.onClick = [this] { ChannelMatrixComponent::openDialog (processorRef); };
    tuneButton.onClick = [this] { TuneComponent::openDialog (processorRef); };
    // Toggles from the processor's own state, so the window keeps no second flag that could drift
    // from it.
    sysAudioButton.onClick = [this] { processorRef.setSystemAudioEnabled (! processorRef.isSystemAudioEnabled()); };
    helpButton.onClick = [this] { showTransientStatus (BrowserLink::open (UpdateSettings::current().supportPageUrl)); };
    updateButton.onClick = [this] { updateState.click(); };

    sysAudioButton.setTooltip ("Analyse whatever this computer is playing (Spotify, a browser, a DJ app) instead of "
                               "the audio input. It follows the system's default output device - switch outputs "
                               "and capture re-opens on the new one automatically.");
    helpButton.setTooltip (HelpLink::tooltipFor (UpdateSettings::current().supportPageUrl));
    helpButton.setEnabled (HelpLink::isAvailable (UpdateSettings::current().supportPageUrl));
    updateButton.setTooltip (isStandalone()
        ? "A newer version is available. Click to download the installer into your Downloads folder and open it."
        : "A newer version is available. Click to open the download page - quit the DAW before installing.");

    for (auto* button : { &connectButton, &setupButton, &channelsButton, &tuneButton, &helpButton })
        addAndMakeVisible (button);

    // In a host the button is still a child, but hidden. resized() and refreshButtons() go by its
    // visibility, so it takes up no place in the layout and no work per frame.
    if (isStandalone())
        addAndMakeVisible (sysAudioButton);
    else
        addChildComponent (sysAudioButton);

    // Starts hidden; refreshButtons() shows it once updateState reports a change that makes it
    // visible.
    addChildComponent (updateButton);
}

void LumaveraSyncEditor::fillLookCombo()
{
    LookMenu::fill (lookBox, processorRef.getFactoryLookNames(), processorRef.getUserPresetNames());
}

//==============================================================================
void LumaveraSyncEditor::writeParameter (const juce::String& id, float normalised)
{
    if (auto* parameter = processorRef.getParameterTree().getParameter (id))
        parameter->setValueNotifyingHost (normalised);
}

// Takes the threshold in the parameter's own units and converts it to the 0..1 that
// setValueNotifyingHost() expects. Passing the plain value on would set a wrong gate wherever the
// range is not 0..1. An unknown band id is skipped.
void LumaveraSyncEditor::writeBandThreshold (int band, float value)
{
    if (auto* parameter = processorRef.getParameterTree().getParameter (ParamIDs::band (ParamIDs::bandThresh, band)))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

//==============================================================================
void LumaveraSyncEditor::openBridgeSetup()
{
    PairingComponent::openDialog (processorRef);
}

void LumaveraSyncEditor::showTransientStatus (const juce::String& text)
{
    // An empty text means there is nothing to report, so a message already on show stays for its
    // remaining time. The time passed in is on the same clock that refreshStatusLine() reads.
    if (text.isNotEmpty())
        transientStatus.show (text, juce::Time::getMillisecondCounter());
}

//==============================================================================
void LumaveraSyncEditor::displayFrame()
{
    // A hidden window pays for this check and nothing more: no analysis frame is read and no
    // control is touched.
    const auto frame = visibility.check (juce::Time::getMillisecondCounter());

    if (frame == WindowVisibility::Frame::hidden)
        return;

    if (frame == WindowVisibility::Frame::shownAgain)
    {
        // Nothing was refreshed while no one could see it.
        refreshCountdown = 0;
        // The whole window is marked here, because repaintChanges() deals only with its own three
        // regions.
        repaint();
    }

    refreshFromProcessor();
}

void LumaveraSyncEditor::refreshFromProcessor()
{
    // Read once and kept: the steps below and any later paint() work from this one copy, so one
    // frame never mixes two analysis states.
    latestFrame = processorRef.readAnalysisFrame();
    spectrum.updateFrame (latestFrame);
    refreshSlowState();

    // One reading of the flags per frame, so the strip, the status line and
    // the buttons agree with each other.
    const bool running = processorRef.getBus().isRunning();
    const bool autoConnect = processorRef.shouldAutoConnect();

    refreshLightStrip (running);
    refreshStatusLine (running, autoConnect);
    refreshButtons (running, autoConnect);
    // Has to come last, since it works out what is shown from the strip, frame and settings
    // refreshed above.
    repaintChanges();
}

void LumaveraSyncEditor::repaintChanges()
{
    // The labels, buttons and the spectrum view repaint themselves when what
    // they show changes; the window's own painted parts are repainted here.
    const auto width = getWidth(), height = getHeight();
    // The chip affects the mood row's geometry, so paint() must decide it with the same call, or
    // the repainted area and the drawn row would not match.
    const bool strobeChip = MoodRow::showsStrobeChip (latestFrame, rawAutoStrobe, rawStrobeThreshold);
    const auto stripGeometry = LightStripPainter::geometry (width, height);

    beatRegion.show (*this, HeaderPainter::beatArea (width, height), HeaderPainter::shown (latestFrame));
    moodRegion.show (*this, MoodRow::area (width, height),
                     MoodRow::shown (MoodRow::geometry (width, height, strobeChip), latestFrame));
    // The area depends on the light count, because without lights the hint is drawn instead of the
    // cells.
    stripRegion.show (*this, LightStripPainter::area (stripGeometry, lightStrip.getCount()),
                      LightStripPainter::shown (lightStrip, floorLevel()));
}

void LumaveraSyncEditor::refreshSlowState()
{
    // Tests before it decrements. Starting from 15, fifteen calls return early and the sixteenth
    // finds 0 and does the work, about every 0.27 s at 60 frames per second. Setting the countdown
    // to 0 elsewhere makes the very next call refresh.
    if (refreshCountdown-- > 0)
        return;

    refreshCountdown = 15;

    lightStrip.setCount (processorRef.getChannelCount());
    previewChannelMap = processorRef.getChannelMap();
    previewPalette = processorRef.getPalette();
    spectrum.showBandConfig (processorRef.getBandConfig());
    spectrum.showPalette (previewPalette);

    // Both arrays cover maxBands and are filled to the end, whatever the number of bands in use,
    // so no entry depends on the current band layout.
    float gates[maxBands] = {};
    bool autoGate[maxBands] = {};

    for (int i = 0; i < maxBands; ++i)
    {
        gates[i] = valueOr (rawBandThresh[i], 0.0f);
        // The switch is stored as a float, hence the comparison with 0.5. A missing parameter
        // counts as 1, so the band shows as automatic.
        autoGate[i] = valueOr (rawBandAutoGate[i], 1.0f) > 0.5f;
    }

    spectrum.showGates (gates);
    spectrum.showAutoFlags (autoGate);
}

// Collects what the preview needs from the cached atomics on each call, so a moved slider shows in
// the next previewed frame without waiting for refreshSlowState().
LightStrip::PreviewSettings LumaveraSyncEditor::previewSettings() const noexcept
{
    LightStrip::PreviewSettings settings;
    settings.master = valueOr (rawMasterBrightness, 1.0f);
    settings.floor = valueOr (rawBrightnessFloor, 0.0f);
    settings.punch = valueOr (rawPunch, 0.5f);
    settings.dynamics = valueOr (rawDynamics, 0.7f);
    // The raw value is a float even for a choice; the cast drops any fraction, so 2.0 becomes mode
    // 2.
    settings.effects.effectMode = static_cast<int32_t> (valueOr (rawEffectMode, 0.0f));

    for (int b = 0; b < maxBands; ++b)
        settings.effects.bandEffect[b] = static_cast<int8_t> (valueOr (rawBandEffect[b], 0.0f));

    return settings;
}

void LumaveraSyncEditor::refreshLightStrip (bool running)
{
    // The bus's real output while a session has some, else the preview.
    if (running && lightStrip.showBusFrame (processorRef.getBus().readLightFrame()))
        return;

    // Reached with no session, and also when a running one has no usable frame yet. The channel
    // map and palette may be up to 15 frames old, while the settings are read now.
    lightStrip.showPreview (latestFrame, previewChannelMap, previewPalette, previewSettings());
}

void LumaveraSyncEditor::refreshStatusLine (bool running, bool autoConnect)
{
    auto& bus = processorRef.getBus();

    // Gathers every input into one plain struct, so the choice between a passing message, bus
    // state and idle text is made in textFor() alone. The running and autoConnect flags are handed
    // in and not read again, which keeps the line in step with the buttons.
    StatusLine::State state;
    state.transient = transientStatus.current (juce::Time::getMillisecondCounter());
    state.running = running;
    state.streamConnected = bus.isStreamConnected();
    state.gaveUp = bus.hasGivenUp();
    state.autoConnect = autoConnect;
    state.silent = latestFrame.silent != 0;
    state.standalone = isStandalone();
    state.busStatus = bus.getStatus();
    state.sourceCount = bus.getSourceCount();

    statusLabel.setText (statusLine.textFor (state), juce::dontSendNotification);
}

void LumaveraSyncEditor::refreshButtons (bool running, bool autoConnect)
{
    showButtonText (connectButton, ConnectAction::buttonText (running, autoConnect));

    if (updateState.refresh (updateChecker->getLatestVersion()))
    {
        updateButton.setVisible (updateState.isVisible());
        // The window's size has not changed, so JUCE would not lay it out again by itself; showing
        // or hiding the button changes the room left for the others.
        resized();
    }

    if (updateState.isVisible())
        updateButton.setButtonText (updateState.getText());

    if (sysAudioButton.isVisible())
    {
        const auto look = SysAudioButtonLook::forState (processorRef.isSystemAudioEnabled(),
                                                        processorRef.isSystemAudioActive());

        // Compares against the text last applied, which starts as null, so the first pass always
        // sets it. The colour changes only together with the text, so states that differ in colour
        // need different texts.
        if (look.text != shownSysAudioText)
        {
            shownSysAudioText = look.text;
            sysAudioButton.setButtonText (look.text);
            sysAudioButton.setColour (juce::TextButton::textColourOffId, look.colour);
        }
    }
}

// Used by both repaintChanges() and paint(), so the line that is compared and the line that is
// drawn come from the same formula.
float LumaveraSyncEditor::floorLevel() const noexcept
{
    return scaledBrightness (latestFrame, valueOr (rawMasterBrightness, 1.0f), valueOr (rawBrightnessFloor, 0.0f));
}

//==============================================================================
void LumaveraSyncEditor::paint (juce::Graphics& g)
{
    // Must come before backgroundScale is read below, because this call is what brings the scale
    // up to date for the current display.
    const auto& image = backgroundFor (g);

    if (backgroundScale == 1.0f)
    {
        g.drawImageAt (image, 0, 0);
    }
    else
    {
        // The image's whole pixels may end a fraction of a pixel short of
        // the window's edge, and an opaque window must cover every pixel.
        g.fillAll (Theme::background);
        // The image is in physical pixels, so it is scaled back to window units. At scale 1.25 a
        // window 561 wide has 701.25 pixels, rounded to 701, which covers only 560.8 units; the
        // fill above takes the rest.
        g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / backgroundScale));
    }

    // Most frames repaint a small part of the window: a part outside it is
    // not even laid out.
    const auto width = getWidth(), height = getHeight();
    const auto stripGeometry = LightStripPainter::geometry (width, height);

    if (g.clipRegionIntersects (HeaderPainter::beatArea (width, height)))
        header.paint (g, width, height, latestFrame);

    if (g.clipRegionIntersects (MoodRow::area (width, height)))
    {
        const bool strobeChip = MoodRow::showsStrobeChip (latestFrame, rawAutoStrobe, rawStrobeThreshold);
        moodRow.paint (g, MoodRow::geometry (width, height, strobeChip), latestFrame);
    }

    if (g.clipRegionIntersects (LightStripPainter::area (stripGeometry, lightStrip.getCount())))
        lightStripPainter.paint (g, stripGeometry, lightStrip, floorLevel());
}

const juce::Image& LumaveraSyncEditor::backgroundFor (juce::Graphics& g)
{
    // A diagonal gradient costs a computed colour per pixel, and the title a
    // glyph outline; the window draws both into an opaque image once per size
    // and copies that every frame.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // At scale 1.5 the default 680 by 560 window gets an image of 1020 by 840 pixels, which keeps
    // text and lines sharp.
    const auto width = juce::roundToInt (static_cast<float> (getWidth()) * scale);
    const auto height = juce::roundToInt (static_cast<float> (getHeight()) * scale);

    // The image starts out empty, so the first paint always builds it. The lower limit of 1 is
    // applied in the comparison as well as in the creation; otherwise a window of zero size would
    // rebuild its image on every paint. The spectrum's bounds count too, since its backdrop is
    // part of the image.
    if (background.getWidth() != juce::jmax (1, width) || background.getHeight() != juce::jmax (1, height)
        || backgroundScale != scale || backgroundSpectrum != spectrum.getBounds())
    {
        background = juce::Image (juce::Image::RGB, juce::jmax (1, width), juce::jmax (1, height), false,
                                  juce::SoftwareImageType());
        backgroundScale = scale;
        juce::Graphics bg (background);
        // From here on everything is drawn in window units, so the painters need not know the
        // pixel scale.
        bg.addTransform (juce::AffineTransform::scale (scale));
        bg.setGradientFill (juce::ColourGradient (Theme::backgroundTop, 0.0f, 0.0f, Theme::background,
                                                  static_cast<float> (getWidth()), static_cast<float> (getHeight()),
                                                  false));
        bg.fillRect (getLocalBounds());

        // What never changes for a size is drawn here once, not every frame.
        header.paintStatic (bg, getWidth(), getHeight());
        lightStripPainter.paintStatic (bg, LightStripPainter::geometry (getWidth(), getHeight()));

        // The spectrum view's panel and grid: nothing the window paints
        // overlaps the view, so drawing them here first gives the same
        // pixels as the view drawing them over the window every frame.
        backgroundSpectrum = spectrum.getBounds();
        const juce::Graphics::ScopedSaveState state (bg);
        bg.reduceClipRegion (backgroundSpectrum);
        // Moves the origin to the view's corner, so paintBackdrop() draws in the view's own
        // coordinates. The clip above is set first, while coordinates still count from the
        // window's corner.
        bg.setOrigin (backgroundSpectrum.getPosition());
        spectrum.paintBackdrop (bg);
    }

    return background;
}

bool LumaveraSyncEditor::keyPressed (const juce::KeyPress& key)
{
    // Returning false leaves the key unhandled, so it travels on to the parent and, in a host, can
    // still serve the host's own shortcuts.
    if (! isStandalone())
        return false;

    auto* scene = processorRef.getParameterTree().getParameter (ParamIDs::scene);

    if (scene == nullptr)
        return false;

    // Turns the stored 0..1 value into a scene index: on a range of 0 to 2, 0.5 is scene 1.
    const auto current = static_cast<int> (scene->convertFrom0to1 (scene->getValue()));
    const auto next = SceneKeys::sceneForKey (key.getTextCharacter(), current);

    // A negative answer means the key selects no scene, so it is passed on.
    if (next < 0)
        return false;

    // Snapping comes before the conversion back to 0..1, so the result is a value the parameter
    // allows. On a range of 0 to 2, scene 2 is written as 1.0.
    const auto legal = scene->getNormalisableRange().snapToLegalValue (static_cast<float> (next));
    scene->setValueNotifyingHost (scene->convertTo0to1 (legal));
    return true;
}

// Runs on a change of size and also from refreshButtons(). The layout is told which optional
// buttons are visible, so visibility has to be set before this is called.
void LumaveraSyncEditor::resized()
{
    const auto layout = EditorLayout::compute (getWidth(), getHeight(), sysAudioButton.isVisible(),
                                               updateButton.isVisible());

    effectBox.setBounds (layout.effectBox);
    sceneBox.setBounds (layout.sceneBox);
    lookBox.setBounds (layout.lookBox);
    // Moving the spectrum also outdates the cached background; backgroundFor() notices the new
    // bounds at the next paint.
    spectrum.setBounds (layout.spectrum);
    sensitivityLabel.setBounds (layout.sensitivityLabel);
    sensitivitySlider.setBounds (layout.sensitivitySlider);
    brightnessLabel.setBounds (layout.brightnessLabel);
    brightnessSlider.setBounds (layout.brightnessSlider);
    connectButton.setBounds (layout.connectButton);
    setupButton.setBounds (layout.setupButton);
    channelsButton.setBounds (layout.channelsButton);
    tuneButton.setBounds (layout.tuneButton);
    helpButton.setBounds (layout.helpButton);
    statusLabel.setBounds (layout.statusLabel);

    // A hidden button keeps its old bounds, which do no harm while it is not drawn; the same goes
    // for the Update button.
    if (sysAudioButton.isVisible())
        sysAudioButton.setBounds (layout.sysAudioButton);

    if (updateButton.isVisible())
        updateButton.setBounds (layout.updateButton);
}

} // namespace lumavera
