// The look and feel: the three embedded faces, the fonts it hands out, its
// colours and its drawing of horizontal sliders.

#include "editor/EditorTestSupport.h"

#include "editor/theme/LumaveraLookAndFeel.h"
#include "editor/theme/Theme.h"

#include "LumaveraFonts.h"

#include <cstdint>

namespace lumavera
{
namespace
{

/** The fields of a TrueType file that say what face it is. */
struct FaceFacts
{
    // Fields start at -1, a value be16 can never return, so a table that is not found fails the
    // comparison instead of matching by chance.
    int weightClass = -1;
    int unitsPerEm = -1;
    juce::String family;
};

// Font files store numbers high byte first, whatever the host does: bytes 0x01 0xF4 give 500.
uint16_t be16 (const uint8_t* p) { return static_cast<uint16_t> ((p[0] << 8) | p[1]); }
// The high half is widened before the shift, because a uint16_t would be promoted to a signed int
// and a set top bit would overflow it.
uint32_t be32 (const uint8_t* p) { return (static_cast<uint32_t> (be16 (p)) << 16) | be16 (p + 2); }

// Walks the table directory and picks out three tables. The data has to be a well-formed font,
// since the offsets found in it are followed as they stand.
FaceFacts readFaceFacts (const char* data, int size)
{
    FaceFacts facts;
    const auto* bytes = reinterpret_cast<const uint8_t*> (data);
    const auto tableCount = be16 (bytes + 4);

    // The directory follows a 12-byte header with 16 bytes per table, so entry t is read only if
    // its end, 12 + 16 * (t + 1), lies within the data; the first one needs 28 bytes.
    for (int t = 0; t < tableCount && 12 + 16 * (t + 1) <= size; ++t)
    {
        const auto* entry = bytes + 12 + 16 * t;
        // The tag is four characters with no terminating zero, so the length has to be given.
        const juce::String tag (reinterpret_cast<const char*> (entry), 4);
        // Bytes 8 to 11 of an entry hold the table's offset, counted from the start of the file.
        const auto* table = bytes + be32 (entry + 8);

        if (tag == "OS/2")
            facts.weightClass = be16 (table + 4);
        else if (tag == "head")
            facts.unitsPerEm = be16 (table + 18);
        else if (tag == "name")
        {
            const auto count = be16 (table + 2);
            // The names' text lies in one block after the records; its offset counts from the
            // start of this table, and each record's offset from the start of the block.
            const auto* strings = table + be16 (table + 4);

            // The typographic family (id 16) where there is one, else the
            // family (id 1), in the Windows Unicode form (UTF-16 BE).
            int found = 0;

            for (int r = 0; r < count; ++r)
            {
                const auto* record = table + 6 + 12 * r;
                const int id = be16 (record + 6);

                // Platform 3 is Windows. The order of the records does not matter: an id 16
                // replaces an id 1 read earlier, and once it is found a later id 1 is passed over.
                if (be16 (record) == 3 && (id == 16 || (id == 1 && found != 16)))
                {
                    const auto* text = strings + be16 (record + 10);
                    juce::String family;

                    // The record's length is in bytes, two to a character: 26 bytes give the 13
                    // characters of "Space Grotesk". An odd last byte is left out.
                    for (int i = 0; i + 1 < be16 (record + 8); i += 2)
                        family += static_cast<juce::juce_wchar> (be16 (text + i));

                    facts.family = family;
                    found = id;
                }
            }
        }
    }

    return facts;
}

// Reads the embedded bytes directly, without the look and feel, so two files swapped under each
// other's names show up here.
TEST (LookAndFeel, EmbeddedFilesAreSpaceGroteskInThreeWeights)
{
    struct Case { const char* data; int size; int weightClass; };
    const Case cases[] = {
        { BinaryData::SpaceGroteskRegular_ttf, BinaryData::SpaceGroteskRegular_ttfSize, 400 },
        { BinaryData::SpaceGroteskMedium_ttf, BinaryData::SpaceGroteskMedium_ttfSize, 500 },
        { BinaryData::SpaceGroteskBold_ttf, BinaryData::SpaceGroteskBold_ttfSize, 700 },
    };

    for (const auto& c : cases)
    {
        const auto facts = readFaceFacts (c.data, c.size);
        EXPECT_EQ (facts.weightClass, c.weightClass);
        EXPECT_EQ (facts.unitsPerEm, 1000);
        EXPECT_EQ (facts.family, "Space Grotesk");
    }
}

TEST (LookAndFeel, EmbeddedTypefaceByWeight)
{
    struct Case { int weight; const char* style; };
    // The plain numbers check that odd weights still get a face: -1 gives the Regular one, 3 and 5
    // the Bold one.
    const Case cases[] = {
        { FontWeight::regular, "Regular" }, { FontWeight::medium, "Medium" }, { FontWeight::bold, "Bold" },
        { 5, "Bold" }, { -1, "Regular" }, { 3, "Bold" },
    };

    for (const auto& c : cases)
    {
        const auto face = LumaveraLookAndFeel::getEmbeddedTypeface (c.weight);
        // Stops the test on null, because the next checks dereference the face.
        ASSERT_NE (face, nullptr) << c.weight;
        EXPECT_EQ (face->getName(), "Space Grotesk") << c.weight;
        EXPECT_EQ (face->getStyle(), c.style) << c.weight;
    }

    // Made once: every call hands out the same shared face.
    EXPECT_EQ (LumaveraLookAndFeel::getEmbeddedTypeface (7).get(),
               LumaveraLookAndFeel::getEmbeddedTypeface (FontWeight::bold).get());
}

TEST (LookAndFeel, MakeFontUsesTheFaceAtTheHeight)
{
    for (int weight : { FontWeight::regular, FontWeight::medium, FontWeight::bold })
    {
        const auto font = LumaveraLookAndFeel::makeFont (17.5f, weight);
        EXPECT_EQ (font.getTypefacePtr().get(), LumaveraLookAndFeel::getEmbeddedTypeface (weight).get());
        EXPECT_FLOAT_EQ (font.getHeight(), 17.5f);
    }

    EXPECT_EQ (LumaveraLookAndFeel::makeBoldFont (9.0f).getTypefacePtr().get(),
               LumaveraLookAndFeel::getEmbeddedTypeface (FontWeight::bold).get());
}

TEST (LookAndFeel, TypefaceForFontFollowsTheStyleOnly)
{
    LumaveraLookAndFeel lf;
    struct Case { juce::Font font; int weight; };
    // The family name has no say: "Arial" still gets an embedded face. The style is matched
    // without regard to case and within longer names, and one such as "Light" falls back to
    // regular.
    const Case cases[] = {
        { juce::Font ("Arial", "SemiBold", 12.0f), FontWeight::bold },
        { juce::Font ("Arial", "semibold", 12.0f), FontWeight::bold },
        { juce::Font ("Arial", "ExtraBold Italic", 12.0f), FontWeight::bold },
        { juce::Font ("Arial", "Medium Italic", 12.0f), FontWeight::medium },
        { juce::Font ("Arial", "Light", 12.0f), FontWeight::regular },
        { juce::Font (12.0f, juce::Font::bold), FontWeight::bold },
        { juce::Font (12.0f), FontWeight::regular },
        { juce::Font ("Space Grotesk", "Regular", 12.0f), FontWeight::regular },
    };

    for (const auto& c : cases)
        EXPECT_EQ (lf.getTypefaceForFont (c.font).get(), LumaveraLookAndFeel::getEmbeddedTypeface (c.weight).get())
            << c.font.getTypefaceName() << " " << c.font.getTypefaceStyle();
}

TEST (LookAndFeel, ControlFontsAndColours)
{
    LumaveraLookAndFeel lf;
    juce::TextButton button;
    juce::ComboBox box;
    juce::Label label;
    // Bold at 17 so that both halves of the result show: the height is kept while the face becomes
    // regular.
    label.setFont (LumaveraLookAndFeel::makeBoldFont (17.0f));

    struct Case { const char* what; juce::Font font; int weight; float height; };
    const Case cases[] = {
        { "text button", lf.getTextButtonFont (button, 80), FontWeight::bold, 13.0f },
        { "popup menu", lf.getPopupMenuFont(), FontWeight::regular, 14.0f },
        { "combo box", lf.getComboBoxFont (box), FontWeight::medium, 13.0f },
        { "bold label", lf.getLabelFont (label), FontWeight::regular, 17.0f }, // the label's weight is not used
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.font.getTypefacePtr().get(), LumaveraLookAndFeel::getEmbeddedTypeface (c.weight).get()) << c.what;
        EXPECT_FLOAT_EQ (c.font.getHeight(), c.height) << c.what;
    }

    const std::pair<int, juce::Colour> colours[] = {
        { juce::ResizableWindow::backgroundColourId, Theme::background },
        { juce::Label::textColourId, Theme::text },
        { juce::Slider::textBoxTextColourId, Theme::text },
        { juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000) },
        { juce::Slider::thumbColourId, Theme::cyan },
        { juce::Slider::trackColourId, Theme::violet },
        { juce::Slider::backgroundColourId, juce::Colour (0x22ffffff) },
        { juce::TooltipWindow::backgroundColourId, Theme::panel },
    };

    for (const auto& [id, colour] : colours)
        EXPECT_EQ (lf.findColour (id), colour) << std::hex << id;
}

/** A 200 x 20 horizontal slider without text box, drawn on black. */
juce::Image renderSlider (juce::LookAndFeel* lf, double value, juce::Colour track = {})
{
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setLookAndFeel (lf);
    slider.setRange (0.0, 1.0);
    slider.setValue (value, juce::dontSendNotification);
    slider.setBounds (0, 0, 200, 20);

    // A transparent colour, the default argument, means that the slider gets no track colour of
    // its own.
    if (! track.isTransparent())
        slider.setColour (juce::Slider::trackColourId, track);

    juce::Image image (juce::Image::RGB, 200, 20, true, juce::SoftwareImageType());
    {
        // The inner scope ends the graphics context before the image is handed back for reading.
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        slider.paintEntireComponent (g, true);
    }
    // The look and feel belongs to the caller and the slider merely refers to it, so the link is
    // cut before the slider goes.
    slider.setLookAndFeel (nullptr);
    return image;
}

// Compares exactly, with no tolerance. The bounds come from the first image, so both must have the
// same size, as those from renderSlider do.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

TEST (LookAndFeel, HorizontalSliderTrackFillAndThumb)
{
    LumaveraLookAndFeel lf;
    const auto half = renderSlider (&lf, 0.5);

    // Find the thumb: the cyan centre of the brightest run on the middle row.
    int thumb = -1;
    // Keeps the first match from the left, so the result is the left end of the cyan run; with no
    // match it stays -1 and the next assertion fails.
    for (int x = 0; x < 200; ++x)
        if (test::colourDistance (half.getPixelAt (x, 10), Theme::cyan) < 16)
            thumb = thumb < 0 ? x : thumb;
    // These limits also keep the later samples inside the 200 px image: thumb is 81 to 109, so
    // thumb - 70 is at least 11 and thumb + 40 at most 149.
    ASSERT_GT (thumb, 80);
    ASSERT_LT (thumb, 110);

    // Left of the thumb the fill runs from violet towards cyan; right of it
    // only the faint track lies on black.
    EXPECT_LT (test::colourDistance (half.getPixelAt (thumb - 70, 10), Theme::violet), 60);
    const auto trackPixel = half.getPixelAt (thumb + 40, 10);
    // The track colour 0x22ffffff is white at alpha 34 of 255; over black that gives 34, or 0x22,
    // in each channel.
    EXPECT_LT (test::colourDistance (trackPixel, juce::Colour (0xff222222)), 6);
    EXPECT_EQ (half.getPixelAt (thumb + 40, 3), juce::Colours::black); // the track is 4 px high

    // At the minimum nothing is filled: the track right of the thumb is the
    // plain track colour.
    const auto minimum = renderSlider (&lf, 0.0);
    // With the value at 0.5 the thumb is near this x, so plain track here shows that the thumb and
    // fill have moved away.
    EXPECT_LT (test::colourDistance (minimum.getPixelAt (100, 10), juce::Colour (0xff222222)), 6);

    // The slider's own track colour is not used by this drawing, but it is
    // by the default look and feel of the dialog pages.
    EXPECT_TRUE (samePixels (half, renderSlider (&lf, 0.5, juce::Colours::red)));
    // The counter-check: with this look and feel the red does change the picture, so the equality
    // above cannot come from a colour that never reached the slider.
    juce::LookAndFeel_V4 standard;
    EXPECT_FALSE (samePixels (renderSlider (&standard, 0.5), renderSlider (&standard, 0.5, juce::Colours::red)));
}

} // namespace
} // namespace lumavera
