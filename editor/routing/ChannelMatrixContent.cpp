/*
 * Makes a row of controls per light and keeps no routing of its own: what the choosers and sliders
 * show is the state. A change by the user runs applyRows(), which reads all rows back into a full
 * channel map and stores it in the processor; setBands() sets the choosers first and then takes
 * the same path. Values set by code are sent without notification, so building the rows stores
 * nothing. The numbers and swatches are not child components but drawn in paint().
 */
#include "editor/routing/ChannelMatrixContent.h"

#include "editor/theme/BandDisplayColour.h"
#include "editor/routing/ChannelMatrixLayout.h"
#include "editor/routing/ChannelRouting.h"
#include "editor/theme/LumaveraLookAndFeel.h"
#include "editor/theme/Theme.h"
#include "editor/theme/ValueBoxText.h"
#include "plugin/LumaveraSyncProcessor.h"

namespace lumavera
{

namespace
{
const juce::Colour chooserOutline { 0x22ffffff };
const juce::Colour noBandSwatch { 0x33ffffff };

constexpr const char* maxBrightnessTip =
    "Maximum brightness for this light. Everything it gets - hits, flashes, strobe - is scaled to this.";
}

ChannelMatrixComponent::Content::Content (LumaveraSyncProcessor& p, int lights, int bands)
    : processor (p), lightCount (clampedLightCount (lights)), bandCount (clampedBandCount (bands))
{
    setComponentID ("content");

    const auto map = processor.getChannelMap();
    const auto& config = processor.getBandConfig();
    juce::StringArray bandNames;

    for (int b = 0; b < bandCount; ++b)
        bandNames.add (ChannelRouting::bandItemText (config, b));

    for (int i = 0; i < lightCount; ++i)
        addRow (i, map, bandNames);
}

void ChannelMatrixComponent::Content::addRow (int row, const ChannelMap& map, const juce::StringArray& bandNames)
{
    // The stored routing may cover fewer lights than there are rows. With 3 stored and 5 lights,
    // rows 3 and 4 start as "Off" at 100 %, and the next edit of any row stores all five.
    const bool stored = row < map.count;

    auto* box = bandBoxes.add (std::make_unique<juce::ComboBox>());
    box->setComponentID ("bandBox" + juce::String (row));
    box->setColour (juce::ComboBox::backgroundColourId, Theme::panel);
    box->setColour (juce::ComboBox::textColourId, Theme::text);
    box->setColour (juce::ComboBox::outlineColourId, chooserOutline);
    box->addItem ("Off", ChannelRouting::offId);

    // The id comes from the band and not from the place in the list, so a skipped name does not
    // shift the bands after it.
    for (int b = 0; b < bandNames.size(); ++b)
        if (bandNames[b].isNotEmpty())
            box->addItem (bandNames[b], ChannelRouting::chooserIdForBand (b));

    box->setSelectedId (ChannelRouting::chooserIdForBand (stored ? map.bandOfLight[row] : -1), juce::dontSendNotification);
    // The repaint is for the swatch, which paint() colours by the chooser's selection. The slider
    // below needs none, as nothing drawn here depends on it.
    box->onChange = [this] { applyRows(); repaint(); };
    addAndMakeVisible (box);

    auto* slider = maxSliders.add (std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight));
    slider->setComponentID ("maxSlider" + juce::String (row));
    slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 40, 16);
    slider->setRange (0.0, 100.0, 1.0);
    slider->setTextValueSuffix ("%");
    slider->setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    slider->setColour (juce::Slider::textBoxTextColourId, Theme::textDim);
    slider->setColour (juce::Slider::thumbColourId, Theme::cyan);
    slider->setColour (juce::Slider::trackColourId, Theme::cyan.withAlpha (0.55f));
    slider->setTooltip (maxBrightnessTip);
    // Whole percents are coarser than the stored 0..255: a stored 128 shows as 50 %, and 50 % is
    // written as 127 when applyRows() next runs.
    slider->setValue (stored ? ChannelRouting::percentFromMaxBrightness (map.maxBrightness[row]) : 100,
                      juce::dontSendNotification);
    slider->onValueChange = [this] { applyRows(); };
    ValueBoxText::keepValueOnText (*slider);
    addAndMakeVisible (slider);

    auto* test = testButtons.add (std::make_unique<juce::TextButton> ("Test"));
    test->setComponentID ("testButton" + juce::String (row));
    test->setColour (juce::TextButton::buttonColourId, Theme::panel);
    test->setColour (juce::TextButton::textColourOffId, Theme::violet);
    // onTest is looked up at the click, because the page sets it only after the rows are built.
    // The row is captured by value, since the parameter is gone by then.
    test->onClick = [this, row]
    {
        if (onTest != nullptr)
            onTest (row);
    };
    addAndMakeVisible (test);
}

int ChannelMatrixComponent::Content::bandOfRow (int row) const
{
    const auto* box = bandBoxes[row];
    // OwnedArray gives null for an index outside the rows, which ends here as -1.
    return box != nullptr ? ChannelRouting::bandForChooserId (box->getSelectedId()) : -1;
}

void ChannelMatrixComponent::Content::setBands (const ChannelMap& map)
{
    for (int i = 0; i < bandBoxes.size(); ++i)
    {
        const int band = i < map.count ? map.bandOfLight[i] : -1;
        // With a notification each changed row would run applyRows() and store a half-changed
        // routing; the one call after the loop stores the finished map.
        bandBoxes[i]->setSelectedId (ChannelRouting::chooserIdForBand (band), juce::dontSendNotification);
    }

    applyRows();
    repaint();
}

void ChannelMatrixComponent::Content::applyRows()
{
    // Starting from the default map gives the entries past lightCount their default values,
    // whatever the stored routing held there.
    auto map = makeDefaultChannelMap();
    map.count = lightCount;

    for (int i = 0; i < lightCount; ++i)
    {
        map.bandOfLight[i] = static_cast<int8_t> (bandOfRow (i));
        map.maxBrightness[i] = ChannelRouting::maxBrightnessFromPercent (maxSliders[i]->getValue());
    }

    processor.setChannelMap (map);
}

void ChannelMatrixComponent::Content::setTestsEnabled (bool enabled, const juce::String& tooltip)
{
    for (auto* test : testButtons)
    {
        test->setEnabled (enabled);
        test->setTooltip (tooltip);
    }
}

//==============================================================================
void ChannelMatrixComponent::Content::paint (juce::Graphics& g)
{
    const auto palette = processor.getPalette();
    g.setFont (LumaveraLookAndFeel::makeBoldFont (11.0f));

    for (int i = 0; i < lightCount; ++i)
    {
        const auto cells = ChannelMatrixLayout::row (i, getWidth());
        g.setColour (Theme::textDim);
        g.drawText ("#" + juce::String (i), cells.number, juce::Justification::centred, false);

        // The band comes from the chooser, not from the stored map. Both -1 ("Off") and -2
        // (nothing selected) mean no band, hence the test for any negative value.
        const int band = bandOfRow (i);
        g.setColour (band < 0 ? noBandSwatch : bandDisplayColour (palette, band, bandCount));
        g.fillRoundedRectangle (cells.swatch.toFloat(), 3.0f);
    }
}

void ChannelMatrixComponent::Content::resized()
{
    for (int i = 0; i < lightCount; ++i)
    {
        // paint() asks for the same cells, which keeps the drawn number and swatch in line with
        // the controls.
        const auto cells = ChannelMatrixLayout::row (i, getWidth());
        bandBoxes[i]->setBounds (cells.bandBox);
        maxSliders[i]->setBounds (cells.maxSlider);
        testButtons[i]->setBounds (cells.testButton);
    }
}

} // namespace lumavera
