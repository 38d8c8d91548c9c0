// The window's controls and their parameters: attachments both ways, the
// spectrum view's edits, the scene keys, the Look box and the texts.

#include "editor/EditorTestSupport.h"
#include "plugin/ProcessorTestSupport.h"

#include "editor/analyzer/AnalyzerComponent.h"
#include "editor/theme/Theme.h"
#include "updates/UpdateSettings.h"
#include "plugin/ParamIDs.h"

namespace lumavera
{
namespace
{

using test::mouseAt;
using test::plainValue;
using test::setPlain;

/** A point on band 1's gate handle while its threshold is 0. */
juce::Point<float> bandOneGate (const AnalyzerGeometry& g)
{
    // The middle is taken between the two plotted edges, not between the frequencies, then moved
    // 10 px to the right. The edges 60 and 250 Hz are written in, so the point only fits a layout
    // whose band 1 still spans them.
    const auto x = 0.5f * (g.frequencyToX (60.0f) + g.frequencyToX (250.0f)) + 10.0f;
    return { x, g.valueToY (0.0f) };
}

TEST (EditorControls, SlidersFollowAndMoveTheirParameters)
{
    // Each test builds its own fixture, so edits made in one test never show up in the next.
    test::EditorFixture f;
    // `plain` is in the parameter's own units, such as 3.5 for the sensitivity, not the normalised
    // 0 to 1 a host sends.
    struct Case { const char* slider; const char* parameter; float plain; };
    const Case cases[] = {
        { "sensitivitySlider", ParamIDs::sensitivity, 3.5f },
        { "brightnessSlider", ParamIDs::masterBrightness, 0.25f },
    };

    for (const auto& c : cases)
    {
        auto& slider = f.child<juce::Slider> (c.slider);
        EXPECT_EQ (slider.getSliderStyle(), juce::Slider::LinearHorizontal);
        EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::NoTextBox);

        // The synchronous notification runs the slider's listeners before setValue returns, so the
        // parameter can be read on the next line without dispatching messages.
        slider.setValue (c.plain, juce::sendNotificationSync);
        EXPECT_NEAR (plainValue (*f.processor, c.parameter), c.plain, 1e-3f) << c.slider;

        // Half of the value differs from what the slider already shows, 3.5 becoming 1.75 and 0.25
        // becoming 0.125, so a slider that missed the change would fail the check.
        setPlain (*f.processor, c.parameter, c.plain * 0.5f); // the host moves it
        EXPECT_NEAR (slider.getValue(), c.plain * 0.5f, 1e-3f) << c.slider;
    }
}

TEST (EditorControls, ComboBoxesAndToggleFollowAndMoveTheirParameters)
{
    test::EditorFixture f;
    // `items` lists the texts in the order of the parameter's choices, and `itemId` is the entry
    // the test picks by hand.
    struct Case { const char* box; const char* parameter; juce::StringArray items; int itemId; };
    const Case cases[] = {
        { "effectBox", ParamIDs::effectMode, { "Direct", "Pulse", "Strobe", "Wave" }, 3 },
        { "sceneBox", ParamIDs::scene, { "Normal", "Blackout", "Strobe" }, 2 },
        { "intervalBox", ParamIDs::autoGateInterval, { "0.5 s", "1 s", "2 s", "3 s" }, 1 },
    };

    for (const auto& c : cases)
    {
        auto& box = f.child<juce::ComboBox> (c.box);
        // A wrong count ends the test here, because the loop below indexes the box by the expected
        // list.
        ASSERT_EQ (box.getNumItems(), c.items.size()) << c.box;
        for (int i = 0; i < c.items.size(); ++i)
        {
            EXPECT_EQ (box.getItemText (i), c.items[i]) << c.box;
            // A JUCE combo box uses id 0 for "nothing selected", so ids start at 1 and stay one
            // above the choice index.
            EXPECT_EQ (box.getItemId (i), i + 1) << c.box;
        }

        box.setSelectedId (c.itemId, juce::sendNotificationSync);
        // The parameter holds the index, not the id: picking id 3 in the effect box, "Strobe",
        // must give 2.
        EXPECT_EQ (static_cast<int> (plainValue (*f.processor, c.parameter)), c.itemId - 1) << c.box;

        // The last choice is never the one picked above, so the box has to move: the effect box
        // goes from id 3 to index 3, which is id 4.
        setPlain (*f.processor, c.parameter, static_cast<float> (c.items.size() - 1));
        EXPECT_EQ (box.getSelectedId(), c.items.size()) << c.box;
    }

    auto& toggle = f.child<juce::ToggleButton> ("autoToggle");
    EXPECT_EQ (toggle.getButtonText(), "auto");
    EXPECT_FALSE (toggle.getToggleState());
    // On through the button, then off through the parameter, so both directions of the attachment
    // see a real change.
    toggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (plainValue (*f.processor, ParamIDs::optAutoGate), 1.0f);
    setPlain (*f.processor, ParamIDs::optAutoGate, 0.0f);
    EXPECT_FALSE (toggle.getToggleState());
}

TEST (EditorControls, SpectrumEditsReachTheProcessor)
{
    test::EditorFixture f;
    auto& view = f.child<SpectrumAnalyzerComponent> ("spectrum");
    // This is a copy taken with the starting layout, so everything aimed with it has to come
    // before the band count changes further down.
    const auto g = view.geometry();

    // Gate drag on band 1: its threshold follows every step.
    const auto start = bandOneGate (g);
    const auto x = start.x;
    view.mouseMove (mouseAt (view, start));
    view.mouseDown (mouseAt (view, start, start));
    // The threshold is read while the button is still down, so a view that wrote the value only on
    // release would fail here.
    view.mouseDrag (mouseAt (view, { x, g.valueToY (0.4f) }, start, true));
    EXPECT_NEAR (plainValue (*f.processor, ParamIDs::band (ParamIDs::bandThresh, 1)), 0.4f, 2e-3f);
    // A y of -50 lies above the view's top edge; the threshold has to stop at 0.95 there and not
    // run on to 1 or beyond.
    view.mouseDrag (mouseAt (view, { x, -50.0f }, start, true));
    EXPECT_NEAR (plainValue (*f.processor, ParamIDs::band (ParamIDs::bandThresh, 1)), 0.95f, 1e-3f);
    view.mouseUp (mouseAt (view, { x, -50.0f }, start, true));

    // A tag click sets the band's auto-gate flag.
    const auto tag = AnalyzerGeometry::tagBounds (g.frequencyToX (250.0f), g.frequencyToX (500.0f)).getCentre();
    // Press and release at the same point make this a click and not a drag. Band 2 spans 250 to
    // 500 Hz, which is where the tag's bounds come from.
    view.mouseDown (mouseAt (view, tag, tag));
    view.mouseUp (mouseAt (view, tag, tag));
    // An untouched flag is on, as band 3 shows in the refresh test below, so 0 means the click
    // switched it off.
    EXPECT_EQ (plainValue (*f.processor, ParamIDs::band (ParamIDs::bandAutoGate, 2)), 0.0f);

    // Band count and dividers change the processor's layout.
    view.changeBandCount (+1);
    // The starting layout has six bands, so one step up gives seven.
    EXPECT_EQ (f.processor->getBandConfig().count, 7);

    // "Open" opens every gate of the layout.
    setPlain (*f.processor, ParamIDs::band (ParamIDs::bandThresh, 5), 0.6f);
    // triggerClick only posts a message; the button's action runs when the queue is dispatched on
    // the next line.
    f.child<juce::Button> ("openButton").triggerClick();
    test::dispatchPendingMessages();
    // The loop covers the seventh band as well. Band 5 was raised to 0.6 just before, so there is
    // a closed gate for the button to open.
    for (int b = 0; b < 7; ++b)
        EXPECT_EQ (plainValue (*f.processor, ParamIDs::band (ParamIDs::bandThresh, b)), 0.0f) << b;
}

TEST (EditorControls, AWindowClosedDuringAGateDragLeavesTheAutoGateRunning)
{
    test::EditorFixture f;
    auto& view = f.child<SpectrumAnalyzerComponent> ("spectrum");
    const auto start = bandOneGate (view.geometry());

    // Pressing on the handle starts a gate edit in the processor's show control, and normally the
    // release would end it.
    view.mouseDown (mouseAt (view, start, start));
    // Without an active edit at this point the final check would pass while proving nothing, so
    // the test stops here if there is none.
    ASSERT_TRUE (f.processor->getShowControl().isGateEditActive());

    // This destroys the view too, so `view` dangles from here on and no mouseUp can follow. Ending
    // the edit is left to the window's own teardown.
    f.editor.reset(); // the host closes the window; the mouse button is still down
    EXPECT_FALSE (f.processor->getShowControl().isGateEditActive());
}

TEST (EditorControls, RefreshShowsParametersInTheSpectrumView)
{
    test::EditorFixture f;
    auto& view = f.child<SpectrumAnalyzerComponent> ("spectrum");

    setPlain (*f.processor, ParamIDs::band (ParamIDs::bandThresh, 3), 0.7f);
    setPlain (*f.processor, ParamIDs::band (ParamIDs::bandAutoGate, 4), 0.0f);
    auto layout = f.processor->getBandConfig();
    // Bands 2 and 3 share this border, so both sides are set together; changing one alone would
    // leave a gap or an overlap.
    layout.bands[2].highHz = layout.bands[3].lowHz = 700.0f;
    f.processor->setBandConfig (layout);
    Palette palette;
    palette.count = 1;
    // Palette colours are packed as RGB without alpha. The view must add full opacity, which is
    // why 0xff00ff00 is expected below.
    palette.colours[0] = 0x00ff00;
    f.processor->setPalette (palette);

    f.editor->refreshFromProcessor(); // the first pass reads the slow state
    EXPECT_NEAR (view.getGateValues()[3], 0.7f, 1e-3f);
    EXPECT_FALSE (view.getAutoFlags()[4]);
    // Band 3 was left alone, so its flag shows that the refresh copies the flags one by one and
    // does not clear them all.
    EXPECT_TRUE (view.getAutoFlags()[3]);
    EXPECT_FLOAT_EQ (view.getShownConfig().bands[2].highHz, 700.0f);
    EXPECT_EQ (view.bandColour (0), juce::Colour (0xff00ff00));

    // Then every 16th pass.
    setPlain (*f.processor, ParamIDs::band (ParamIDs::bandAutoGate, 4), 1.0f);
    // The pass above was the first, so these are passes 2 to 16. None of them may read the slow
    // state, and the old flag must still show after them; pass 17 picks up the change.
    for (int i = 0; i < 15; ++i)
        f.editor->refreshFromProcessor();
    EXPECT_FALSE (view.getAutoFlags()[4]);
    f.editor->refreshFromProcessor();
    EXPECT_TRUE (view.getAutoFlags()[4]);

    // "Auto Gate" makes the next pass read the gates back.
    setPlain (*f.processor, ParamIDs::band (ParamIDs::bandThresh, 3), 0.2f);
    // The last slow read was pass 17 and the next would be pass 33. Showing 0.2 on pass 18 is
    // therefore due to the button and not to the regular count.
    f.child<juce::Button> ("autoGateButton").triggerClick();
    test::dispatchPendingMessages();
    f.editor->refreshFromProcessor();
    EXPECT_NEAR (view.getGateValues()[3], 0.2f, 1e-3f);
}

TEST (EditorControls, SceneKeysInTheStandaloneOnly)
{
    // The steps run in order on one window, so each expected scene depends on the step before.
    // Scene 0 is Normal, 1 Blackout and 2 Strobe.
    struct Step { juce::KeyPress key; bool consumed; int scene; };
    const auto key = [] (char c) { return juce::KeyPress (c, {}, static_cast<juce::juce_wchar> (c)); };
    const Step standalone[] = {
        { key ('b'), true, 1 }, { key ('b'), true, 0 }, // Blackout toggles
        { key ('b'), true, 1 }, { key ('s'), true, 2 }, // S after B goes straight to Strobe
        { key ('S'), true, 0 }, { key ('N'), true, 0 }, // upper case works the same
        { key ('B'), true, 1 }, { key ('n'), true, 0 },
        { key ('x'), false, 0 }, { juce::KeyPress (juce::KeyPress::escapeKey), false, 0 },
    };

    test::EditorFixture program (true);
    for (const auto& step : standalone)
    {
        // The return value tells JUCE whether the key was used. N while already Normal still
        // counts as used, while an unknown key must be passed on and leave the scene alone.
        EXPECT_EQ (program.editor->keyPressed (step.key), step.consumed) << step.key.getTextDescription();
        EXPECT_EQ (static_cast<int> (plainValue (*program.processor, ParamIDs::scene)), step.scene)
            << step.key.getTextDescription();
    }

    test::EditorFixture plugin (false);
    for (char c : { 'b', 's', 'n' })
    {
        // The plug-in must decline all three keys so that they stay available to the host. For N
        // the scene is 0 either way, so only the return value can show a difference.
        EXPECT_FALSE (plugin.editor->keyPressed (key (c)));
        EXPECT_EQ (plainValue (*plugin.processor, ParamIDs::scene), 0.0f);
    }
}

TEST (EditorControls, TextsColoursAndTooltips)
{
    const UpdateSettings settings { "", "", "http://127.0.0.1:9/support" };
    // The override lasts until the end of the test, so it covers the windows of both builds.
    const UpdateSettings::ScopedOverride useSettings (settings);

    for (bool standalone : { false, true })
    {
        test::EditorFixture f (standalone);

        struct Button { const char* id; const char* text; juce::Colour colour; };
        const Button buttons[] = {
            { "connectButton", "Connect", Theme::cyan },   { "setupButton", "Setup", Theme::violet },
            { "channelsButton", "Channels", Theme::green }, { "tuneButton", "Tune", Theme::orange },
            { "sysAudioButton", "Sys Audio", Theme::textDim }, { "helpButton", "?", Theme::cyan },
            { "updateButton", "Update", Theme::orange },
        };
        for (const auto& b : buttons)
        {
            auto& button = f.child<juce::TextButton> (b.id);
            EXPECT_EQ (button.getButtonText(), b.text);
            EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId), b.colour) << b.id;
            EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId), Theme::panel) << b.id;
        }

        EXPECT_EQ (f.child<juce::TextButton> ("helpButton").getTooltip(),
                   "Help & support - opens http://127.0.0.1:9/support");
        // Comparing with the flag checks both cases in one line: the phrase must be there in the
        // plug-in and absent in the standalone program.
        EXPECT_EQ (f.child<juce::TextButton> ("updateButton").getTooltip().contains ("download page"), ! standalone);
        EXPECT_EQ (f.child<juce::ComboBox> ("sceneBox").getTooltip().endsWith ("Keys: N normal, B blackout, S strobe."),
                   standalone);
        EXPECT_EQ (f.child<juce::ComboBox> ("sceneBox").getTooltip().endsWith ("from your DAW."), ! standalone);

        const std::pair<const char*, const char*> labels[] = {
            { "sensitivityLabel", "SENSITIVITY" }, { "brightnessLabel", "BRIGHTNESS" }, { "statusLabel", "idle" }
        };
        for (const auto& [id, text] : labels)
        {
            auto& label = f.child<juce::Label> (id);
            EXPECT_EQ (label.getText(), text);
            EXPECT_EQ (label.findColour (juce::Label::textColourId), Theme::textDim);
            EXPECT_EQ (label.getJustificationType(), juce::Justification::centredLeft);
        }

        for (const char* id : { "effectBox", "sceneBox", "lookBox" })
        {
            auto& box = f.child<juce::ComboBox> (id);
            EXPECT_EQ (box.findColour (juce::ComboBox::backgroundColourId), Theme::panel);
            EXPECT_EQ (box.findColour (juce::ComboBox::textColourId), Theme::text);
            // The outline is white with an alpha of 0x22, 34 of 255, or about 13 per cent.
            EXPECT_EQ (box.findColour (juce::ComboBox::outlineColourId), juce::Colour (0x22ffffff));
        }
    }
}

TEST (EditorControls, LookBoxListsFactoryLooksThenUserPresets)
{
    {
        test::EditorFixture f;
        auto& look = f.child<juce::ComboBox> ("lookBox");
        // Nothing is selected at first, so the text is empty and the id 0; "Look" is only the
        // placeholder drawn in its place.
        EXPECT_EQ (look.getText(), "");
        EXPECT_EQ (look.getTextWhenNothingSelected(), "Look");
        EXPECT_EQ (look.getSelectedId(), 0);
        ASSERT_EQ (look.getNumItems(), 6);
        EXPECT_EQ (look.getItemText (0), "Showcase");
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (look.getItemId (i), i + 1);
    }

    // With saved presets the "Yours" section follows, from id 1000.
    test::EditorFixture withPresets;
    ASSERT_TRUE (withPresets.processor->saveUserPreset ("Alpha").wasOk());
    ASSERT_TRUE (withPresets.processor->saveUserPreset ("beta").wasOk());
    // The new window is built after the presets were saved, so its box can list them. It is
    // constructed before the old one is destroyed, and `look` is fetched only afterwards because
    // components of the old window are gone.
    withPresets.editor = std::make_unique<LumaveraSyncEditor> (*withPresets.processor);
    auto& look = withPresets.child<juce::ComboBox> ("lookBox");
    ASSERT_EQ (look.getNumItems(), 8);
    // Item positions do not count section headings, so the first preset follows the six factory
    // looks at index 6. Its id jumps from 6 to 1000, which leaves room for more factory looks
    // without moving the preset ids.
    EXPECT_EQ (look.getItemText (6), "Alpha");
    EXPECT_EQ (look.getItemId (6), 1000);
    EXPECT_EQ (look.getItemText (7), "beta");
    EXPECT_EQ (look.getItemId (7), 1001);

    auto* root = look.getRootMenu();
    ASSERT_NE (root, nullptr);
    juce::StringArray headings;
    // The combo box's item functions skip headings, so they are read from the menu itself. The
    // iterator starts before the first item, and next() must succeed before getItem() is used.
    for (juce::PopupMenu::MenuItemIterator it (*root); it.next();)
        if (it.getItem().isSectionHeader)
            headings.add (it.getItem().text);
    EXPECT_EQ (headings, juce::StringArray ({ "Factory", "Yours" }));
}

} // namespace
} // namespace lumavera

namespace lumavera
{
namespace
{

TEST (EditorOnScreen, DisplayFramesDriveTheRefresh)
{
    // On screen, the window's refresh runs once per display frame by itself:
    // a gate set by the host shows in the spectrum view without any call.
    lumavera_test::PrivateDisplay::keepGoingOnXErrors();
    test::EditorFixture f (true);
    auto& view = f.child<SpectrumAnalyzerComponent> ("spectrum");
    setPlain (*f.processor, ParamIDs::band (ParamIDs::bandThresh, 3), 0.7f);
    // The view must still show the old gate here; otherwise the wait below would succeed without a
    // single display frame.
    ASSERT_EQ (view.getGateValues()[3], 0.0f);

    f.editor->addToDesktop (0);
    f.editor->setVisible (true);
    // The condition is read again while messages are dispatched, and 0.69 leaves room for rounding
    // around 0.7. The test never calls the refresh itself.
    EXPECT_TRUE (test::dispatchUntil ([&] { return view.getGateValues()[3] > 0.69f; }, 3000));

    // Later host changes follow within 16 display frames.
    setPlain (*f.processor, ParamIDs::band (ParamIDs::bandThresh, 3), 0.1f);
    // The view shows about 0.7 when this wait starts, so the condition cannot hold before a new
    // read of the gates.
    EXPECT_TRUE (test::dispatchUntil ([&] { return view.getGateValues()[3] < 0.11f; }, 3000));

    // The native window is taken down while the editor still exists, before the fixture destroys
    // it.
    f.editor->removeFromDesktop();
}

} // namespace
} // namespace lumavera
