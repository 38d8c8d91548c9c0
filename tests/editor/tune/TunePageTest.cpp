// The Tune page on a real processor: its size and layout per band count, each
// control bound to its parameter both ways, the preset row with its failures
// shown, and the two pages it opens.

#include "editor/PageTestSupport.h"

#include "editor/bands/BandEditorComponent.h"
#include "editor/palette/PaletteComponent.h"
#include "editor/tune/PresetActions.h"
#include "editor/tune/TuneComponent.h"
#include "plugin/LookLibrary.h"
#include "plugin/ParamIDs.h"

#include <map>
#include <set>

namespace lumavera
{
namespace
{

using test::childOf;
using test::click;
using test::plainValue;
using test::setPlain;

// Builds the Tune page on a real processor and works its controls through their component ids,
// then reads the result from the processor, the page or the presets on disk. The binding test uses
// one table of parameter ids and values, with helpers that translate between a control's state and
// the parameter's plain units. Preset tests answer the Save prompt through a shared helper and
// look for a following alert. Each test starts from its own fixture, and messages have to be
// dispatched after a prompt is answered before its effect can be checked.
TEST (TunePage, SizeAndLayoutFollowTheBandCount)
{
    struct Case { int bands; int height; };
    // Each band adds a row of 31 pixels to a fixed 674: one band gives 705, six give 674 + 186 =
    // 860 and twelve give 674 + 372 = 1046.
    const Case cases[] = { { 1, 705 }, { 2, 736 }, { 6, 860 }, { 12, 1046 } };

    for (const auto& c : cases)
    {
        test::PageFixture f (c.bands);
        if (c.bands == 1)
        {
            // The single band layout is set before the page is constructed, because the size is
            // checked straight after construction.
            auto one = makeDefaultBandConfig();
            one.count = 1;
            f.processor->setBandConfig (one);
        }

        TuneComponent page (*f.processor);
        EXPECT_EQ (page.getWidth(), 470) << c.bands;
        EXPECT_EQ (page.getHeight(), c.height) << c.bands;
        EXPECT_EQ (TuneComponent::pageSize (c.bands).getHeight(), c.height);

        // At width 470 every section is 408 wide inside.
        EXPECT_EQ (childOf<juce::ComboBox> (page, "presetBox").getWidth(), 222);
        // Two buttons of 199 leave 10 of the 408 pixels over.
        EXPECT_EQ (childOf<juce::Button> (page, "coloursButton").getWidth(), 199);
        EXPECT_EQ (childOf<juce::Button> (page, "bandsButton").getWidth(), 199);
        EXPECT_EQ (childOf<juce::Slider> (page, ParamIDs::punch).getWidth(), 316);
        EXPECT_EQ (childOf<juce::Slider> (page, ParamIDs::strobeThreshold).getWidth(), 316);
        EXPECT_EQ (childOf<juce::Button> (page, ParamIDs::optDropFlash).getWidth(), 204);
        // The inside starts at x = 31, so its right edge is 31 + 408 = 439, the same distance from
        // the page's right side.
        EXPECT_EQ (childOf<juce::ComboBox> (page, ParamIDs::strobePattern).getBounds().getRight(), 439);

        for (int b = 0; b < c.bands; ++b)
        {
            const auto gain = childOf<juce::Slider> (page, ParamIDs::band (ParamIDs::bandGain, b)).getBounds();
            const auto effect = childOf<juce::ComboBox> (page, ParamIDs::band (ParamIDs::bandEffect, b)).getBounds();
            EXPECT_EQ (gain.getX(), 31 + 84) << b;
            EXPECT_EQ (gain.getWidth(), 232) << b;
            EXPECT_EQ (effect.getWidth(), 84) << b;
            EXPECT_EQ (effect.getY(), gain.getY() + 2) << b;
            // The terms add up the sections above the band rows: the first gain slider lies at y =
            // 613 and the twelfth at 613 + 31 * 11 = 954. A change in the height of any section
            // above moves all the rows and must be made here too.
            EXPECT_EQ (gain.getY(), 64 + 108 + 12 + 197 + 12 + 177 + 12 + 11 + 20 + 31 * b) << b;
        }

        // The last band row ends inside its box, 16 px above the footer.
        const auto lastGain = childOf<juce::Slider> (page, ParamIDs::band (ParamIDs::bandGain, c.bands - 1)).getBounds();
        // For one band the slider ends at 639 and its box at 639 + 16 = 655. The page's 705 less
        // 34 for the footer is 671, which leaves the 16.
        EXPECT_EQ (page.getHeight() - 20 - 14 - (lastGain.getBottom() + 5 + 11), 16) << c.bands;
    }
}

/** A bound control of the page and the plain values to move it through. */
struct Binding
{
    juce::String id;
    float first, second;
};

std::vector<Binding> tuneBindings (int bands)
{
    // The first value is set through the control and the second through the parameter. They differ
    // in every row, so neither direction can pass on a value left by the other.
    std::vector<Binding> all {
        { ParamIDs::brightnessFloor, 0.3f, 0.05f },  { ParamIDs::punch, 0.9f, 0.2f },
        { ParamIDs::aggressiveness, 0.75f, 0.1f },   { ParamIDs::dynamics, 0.25f, 1.0f },
        { ParamIDs::idleGlow, 0.2f, 0.0f },          { ParamIDs::strobeThreshold, 0.4f, 0.95f },
        { ParamIDs::optColorRotate, 1.0f, 0.0f },    { ParamIDs::optDropFlash, 0.0f, 1.0f },
        { ParamIDs::optAutoStrobe, 1.0f, 0.0f },     { ParamIDs::optRoamCalm, 0.0f, 1.0f },
        { ParamIDs::optHueBreath, 0.0f, 1.0f },      { ParamIDs::strobePattern, 3.0f, 1.0f },
    };

    for (int b = 0; b < bands; ++b)
    {
        // The gain differs per band, from 2.5 up to 3.6 for the twelfth, which stays within the
        // slider's range of 0 to 4.
        all.push_back ({ ParamIDs::band (ParamIDs::bandGain, b), 2.5f + 0.1f * static_cast<float> (b), 0.4f });
        // The effects cycle through 1 to 4, so band 5 gets 2; the second value, 0, is the "Global"
        // entry.
        all.push_back ({ ParamIDs::band (ParamIDs::bandEffect, b), static_cast<float> (b % 4 + 1), 0.0f });
    }

    return all;
}

/** What the control shows, in the parameter's plain units. */
float shownValue (juce::Component& control)
{
    if (auto* slider = dynamic_cast<juce::Slider*> (&control))
        return static_cast<float> (slider->getValue());
    if (auto* toggle = dynamic_cast<juce::ToggleButton*> (&control))
        return toggle->getToggleState() ? 1.0f : 0.0f;
    // Combo box ids start at 1 because JUCE keeps 0 for no selection, while the parameter counts
    // from 0. Id 4 therefore reads as 3, and an empty box as -1.
    if (auto* box = dynamic_cast<juce::ComboBox*> (&control))
        return static_cast<float> (box->getSelectedId() - 1);
    // No binding uses -1, so a control of some other type fails the comparison.
    return -1.0f;
}

/** Moves the control as a user does. */
void moveControl (juce::Component& control, float plain)
{
    // Synchronous notification runs the listeners before the call returns, so the parameter can be
    // read straight afterwards.
    if (auto* slider = dynamic_cast<juce::Slider*> (&control))
        slider->setValue (plain, juce::sendNotificationSync);
    else if (auto* toggle = dynamic_cast<juce::ToggleButton*> (&control))
        toggle->setToggleState (plain > 0.5f, juce::sendNotificationSync);
    else if (auto* box = dynamic_cast<juce::ComboBox*> (&control))
        box->setSelectedId (static_cast<int> (plain) + 1, juce::sendNotificationSync);
}

TEST (TunePage, EveryControlMovesItsParameterAndFollowsIt)
{
    for (const int bands : { 6, 12 })
    {
        test::PageFixture f (bands);
        TuneComponent page (*f.processor);
        std::set<juce::String> bound;

        for (const auto& b : tuneBindings (bands))
        {
            auto& control = childOf<juce::Component> (page, b.id);
            bound.insert (b.id);
            // This is checked before anything moves, so the page must already show the processor's
            // values when it is built.
            EXPECT_NEAR (shownValue (control), plainValue (*f.processor, b.id), 1e-3f) << b.id;

            moveControl (control, b.first);
            EXPECT_NEAR (plainValue (*f.processor, b.id), b.first, 1e-3f) << b.id;

            // The control must have followed by the time the next line reads it, as no messages
            // are dispatched in between here.
            setPlain (*f.processor, b.id, b.second); // the host or a look moves it
            EXPECT_NEAR (shownValue (control), b.second, 1e-3f) << b.id;
        }

        // No control of the page is left unbound, and none binds a band the layout lacks.
        std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
        {
            for (auto* child : c.getChildren())
            {
                // The search does not descend into a control, since sliders and combo boxes have
                // child components of their own that carry no parameter.
                const bool isControl = dynamic_cast<juce::Slider*> (child) != nullptr
                                    || dynamic_cast<juce::ToggleButton*> (child) != nullptr
                                    || dynamic_cast<juce::ComboBox*> (child) != nullptr;
                // The preset box is left out because it chooses a look and stands for no
                // parameter. A row for a band beyond the layout would have an id missing from the
                // set and fail here.
                if (isControl && child->getComponentID() != "presetBox")
                    EXPECT_EQ (bound.count (child->getComponentID()), 1u) << child->getComponentID();
                else if (! isControl)
                    visit (*child);
            }
        };
        visit (page);
    }
}

TEST (TunePage, RowsCarryTheirBandNamesAndSlidersThePageStyle)
{
    test::PageFixture f;
    TuneComponent page (*f.processor);

    // These are the names of the fixture's default six bands, in band order, and both the tooltips
    // and the row labels are built from them.
    const juce::StringArray names { "Sub", "Bass", "Low-Mid", "High-Mid", "Presence", "Brilliance" };
    for (int b = 0; b < 6; ++b)
    {
        auto& slider = childOf<juce::Slider> (page, ParamIDs::band (ParamIDs::bandGain, b));
        EXPECT_EQ (slider.getTooltip(), "Gain for the " + names[b] + " band - how hard this frequency range drives its lights.");
        EXPECT_EQ (slider.getRange(), juce::Range<double> (0.0, 4.0));
        EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxRight);
        EXPECT_EQ (slider.getTextBoxWidth(), 50);
        EXPECT_EQ (slider.findColour (juce::Slider::trackColourId), juce::Colour (0x8c45d9ff));

        auto& effect = childOf<juce::ComboBox> (page, ParamIDs::band (ParamIDs::bandEffect, b));
        // "Global" and four effects make five entries, matching the plain values 0 to 4 in the
        // binding table.
        EXPECT_EQ (effect.getNumItems(), 5);
        EXPECT_EQ (effect.getItemText (0), "Global");
        EXPECT_EQ (effect.getItemText (4), "Wave");
        EXPECT_TRUE (effect.getTooltip().startsWith ("Effect for the " + names[b] + " band."));
    }

    // The labels of the band rows are the band names.
    int labelsFound = 0;
    // Only direct children of the page are looked at, so moving the labels into a nested component
    // would bring the count to 0.
    for (auto* child : page.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            labelsFound += names.contains (label->getText()) ? 1 : 0;
    EXPECT_EQ (labelsFound, 6);

    auto& pattern = childOf<juce::ComboBox> (page, ParamIDs::strobePattern);
    // The index counts from 0, so this is the third entry, which has id 3 and plain value 2.
    EXPECT_EQ (pattern.getItemText (2), "Ping-pong");
}

TEST (TunePage, ALookOrAPresetIsAppliedFromTheBox)
{
    test::PageFixture f;
    TuneComponent page (*f.processor);
    auto& box = childOf<juce::ComboBox> (page, "presetBox");

    // Without presets: the heading "Factory" and the six looks only.
    EXPECT_EQ (box.getNumItems(), 6);
    EXPECT_EQ (box.getText(), "");

    box.setSelectedId (3, juce::sendNotificationSync); // Techno
    EXPECT_EQ (plainValue (*f.processor, ParamIDs::effectMode), 1.0f);
    EXPECT_EQ (plainValue (*f.processor, ParamIDs::band (ParamIDs::bandEffect, 0)), 1.0f);
    EXPECT_NEAR (plainValue (*f.processor, ParamIDs::punch), 0.8f, 1e-4f);
    EXPECT_NEAR (childOf<juce::Slider> (page, ParamIDs::punch).getValue(), 0.8, 1e-4);
    // The parameter's plain value 1 shows as id 2 in the box.
    EXPECT_EQ (childOf<juce::ComboBox> (page, ParamIDs::band (ParamIDs::bandEffect, 0)).getSelectedId(), 2);

    ASSERT_TRUE (f.processor->saveUserPreset ("Mine").wasOk());
    // Punch is moved away from the saved 0.8, so finding 0.8 again proves that the preset was
    // loaded.
    setPlain (*f.processor, ParamIDs::punch, 0.1f);
    // The preset was saved through the processor and not through the page, so the box has no entry
    // 1000 until its list is read again.
    page.refreshPresetList();
    box.setSelectedId (1000, juce::sendNotificationSync);
    EXPECT_NEAR (plainValue (*f.processor, ParamIDs::punch), 0.8f, 1e-4f);
    EXPECT_NEAR (childOf<juce::Slider> (page, ParamIDs::punch).getValue(), 0.8, 1e-4);
}

/** Answers the open Save prompt with a name, as typing it and pressing Save does. */
void answerSavePrompt (juce::Component& page, const juce::String& name)
{
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller's later
    // checks still run.
    click (childOf<juce::Button> (page, "saveButton"));
    auto* prompt = test::topAlert();
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (prompt->getName(), "Save Preset");
    ASSERT_NE (prompt->getTextEditor ("name"), nullptr);
    prompt->getTextEditor ("name")->setText (name);
    prompt->triggerButtonClick ("Save");
    // The click on Save is delivered through the message loop; without this the prompt would still
    // be open when the caller looks.
    test::dispatchPendingMessages();
}

TEST (TunePage, SaveStoresTheTrimmedNameAndSelectsIt)
{
    test::PageFixture f;
    TuneComponent page (*f.processor);
    auto& box = childOf<juce::ComboBox> (page, "presetBox");

    answerSavePrompt (page, "  Night set  ");
    EXPECT_EQ (test::topAlert(), nullptr);
    EXPECT_EQ (LookLibrary::getUserPresetNames(), juce::StringArray ("Night set"));
    // User presets are numbered from 1000, so the only one saved has that id.
    EXPECT_EQ (box.getSelectedId(), 1000);
    EXPECT_EQ (box.getText(), "Night set");

    // The prompt starts with the box's text; Cancel saves nothing.
    click (childOf<juce::Button> (page, "saveButton"));
    auto* prompt = test::topAlert();
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (prompt->getTextEditorContents ("name"), "Night set");
    // The text is changed before Cancel, so a save by mistake would show up as a second name.
    prompt->getTextEditor ("name")->setText ("Other");
    prompt->triggerButtonClick ("Cancel");
    test::dispatchPendingMessages();
    EXPECT_EQ (LookLibrary::getUserPresetNames(), juce::StringArray ("Night set"));

    // A blank name saves nothing and says nothing.
    answerSavePrompt (page, "   ");
    EXPECT_EQ (test::topAlert(), nullptr);
    EXPECT_EQ (LookLibrary::getUserPresetNames(), juce::StringArray ("Night set"));

    // Under a factory look's name: both sections list it, the box selects the
    // factory entry, and Del leaves the preset alone until "Yours" is picked.
    answerSavePrompt (page, "Club");
    EXPECT_EQ (LookLibrary::getUserPresetNames(), juce::StringArray ({ "Club", "Night set" }));
    // Entry 2 is the factory "Club". The preset of the same name sits at 1000, the first of yours,
    // as "Club" sorts before "Night set".
    EXPECT_EQ (box.getSelectedId(), 2);
    // The delete goes by the selected id, so the factory entry protects the preset that shares its
    // name.
    click (childOf<juce::Button> (page, "deleteButton"));
    EXPECT_EQ (LookLibrary::getUserPresetNames(), juce::StringArray ({ "Club", "Night set" }));
}

TEST (TunePage, ARefusedNameOrAFailedWriteIsToldAndSavesNothing)
{
    struct Case { juce::String name; juce::String told; };
    // Each row breaks a different rule for names, and a distinct part of the message shows which
    // rule refused it.
    const Case cases[] = {
        { "a/b", "cannot contain /" },
        { ".x", "cannot start with a dot" },
        { juce::String::repeatedString ("x", 300), "too long" },
    };

    for (const auto& c : cases)
    {
        test::PageFixture f;
        TuneComponent page (*f.processor);
        answerSavePrompt (page, c.name);

        // The Save prompt has closed by now, so the top alert is the one that tells of the
        // failure; the title check would catch a prompt left open.
        auto* message = test::topAlert();
        ASSERT_NE (message, nullptr) << c.name;
        EXPECT_EQ (message->getName(), PresetActions::saveFailedTitle);
        EXPECT_TRUE (message->getDescription().contains (c.told)) << message->getDescription();
        EXPECT_TRUE (LookLibrary::getUserPresetNames().isEmpty());
        // The box returns to no selection, as the refused name has no entry to select.
        EXPECT_EQ (childOf<juce::ComboBox> (page, "presetBox").getSelectedId(), 0);
        EXPECT_EQ (childOf<juce::ComboBox> (page, "presetBox").getText(), "");

        message->triggerButtonClick ("OK");
        test::dispatchPendingMessages();
        EXPECT_EQ (test::topAlert(), nullptr);
    }

    // A file where the settings folder should be: the write fails.
    test::PageFixture f;
    // The parent folder has to exist before a file can be written in it. That file then takes the
    // path of the settings folder, so no preset can be stored below it. The name itself is valid,
    // which separates a failed write from a refused name.
    f.home.configHome.createDirectory();
    f.home.settingsFolder().replaceWithText ("not a folder");
    TuneComponent page (*f.processor);
    answerSavePrompt (page, "Mine");

    auto* message = test::topAlert();
    ASSERT_NE (message, nullptr);
    EXPECT_TRUE (message->getDescription().contains ("Could not write")) << message->getDescription();
    EXPECT_EQ (childOf<juce::ComboBox> (page, "presetBox").getText(), "");
    EXPECT_TRUE (LookLibrary::getUserPresetNames().isEmpty());

    test::saveArtefact (test::render (*message), "tune-save-failed.png");
}

TEST (TunePage, DelRemovesOnlyTheSelectedPresetOfYours)
{
    test::PageFixture f;
    // Both presets are saved before the page is built, so its first list already has them and
    // needs no refresh.
    ASSERT_TRUE (f.processor->saveUserPreset ("Alpha").wasOk());
    ASSERT_TRUE (f.processor->saveUserPreset ("beta").wasOk());
    TuneComponent page (*f.processor);
    auto& box = childOf<juce::ComboBox> (page, "presetBox");
    auto& del = childOf<juce::Button> (page, "deleteButton");

    // Six looks and two presets, with "Alpha" at 1000 and "beta" at 1001.
    EXPECT_EQ (box.getNumItems(), 8);

    // A factory look or nothing selected: Del does nothing.
    click (del);
    // Without a notification the entry is only selected and the look is not applied, so the test
    // sees nothing but what Del does.
    box.setSelectedId (1, juce::dontSendNotification);
    click (del);
    EXPECT_EQ (LookLibrary::getUserPresetNames(), juce::StringArray ({ "Alpha", "beta" }));

    box.setSelectedId (1001, juce::dontSendNotification);
    // The delete uses the text as the name, so the text must match the id before the click.
    ASSERT_EQ (box.getText(), "beta");
    click (del);
    EXPECT_EQ (LookLibrary::getUserPresetNames(), juce::StringArray ("Alpha"));
    EXPECT_FALSE (f.home.presetsFolder().getChildFile ("beta.xml").exists());
    EXPECT_EQ (box.getSelectedId(), 0);
    // One entry fewer than the eight at the start, which shows that the page read the list again
    // by itself.
    EXPECT_EQ (box.getNumItems(), 7);
    EXPECT_EQ (test::topAlert(), nullptr);
}

TEST (TunePage, ResetPutsTheLookBackAndLeavesTheRestAlone)
{
    test::PageFixture f;
    TuneComponent page (*f.processor);
    auto& box = childOf<juce::ComboBox> (page, "presetBox");

    box.setSelectedId (1, juce::sendNotificationSync); // Showcase: also switches the auto gate on
    Palette palette;
    // The palette, the band threshold and the routing are changed or copied before the reset,
    // because all three must come through it untouched.
    palette.count = 1;
    palette.colours[0] = 0x123456;
    f.processor->setPalette (palette);
    setPlain (*f.processor, ParamIDs::band (ParamIDs::bandThresh, 2), 0.5f);
    const auto routing = f.processor->getChannelMap();

    click (childOf<juce::Button> (page, "resetButton"));

    for (const auto& id : LookLibrary::getLookParameterIds())
    {
        // Both values are in the parameter's normalised range, so they compare exactly without a
        // conversion or a tolerance.
        auto& p = test::parameter (*f.processor, id);
        EXPECT_EQ (p.getValue(), p.getDefaultValue()) << id;
    }
    EXPECT_EQ (box.getSelectedId(), 0);
    EXPECT_EQ (box.getText(), "");
    // The look switched this on and the reset leaves it on, as it is not among the look parameters
    // that go back to their defaults.
    EXPECT_EQ (plainValue (*f.processor, ParamIDs::optAutoGate), 1.0f);
    EXPECT_NEAR (plainValue (*f.processor, ParamIDs::band (ParamIDs::bandThresh, 2)), 0.5f, 1e-3f);
    EXPECT_EQ (f.processor->getPalette().colours[0], 0x123456u);
    const auto routingAfter = f.processor->getChannelMap();
    // Comparing bytes covers the whole map without naming its fields, which relies on ChannelMap
    // holding plain data and no pointers.
    EXPECT_EQ (std::memcmp (&routing, &routingAfter, sizeof (ChannelMap)), 0);
    // The slider follows the reset too: punch is back at its default of 0.5.
    EXPECT_NEAR (childOf<juce::Slider> (page, ParamIDs::punch).getValue(), 0.5, 1e-4);
}

TEST (TunePage, ColoursAndBandsOpenTheirPagesBesideIt)
{
    test::PageFixture f;
    // The SafePointer lets the later check see whether opening the other pages deleted this
    // dialog.
    juce::Component::SafePointer<juce::DialogWindow> tune = TuneComponent::openDialog (*f.processor);
    ASSERT_NE (tune, nullptr);
    EXPECT_EQ (tune->getName(), juce::String (juce::CharPointer_UTF8 ("Lumavera \xe2\x80\x94 Tune")));
    auto& page = *tune->getContentComponent();

    // The count is taken with Tune already open, so the two new pages add exactly 2, while the
    // processor's own count of 3 includes Tune.
    const auto before = juce::Desktop::getInstance().getNumComponents();
    click (childOf<juce::Button> (page, "coloursButton"));
    click (childOf<juce::Button> (page, "bandsButton"));
    EXPECT_EQ (f.processor->getDialogs().getNumOpen(), 3);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), before + 2);
    EXPECT_NE (tune, nullptr);

    std::map<juce::String, juce::Component*> opened;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
            opened[window->getName()] = window->getContentComponent();

    // A title that was not found makes the map insert a null pointer, and the cast of null is
    // null, so a missing window fails the check without a crash.
    EXPECT_NE (dynamic_cast<PaletteComponent*> (opened["Lumavera - Palette"]), nullptr);
    EXPECT_NE (dynamic_cast<BandEditorComponent*> (opened["Lumavera - Band Layout"]), nullptr);
}

} // namespace
} // namespace lumavera
