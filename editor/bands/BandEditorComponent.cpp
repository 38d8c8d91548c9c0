/*
 * Turns a band count menu, a row of crossover sliders and a reset button into whole layouts for
 * the processor. Each control's callback changes `editing` first, then brings the widgets in line
 * with it and hands the resulting layout over. A new count or a reset throws the sliders away and
 * builds them again, while moving a crossover touches its own slider alone. Widgets are written
 * without notification, so that showing a value is not taken for another edit. The processor's
 * layout is read once, in the constructor.
 */
#include "editor/bands/BandEditorComponent.h"

#include "editor/theme/DialogLauncher.h"
#include "editor/theme/LumaveraLookAndFeel.h"
#include "editor/theme/PagePainter.h"
#include "editor/theme/Theme.h"
#include "editor/theme/ValueBoxText.h"
#include "plugin/LumaveraSyncProcessor.h"

namespace lumavera
{

namespace
{
    // The page height has to hold the longest list: 12 bands give 11 sliders of 28 + 4 px, 352 in
    // all, and 524 less the margins, title, count row, gap and reset row leaves 380.
    constexpr int margin = 18, titleHeight = 40, countRowHeight = 28, gapBelowCount = 10;
    constexpr int rowHeight = 28, rowGap = 4, labelWidth = 72, resetWidth = 160, resetHeight = 30;
}

BandEditorComponent::BandEditorComponent (LumaveraSyncProcessor& p)
    : processor (p), editing (p.getBandConfig())
{
    bandsLabel.setText ("BANDS", juce::dontSendNotification);
    bandsLabel.setColour (juce::Label::textColourId, Theme::textDim);
    bandsLabel.setFont (LumaveraLookAndFeel::makeBoldFont (11.0f));
    addAndMakeVisible (bandsLabel);

    countBox.setComponentID ("countBox");
    // The item id is the band count itself, so the selected id can go straight to changeCount.
    for (int n = BandLayoutEditing::minCount; n <= maxBands; ++n)
        countBox.addItem (juce::String (n), n);
    countBox.setColour (juce::ComboBox::backgroundColourId, Theme::panel);
    countBox.setColour (juce::ComboBox::textColourId, Theme::text);
    countBox.setColour (juce::ComboBox::outlineColourId, juce::Colour (0x22ffffff));
    // Silent, so that opening the page stores no layout.
    countBox.setSelectedId (editing.getCount(), juce::dontSendNotification);
    countBox.onChange = [this] { changeCount (countBox.getSelectedId()); };
    addAndMakeVisible (countBox);

    resetButton.setComponentID ("resetButton");
    resetButton.setColour (juce::TextButton::buttonColourId, Theme::panel);
    resetButton.setColour (juce::TextButton::textColourOffId, Theme::cyan);
    resetButton.onClick = [this] { resetToSixBands(); };
    addAndMakeVisible (resetButton);

    rebuildSliders();
    setSize (pageWidth, pageHeight);
}

BandEditorComponent::~BandEditorComponent() = default;

juce::DialogWindow* BandEditorComponent::openDialog (LumaveraSyncProcessor& processor)
{
    return DialogLauncher::open (processor, std::make_unique<BandEditorComponent> (processor),
                                 "Lumavera - Band Layout");
}

//==============================================================================
void BandEditorComponent::changeCount (int requested)
{
    // The crossovers the user placed are lost here, since a new count starts from an even split.
    editing.setCount (requested);
    rebuildSliders();
    applyToProcessor();
}

void BandEditorComponent::moveCrossover (int index, double hz)
{
    // Past the ends the array returns null, which the next statement would dereference.
    if (index < 0 || index >= edgeSliders.size())
        return;

    // The slider may ask for more than the neighbours allow, so the edge actually kept is written
    // back. With crossovers at 200 and 2000 Hz, dragging the first to 5000 puts it at 1999.
    edgeSliders[index]->setValue (editing.moveCrossover (index, hz), juce::dontSendNotification);
    applyToProcessor();
}

void BandEditorComponent::resetToSixBands()
{
    processor.setBandConfig (editing.resetToSixBands());
    // A notification would run changeCount, which would overwrite the default crossovers with the
    // even split.
    countBox.setSelectedId (editing.getCount(), juce::dontSendNotification);
    rebuildSliders();
}

void BandEditorComponent::applyToProcessor()
{
    processor.setBandConfig (editing.makeLayout());
}

void BandEditorComponent::rebuildSliders()
{
    // This deletes the sliders, so it must not be reached from a slider's own callback;
    // moveCrossover keeps to that.
    edgeSliders.clear();
    edgeLabels.clear();

    for (int i = 0; i < editing.getNumCrossovers(); ++i)
    {
        auto* slider = edgeSliders.add (new juce::Slider (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight));
        slider->setComponentID ("crossover" + juce::String (i));
        slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 80, 20);
        slider->setRange (BandLayoutEditing::lowestHz, BandLayoutEditing::highestHz, 1.0);
        // The skew is worked out from the range, so it comes after setRange. It puts 1000 Hz at
        // mid-track, where a linear track would have about 10 kHz.
        slider->setSkewFactorFromMidPoint (1000.0);
        slider->setTextValueSuffix (" Hz");
        slider->setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
        slider->setColour (juce::Slider::textBoxTextColourId, Theme::textDim);
        slider->setValue (editing.getCrossover (i), juce::dontSendNotification);
        slider->onValueChange = [this, i, slider] { moveCrossover (i, slider->getValue()); };
        ValueBoxText::keepValueOnText (*slider);
        addAndMakeVisible (slider);

        auto* label = edgeLabels.add (new juce::Label());
        label->setText (BandLayoutEditing::crossoverLabel (i), juce::dontSendNotification);
        label->setColour (juce::Label::textColourId, Theme::text);
        label->setFont (LumaveraLookAndFeel::makeBoldFont (10.0f));
        addAndMakeVisible (label);
    }

    // The new children have no bounds yet, and the page's unchanged size would not trigger a
    // layout.
    resized();
}

//==============================================================================
void BandEditorComponent::paint (juce::Graphics& g)
{
    PagePainter::paintBackground (g, getLocalBounds());
    PagePainter::paintTitle (g, "Band Layout", 18.0f, 18.0f, 30.0f);
}

void BandEditorComponent::resized()
{
    auto area = getLocalBounds().reduced (margin);
    area.removeFromTop (titleHeight);

    auto countRow = area.removeFromTop (countRowHeight);
    bandsLabel.setBounds (countRow.removeFromLeft (juce::jmin (countRow.getWidth(), 60)));
    countBox.setBounds (countRow.withWidth (juce::jlimit (0, 80, area.getWidth() - 60)));
    area.removeFromTop (gapBelowCount);

    // Taken from the bottom before the sliders are placed, so the button stays put whatever the
    // count.
    auto resetRow = area.removeFromBottom (resetHeight);
    resetButton.setBounds (resetRow.withWidth (juce::jmin (resetRow.getWidth(), resetWidth)));

    for (int i = 0; i < edgeSliders.size(); ++i)
    {
        auto row = area.removeFromTop (rowHeight);
        edgeLabels[i]->setBounds (row.removeFromLeft (labelWidth));
        edgeSliders[i]->setBounds (row);
        area.removeFromTop (rowGap);
    }
}

} // namespace lumavera
