/*
 * Draws a row of light cells with a caption above and a dashed floor line across. Callers first
 * get a Geometry from the window size, then pass it to paint, which derives each cell and the
 * floor line from that same rectangle, so levels and floor share one vertical scale. Nothing is
 * kept between paints except the fonts.
 */
#include "editor/LightStripPainter.h"

#include "editor/LumaveraLookAndFeel.h"
#include "editor/Theme.h"
#include "engine/LightEngine.h"

#include <algorithm>

namespace lumavera
{

LightStripPainter::LightStripPainter()
    : captionFont (LumaveraLookAndFeel::makeFont (9.0f, FontWeight::bold)),
      hintFont (LumaveraLookAndFeel::makeFont (10.0f, FontWeight::regular)),
      floorFont (LumaveraLookAndFeel::makeFont (8.0f, FontWeight::bold))
{
}

LightStripPainter::Geometry LightStripPainter::geometry (int width, int height) noexcept
{
    // Sizes are clamped at zero, so a small window yields empty rectangles, not negative ones.
    // With the full 44 px row, inner is 34: 12 for the caption, 22 for the cells.
    const auto cw = static_cast<float> (std::max (0, width - 36));
    const auto row = std::min (44.0f, std::max (0.0f, static_cast<float> (height) - stripY));
    const auto inner = std::max (0.0f, row - 10.0f);
    const auto lh = std::min (12.0f, inner);
    const auto top = stripY + 5.0f;

    return { { 18.0f, top, cw, lh }, { 18.0f, top + lh, cw, inner - lh } };
}

juce::Rectangle<float> LightStripPainter::cellBounds (const Geometry& where, int light, int count) noexcept
{
    const auto n = static_cast<float> (std::max (1, count));
    // n cells have n - 1 gaps of 5 px: 10 lights in 644 px get (644 - 45) / 10 = 59.9 px each.
    const auto w = std::max (0.0f, (where.cells.getWidth() - 5.0f * (n - 1.0f)) / n);
    return { where.cells.getX() + static_cast<float> (light) * (w + 5.0f), where.cells.getY(), w,
             where.cells.getHeight() };
}

float LightStripPainter::floorY (const Geometry& where, float floorLevel) noexcept
{
    return where.cells.getBottom() - where.cells.getHeight() * floorLevel;
}

void LightStripPainter::paint (juce::Graphics& g, const Geometry& where, const LightStrip& strip, float floorLevel)
{
    g.setColour (Theme::textDim);
    g.setFont (captionFont);
    g.drawText (caption, where.caption, juce::Justification::topLeft, false);

    const auto n = std::min (strip.getCount(), maxLights);

    if (n <= 0)
    {
        g.setColour (Theme::textDim.withAlpha (0.5f));
        g.setFont (hintFont);
        g.drawText (hint, where.cells, juce::Justification::centredLeft, false);
        return;
    }

    for (int i = 0; i < n; ++i)
        paintCell (g, cellBounds (where, i, n), strip.getColour (i), strip.getLevel (i));

    // Drawn after the cells so that their fills don't cover the line.
    paintFloor (g, where, floorLevel);
}

void LightStripPainter::paintCell (juce::Graphics& g, juce::Rectangle<float> cell, juce::Colour colour, float value)
{
    const auto level = lightEngine::clamp01 (value);

    g.setColour (juce::Colour (0xff0c0c16));
    g.fillRoundedRectangle (cell, 4.0f);

    // The glow reaches 2 px past the cell and fades out at level 0, while the faint tint below
    // keeps the colour visible.
    g.setColour (colour.withAlpha (0.25f * level));
    g.fillRoundedRectangle (cell.expanded (2.0f), 6.0f);

    g.setColour (colour.withAlpha (0.12f));
    g.fillRoundedRectangle (cell, 4.0f);

    // The fill grows from the bottom: level 0.5 covers the lower half at alpha 0.675.
    const auto top = cell.getY() + (1.0f - level) * cell.getHeight();
    g.setColour (colour.withAlpha (0.35f + 0.65f * level));
    g.fillRoundedRectangle (cell.withTop (top), 4.0f);
}

void LightStripPainter::paintFloor (juce::Graphics& g, const Geometry& where, float floorLevel)
{
    // Written as a negation so that NaN is skipped too.
    if (! (floorLevel > 0.005f))
        return;

    const auto y = floorY (where, floorLevel);
    const float dashes[] = { 3.0f, 3.0f };
    g.setColour (juce::Colours::white.withAlpha (0.5f));
    g.drawDashedLine ({ where.cells.getX(), y, where.cells.getRight(), y }, dashes, 2, 1.0f);

    g.setFont (floorFont);
    g.drawText (floorText, juce::Rectangle<float> (where.cells.getX(), y - 11.0f, where.cells.getWidth(), 10.0f)
                               .toNearestInt().toFloat(),
                juce::Justification::topRight, false);
}

} // namespace lumavera
