#include "editor/window/LightStripPainter.h"

#include "editor/theme/LumaveraLookAndFeel.h"
#include "editor/theme/Theme.h"
#include "engine/LightEngine.h"

#include <algorithm>

namespace lumavera
{

namespace
{
    const juce::Colour cellBase { 0xff0c0c16 };
}

LightStripPainter::LightStripPainter()
    : captionFont (LumaveraLookAndFeel::makeFont (9.0f, FontWeight::bold)),
      hintFont (LumaveraLookAndFeel::makeFont (10.0f, FontWeight::regular)),
      floorFont (LumaveraLookAndFeel::makeFont (8.0f, FontWeight::bold))
{
}

LightStripPainter::Geometry LightStripPainter::geometry (int width, int height) noexcept
{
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
    const auto w = std::max (0.0f, (where.cells.getWidth() - 5.0f * (n - 1.0f)) / n);
    return { where.cells.getX() + static_cast<float> (light) * (w + 5.0f), where.cells.getY(), w,
             where.cells.getHeight() };
}

float LightStripPainter::floorY (const Geometry& where, float floorLevel) noexcept
{
    return where.cells.getBottom() - where.cells.getHeight() * floorLevel;
}

LightStripPainter::Shown LightStripPainter::shown (const LightStrip& strip, float floorLevel) noexcept
{
    Shown s;
    s.count = std::min (strip.getCount(), maxLights);

    for (int i = 0; i < s.count; ++i)
    {
        s.colours[static_cast<size_t> (i)] = strip.getColour (i).getARGB();
        s.levels[static_cast<size_t> (i)] = juce::roundToInt (lightEngine::clamp01 (strip.getLevel (i)) * 1024.0f);
    }

    if (s.count > 0 && floorLevel > 0.005f)
        s.floor = juce::roundToInt (floorLevel * 1024.0f);

    return s;
}

juce::Rectangle<int> LightStripPainter::area (const Geometry& where, int count) noexcept
{
    auto cells = where.cells;

    if (count > 0)
        cells = cells.withRight (std::max (cells.getRight(), cellBounds (where, count - 1, count).getRight()));

    // The glow reaches 2 px beyond a cell, the floor's label 11 px above the
    // line, which never lies above the cells' top.
    return cells.expanded (3.0f).withTop (cells.getY() - 12.0f).getSmallestIntegerContainer();
}

void LightStripPainter::paintStatic (juce::Graphics& g, const Geometry& where)
{
    g.setColour (Theme::textDim);
    g.setFont (captionFont);
    g.drawText (caption, where.caption, juce::Justification::topLeft, false);
}

void LightStripPainter::paint (juce::Graphics& g, const Geometry& where, const LightStrip& strip, float floorLevel)
{
    const auto n = std::min (strip.getCount(), maxLights);

    if (n <= 0)
    {
        g.setColour (Theme::textDim.withAlpha (0.5f));
        g.setFont (hintFont);
        g.drawText (hint, where.cells, juce::Justification::centredLeft, false);
        return;
    }

    {
        // Every fill's outline is turned into an edge table as tall as the
        // clip; kept to the cells' band, that is a few dozen rows instead of
        // the whole window's.
        // (At narrow windows many cells run on past the band's right end.)
        const auto right = std::max (where.cells.getRight(), cellBounds (where, n - 1, n).getRight());
        const auto cells = where.cells.withRight (right);
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (cells.expanded (3.0f).getSmallestIntegerContainer());

        for (int i = 0; i < n; ++i)
            paintCell (g, cellBounds (where, i, n), strip.getColour (i), strip.getLevel (i));
    }

    paintFloor (g, where, floorLevel);
}

void LightStripPainter::paintCell (juce::Graphics& g, juce::Rectangle<float> cell, juce::Colour colour, float value)
{
    const auto level = lightEngine::clamp01 (value);
    const auto glow = colour.withAlpha (0.25f * level);

    // The glow (2 px wider all round, its 6 px corners on the cell's corner
    // centres) covers the whole cell, so inside the cell its base, the glow
    // and the tint add up to one opaque colour, and the level bar over them
    // to another: three fills where four layers are seen.
    if (glow.getAlpha() > 0)
        fillRounded (g, cell.expanded (2.0f), 6.0f, glow);

    const auto body = cellBase.overlaidWith (glow).overlaidWith (colour.withAlpha (0.12f));
    fillRounded (g, cell, 4.0f, body);

    const auto top = cell.getY() + (1.0f - level) * cell.getHeight();

    if (cell.getBottom() - top > 0.0f)
        fillRounded (g, cell.withTop (top), 4.0f, body.overlaidWith (colour.withAlpha (0.35f + 0.65f * level)));
}

void LightStripPainter::fillRounded (juce::Graphics& g, juce::Rectangle<float> area, float corner, juce::Colour colour)
{
    shape.clear();
    shape.addRoundedRectangle (area, corner);
    g.setColour (colour);
    g.fillPath (shape);
}

void LightStripPainter::paintFloor (juce::Graphics& g, const Geometry& where, float floorLevel)
{
    if (! (floorLevel > 0.005f))
        return;

    // Dashes 3 on and 3 off, 1 px thick: as rectangles, which the renderer
    // fills far faster than a hundred stroked lines.
    const auto y = floorY (where, floorLevel);
    dashes.clear();

    for (auto x = where.cells.getX(); x < where.cells.getRight(); x += 6.0f)
        dashes.addWithoutMerging ({ x, y - 0.5f, std::min (3.0f, where.cells.getRight() - x), 1.0f });

    g.setColour (juce::Colours::white.withAlpha (0.5f));
    g.fillRectList (dashes);

    g.setFont (floorFont);
    g.drawText (floorText, juce::Rectangle<float> (where.cells.getX(), y - 11.0f, where.cells.getWidth(), 10.0f)
                               .toNearestInt().toFloat(),
                juce::Justification::topRight, false);
}

} // namespace lumavera
