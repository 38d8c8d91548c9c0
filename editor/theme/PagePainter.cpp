/*
 * Draws page backgrounds and titles with two-colour gradients; a title is first converted from
 * text to a path, so that it can be filled as one shape.
 */
#include "editor/theme/PagePainter.h"

#include "editor/theme/LumaveraLookAndFeel.h"
#include "editor/theme/Theme.h"

namespace lumavera
{

void PagePainter::paintBackground (juce::Graphics& g, juce::Rectangle<int> page)
{
    const auto area = page.toFloat();
    g.setGradientFill (juce::ColourGradient (Theme::backgroundTop, area.getTopLeft(),
                                             Theme::background, area.getBottomRight(), false));
    g.fillRect (area);
}

void PagePainter::paintTitle (juce::Graphics& g, const juce::String& text, float height, float x, float baseline)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (LumaveraLookAndFeel::makeBoldFont (height), text, x, baseline);

    juce::Path outline;
    glyphs.createPath (outline);
    // Measured on the glyph outlines, so the gradient spans the visible letters, whatever their
    // number or height.
    const auto bounds = outline.getBounds();

    // Both points share one y, which keeps the gradient horizontal.
    g.setGradientFill (juce::ColourGradient (Theme::violet, bounds.getX(), bounds.getY(),
                                             Theme::cyan, bounds.getRight(), bounds.getY(), false));
    g.fillPath (outline);
}

} // namespace lumavera
