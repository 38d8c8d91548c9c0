// The Band layout page on a real processor: its layout, the count chooser and
// the crossover sliders writing whole layouts at once, the routing kept within
// the band count, and the six-band reset written once.

#include "editor/PageTestSupport.h"

#include "editor/bands/BandEditorComponent.h"

namespace lumavera
{
namespace
{

using test::childOf;
using test::click;

// Finds a slider by its zero-based component ID. Call it again after a count change instead of
// keeping the reference, because the set of sliders changes with the count.
juce::Slider& crossover (juce::Component& page, int i)
{
    return childOf<juce::Slider> (page, "crossover" + juce::String (i));
}

/** Counts the writes of the stored band layout. */
struct LayoutWrites : juce::ValueTree::Listener
{
    // The member is a second handle on the processor's own state, not a deep copy, so it sees the
    // processor's writes. JUCE ties a listener to the ValueTree object it was added to, so this
    // handle must live as long as the listening does.
    explicit LayoutWrites (LumaveraSyncProcessor& p) : tree (p.getParameterTree().state) { tree.addListener (this); }
    ~LayoutWrites() override { tree.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override
    {
        // Other properties of the state pass through here too and add nothing. A ValueTree reports
        // a property only when its value changes, so storing an equal layout again would not be
        // counted.
        count += property == juce::Identifier ("bandConfig") ? 1 : 0;
    }

    juce::ValueTree tree;
    int count = 0;
};

TEST (BandLayoutPage, LayoutPerBandCount)
{
    for (const int bands : { 2, 6, 12 })
    {
        test::PageFixture f (bands);
        BandEditorComponent page (*f.processor);
        EXPECT_EQ (page.getWidth(), 380);
        EXPECT_EQ (page.getHeight(), 524);
        EXPECT_EQ (childOf<juce::ComboBox> (page, "countBox").getBounds(), juce::Rectangle<int> (78, 58, 80, 28));
        EXPECT_EQ (childOf<juce::ComboBox> (page, "countBox").getSelectedId(), bands);
        EXPECT_EQ (childOf<juce::Component> (page, "resetButton").getBounds(), juce::Rectangle<int> (18, 476, 160, 30));

        for (int i = 0; i < bands - 1; ++i)
        {
            auto& slider = crossover (page, i);
            // Rows are 32 px apart and 28 px high. With twelve bands the last slider starts at 96
            // + 32 * 10 = 416 and ends at 444, above the reset button at 476.
            EXPECT_EQ (slider.getBounds(), juce::Rectangle<int> (90, 96 + 32 * i, 272, 28)) << i;
            EXPECT_NEAR (slider.getValue(), f.processor->getBandConfig().bands[i].highHz, 0.5) << i;
            EXPECT_EQ (slider.getTextFromValue (1000.0), "1000 Hz");
            // The middle of the track stands for 1000 Hz; a linear track from 20 to 20000 Hz would
            // have about 10000 Hz there.
            EXPECT_NEAR (slider.proportionOfLengthToValue (0.5), 1000.0, 1.0);
        }
        EXPECT_EQ (test::EditorFixture::findById (page, "crossover" + juce::String (bands - 1)), nullptr);
    }
}

TEST (BandLayoutPage, ACountChoiceWritesTheEvenSplitAndLimitsTheRouting)
{
    test::PageFixture f (12, 0);
    ChannelMap routing;
    routing.count = 10;
    const int bands[] = { 0, 3, 5, 7, 11, -1, 4, 2, 9, 1 };
    for (int i = 0; i < 10; ++i)
    {
        routing.bandOfLight[i] = static_cast<int8_t> (bands[i]);
        routing.maxBrightness[i] = 255;
    }
    f.processor->setChannelMap (routing);

    BandEditorComponent page (*f.processor);
    // Item IDs equal band counts, so 4 asks for four bands. The synchronous notification runs the
    // page's handler before this call returns, which lets the checks below read the processor
    // directly.
    childOf<juce::ComboBox> (page, "countBox").setSelectedId (4, juce::sendNotificationSync);

    const auto& layout = f.processor->getBandConfig();
    ASSERT_EQ (layout.count, 4);
    const char* names[] = { "B1", "B2", "B3", "B4" };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_STREQ (layout.bands[i].name, names[i]);
        // Four bands start at 20, 112.47, 632.46 and 3556.56 Hz; the tolerance covers their
        // storage as floats.
        EXPECT_NEAR (layout.bands[i].lowHz, 20.0 * std::pow (1000.0, i / 4.0), 0.01) << i;
    }
    EXPECT_EQ (layout.bands[3].highHz, 20000.0f);
    EXPECT_NE (test::EditorFixture::findById (page, "crossover2"), nullptr);
    EXPECT_EQ (test::EditorFixture::findById (page, "crossover3"), nullptr);

    // Lights on bands the layout lost go to its last band; a light without a band stays so.
    const int expected[] = { 0, 3, 3, 3, 3, -1, 3, 2, 3, 1 };
    // Four bands leave 3 as the highest index, so a light on band 7 moves to 3 while those on 1, 2
    // and 3 keep theirs.
    const auto limited = f.processor->getChannelMap();
    ASSERT_EQ (limited.count, 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (limited.bandOfLight[i], expected[i]) << i;
}

TEST (BandLayoutPage, ASliderStopsShortOfItsNeighboursAndWritesAtOnce)
{
    test::PageFixture f;
    BandEditorComponent page (*f.processor);
    struct Case { int index; double asked; double kept; };
    // The order of the rows matters. Crossover 0 stops at 99 because the row before put crossover
    // 1 at 100, and crossover 3 stops at 19998 because crossover 4 already stands at 19999.
    const Case cases[] = {
        // One after the other: each limit is the neighbours as left by the case before.
        { 0, 20.0, 21.0 },  { 1, 100.0, 100.0 }, { 0, 400.0, 99.0 }, { 2, 90.0, 101.0 },
        { 4, 20000.0, 19999.0 }, { 3, 25000.0, 19998.0 },
    };

    for (const auto& c : cases)
    {
        auto& slider = crossover (page, c.index);
        slider.setValue (c.asked, juce::sendNotificationSync); // a drag or a typed value
        // The limited value must also come back to the slider, or it would show a frequency that
        // the layout does not hold.
        EXPECT_EQ (slider.getValue(), c.kept) << c.index << " to " << c.asked;

        const auto& layout = f.processor->getBandConfig();
        EXPECT_EQ (layout.count, 6);
        EXPECT_EQ (layout.bands[c.index].highHz, static_cast<float> (c.kept)) << c.index;
        EXPECT_EQ (layout.bands[c.index + 1].lowHz, static_cast<float> (c.kept)) << c.index;
        EXPECT_STREQ (layout.bands[5].name, "Brilliance");
    }

    // Even the squeezed bands keep a positive width: band 1 ends up as 99 to 100 Hz.
    for (int i = 0; i < 5; ++i)
        EXPECT_LT (f.processor->getBandConfig().bands[i].lowHz, f.processor->getBandConfig().bands[i].highHz) << i;
}

TEST (BandLayoutPage, ResetWritesTheDefaultLayoutOnce)
{
    test::PageFixture f (8);
    BandEditorComponent page (*f.processor);
    // Attached after the page is built, so the count covers only what the click writes. Storing
    // the band count and the edges in separate steps would raise it above one.
    LayoutWrites writes (*f.processor);

    click (childOf<juce::Button> (page, "resetButton"));
    EXPECT_EQ (writes.count, 1);

    const auto defaults = makeDefaultBandConfig();
    EXPECT_EQ (std::memcmp (&f.processor->getBandConfig(), &defaults, sizeof (BandConfig)), 0);
    EXPECT_EQ (childOf<juce::ComboBox> (page, "countBox").getSelectedId(), 6);
    EXPECT_EQ (crossover (page, 0).getValue(), 60.0);
    EXPECT_EQ (crossover (page, 4).getValue(), 6000.0);
}

TEST (BandLayoutPage, ASingleBandIsShownAsTwoSplitAtItsEdge)
{
    test::PageFixture f (6, 0);
    auto one = makeDefaultBandConfig();
    one.count = 1;
    one.bands[0].highHz = 500.0f;
    // The single band must be stored before the page is built, because the page is expected to
    // show it from the start, with no later change to prompt it.
    f.processor->setBandConfig (one);

    BandEditorComponent page (*f.processor);
    EXPECT_EQ (childOf<juce::ComboBox> (page, "countBox").getSelectedId(), 2);
    EXPECT_EQ (crossover (page, 0).getValue(), 500.0);
    EXPECT_EQ (f.processor->getBandConfig().count, 1); // showing writes nothing
}

} // namespace
} // namespace lumavera
