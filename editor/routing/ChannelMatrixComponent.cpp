/*
 * Builds the routing page around a Content that holds the rows, and connects the whole-rig
 * controls to it. Spread, Mirror and the All chooser make a channel map and pass it to
 * Content::setBands(), which stores it in the processor. One timer serves both the check whether
 * the bus runs and the steps of Test all, which calls back here to flash a light, scroll to its
 * row and change the interval. Without lights there is no Content and no timer, and resized()
 * places the labels only.
 */
#include "editor/routing/ChannelMatrixComponent.h"

#include "bridge/LumaveraBus.h"
#include "editor/routing/ChannelMatrixContent.h"
#include "editor/routing/ChannelMatrixLayout.h"
#include "editor/routing/ChannelRouting.h"
#include "editor/theme/DialogLauncher.h"
#include "editor/theme/LumaveraLookAndFeel.h"
#include "editor/theme/Theme.h"
#include "plugin/LumaveraSyncProcessor.h"

namespace lumavera
{

namespace
{
constexpr const char* spreadTip = "Bands in order along the lights: lows on the first, highs on the last.";
constexpr const char* mirrorTip = "Symmetric: lights the same distance from both ends share a band - lows at the ends, "
                                  "highs in the middle. Good for rigs that go around the room.";
constexpr const char* testAllTip =
    "Flash every light in turn, #0 first, so you can see which is which without clicking each Test.";
constexpr const char* allTip =
    "Put every light on one band (or switch them all off), then adjust the few that differ.";

// juce::String takes a plain const char* as ASCII, so text with UTF-8 bytes has to go through
// CharPointer_UTF8.
const juce::String allArrow = juce::String (juce::CharPointer_UTF8 ("All \xe2\x86\x92"));
}

// testAll copies lightCount, which is declared before it in the class and so has its value by
// then. Swapping the two declarations would hand over an uninitialised count.
ChannelMatrixComponent::ChannelMatrixComponent (LumaveraSyncProcessor& p)
    : processor (p),
      lightCount (clampedLightCount (p.getChannelCount())),
      testAll (*this, lightCount)
{
    setUpLabels();

    if (lightCount >= 1)
    {
        // Content has to exist before the set-up calls below: setUpAllBox() reads its band count,
        // and the Spread and Mirror callbacks use it without a null check.
        content = std::make_unique<Content> (processor, lightCount, processor.getBandConfig().count);
        content->setSize (480, ChannelMatrixLayout::contentHeight (lightCount));
        content->onTest = [this] (int light) { flashLight (light); };

        viewport.setComponentID ("viewport");
        viewport.setScrollBarsShown (true, false);
        // The false leaves ownership with the content member; the viewport only shows the
        // component.
        viewport.setViewedComponent (content.get(), false);
        addAndMakeVisible (viewport);

        setUpButtons();
        setUpAllBox();
        // Sets the state of the test buttons now instead of at the first tick, 250 ms later.
        refreshTestAvailability();
        startTimer (TestAllSequence::idleIntervalMs);
    }

    // Sizing comes last because setSize() leads to resized(), which goes by content to decide
    // whether the controls get a place.
    const auto page = ChannelMatrixLayout::pageBounds (lightCount);
    setSize (page.getWidth(), page.getHeight());
}

ChannelMatrixComponent::~ChannelMatrixComponent()
{
    // The timer callback uses members that are about to be destroyed, so it stops first. content
    // is declared after viewport and therefore goes before it, so the viewport has to let go of it
    // here.
    stopTimer();
    viewport.setViewedComponent (nullptr, false);
}

juce::DialogWindow* ChannelMatrixComponent::openDialog (LumaveraSyncProcessor& processor)
{
    return DialogLauncher::open (processor, std::make_unique<ChannelMatrixComponent> (processor), dialogTitle());
}

juce::String ChannelMatrixComponent::dialogTitle()
{
    return juce::String (juce::CharPointer_UTF8 ("Lumavera \xe2\x80\x94 Channel Routing"));
}

//==============================================================================
void ChannelMatrixComponent::setUpLabels()
{
    titleLabel.setComponentID ("titleLabel");
    titleLabel.setText ("Channel Routing", juce::dontSendNotification);
    titleLabel.setColour (juce::Label::textColourId, Theme::text);
    titleLabel.setFont (LumaveraLookAndFeel::makeBoldFont (18.0f));
    addAndMakeVisible (titleLabel);

    helpLabel.setComponentID ("helpLabel");
    helpLabel.setText (lightCount < 1 ? noChannelsText : helpText, juce::dontSendNotification);
    helpLabel.setColour (juce::Label::textColourId, Theme::textDim);
    helpLabel.setFont (LumaveraLookAndFeel::makeFont (11.0f, FontWeight::regular));
    helpLabel.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (helpLabel);
}

void ChannelMatrixComponent::setUpButtons()
{
    struct Entry { juce::TextButton* button; const char* id; juce::Colour text; const char* tip; };
    const Entry entries[] = {
        { &spreadButton, "spreadButton", Theme::cyan, spreadTip },
        { &mirrorButton, "mirrorButton", Theme::cyan, mirrorTip },
        { &testAllButton, "testAllButton", Theme::violet, testAllTip },
    };

    for (const auto& entry : entries)
    {
        entry.button->setComponentID (entry.id);
        entry.button->setColour (juce::TextButton::buttonColourId, Theme::panel);
        entry.button->setColour (juce::TextButton::textColourOffId, entry.text);
        entry.button->setTooltip (entry.tip);
        addAndMakeVisible (entry.button);
    }

    // The band count comes from Content, which has limited it, and not straight from the
    // processor's band layout.
    spreadButton.onClick = [this] { content->setBands (makeSpreadChannelMap (lightCount, content->getBandCount())); };
    mirrorButton.onClick = [this] { content->setBands (ChannelRouting::makeMirrorMap (lightCount, content->getBandCount())); };
    testAllButton.onClick = [this] { testAll.start(); };
}

void ChannelMatrixComponent::setUpAllBox()
{
    allBox.setComponentID ("allBox");
    allBox.setTextWhenNothingSelected (allArrow);
    allBox.setTooltip (allTip);
    allBox.setColour (juce::ComboBox::backgroundColourId, Theme::panel);
    allBox.setColour (juce::ComboBox::textColourId, Theme::text);
    allBox.setColour (juce::ComboBox::outlineColourId, juce::Colour (0x22ffffff));
    allBox.addItem ("All off", ChannelRouting::offId);

    const auto& config = processor.getBandConfig();

    for (int b = 0; b < content->getBandCount(); ++b)
        allBox.addItem (allArrow + " " + ChannelRouting::bandItemText (config, b), ChannelRouting::chooserIdForBand (b));

    // The box acts as a menu and keeps no selection. "All off" has id 1 and gives band -1, the
    // first band has id 2 and gives band 0. Afterwards the selection is cleared without a
    // notification, so the arrow text returns and the same entry can be picked again.
    allBox.onChange = [this]
    {
        const int id = allBox.getSelectedId();

        if (id > 0 && content != nullptr)
            content->setBands (ChannelRouting::makeAllToOneMap (lightCount, ChannelRouting::bandForChooserId (id)));

        allBox.setSelectedId (0, juce::dontSendNotification);
    };
    addAndMakeVisible (allBox);
}

//==============================================================================
bool ChannelMatrixComponent::isBusRunning() const
{
    return processor.getBus().isRunning();
}

void ChannelMatrixComponent::refreshTestAvailability()
{
    const bool available = isBusRunning();

    // cancel() acts only on a run under way. Ticks that find the bus stopped therefore don't
    // restart the timer over and over.
    if (! available)
        testAll.cancel();

    testAllButton.setEnabled (available);
    testAllButton.setTooltip (available ? testAllTip : testUnavailableTip);

    if (content != nullptr)
        content->setTestsEnabled (available, available ? juce::String() : juce::String (testUnavailableTip));
}

void ChannelMatrixComponent::timerCallback()
{
    // The check goes before the step: when the bus has stopped it cancels the run, and tick() then
    // finds nothing to flash.
    refreshTestAvailability();
    testAll.tick();
}

void ChannelMatrixComponent::flashLight (int light)
{
    // Both the row buttons and Test all end up here. The bus is checked again because it can stop
    // between two ticks, while the buttons are still enabled.
    if (isBusRunning())
        processor.getBus().flashChannel (light);
}

void ChannelMatrixComponent::revealRow (int row)
{
    // The viewport keeps the position within its content, so rows near the end need no upper limit
    // here.
    if (viewport.getViewedComponent() != nullptr)
        viewport.setViewPosition (0, ChannelMatrixLayout::scrollYForRow (row, viewport.getHeight()));
}

void ChannelMatrixComponent::setTickInterval (int milliseconds)
{
    startTimer (milliseconds);
}

//==============================================================================
void ChannelMatrixComponent::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setGradientFill (juce::ColourGradient (Theme::backgroundTop, 0.0f, 0.0f,
                                             Theme::background, bounds.getWidth(), bounds.getHeight(), false));
    g.fillAll();
}

void ChannelMatrixComponent::resized()
{
    const auto layout = ChannelMatrixLayout::compute (getWidth(), getHeight(), content != nullptr);

    titleLabel.setBounds (layout.title);
    helpLabel.setBounds (layout.help);

    if (content == nullptr)
        return;

    spreadButton.setBounds (layout.spreadButton);
    mirrorButton.setBounds (layout.mirrorButton);
    testAllButton.setBounds (layout.testAllButton);
    allBox.setBounds (layout.allBox);
    viewport.setBounds (layout.viewport);
    // On a page 520 wide the viewport is 484 wide and the rows 474. The height depends on the
    // light count alone, so a lower page scrolls and does not squeeze the rows.
    content->setSize (juce::jmax (0, viewport.getWidth() - ChannelMatrixLayout::contentInset),
                      ChannelMatrixLayout::contentHeight (lightCount));
}

} // namespace lumavera
