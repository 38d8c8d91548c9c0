// The Palette page on a real processor: swatches and their layout, the
// selector's edits stored at once, selection storing nothing, the reset.

#include "editor/PageTestSupport.h"

#include "editor/theme/BandDisplayColour.h"
#include "editor/palette/PaletteComponent.h"

namespace lumavera
{
namespace
{

using test::childOf;
using test::click;

/** The selector set as its own controls set it: the change arrives later. */
void pickColour (juce::ColourSelector& selector, juce::Colour colour)
{
    // An asynchronous change is delivered by the message loop, so the pending messages are
    // dispatched before returning. Without that, a caller would check the palette before the page
    // had heard of the new colour.
    selector.setCurrentColour (colour, juce::sendNotificationAsync);
    test::dispatchPendingMessages();
}

TEST (PalettePage, SizeAndLayoutPerBandCount)
{
    struct Case { int bands; int swatchWidth; };
    // Each width is the column less about 6 px, cut to whole pixels: 268 / 2 = 134 gives 128, 268
    // / 6 = 44.67 gives 38, and 268 / 12 = 22.33 gives 16.
    const Case cases[] = { { 2, 128 }, { 6, 38 }, { 12, 16 } };

    for (const auto& c : cases)
    {
        test::PageFixture f (c.bands);
        PaletteComponent page (*f.processor);
        EXPECT_EQ (page.getWidth(), 300);
        EXPECT_EQ (page.getHeight(), 450);
        EXPECT_EQ (childOf<juce::Component> (page, "selector").getBounds(), juce::Rectangle<int> (16, 106, 268, 292));
        EXPECT_EQ (childOf<juce::Component> (page, "resetButton").getBounds(), juce::Rectangle<int> (16, 404, 180, 30));
        EXPECT_EQ (test::EditorFixture::findById (page, "swatch" + juce::String (c.bands)), nullptr);

        for (int i = 0; i < c.bands; ++i)
        {
            const auto swatch = childOf<juce::Component> (page, "swatch" + juce::String (i)).getBounds();
            EXPECT_EQ (swatch.getWidth(), c.swatchWidth) << c.bands;
            EXPECT_EQ (swatch.getHeight(), 40);
            EXPECT_EQ (swatch.getY(), 50);
            // Centred in its column of the 268 px row, within the rounding of whole pixels.
            const float column = 268.0f / static_cast<float> (c.bands);
            // With two bands the columns are 134 px wide, so the centres belong near x = 83 and x
            // = 217.
            EXPECT_NEAR (swatch.toFloat().getCentreX(), 16.0f + (static_cast<float> (i) + 0.5f) * column, 2.0f) << i;
        }
    }
}

TEST (PalettePage, SwatchesShowTheStoredColoursThenTheDefaults)
{
    test::PageFixture f;
    Palette three;
    three.count = 3;
    three.colours[0] = 0xff0000;
    three.colours[1] = 0x00ff00;
    three.colours[2] = 0x0000ff;
    f.processor->setPalette (three);

    PaletteComponent page (*f.processor);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (childOf<juce::Button> (page, "swatch" + juce::String (i)).findColour (juce::TextButton::buttonColourId),
                   bandDisplayColour (three, i, 6)) << i;

    // A new page starts with swatch 0 selected, so the selector opens on the first stored colour,
    // with full alpha added to the stored 0xff0000.
    EXPECT_EQ (childOf<juce::ColourSelector> (page, "selector").getCurrentColour(), juce::Colour (0xffff0000));
}

TEST (PalettePage, SelectingStoresNothingAndAnEditStoresEveryBandAtOnce)
{
    test::PageFixture f;
    PaletteComponent page (*f.processor);
    auto& selector = childOf<juce::ColourSelector> (page, "selector");

    click (childOf<juce::Button> (page, "swatch4"));
    // Selecting a swatch changes the selector's colour from code. Any change message this caused
    // has to be delivered before the count is read, or an unwanted store could go unnoticed.
    test::dispatchPendingMessages();
    EXPECT_EQ (selector.getCurrentColour(), bandDisplayColour ({}, 4, 6));
    EXPECT_EQ (f.processor->getPalette().count, 0);

    pickColour (selector, juce::Colour (0xff336699));
    const auto stored = f.processor->getPalette();
    ASSERT_EQ (stored.count, 6);
    // One edit turns an empty palette into a full one: band 4 takes the picked colour and the
    // other five are stored as the defaults they were showing. Stored entries hold only red, green
    // and blue, so the mask drops the alpha byte before comparing.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (stored.colours[i], i == 4 ? 0x336699u : bandDisplayColour ({}, i, 6).getARGB() & 0xffffffu) << i;
    EXPECT_EQ (childOf<juce::Button> (page, "swatch4").findColour (juce::TextButton::buttonColourId), juce::Colour (0xff336699));

    // A second edit of another swatch keeps the first.
    click (childOf<juce::Button> (page, "swatch0"));
    pickColour (selector, juce::Colour (0xff010203));
    EXPECT_EQ (f.processor->getPalette().colours[0], 0x010203u);
    EXPECT_EQ (f.processor->getPalette().colours[4], 0x336699u);
}

TEST (PalettePage, ResetStoresTheEmptyPaletteAndShowsTheDefaults)
{
    test::PageFixture f (8);
    PaletteComponent page (*f.processor);
    auto& selector = childOf<juce::ColourSelector> (page, "selector");

    click (childOf<juce::Button> (page, "swatch2"));
    pickColour (selector, juce::Colours::white);
    // Proves that the edit filled the palette, so the zero count further down can only come from
    // the reset.
    ASSERT_EQ (f.processor->getPalette().count, 8);

    click (childOf<juce::Button> (page, "resetButton"));
    // The reset also moves the selector back to a default colour. A change message left over from
    // that would store a full palette again, so it must be delivered before the count is checked.
    test::dispatchPendingMessages();
    EXPECT_EQ (f.processor->getPalette().count, 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (childOf<juce::Button> (page, "swatch" + juce::String (i)).findColour (juce::TextButton::buttonColourId),
                   bandDisplayColour ({}, i, 8)) << i;
    EXPECT_EQ (selector.getCurrentColour(), bandDisplayColour ({}, 2, 8));
    // Showing the default again sent no change: the palette stays empty.
    EXPECT_EQ (f.processor->getPalette().count, 0);
}

} // namespace
} // namespace lumavera
