// The Channel Routing page as a user meets it: its size per light count,
// rows that start from the stored routing, every control writing the routing
// at once, test flashes only while the show runs (and what the bus then
// shows), its dialog going with its processor, and pictures of it.

#include "editor/EditorTestSupport.h"

#include "bridge/BridgeSettingsFile.h"
#include "bridge/LumaveraBus.h"
#include "bridge/doubles/BusTestSupport.h"
#include "editor/theme/BandDisplayColour.h"
#include "editor/routing/ChannelMatrixComponent.h"
#include "editor/bands/GeneratedBandLayout.h"
#include "editor/theme/Theme.h"
#include "platform/CredentialProtection.h"
#include "plugin/ProcessorTestSupport.h"

#include <stdexcept>
#include <vector>

namespace lumavera
{
namespace
{

using namespace lumavera::test;

/** A processor whose bridge settings name `lights` channels, with a home
    folder of its own. */
struct RoutingFixture
{
    // The settings file is written before the processor is made, because the channel count checked
    // at the end of this constructor has to come from it. With `lights` at 0 no file is written
    // and the processor must report 0 channels.
    explicit RoutingFixture (int lights)
    {
        if (lights > 0)
        {
            BridgeSettingsToWrite settings;
            settings.bridgeIp = "127.0.0.1";
            settings.username = "app";
            settings.clientKey = "00112233445566778899aabbccddeeff";
            settings.entertainmentConfigId = "area-1";
            // The ids start at 1 while the page numbers its rows from 0: three lights get the ids
            // 1, 2, 3 and the rows 0, 1, 2.
            for (int i = 0; i < lights; ++i)
                settings.channelIds.add (i + 1);

            const auto written = writeBridgeSettings (getBridgeSettingsFile(), settings, CredentialProtection::forCurrentUser());
            EXPECT_TRUE (written.wasOk()) << written.getErrorMessage();
        }

        processor = makeProcessor (false);
        EXPECT_EQ (processor->getChannelCount(), juce::jmax (0, lights));
    }

    // Ends the processor while the home folder and the recorder still exist. After a test that has
    // already reset it, as the dialog test does, this does nothing.
    ~RoutingFixture() { processor.reset(); }

    /** Points the processor's bus at the test and starts a session with
        `lights` channels; the stream goes nowhere but loopback. */
    void startSession (int lights, const char* lockName)
    {
        auto& bus = processor->getBus();
        // The bus is shared between processors, so the settings below must not reach one left over
        // from another test. A failed ASSERT leaves just this function: the calling test goes on,
        // without a session.
        ASSERT_EQ (bus.getSourceCount(), 1) << "another processor still holds the shared bus";
        // Action, lock name, port and config are set before the start, so that the session begins
        // with the test's values.
        bus.setEntertainmentAction (recorder->action());
        bus.setSessionLockName (testing::uniqueLockName (lockName));
        bus.setStreamPort (testing::silentUdpPort());
        bus.setConfig (testing::testConfig (lights));
        ASSERT_TRUE (bus.start (false));
    }

    // Returns the map by value, a snapshot, so a test calls this again after each control it
    // moves.
    ChannelMap map() const { return processor->getChannelMap(); }

    // Declared first and so destroyed last: the processor, declared last, goes before the folder
    // it reads and writes in.
    ScopedTestHome home;
    std::shared_ptr<testing::ActionRecorder> recorder = std::make_shared<testing::ActionRecorder>();
    std::unique_ptr<LumaveraSyncProcessor> processor;
};

// Finds a component by id and casts it to the wanted type. A missing id and a wrong type both
// throw, for example a Slider asked for under "bandBox0", and GoogleTest reports the exception as
// a failure of that test. Callers can therefore use the reference without a null check.
template <typename ComponentType>
ComponentType& child (juce::Component& page, const juce::String& id)
{
    auto* found = dynamic_cast<ComponentType*> (EditorFixture::findById (page, id));

    if (found == nullptr)
        throw std::runtime_error (("no " + id).toStdString());

    return *found;
}

// Takes any component type and does not throw, which makes it the form for checking that something
// is absent.
bool hasChild (juce::Component& page, const juce::String& id)
{
    return EditorFixture::findById (page, id) != nullptr;
}

// triggerClick only posts a message in JUCE, so the click has no effect until the queue has run. A
// disabled button ignores the message, which the flash test relies on.
void click (juce::Button& button)
{
    button.triggerClick();
    dispatchPendingMessages();
}

// Reads the first `count` entries; what the map holds beyond them is not compared. A band of -1
// stands for a light that is off.
std::vector<int> bandsOf (const ChannelMap& map)
{
    std::vector<int> bands;
    for (int i = 0; i < map.count; ++i)
        bands.push_back (map.bandOfLight[i]);
    return bands;
}

std::vector<int> maximaOf (const ChannelMap& map)
{
    std::vector<int> maxima;
    for (int i = 0; i < map.count; ++i)
        maxima.push_back (map.maxBrightness[i]);
    return maxima;
}

//==============================================================================
TEST (ChannelMatrixPage, WithoutChannelsOnlyTheTitleAndTheHint)
{
    RoutingFixture f (0);
    ChannelMatrixComponent page (*f.processor);

    EXPECT_EQ (page.getBounds(), juce::Rectangle<int> (520, 160));
    EXPECT_EQ (child<juce::Label> (page, "titleLabel").getText(), "Channel Routing");
    EXPECT_EQ (child<juce::Label> (page, "helpLabel").getText(),
               "No channels yet. Open Setup, pair your bridge and pick an entertainment area first.");

    // Collects the ids of the visible direct children in child order. A visible component without
    // an id would add an empty string, so it too would fail the comparison.
    juce::StringArray shown;
    for (auto* c : page.getChildren())
        if (c->isVisible())
            shown.add (c->getComponentID());

    EXPECT_EQ (shown, juce::StringArray ({ "titleLabel", "helpLabel" }));
    EXPECT_FALSE (hasChild (page, "bandBox0"));
    EXPECT_FALSE (f.processor->getParameterTree().state.hasProperty ("channelMap")) << "showing the page writes nothing";

    const auto file = saveArtefact (render (page), "channel-routing-no-channels.png");
    EXPECT_TRUE (file.existsAsFile());
}

TEST (ChannelMatrixPage, SizeRowsAndScrollingPerLightCount)
{
    // Up to 12 lights the page is 144 px plus 34 px a row: 144 + 3 * 34 = 246. Thirteen rows would
    // need 586, but the page stops at 560 and the viewport at 416, and from there on the rows
    // scroll.
    struct Case { int lights, height, viewportHeight; };
    const Case cases[] = {
        { 1, 178, 34 }, { 3, 246, 102 }, { 4, 280, 136 }, { 12, 552, 408 }, { 13, 560, 416 }, { 30, 560, 416 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.lights) + " lights");
        RoutingFixture f (c.lights);
        ChannelMatrixComponent page (*f.processor);

        EXPECT_EQ (page.getBounds(), juce::Rectangle<int> (520, c.height));
        EXPECT_EQ (child<juce::Label> (page, "helpLabel").getText(), ChannelMatrixComponent::helpText);

        auto& viewport = child<juce::Viewport> (page, "viewport");
        EXPECT_EQ (viewport.getBounds(), juce::Rectangle<int> (18, 86, 484, c.viewportHeight));
        ASSERT_NE (viewport.getViewedComponent(), nullptr);
        // The rows are 10 px narrower than the viewport's 484, whether or not the scroll bar
        // shows, so the cells keep their places at any light count.
        EXPECT_EQ (viewport.getViewedComponent()->getBounds(), juce::Rectangle<int> (474, c.lights * 34));
        EXPECT_EQ (viewport.getVerticalScrollBar().isVisible(), c.lights > 12) << "every row in view up to 12 lights";
        EXPECT_FALSE (viewport.getHorizontalScrollBar().isVisible());

        // The last row exists and the one after it does not, which together pin the number of
        // rows.
        EXPECT_TRUE (hasChild (page, "testButton" + juce::String (c.lights - 1)));
        EXPECT_FALSE (hasChild (page, "bandBox" + juce::String (c.lights)));
        // Cell bounds are relative to the rows' own component, not to the page. A cell 20 px high
        // in a row of 34 starts at (34 - 20) / 2 = 7.
        EXPECT_EQ (child<juce::ComboBox> (page, "bandBox0").getBounds(), juce::Rectangle<int> (66, 7, 218, 20));
        EXPECT_EQ (child<juce::Slider> (page, "maxSlider0").getBounds(), juce::Rectangle<int> (290, 7, 124, 20));
        EXPECT_EQ (child<juce::TextButton> (page, "testButton0").getBounds(), juce::Rectangle<int> (418, 7, 52, 20));
        EXPECT_EQ (child<juce::ComboBox> (page, "allBox").getBounds(), juce::Rectangle<int> (254, c.height - 48, 248, 28));
    }
}

TEST (ChannelMatrixPage, RowsStartFromTheStoredRouting)
{
    RoutingFixture f (5);

    {
        // Nothing stored: the spread routing over the lights.
        ChannelMatrixComponent page (*f.processor);
        // A band's chooser id is the band plus 2, and the spread band is i * 6 / 5 in whole
        // numbers. Five lights get the bands 0 to 4, so the ids 2 to 6, and no light follows band
        // 5.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (child<juce::ComboBox> (page, "bandBox" + juce::String (i)).getSelectedId(), i * 6 / 5 + 2);
        EXPECT_FALSE (f.processor->getParameterTree().state.hasProperty ("channelMap"));
    }

    // The stored map covers 3 lights while the processor has 5. Rows 3 and 4 thus have no stored
    // entry, and the page must show them as Off at 100 %.
    auto stored = makeDefaultChannelMap();
    stored.count = 3;
    const int8_t bands[] = { 2, -1, 5 };
    const uint8_t maxima[] = { 128, 255, 0 };
    for (int i = 0; i < 3; ++i)
    {
        stored.bandOfLight[i] = bands[i];
        stored.maxBrightness[i] = maxima[i];
    }
    f.processor->setChannelMap (stored);

    ChannelMatrixComponent page (*f.processor);
    struct Row { int id; double percent; juce::String text; };
    // Traced for row 0: band 2 gives id 4, and a maximum of 128 is 50.2 % of 255, shown as 50. A
    // band of -1 gives id 1, "Off".
    const Row expected[] = {
        { 4, 50, "Low-Mid" }, { 1, 100, "Off" }, { 7, 0, "Brilliance" }, { 1, 100, "Off" }, { 1, 100, "Off" },
    };

    for (int i = 0; i < 5; ++i)
    {
        auto& box = child<juce::ComboBox> (page, "bandBox" + juce::String (i));
        EXPECT_EQ (box.getSelectedId(), expected[i].id) << "row " << i;
        EXPECT_EQ (box.getText(), expected[i].text) << "row " << i;
        EXPECT_EQ (child<juce::Slider> (page, "maxSlider" + juce::String (i)).getValue(), expected[i].percent) << "row " << i;
    }

    auto& box = child<juce::ComboBox> (page, "bandBox0");
    // "Off" plus the six default bands. The ids start at 1 because a juce::ComboBox keeps 0 for
    // "nothing selected".
    ASSERT_EQ (box.getNumItems(), 7);
    const char* const texts[] = { "Off", "Sub", "Bass", "Low-Mid", "High-Mid", "Presence", "Brilliance" };
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ (box.getItemText (i), texts[i]);
        EXPECT_EQ (box.getItemId (i), i + 1);
    }

    auto& slider = child<juce::Slider> (page, "maxSlider0");
    EXPECT_EQ (slider.getTextFromValue (slider.getValue()), "50%");
    EXPECT_EQ (slider.getTextBoxWidth(), 40);
    EXPECT_EQ (slider.getTextBoxHeight(), 16);
    EXPECT_TRUE (slider.isTextBoxEditable());
}

TEST (ChannelMatrixPage, EveryControlWritesTheRoutingAtOnce)
{
    RoutingFixture f (6);
    ChannelMatrixComponent page (*f.processor);
    // A reference to the live state, so each read of the property below sees the latest write.
    auto& tree = f.processor->getParameterTree().state;

    child<juce::Slider> (page, "maxSlider1").setValue (50.0, juce::sendNotificationSync);
    // The text is the count, the bands, then the maxima. Moving one slider stores the whole map,
    // including the five rows that were not touched. 50 % becomes 127, since 50 * 2.55 falls just
    // below 127.5 in double.
    EXPECT_EQ (tree.getProperty ("channelMap").toString(), "6:0,1,2,3,4,5;255,127,255,255,255,255");

    // The value asked for is 50.196 %, which unsnapped would store 128. The 127 checked below
    // shows that the slider rounded to a whole percent first.
    child<juce::Slider> (page, "maxSlider4").setValue (100.0 * 128.0 / 255.0, juce::sendNotificationSync); // snaps to 50
    EXPECT_EQ (f.map().maxBrightness[4], 127);

    child<juce::ComboBox> (page, "bandBox2").setSelectedId (7, juce::sendNotificationSync);
    EXPECT_EQ (bandsOf (f.map()), (std::vector<int> { 0, 1, 5, 3, 4, 5 }));

    child<juce::ComboBox> (page, "bandBox3").setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (f.map().bandOfLight[3], -1) << "Off follows no band";

    // Lights 1 and 4 were lowered above. The buttons and the chooser below replace bands, so these
    // numbers have to survive each of them.
    const std::vector<int> keptMaxima { 255, 127, 255, 255, 127, 255 };

    click (child<juce::TextButton> (page, "mirrorButton"));
    // Mirror replaces the bands picked by hand for lights 2 and 3 as well; nothing of the earlier
    // choice is left.
    EXPECT_EQ (bandsOf (f.map()), (std::vector<int> { 0, 2, 4, 4, 2, 0 }));
    EXPECT_EQ (maximaOf (f.map()), keptMaxima) << "Mirror changes bands only";
    EXPECT_EQ (child<juce::ComboBox> (page, "bandBox1").getSelectedId(), 4) << "the rows show what went to the processor";

    click (child<juce::TextButton> (page, "spreadButton"));
    EXPECT_EQ (bandsOf (f.map()), (std::vector<int> { 0, 1, 2, 3, 4, 5 }));
    EXPECT_EQ (maximaOf (f.map()), keptMaxima);

    auto& all = child<juce::ComboBox> (page, "allBox");
    EXPECT_EQ (all.getTextWhenNothingSelected(), juce::String (juce::CharPointer_UTF8 ("All \xe2\x86\x92")));
    ASSERT_EQ (all.getNumItems(), 7);
    EXPECT_EQ (all.getItemText (0), "All off");
    EXPECT_EQ (all.getItemText (2), juce::String (juce::CharPointer_UTF8 ("All \xe2\x86\x92 Bass")));

    // Id 3 is band 1, the same offset of 2 as in the rows.
    all.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (bandsOf (f.map()), std::vector<int> (6, 1));
    // Going back to id 0 lets the same item be picked twice in a row, because a juce::ComboBox
    // reports a choice only when the id changes.
    EXPECT_EQ (all.getSelectedId(), 0) << "the chooser shows All again";
    EXPECT_TRUE (all.getText().isEmpty());

    all.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (bandsOf (f.map()), std::vector<int> (6, -1));
    EXPECT_EQ (maximaOf (f.map()), keptMaxima) << "All off keeps every maximum";
    EXPECT_EQ (all.getSelectedId(), 0);
    EXPECT_EQ (tree.getProperty ("channelMap").toString(), "6:-1,-1,-1,-1,-1,-1;255,127,255,255,127,255");
}

TEST (ChannelMatrixPage, AnUnnamedBandKeepsItsLights)
{
    RoutingFixture f (3);
    auto config = makeDefaultBandConfig();
    // A band without a name still needs an item in the chooser, or a light that follows it would
    // show nothing selected. The page falls back to "B" and the band's number from 1, so index 4
    // reads "B5".
    setBandName (config.bands[4], "");
    f.processor->setBandConfig (config);

    auto stored = makeDefaultChannelMap();
    stored.count = 3;
    stored.bandOfLight[0] = 4;
    stored.bandOfLight[1] = 1;
    stored.bandOfLight[2] = 4;
    f.processor->setChannelMap (stored);

    ChannelMatrixComponent page (*f.processor);
    EXPECT_EQ (child<juce::ComboBox> (page, "bandBox0").getText(), "B5");

    child<juce::ComboBox> (page, "bandBox1").setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (bandsOf (f.map()), (std::vector<int> { 4, 1, 4 })) << "a change of one row leaves the others' bands";
}

//==============================================================================
TEST (ChannelMatrixPage, TestFlashesOnlyWhileTheShowRuns)
{
    // No settings file here: the ten lights come from the config given to the bus. The session is
    // started and stopped once, so that the page opens with its ten rows but without a show
    // running.
    RoutingFixture f (0);
    f.startSession (10, "routing-flash");
    auto& bus = f.processor->getBus();
    bus.stop();

    ChannelMatrixComponent page (*f.processor);
    auto& testAll = child<juce::TextButton> (page, "testAllButton");
    auto& test3 = child<juce::TextButton> (page, "testButton3");

    // No session: a flash asked for now would show when one starts.
    EXPECT_FALSE (testAll.isEnabled());
    EXPECT_FALSE (test3.isEnabled());
    EXPECT_EQ (testAll.getTooltip(), ChannelMatrixComponent::testUnavailableTip);
    EXPECT_EQ (test3.getTooltip(), ChannelMatrixComponent::testUnavailableTip);
    click (testAll);
    EXPECT_FALSE (page.isTestAllRunning());

    // A session starts: the page sees it on its timer.
    ASSERT_TRUE (bus.start (false));
    ASSERT_TRUE (dispatchUntil ([&] { return testAll.isEnabled() && test3.isEnabled(); }, 2000));
    EXPECT_EQ (testAll.getTooltip(), "Flash every light in turn, #0 first, so you can see which is which without clicking each Test.");
    EXPECT_TRUE (test3.getTooltip().isEmpty());

    // Reads a new frame on each call, so it can be polled while the bus renders. Brightness and
    // both colour coordinates must match exactly; a light still on its way to white does not
    // count.
    const auto isWhite = [&] (int channel)
    {
        const auto frame = bus.readLightFrame();
        const auto& c = frame.channels[channel];
        return frame.count == 10 && c.brightness == 65535 && c.x == 20495 && c.y == 21561;
    };

    click (test3);
    EXPECT_TRUE (dispatchUntil ([&] { return isWhite (3); }, 2000)) << "the bus lights that light white";
    // The button's number is the channel's index, both from 0; a shift by one would light a
    // neighbour.
    EXPECT_FALSE (isWhite (2));

    click (testAll);
    EXPECT_TRUE (page.isTestAllRunning());
    EXPECT_TRUE (dispatchUntil ([&] { return isWhite (0); }, 2000)) << "#0 at once";
    // Checked after light 0 has turned white, because until then light 3 may still show its own
    // flash.
    EXPECT_FALSE (isWhite (3)) << "each flash replaces the last";
    EXPECT_TRUE (dispatchUntil ([&] { return isWhite (1); }, 2000)) << "then #1";

    // The session ends: the run stops and the controls go grey again.
    bus.stop();
    EXPECT_TRUE (dispatchUntil ([&] { return ! testAll.isEnabled() && ! page.isTestAllRunning(); }, 2000));
    EXPECT_FALSE (test3.isEnabled());
}

TEST (ChannelMatrixPage, ItsDialogGoesWithItsProcessor)
{
    RoutingFixture f (0);
    f.startSession (12, "routing-dialog");

    // A SafePointer turns null when its component is deleted. The test can therefore ask after the
    // window further down without touching a deleted object.
    juce::Component::SafePointer<juce::DialogWindow> window = ChannelMatrixComponent::openDialog (*f.processor);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), juce::String (juce::CharPointer_UTF8 ("Lumavera \xe2\x80\x94 Channel Routing")));

    auto* page = dynamic_cast<ChannelMatrixComponent*> (window->getContentComponent());
    ASSERT_NE (page, nullptr);
    // The dialog places the page inside its frame, so the position is dropped and just the size
    // compared: 144 + 12 * 34 = 552.
    EXPECT_EQ (page->getBounds().withPosition (0, 0), juce::Rectangle<int> (520, 552));
    EXPECT_EQ (f.processor->getDialogs().getNumOpen(), 1);

    // Twelve lights at 450 ms each take 5.4 seconds, so the run is still going when the processor
    // is destroyed below.
    click (child<juce::TextButton> (*page, "testAllButton"));
    ASSERT_TRUE (page->isTestAllRunning());
    // The condition never comes true; the call just runs the message loop for the full 500 ms.
    dispatchUntil ([] { return false; }, 500);

    // Its timer must not outlive the processor (the sanitizer build sees it).
    f.processor.reset();
    EXPECT_EQ (window, nullptr);
    // Longer than one 450 ms step, so a timer left behind would fire within this wait.
    dispatchUntil ([] { return false; }, 600);
}

//==============================================================================
struct Picture
{
    int bands;
    // Decides whether a session is started before the page is made, and with it whether the Test
    // buttons must be enabled in the picture.
    bool showRunning;
    const char* file;
};

TEST (ChannelMatrixPage, PicturesWithSixAndTwelveBands)
{
    const Picture pictures[] = {
        { 6, false, "channel-routing-6-bands-10-lights.png" },
        { 12, true, "channel-routing-12-bands-10-lights.png" },
    };

    for (const auto& picture : pictures)
    {
        SCOPED_TRACE (picture.file);
        RoutingFixture f (10);
        f.processor->setBandConfig (makeGeneratedBandLayout (picture.bands));

        Palette palette;
        if (picture.bands == 12)
        {
            palette.count = 2;
            palette.colours[0] = 0xff2a6d;
            palette.colours[1] = 0x05d9e8;
        }
        f.processor->setPalette (palette);

        // One picture while the show runs (tests enabled), one without.
        if (picture.showRunning)
            f.startSession (10, "routing-picture");

        ChannelMatrixComponent page (*f.processor);
        // Mirror comes before the two row changes, since it would overwrite the "Off" of row 4.
        click (child<juce::TextButton> (page, "mirrorButton"));
        child<juce::ComboBox> (page, "bandBox4").setSelectedId (1, juce::sendNotificationSync);
        child<juce::Slider> (page, "maxSlider2").setValue (40.0, juce::sendNotificationSync);
        // A clicked button stays drawn down until it has been painted once and its timer ran.
        render (page);
        dispatchUntil ([] { return false; }, 300);
        EXPECT_EQ (child<juce::TextButton> (page, "testAllButton").isEnabled(), picture.showRunning);

        const auto image = render (page);
        EXPECT_TRUE (saveArtefact (image, picture.file).existsAsFile());

        // The gradient runs from the top-left to the bottom-right corner.
        EXPECT_LE (colourDistance (image.getPixelAt (0, 0), Theme::backgroundTop), 2);
        EXPECT_LE (colourDistance (image.getPixelAt (519, image.getHeight() - 1), Theme::background), 2);

        // Each row's swatch in its band's colour, "Off" as a faint grey.
        const auto map = f.processor->getChannelMap();
        const auto viewportTop = child<juce::Viewport> (page, "viewport").getY();

        for (int row = 0; row < 10; ++row)
        {
            // The middle of the row: row 4 gives 86 + 136 + 17 = 239.
            const int y = viewportTop + row * 34 + 17;

            if (y >= viewportTop + child<juce::Viewport> (page, "viewport").getHeight())
                break;

            // The viewport starts at x = 18, and within a row the swatch runs from 34 to 52, so 43
            // is its middle.
            const auto shown = image.getPixelAt (18 + 43, y);
            const int band = map.bandOfLight[row];

            // An unused row has no band colour to compare with, so it is enough that its swatch
            // stands out from the dark.
            if (band < 0)
                EXPECT_GT (shown.getBrightness(), 0.12f) << "row " << row;
            else
                EXPECT_LE (colourDistance (shown, bandDisplayColour (palette, band, picture.bands)), 2) << "row " << row;
        }

        EXPECT_EQ (map.bandOfLight[4], -1);
        // 40 % of 255 is 102, the maximum set through the slider above.
        EXPECT_EQ (map.maxBrightness[2], 102);
    }
}

} // namespace
} // namespace lumavera
