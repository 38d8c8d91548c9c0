/*
 * Puts theme colours and fonts into JUCE's V4 look for menus, tooltips, toggles and alerts. The
 * constructor stores the colours under JUCE's ids, and the tooltip and alert drawing looks them up
 * when painting, so a colour set on an alert itself wins over the one stored here. Tooltip text is
 * laid out twice by one helper, first to size the window and later to paint it, and the two must
 * agree. Fonts come from LumaveraLookAndFeel::makeFont.
 */
#include "editor/theme/ThemedLookAndFeel.h"

#include "editor/theme/LumaveraLookAndFeel.h"
#include "editor/theme/Theme.h"

namespace lumavera
{

namespace
{
    // Colours are ARGB: alpha 0x22 is 34 of 255, so this is white at about 13 percent.
    const juce::Colour faintOutline { 0x22ffffff };

    constexpr float tooltipFontHeight = 13.0f;
    constexpr float tooltipMaxWidth = 400.0f;

    /** A tooltip's text as it is drawn and measured. */
    juce::TextLayout layOutTooltip (const juce::String& text, juce::Colour colour)
    {
        juce::AttributedString s;
        s.setJustification (juce::Justification::centredLeft);
        s.append (text, LumaveraLookAndFeel::makeFont (tooltipFontHeight, FontWeight::regular), colour);

        juce::TextLayout layout;
        // Lines wrap at 400 pixels at most and are evened out in length, so the layout can come
        // out narrower than that; getTooltipBounds sizes the tip from the resulting width.
        layout.createLayoutWithBalancedLineLengths (s, tooltipMaxWidth);
        return layout;
    }

    // Added on both sides when measuring and taken off again when drawing: text of 100.4 by 15.6
    // gives a tooltip of 101 + 16 = 117 by 16 + 8 = 24.
    constexpr int tooltipPaddingX = 8, tooltipPaddingY = 4;

    /** The glyph cut out of an alert's icon, in the icon's colour. */
    void cutGlyph (juce::Path& icon, juce::juce_wchar glyph, juce::Rectangle<float> area)
    {
        juce::GlyphArrangement arrangement;
        arrangement.addFittedText (LumaveraLookAndFeel::makeFont (area.getHeight() * 0.9f, FontWeight::bold),
                                   juce::String::charToString (glyph), area.getX(), area.getY(), area.getWidth(),
                                   area.getHeight(), juce::Justification::centred, 1);
        arrangement.createPath (icon);
        // With even-odd filling the glyph, lying inside the outline already in the path, counts as
        // outside and shows as a hole. The surrounding shape must therefore be in the path before
        // this is called.
        icon.setUsingNonZeroWinding (false);
    }
}

ThemedLookAndFeel::ThemedLookAndFeel()
{
    setColour (juce::PopupMenu::backgroundColourId, Theme::panel);
    setColour (juce::PopupMenu::textColourId, Theme::text);
    setColour (juce::PopupMenu::headerTextColourId, Theme::cyan);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Theme::violet.withAlpha (0.35f));
    setColour (juce::PopupMenu::highlightedTextColourId, Theme::text);

    setColour (juce::TooltipWindow::backgroundColourId, Theme::panel);
    setColour (juce::TooltipWindow::textColourId, Theme::text);
    setColour (juce::TooltipWindow::outlineColourId, faintOutline);

    setColour (juce::AlertWindow::backgroundColourId, Theme::panel);
    setColour (juce::AlertWindow::textColourId, Theme::text);
    setColour (juce::AlertWindow::outlineColourId, faintOutline);
}

ThemedLookAndFeel& ThemedLookAndFeel::forDialogs()
{
    static ThemedLookAndFeel look;
    return look;
}

juce::Font ThemedLookAndFeel::getPopupMenuFont()
{
    return LumaveraLookAndFeel::makeFont (14.0f, FontWeight::regular);
}

void ThemedLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    // V4's toggle, its text in the theme's face rather than the system's.
    const auto fontSize = juce::jmin (15.0f, static_cast<float> (button.getHeight()) * 0.75f);
    // A button 16 high gets a font height of 12 and a 13.2 wide box, so the text starts at 13 + 10
    // = 23, clear of the box's end at 17.2. From a height of 20 up the font stays at 15.
    const auto tickWidth = fontSize * 1.1f;

    drawTickBox (g, button, 4.0f, (static_cast<float> (button.getHeight()) - tickWidth) * 0.5f, tickWidth, tickWidth,
                 button.getToggleState(), button.isEnabled(), highlighted, down);

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (LumaveraLookAndFeel::makeFont (fontSize, FontWeight::regular));

    // Has to follow setColour, which would replace the halved opacity.
    if (! button.isEnabled())
        g.setOpacity (0.5f);

    g.drawFittedText (button.getButtonText(),
                      button.getLocalBounds().withTrimmedLeft (juce::roundToInt (tickWidth) + 10).withTrimmedRight (2),
                      juce::Justification::centredLeft, 10);
}

juce::Rectangle<int> ThemedLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                          juce::Rectangle<int> parentArea)
{
    // Colour has no bearing on size, so black merely fills the argument. In an area 1000 wide a
    // tip of width 117 goes to 800 - 129 = 671 for a pointer at x 800, and to 224 for one at 200.
    const auto layout = layOutTooltip (tipText, juce::Colours::black);
    const auto w = static_cast<int> (std::ceil (layout.getWidth())) + 2 * tooltipPaddingX;
    const auto h = static_cast<int> (std::ceil (layout.getHeight())) + 2 * tooltipPaddingY;

    // Beside the pointer, on the side of the area with more room.
    return juce::Rectangle<int> (screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24,
                                 screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6, w, h)
        .constrainedWithin (parentArea);
}

void ThemedLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto bounds = juce::Rectangle<int> (width, height).toFloat();

    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds, 5.0f);
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    // Half a pixel in, so the one pixel stroke stays inside the window.
    g.drawRoundedRectangle (bounds.reduced (0.5f), 5.0f, 1.0f);

    layOutTooltip (text, findColour (juce::TooltipWindow::textColourId))
        .draw (g, bounds.reduced (static_cast<float> (tooltipPaddingX), static_cast<float> (tooltipPaddingY)));
}

void ThemedLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                      juce::TextLayout& textLayout)
{
    const auto bounds = alert.getLocalBounds();

    g.fillAll (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRect (bounds, 1);

    // The icon sits in the left column the window keeps for it, clear of
    // the edges (V4 draws it partly outside the box).
    constexpr int iconColumn = 80, iconTop = 24;
    int textLeft = 0;

    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        // At most 52, smaller in a low box so the icon ends above the buttons, and not below zero:
        // height 100 with buttons 40 high leaves 100 - 40 - 24 = 36.
        const auto size = static_cast<float> (juce::jlimit (0, 52, bounds.getHeight() - getAlertWindowButtonHeight() - iconTop));
        const juce::Rectangle<float> area ((static_cast<float> (iconColumn) - size) * 0.5f, static_cast<float> (iconTop),
                                           size, size);
        juce::Path icon;
        juce::Colour colour;

        if (alert.getAlertType() == juce::MessageBoxIconType::WarningIcon)
        {
            icon.addTriangle (area.getCentreX(), area.getY(), area.getRight(), area.getBottom(), area.getX(),
                              area.getBottom());
            // Rounded before the glyph is cut, or the glyph's corners would be rounded too.
            icon = icon.createPathWithRoundedCorners (4.0f);
            // The glyph sits low, where the triangle is wide: at size 52 its area starts 15.6 down
            // and is 33.8 high.
            cutGlyph (icon, '!', area.withTrimmedTop (size * 0.3f).withTrimmedBottom (size * 0.05f));
            colour = Theme::orange;
        }
        else
        {
            icon.addEllipse (area);
            // Whatever is neither a warning nor an info alert gets the question mark.
            cutGlyph (icon, alert.getAlertType() == juce::MessageBoxIconType::InfoIcon ? 'i' : '?', area.reduced (size * 0.15f));
            colour = Theme::cyan;
        }

        g.setColour (colour.withAlpha (0.85f));
        g.fillPath (icon);
        textLeft = iconColumn;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    textLayout.draw (g, juce::Rectangle<int> (bounds.getX() + textLeft, 30, bounds.getWidth() - textLeft,
                                              bounds.getHeight() - getAlertWindowButtonHeight() - 20)
                            .toFloat());
}

juce::Font ThemedLookAndFeel::getAlertWindowTitleFont()
{
    return LumaveraLookAndFeel::makeFont (18.0f, FontWeight::bold);
}

// JUCE's AlertWindow also measures its message with this font, so a change here alters the box's
// size too.
juce::Font ThemedLookAndFeel::getAlertWindowMessageFont()
{
    return LumaveraLookAndFeel::makeFont (15.0f, FontWeight::regular);
}

} // namespace lumavera
