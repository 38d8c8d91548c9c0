// The palette page's store rules: what each swatch shows for a stored palette
// and a band count, and the palette that one edit or a reset stores.

#include "editor/palette/PaletteSwatches.h"
#include "engine/LightEngine.h"

#include <gtest/gtest.h>

namespace lumavera
{
namespace
{

/** The default colour of band b of k, as the lights show it. */
juce::Colour defaultColour (int b, int k)
{
    // Spreads six default colours over k bands and rounds down: band 3 of 8 gives 3 / 8 * 6 =
    // 2.25, entry 2. Six bands use each entry once, and twelve use each twice. The lower bound of
    // one on k prevents a division by zero.
    const int entry = juce::jlimit (0, 5, static_cast<int> (static_cast<float> (b) / static_cast<float> (juce::jmax (1, k)) * 6.0f));
    const auto& rgb = DefaultBandColours::colours[entry];
    return juce::Colour::fromFloatRGBA (rgb.red, rgb.green, rgb.blue, 1.0f);
}

// The count doubles as the write index, so it ends equal to the number of colours given, which
// must fit the colours array.
Palette paletteOf (std::initializer_list<uint32_t> colours)
{
    Palette p;
    for (auto c : colours)
        p.colours[p.count++] = c;
    return p;
}

TEST (PaletteSwatches, EachSwatchShowsItsStoredOrDefaultColour)
{
    struct Case { Palette stored; int bands; int storedShown; };
    // storedShown is the smaller of the stored count and the band count. Three stored colours fill
    // three of six swatches, and the rest show defaults, but only two of them appear when there
    // are two bands.
    const Case cases[] = {
        { {}, 6, 0 },
        { paletteOf ({ 0xff0000, 0x00ff00, 0x0000ff }), 6, 3 },
        { paletteOf ({ 0xff0000, 0x00ff00, 0x0000ff }), 2, 2 },
        { paletteOf ({ 0x101010, 0x202020, 0x303030, 0x404040, 0x505050, 0x606060, 0x707070, 0x808080,
                       0x909090, 0xa0a0a0, 0xb0b0b0, 0xc0c0c0 }), 12, 12 },
        { {}, 12, 0 },
        { {}, 1, 0 },
    };

    for (const auto& c : cases)
    {
        const PaletteSwatches swatches (c.stored, c.bands);
        ASSERT_EQ (swatches.getBandCount(), c.bands);

        for (int i = 0; i < c.bands; ++i)
        {
            const auto expected = i < c.storedShown ? juce::Colour (0xff000000u | c.stored.colours[i]) : defaultColour (i, c.bands);
            EXPECT_EQ (swatches.getColour (i), expected) << c.bands << " bands, swatch " << i;
        }
    }

    // A band count outside 1 to 12 is brought to the nearer end.
    EXPECT_EQ (PaletteSwatches ({}, 0).getBandCount(), 1);
    EXPECT_EQ (PaletteSwatches ({}, 40).getBandCount(), 12);
}

TEST (PaletteSwatches, OneEditStoresAColourForEveryBandAtOnce)
{
    struct Case { Palette stored; int bands; int selected; juce::Colour picked; };
    const Case cases[] = {
        { {}, 6, 2, juce::Colour (0xffff0000) },
        { paletteOf ({ 0x123456, 0x654321, 0xabcdef }), 6, 4, juce::Colour (0xff00ff88) },
        // A colour is always stored opaque, whatever the selector holds.
        { {}, 4, 0, juce::Colour (0x80336699) },
        { paletteOf ({ 0x111111, 0x222222, 0x333333, 0x444444, 0x555555, 0x666666, 0x777777 }), 3, 2, juce::Colour (0xff010203) },
    };

    for (const auto& c : cases)
    {
        PaletteSwatches swatches (c.stored, c.bands);
        // Built from the same input but never edited, so it still gives the colours that the
        // unselected swatches must keep, stored or default.
        const PaletteSwatches before (c.stored, c.bands);
        swatches.select (c.selected);
        const auto stored = swatches.pick (c.picked);
        ASSERT_TRUE (stored.has_value());

        EXPECT_EQ (stored->count, c.bands);
        for (int i = 0; i < c.bands; ++i)
        {
            // The picked 0x80336699 is therefore expected as an opaque colour on the swatch and as
            // 0x336699 in the palette.
            const auto shown = i == c.selected ? c.picked.withAlpha (1.0f) : before.getColour (i);
            EXPECT_EQ (stored->colours[i], shown.getARGB() & 0xffffffu) << i;
            EXPECT_EQ (swatches.getColour (i), shown) << i;
        }
        // Entries past the band count must be cleared, not carried over. In the last case seven
        // colours were stored for three bands, so entries 3 to 6 have to become zero.
        for (int i = c.bands; i < maxBands; ++i)
            EXPECT_EQ (stored->colours[i], 0u) << i;
    }
}

TEST (PaletteSwatches, NoSwatchOfABandSelectedStoresNothing)
{
    // Six bands allow 0 to 5, so -1 and 6 are the nearest misses. Index 11 would suit a
    // twelve-band layout, which shows that the limit is the current band count and not the largest
    // one.
    for (const int selected : { -1, 6, 11, 12, 100 })
    {
        PaletteSwatches swatches ({}, 6);
        swatches.select (selected);
        EXPECT_FALSE (swatches.pick (juce::Colours::red).has_value()) << selected;
        EXPECT_EQ (swatches.getColour (0), defaultColour (0, 6));
    }
}

TEST (PaletteSwatches, ResetStoresTheEmptyPaletteAndShowsTheDefaults)
{
    PaletteSwatches swatches (paletteOf ({ 0xff0000, 0x00ff00, 0x0000ff }), 5);
    swatches.select (3);
    ASSERT_TRUE (swatches.pick (juce::Colours::white).has_value());

    const auto stored = swatches.reset();
    EXPECT_EQ (stored.count, 0);
    for (int i = 0; i < maxBands; ++i)
        EXPECT_EQ (stored.colours[i], 0u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (swatches.getColour (i), defaultColour (i, 5)) << i;
    // The reset clears colours only; the swatch chosen before it stays selected for the next edit.
    EXPECT_EQ (swatches.getSelectedIndex(), 3);
}

} // namespace
} // namespace lumavera
