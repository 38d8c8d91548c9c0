/*
 * Builds the tune page: a preset row, feel sliders, effect controls and one gain and effect row
 * per band. The constructor creates the widgets, ties the sliders, toggles, pattern box and band
 * effect boxes to the parameter tree, and sets the size last so that resized() finds them all.
 * Preset buttons go through PresetActions, and showOutcome turns what comes back from a save or
 * delete into a new list, a shown name or an alert. resized() also records the section boxes that
 * paint() draws.
 */
#include "editor/tune/TuneComponent.h"

#include "editor/bands/BandEditorComponent.h"
#include "editor/theme/BandNames.h"
#include "editor/theme/DialogLauncher.h"
#include "editor/tune/LookMenu.h"
#include "editor/theme/LumaveraLookAndFeel.h"
#include "editor/theme/PagePainter.h"
#include "editor/palette/PaletteComponent.h"
#include "editor/theme/Theme.h"
#include "editor/theme/ThemedAlertWindow.h"
#include "editor/theme/ValueBoxText.h"
#include "plugin/LumaveraSyncProcessor.h"
#include "plugin/ParamIDs.h"

namespace lumavera
{

namespace
{
    using Attachments = juce::AudioProcessorValueTreeState;

    // A page with 5 bands is 674 + 5 * 31 = 829 high. The 674 covers margins of 40, the title's
    // 44, the footer's 14, 572 for the four boxes with their gaps, and 4 to spare. The pitch is a
    // 26 high line plus a gap of 5, so changes in resized() must be carried over here.
    constexpr int pageWidth = 470, baseHeight = 674, bandRowPitch = 31;

    // Order matters in both lists: the combo attachments match items to the parameter's choices by
    // position, not by text, so a reordered list would show one choice and set another.
    const juce::StringArray bandEffectItems { "Global", "Direct", "Pulse", "Strobe", "Wave" };
    const juce::StringArray strobePatternItems { "Rig", "Chase", "Ping-pong", "Split", "Random" };

    /** The box of a section of height h, taken from the top of the area with
        its gap below; the controls go into the box less its padding. */
    juce::Rectangle<int> takeSection (juce::Rectangle<int>& area, int h, juce::Rectangle<int>& box)
    {
        // The area shrinks with each call, so sections stack in call order. A section 108 high
        // taken at y 64 has its box from 64 to 172, and the next one starts at 184.
        box = area.removeFromTop (h);
        area.removeFromTop (12);
        return box.reduced (11);
    }

    void placeSliderRow (SliderRow& row, juce::Rectangle<int> line, int labelWidth)
    {
        row.label.setBounds (line.removeFromLeft (labelWidth));
        row.slider.setBounds (line);
    }
}

//==============================================================================
TuneComponent::TuneComponent (LumaveraSyncProcessor& p)
    : processor (p), parameterTree (p.getParameterTree()), presets (p), bandNames (bandNamesOf (p.getBandConfig()))
{
    setUpSectionTitle (presetTitle, "PRESET");
    setUpSectionTitle (feelTitle, "FEEL");
    setUpSectionTitle (effectsTitle, "EFFECTS");
    setUpSectionTitle (perBandTitle, "PER-BAND  GAIN  +  EFFECT");

    // Preset row
    presetBox.setComponentID ("presetBox");
    setUpComboColours (presetBox);
    presetBox.setTextWhenNothingSelected ("- presets -");
    presetBox.setTooltip ("Factory presets set the look (feel, effects, per-band gain and effect) and leave your gates, "
                          "colours, band layout and routing alone. Your own saved presets restore this whole page plus "
                          "the channel routing.");
    // The page's own changes to this box suppress notification, so filling the list or showing a
    // saved name does not apply a look.
    presetBox.onChange = [this] { presetActions.choose (presetBox.getSelectedId(), presetBox.getText()); };
    addAndMakeVisible (presetBox);

    struct ButtonSetUp { juce::TextButton* button; const char* id; juce::Colour text; const char* tooltip; std::function<void()> action; };
    const ButtonSetUp buttons[] = {
        { &saveButton, "saveButton", Theme::cyan, "Save the current settings under a name.",
          [this] { showSavePresetDialog(); } },
        { &deleteButton, "deleteButton", Theme::cyan, "Delete the selected preset (yours only - factory presets stay).",
          [this] { deleteSelectedPreset(); } },
        { &resetButton, "resetButton", Theme::orange,
          "Put every look control back to its default: floor 0, punch 0.5, reactivity 0.5, dynamics 0.7, the effect "
          "toggles, the main window's Effect, and every band's gain and effect. Saved presets, colours, band layout, "
          "gates and channel routing are left alone.",
          [this] { resetLook(); } },
        { &coloursButton, "coloursButton", Theme::orange, "Pick the colour each frequency band sends to the lights.",
          [this] { openPaletteWindow(); } },
        { &bandsButton, "bandsButton", Theme::orange,
          "Change how many bands there are and where they split (crossover frequencies).",
          [this] { openBandLayoutWindow(); } },
    };

    for (const auto& b : buttons)
    {
        b.button->setComponentID (b.id);
        b.button->setTooltip (b.tooltip);
        b.button->setColour (juce::TextButton::buttonColourId, Theme::panel);
        b.button->setColour (juce::TextButton::textColourOffId, b.text);
        // Copied into the button, since the table is local to the constructor.
        b.button->onClick = b.action;
        addAndMakeVisible (*b.button);
    }

    // Feel
    setUpSliderRow (floorRow, ParamIDs::brightnessFloor, "Floor",
                    "Resting brightness for every light that has a band, held underneath everything else: hits, effects "
                    "and dynamics only ever move the part above it, and a gated band sits exactly on it. 0 (default) = "
                    "lights go fully dark between hits for maximum contrast; raise it so the room never goes black. "
                    "Scales with Brightness; true silence still takes the lights all the way down.");
    setUpSliderRow (punchRow, ParamIDs::punch, "Punch",
                    "How far a single hit spikes above the steady level. Higher = snappier, more percussive stabs; "
                    "lower = smooth and even.");
    setUpSliderRow (reactivityRow, ParamIDs::aggressiveness, "Reactivity",
                    "How eagerly the energy engine changes section (calm / building / sustained). Higher lowers the bar "
                    "for loud states, so Drop Flash and Auto Strobe trigger sooner and more often.");
    setUpSliderRow (dynamicsRow, ParamIDs::dynamics, "Dynamics",
                    "How strongly the track's loudness swing shapes brightness. 0 = flat and constant; 1 = quiet parts "
                    "dim right down and loud parts blaze.");
    setUpSliderRow (idleGlowRow, ParamIDs::idleGlow, "Idle glow",
                    "When the rig is connected but hears nothing, the lights rest at this brightness in the brand purple "
                    "instead of going black - so you can see it is connected. 0 = off.");

    // Effects
    setUpToggle (colorRotateToggle, colorRotateAttachment, ParamIDs::optColorRotate,
                 "Shifts which colour each band gets at structural boundaries (verse -> chorus), so a long set doesn't "
                 "stay visually static. Off by default because it breaks the band-to-colour match the analyser graph "
                 "teaches.");
    setUpToggle (dropFlashToggle, dropFlashAttachment, ParamIDs::optDropFlash,
                 "One beat of white when the drop lands - the moment the track jumps into a sustained loud section - "
                 "then a quick decay back to normal.");
    setUpToggle (autoStrobeToggle, autoStrobeAttachment, ParamIDs::optAutoStrobe,
                 "Hard white strobe on every light, locked to the beat, through build-ups and the loudest sustained "
                 "sections. Each downbeat hits the whole rig; between them a bright spot travels round it. The main "
                 "window shows a STROBE badge while it is engaged - use 'Strobe at' below to set how easily it fires.");
    setUpToggle (calmRoamingToggle, calmRoamingAttachment, ParamIDs::optRoamCalm,
                 "In calm and breakdown sections, one highlight slowly wanders across the rig (about 10 s per light) so "
                 "quiet passages still move.");
    setUpSliderRow (strobeAtRow, ParamIDs::strobeThreshold, "Strobe at",
                    "How much build tension Auto Strobe needs before it engages. Lower = fires more often and earlier "
                    "in a build-up; higher = saves it for the biggest moments only. Watch the tension bar and the "
                    "STROBE badge in the main window to set this by eye.");

    patternLabel.setText ("Pattern", juce::dontSendNotification);
    patternLabel.setColour (juce::Label::textColourId, Theme::text);
    patternLabel.setFont (LumaveraLookAndFeel::makeFont (12.0f, FontWeight::medium));
    addAndMakeVisible (patternLabel);

    patternBox.setComponentID (ParamIDs::strobePattern);
    patternBox.addItemList (strobePatternItems, 1);
    patternBox.setTooltip ("How the strobe moves across your lights (Auto Strobe and the Strobe scene). Rig: everyone "
                           "flashes, a bright spot travels round. Chase: one light at a time, fast, in order. Ping-pong: "
                           "one light bouncing end to end. Split: halves alternate. Random: one light at a time, "
                           "unpredictable. The downbeat always hits everyone.");
    setUpComboColours (patternBox);
    addAndMakeVisible (patternBox);
    // Made after the items are in: the attachment selects the parameter's current choice as it is
    // built, and an empty box would have nothing to select.
    patternAttachment = std::make_unique<Attachments::ComboBoxAttachment> (parameterTree, ParamIDs::strobePattern, patternBox);

    setUpToggle (hueBreathToggle, hueBreathAttachment, ParamIDs::optHueBreath,
                 "Drifts each colour's hue by about +/-5 degrees every bar, so held colours breathe instead of sitting "
                 "perfectly still.");

    footerLabel.setText ("Hover any control for what it does.", juce::dontSendNotification);
    footerLabel.setColour (juce::Label::textColourId, Theme::textDim);
    footerLabel.setFont (LumaveraLookAndFeel::makeFont (10.0f, FontWeight::regular));
    footerLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (footerLabel);

    addBandRows();
    refreshPresetList();
    // Setting the size triggers resized(), which lays out the band rows as well, so addBandRows()
    // has to come before it.
    setSize (pageWidth, pageSize (bandNames.size()).getHeight());
}

TuneComponent::~TuneComponent() = default;

juce::DialogWindow* TuneComponent::openDialog (LumaveraSyncProcessor& processor)
{
    // The three escaped bytes are an em dash in UTF-8. They need CharPointer_UTF8 because
    // juce::String takes a plain char pointer to be ASCII.
    return DialogLauncher::open (processor, std::make_unique<TuneComponent> (processor),
                                 juce::String (juce::CharPointer_UTF8 ("Lumavera \xe2\x80\x94 Tune")));
}

juce::Rectangle<int> TuneComponent::pageSize (int bandCount) noexcept
{
    // Static, so the size for a band count can be had without a page. The count is clamped first;
    // 6 gives a height of 31 * 6 + 674 = 860.
    return { pageWidth, bandRowPitch * clampedBandCount (bandCount) + baseHeight };
}

//==============================================================================
void TuneComponent::setUpSectionTitle (juce::Label& title, const juce::String& text)
{
    title.setText (text, juce::dontSendNotification);
    // The cast picks the 0 to 255 overload of withAlpha over the one taking a float from 0 to 1;
    // 0xd9 is 217 of 255, about 85 percent.
    title.setColour (juce::Label::textColourId, Theme::cyan.withAlpha (static_cast<juce::uint8> (0xd9)));
    title.setFont (LumaveraLookAndFeel::makeFont (10.5f, FontWeight::bold));
    addAndMakeVisible (title);
}

void TuneComponent::setUpSliderRow (SliderRow& row, const juce::String& parameterId, const juce::String& text,
                                    const juce::String& tooltip)
{
    row.label.setText (text, juce::dontSendNotification);
    row.label.setColour (juce::Label::textColourId, Theme::text);
    row.label.setFont (LumaveraLookAndFeel::makeFont (12.0f, FontWeight::medium));
    row.label.setTooltip (tooltip);
    addAndMakeVisible (row.label);

    row.slider.setComponentID (parameterId);
    row.slider.setTooltip (tooltip);
    row.slider.setSliderStyle (juce::Slider::LinearHorizontal);
    // The false means not read-only: the box accepts typing, which is why its text reading is
    // wrapped below.
    row.slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 50, 18);
    row.slider.setColour (juce::Slider::textBoxTextColourId, Theme::textDim);
    row.slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    row.slider.setColour (juce::Slider::thumbColourId, Theme::cyan);
    row.slider.setColour (juce::Slider::trackColourId, Theme::cyan.withAlpha (static_cast<juce::uint8> (0x8c)));
    addAndMakeVisible (row.slider);

    row.attachment = std::make_unique<Attachments::SliderAttachment> (parameterTree, parameterId, row.slider);
    // The attachment installs its own text reading on the slider, so wrapping first would be
    // overwritten. In this order "abc" keeps the current value, while ".4" still goes through the
    // attachment's reading.
    ValueBoxText::keepValueOnText (row.slider);
}

void TuneComponent::setUpToggle (juce::ToggleButton& toggle, std::unique_ptr<Attachments::ButtonAttachment>& attachment,
                                 const juce::String& parameterId, const juce::String& tooltip)
{
    toggle.setComponentID (parameterId);
    toggle.setColour (juce::ToggleButton::textColourId, Theme::text);
    toggle.setColour (juce::ToggleButton::tickColourId, Theme::cyan);
    toggle.setColour (juce::ToggleButton::tickDisabledColourId, Theme::textDim);
    toggle.setTooltip (tooltip);
    addAndMakeVisible (toggle);
    // The attachment keeps a reference to the toggle, so it must be destroyed before the toggle
    // is. It goes into the caller's pointer because the link lasts just as long as that object.
    attachment = std::make_unique<Attachments::ButtonAttachment> (parameterTree, parameterId, toggle);
}

void TuneComponent::setUpComboColours (juce::ComboBox& box)
{
    box.setColour (juce::ComboBox::backgroundColourId, Theme::panel);
    box.setColour (juce::ComboBox::textColourId, Theme::text);
    box.setColour (juce::ComboBox::outlineColourId, juce::Colour (0x22ffffff));
}

void TuneComponent::addBandRows()
{
    // Rows, effect boxes and effect attachments are added in step, so index i means the same band
    // in all three, and resized() pairs rows with boxes by that index. The same i picks the band's
    // parameter ids.
    for (int i = 0; i < bandNames.size(); ++i)
    {
        const auto& name = bandNames[i];

        // Allocated separately so that the row stays at one address while the array grows; its
        // attachment holds a reference to the slider inside.
        auto* row = bandGainRows.add (new SliderRow());
        setUpSliderRow (*row, ParamIDs::band (ParamIDs::bandGain, i), name,
                        "Gain for the " + name + " band - how hard this frequency range drives its lights.");

        const auto effectId = ParamIDs::band (ParamIDs::bandEffect, i);
        auto* box = bandEffectBoxes.add (new juce::ComboBox());
        box->setComponentID (effectId);
        box->setTooltip ("Effect for the " + name + " band. Global follows the main Effect selector; Direct tracks "
                         "level, Pulse flashes on the beat, Strobe on 1/4-beats, Wave sweeps across lights.");
        box->addItemList (bandEffectItems, 1);
        setUpComboColours (*box);
        addAndMakeVisible (box);
        // Like the pattern box, this needs its items before the attachment is made.
        bandEffectAttachments.push_back (std::make_unique<Attachments::ComboBoxAttachment> (parameterTree, effectId, *box));
    }
}

//==============================================================================
void TuneComponent::refreshPresetList()
{
    // Both name lists are fetched afresh, and refilling drops the selection, so a name to be shown
    // has to be set afterwards.
    LookMenu::fill (presetBox, presets.getFactoryLookNames(), presets.getUserPresetNames());
}

void TuneComponent::showSavePresetDialog()
{
    // Not deleted here: the last argument of enterModalState makes JUCE delete the window once it
    // is dismissed.
    auto* prompt = new ThemedAlertWindow ("Save Preset", "Name:", juce::MessageBoxIconType::NoIcon);
    // Starts with the box's current text, so saving again under the selected name takes just the
    // return key.
    prompt->addTextEditor ("name", presetBox.getText(), {}, false);
    prompt->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    prompt->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // Either may be gone when the answer comes: the processor closes the
    // prompt with its pages, and the answer then finds nothing to do.
    juce::Component::SafePointer<TuneComponent> page (this);
    juce::Component::SafePointer<juce::AlertWindow> window (prompt);

    // Returns at once; the answer arrives later on the message thread. JUCE runs the callback
    // before it deletes the window, so the typed name can still be read there. Cancel and escape
    // give 0 and nothing is saved.
    prompt->enterModalState (true, juce::ModalCallbackFunction::create ([page, window] (int result)
    {
        if (result == 1 && page != nullptr && window != nullptr)
            page->finishSave (window->getTextEditorContents ("name"));
    }), true);

    // Added to the processor's dialogs after it has been made modal, as the failure alert below
    // is.
    processor.getDialogs().add (*prompt);
}

void TuneComponent::finishSave (const juce::String& typedName)
{
    // A blank name gives an empty outcome, so the prompt closes with no change to the list and no
    // alert.
    showOutcome (presetActions.save (typedName), PresetActions::saveFailedTitle);
}

void TuneComponent::deleteSelectedPreset()
{
    // With a factory look or nothing selected the outcome is empty, and showOutcome leaves the
    // page as it is.
    showOutcome (presetActions.deleteSelected (presetBox.getSelectedId(), presetBox.getText()),
                 PresetActions::deleteFailedTitle);
}

void TuneComponent::resetLook()
{
    presetActions.reset();
    // After a reset the controls no longer stand for the preset that was chosen, so the box goes
    // back to its "- presets -" text.
    presetBox.setSelectedId (0, juce::dontSendNotification);
}

void TuneComponent::showOutcome (const PresetActions::Outcome& outcome, const char* failureTitle)
{
    // Refresh comes first because refilling the box would wipe a name set earlier. A save as
    // "Warm" refreshes and then shows "Warm"; a failed one refreshes, shows no name and goes on to
    // the alert.
    if (outcome.refreshList)
        refreshPresetList();

    if (outcome.nameToShow.isNotEmpty())
        presetBox.setText (outcome.nameToShow, juce::dontSendNotification);

    if (outcome.failure.isEmpty())
        return;

    auto* message = new ThemedAlertWindow (failureTitle, outcome.failure, juce::MessageBoxIconType::WarningIcon);
    // Return and escape both close the alert with 0, and the null callback below means nothing
    // waits for that answer.
    message->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    // The final true hands deletion to JUCE, so the raw pointer needs no owner here.
    message->enterModalState (true, nullptr, true);
    processor.getDialogs().add (*message);
}

void TuneComponent::openPaletteWindow()
{
    PaletteComponent::openDialog (processor);
}

void TuneComponent::openBandLayoutWindow()
{
    BandEditorComponent::openDialog (processor);
}

//==============================================================================
void TuneComponent::paint (juce::Graphics& g)
{
    PagePainter::paintBackground (g, getLocalBounds());
    PagePainter::paintTitle (g, "Tune", 22.0f, 20.0f, 36.0f);

    // The boxes come from the last resized(), which keeps the panels in line with the controls
    // placed inside them.
    for (const auto& box : sectionBoxes)
    {
        // An empty box would still leave a mark, since the highlight strip below has a fixed
        // height of 14.
        if (box.isEmpty())
            continue;

        const auto r = box.toFloat();
        g.setColour (Theme::panel.withAlpha (static_cast<juce::uint8> (0x8c)));
        g.fillRoundedRectangle (r, 12.0f);
        g.setColour (juce::Colour (0x14ffffff));
        // Moved in by half a pixel and made one pixel smaller, so the stroke stays within the box:
        // 430 wide becomes 429. The limit at 0 keeps a very small box from giving a negative size.
        g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (r.getWidth() - 1.0f, 0.0f),
                                juce::jmax (r.getHeight() - 1.0f, 0.0f), 12.0f, 1.0f);
        g.setColour (juce::Colour (0x0affffff));
        // A faint strip along the top, one pixel inside the outline; its radius of 11 is the
        // panel's 12 less that pixel, so the corners run parallel.
        g.fillRoundedRectangle (r.getX() + 1.0f, r.getY() + 1.0f, juce::jmax (r.getWidth() - 2.0f, 0.0f), 14.0f, 11.0f);
    }
}

void TuneComponent::resized()
{
    // Space is cut off this rectangle from the top down, with the footer taken from the bottom
    // first, so the order of the calls below is the layout. At the page width of 470 it is 430
    // wide, and 408 inside a section's padding.
    auto area = getLocalBounds().reduced (20);
    area.removeFromTop (44); // the title
    footerLabel.setBounds (area.removeFromBottom (14));

    // The height is the sum of its parts: 22 of padding, title 14, gap 8, row 28, gap 8, row 28. A
    // row added here needs a larger number, and baseHeight must grow with it.
    auto preset = takeSection (area, 108, sectionBoxes[0]);
    presetTitle.setBounds (preset.removeFromTop (14));
    preset.removeFromTop (8);
    auto presetRow = preset.removeFromTop (28);
    // Buttons are taken from the right and the box gets what is left: 408 less 186 for buttons and
    // gaps is 222.
    resetButton.setBounds (presetRow.removeFromRight (58));
    presetRow.removeFromRight (10);
    deleteButton.setBounds (presetRow.removeFromRight (50));
    presetRow.removeFromRight (6);
    saveButton.setBounds (presetRow.removeFromRight (56));
    presetRow.removeFromRight (6);
    presetBox.setBounds (presetRow);
    preset.removeFromTop (8);
    auto pageRow = preset.removeFromTop (28);
    // Half the width less half the gap of 10: 408 / 2 - 5 = 199 for either button.
    coloursButton.setBounds (pageRow.removeFromLeft (preset.getWidth() / 2 - 5));
    pageRow.removeFromLeft (10);
    bandsButton.setBounds (pageRow);

    // 197 is 22 of padding, 14 + 6 for the title, and five rows of 26 + 5.
    auto feel = takeSection (area, 197, sectionBoxes[1]);
    feelTitle.setBounds (feel.removeFromTop (14));
    feel.removeFromTop (6);

    for (auto* row : { &floorRow, &punchRow, &reactivityRow, &dynamicsRow, &idleGlowRow })
    {
        placeSliderRow (*row, feel.removeFromTop (26), 92);
        feel.removeFromTop (5);
    }

    auto effects = takeSection (area, 177, sectionBoxes[2]);
    // Measured before the lines are cut up, so both toggle columns start at the same x in every
    // line.
    const int half = effects.getWidth() / 2;
    effectsTitle.setBounds (effects.removeFromTop (14));
    effects.removeFromTop (6);

    // An odd number of toggles leaves the last line without a right-hand partner, marked by the
    // null pointer that the loop checks.
    const std::pair<juce::ToggleButton*, juce::ToggleButton*> togglePairs[] = {
        { &colorRotateToggle, &dropFlashToggle }, { &autoStrobeToggle, &calmRoamingToggle }, { &hueBreathToggle, nullptr }
    };

    for (const auto& [left, right] : togglePairs)
    {
        auto line = effects.removeFromTop (24);
        left->setBounds (line.removeFromLeft (half));

        if (right != nullptr)
            right->setBounds (line);
    }

    effects.removeFromTop (6);
    placeSliderRow (strobeAtRow, effects.removeFromTop (26), 92);
    effects.removeFromTop (5);
    auto patternRow = effects.removeFromTop (26);
    patternLabel.setBounds (patternRow.removeFromLeft (92));
    // Kept to 150 at the right end of the line, and 2 shorter at top and bottom, so 22 high.
    patternBox.setBounds (patternRow.removeFromRight (150).reduced (0, 2));

    // The 42 is 22 of padding plus 14 + 6 for the title; with 5 bands the box is 5 * 31 + 42 = 197
    // high.
    auto perBand = takeSection (area, bandRowPitch * bandGainRows.size() + 42, sectionBoxes[3]);
    perBandTitle.setBounds (perBand.removeFromTop (14));
    perBand.removeFromTop (6);

    // Does not use placeSliderRow, since a combo box shares the line: of 408, the label takes 84,
    // the box 84 and the gap 8, which leaves 232 for the slider.
    for (int i = 0; i < bandGainRows.size(); ++i)
    {
        auto line = perBand.removeFromTop (26);
        bandGainRows[i]->label.setBounds (line.removeFromLeft (84));
        bandEffectBoxes[i]->setBounds (line.removeFromRight (84).reduced (0, 2));
        line.removeFromRight (8);
        bandGainRows[i]->slider.setBounds (line);
        perBand.removeFromTop (5);
    }
}

} // namespace lumavera
