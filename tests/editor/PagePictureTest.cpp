// The three pages as a user sees them, drawn by JUCE's software renderer in
// the dialogs' look with 6 and 12 bands and 10 lights: a few pixels that
// matter, and one picture per page and band count in the build's
// test-artefacts folder.

#include "editor/PageTestSupport.h"

#include "editor/theme/BandDisplayColour.h"
#include "editor/bands/BandEditorComponent.h"
#include "editor/palette/PaletteComponent.h"
#include "editor/theme/Theme.h"
#include "editor/theme/ThemedLookAndFeel.h"
#include "editor/tune/TuneComponent.h"
#include "plugin/ParamIDs.h"

namespace lumavera
{
namespace
{

using test::childOf;
using test::colourDistance;

/** Whether some pixel of the area is near the colour. */
bool areaHas (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (colourDistance (image.getPixelAt (x, y), colour) <= tolerance)
                return true;
    return false;
}

/** The page drawn as its dialog draws it. */
juce::Image renderInItsDialogsLook (juce::Component& page)
{
    page.setLookAndFeel (&ThemedLookAndFeel::forDialogs());
    auto image = test::render (page);
    page.setLookAndFeel (nullptr);
    return image;
}

/** The page's corners show its background gradient's two ends. */
void expectBackground (const juce::Image& image)
{
    EXPECT_LE (colourDistance (image.getPixelAt (0, 0), Theme::backgroundTop), 3);
    EXPECT_LE (colourDistance (image.getPixelAt (image.getWidth() - 1, image.getHeight() - 1), Theme::background), 3);
}

/** The title's left end is violet and its right end cyan. */
void expectTitle (const juce::Image& image, juce::Rectangle<int> title)
{
    const auto left = title.removeFromLeft (title.getWidth() / 4);
    const auto right = title.removeFromRight (title.getWidth() / 3);
    EXPECT_TRUE (areaHas (image, left, Theme::violet, 40));
    EXPECT_TRUE (areaHas (image, right, Theme::cyan, 40));
}

TEST (PagePictures, TunePage)
{
    for (const int bands : { 6, 12 })
    {
        test::PageFixture f (bands, 10);
        test::setPlain (*f.processor, ParamIDs::punch, 0.8f);
        TuneComponent page (*f.processor);
        const auto image = renderInItsDialogsLook (page);
        test::saveArtefact (image, "tune-" + juce::String (bands) + "-bands.png");

        expectBackground (image);
        expectTitle (image, { 20, 16, 50, 24 });

        // Section boxes lie on the background, and the gain sliders' thumbs are cyan.
        const auto inBox = image.getPixelAt (30, 70);
        EXPECT_GT (inBox.getBrightness(), image.getPixelAt (10, 70).getBrightness());
        const auto gain = childOf<juce::Slider> (page, ParamIDs::band (ParamIDs::bandGain, bands - 1)).getBounds();
        EXPECT_TRUE (areaHas (image, gain, Theme::cyan, 30));
    }
}

TEST (PagePictures, PalettePage)
{
    for (const int bands : { 6, 12 })
    {
        test::PageFixture f (bands, 10);
        Palette two;
        two.count = 2;
        two.colours[0] = 0xff2040;
        two.colours[1] = 0x20ff40;
        f.processor->setPalette (two);
        PaletteComponent page (*f.processor);
        page.selectSwatch (1);
        const auto image = renderInItsDialogsLook (page);
        test::saveArtefact (image, "palette-" + juce::String (bands) + "-bands.png");

        expectBackground (image);
        expectTitle (image, { 16, 10, 60, 24 });

        for (int i = 0; i < bands; ++i)
        {
            const auto swatch = childOf<juce::Component> (page, "swatch" + juce::String (i)).getBounds();
            EXPECT_LE (colourDistance (image.getPixelAt (swatch.getCentreX(), swatch.getCentreY()),
                                       bandDisplayColour (two, i, bands)), 12) << i;
        }

        // The selected swatch's outline and name are cyan; the others' names are not.
        const auto selected = childOf<juce::Component> (page, "swatch1").getBounds();
        EXPECT_TRUE (areaHas (image, selected.expanded (2).removeFromTop (2), Theme::cyan, 40));
        EXPECT_TRUE (areaHas (image, selected.withY (selected.getBottom() + 1).withHeight (14), Theme::cyan, 60));
        const auto other = childOf<juce::Component> (page, "swatch3").getBounds();
        EXPECT_FALSE (areaHas (image, other.withY (other.getBottom() + 1).withHeight (14), Theme::cyan, 60));
    }
}

TEST (PagePictures, BandLayoutPage)
{
    for (const int bands : { 6, 12 })
    {
        test::PageFixture f (bands, 10);
        BandEditorComponent page (*f.processor);
        const auto image = renderInItsDialogsLook (page);
        test::saveArtefact (image, "bands-" + juce::String (bands) + "-bands.png");

        expectBackground (image);
        expectTitle (image, { 18, 12, 110, 24 });
        EXPECT_TRUE (areaHas (image, childOf<juce::Component> (page, "resetButton").getBounds(), Theme::cyan, 40));
    }
}

} // namespace
} // namespace lumavera
