/*
 * Styles components through JUCE's look-and-feel hooks, with fonts taken from faces embedded in
 * the binary. The constructor sets colours and the default sans-serif face; JUCE then calls the
 * font and slider overrides as it lays out and paints. The button, combo box and label hooks go
 * through makeFont, which turns a weight into a face, while getTypefaceForFont starts from a
 * font's style name and picks the weight from that.
 */
#include "editor/theme/LumaveraLookAndFeel.h"

#include "editor/theme/Theme.h"

#include "LumaveraFonts.h"

namespace lumavera
{

namespace
{
    /** The three faces, made together on first use and shared by the whole
        process; released in reverse order at exit. */
    struct EmbeddedFaces
    {
        juce::Typeface::Ptr regular = make (BinaryData::SpaceGroteskRegular_ttf, BinaryData::SpaceGroteskRegular_ttfSize);
        juce::Typeface::Ptr medium = make (BinaryData::SpaceGroteskMedium_ttf, BinaryData::SpaceGroteskMedium_ttfSize);
        juce::Typeface::Ptr bold = make (BinaryData::SpaceGroteskBold_ttf, BinaryData::SpaceGroteskBold_ttfSize);

        static juce::Typeface::Ptr make (const char* data, int size)
        {
            return juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
        }
    };

    const EmbeddedFaces& embeddedFaces()
    {
        // A function-local static is initialised thread-safely, and later calls return the same
        // faces.
        static const EmbeddedFaces faces;
        return faces;
    }
}

LumaveraLookAndFeel::LumaveraLookAndFeel()
{
    // The base class uses this face for JUCE's default sans-serif name; a null face is skipped,
    // which leaves the platform's own in place.
    if (auto regular = getEmbeddedTypeface (FontWeight::regular))
        setDefaultSansSerifTypeface (regular);

    setColour (juce::ResizableWindow::backgroundColourId, Theme::background);
    setColour (juce::Label::textColourId, Theme::text);
    setColour (juce::Slider::textBoxTextColourId, Theme::text);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::Slider::thumbColourId, Theme::cyan);
    setColour (juce::Slider::trackColourId, Theme::violet);
    setColour (juce::Slider::backgroundColourId, juce::Colour (0x22ffffff));
    setColour (juce::TooltipWindow::backgroundColourId, Theme::panel);
}

juce::Typeface::Ptr LumaveraLookAndFeel::getEmbeddedTypeface (int weight)
{
    const auto& faces = embeddedFaces();

    if (weight >= FontWeight::bold)
        return faces.bold;

    // Negative values end here too: -1 is not medium, so it gives the regular face.
    return weight == FontWeight::medium ? faces.medium : faces.regular;
}

juce::Font LumaveraLookAndFeel::makeFont (float height, int weight)
{
    // JUCE 7 reads the name of the face a font is built on, so a face the
    // platform could not make falls back to the default sans-serif font.
    if (auto face = getEmbeddedTypeface (weight))
        return juce::Font (face).withHeight (height);

    return juce::Font (height);
}

juce::Font LumaveraLookAndFeel::makeBoldFont (float height)
{
    return makeFont (height, FontWeight::bold);
}

juce::Typeface::Ptr LumaveraLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // Bold is tested before Medium and case is ignored: "SemiBold" gives bold, "Medium Italic"
    // gives medium, and a style with neither word gives regular.
    const auto style = font.getTypefaceStyle();
    const auto weight = style.containsIgnoreCase ("Bold") ? FontWeight::bold
                      : style.containsIgnoreCase ("Medium") ? FontWeight::medium
                                                             : FontWeight::regular;

    if (auto face = getEmbeddedTypeface (weight))
        return face;

    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

juce::Font LumaveraLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return makeFont (13.0f, FontWeight::bold);
}

juce::Font LumaveraLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return makeFont (13.0f, FontWeight::medium);
}

juce::Font LumaveraLookAndFeel::getLabelFont (juce::Label& label)
{
    // Only the height of the label's font counts: every label is regular.
    return makeFont (label.getFont().getHeight(), FontWeight::regular);
}

void LumaveraLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                            float sliderPos, float minSliderPos, float maxSliderPos,
                                            juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Other styles, vertical and two-value ones included, keep the stock drawing; the code below
    // reads only sliderPos, not the min and max positions.
    if (style != juce::Slider::LinearHorizontal)
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos,
                                                style, slider);
        return;
    }

    const auto left = static_cast<float> (x);
    // The track is centred in the row: with y 10 and height 24, cy is 22 and the 4-pixel track
    // runs from 20 to 24.
    const auto cy = static_cast<float> (y) + static_cast<float> (height) * 0.5f;
    const auto top = cy - 2.0f;

    g.setColour (juce::Colour (0x22ffffff));
    g.fillRoundedRectangle (left, top, static_cast<float> (width), 4.0f, 2.0f);

    // The gradient ends at the thumb, not at the track's right end, so the filled part reaches
    // full cyan at whatever value the slider has.
    g.setGradientFill (juce::ColourGradient (Theme::violet, left, top, Theme::cyan, sliderPos, top, false));
    g.fillRoundedRectangle (left, top, sliderPos - left, 4.0f, 2.0f);

    // Painted from the outside in: a 20-pixel halo at about a quarter opacity, the 14-pixel thumb,
    // then a 10-pixel ring. Drawn later, the thumb would cover the ring.
    g.setColour (Theme::cyan.withAlpha (static_cast<juce::uint8> (0x40)));
    g.fillEllipse (sliderPos - 10.0f, cy - 10.0f, 20.0f, 20.0f);

    g.setColour (Theme::cyan);
    g.fillEllipse (sliderPos - 7.0f, cy - 7.0f, 14.0f, 14.0f);

    g.setColour (juce::Colour (0xe6ffffff));
    g.drawEllipse (sliderPos - 5.0f, cy - 5.0f, 10.0f, 10.0f, 1.2f);
}

} // namespace lumavera
