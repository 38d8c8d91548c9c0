/*
 * Cuts strips off a rectangle one after another, so each part starts where the last cut ended, and
 * what is left over takes up a change in size: the viewport in the page's height, the band chooser
 * in a row's width.
 */
#include "editor/routing/ChannelMatrixLayout.h"

namespace lumavera
{

ChannelMatrixLayout ChannelMatrixLayout::compute (int width, int height, bool withLights)
{
    ChannelMatrixLayout layout;
    auto area = juce::Rectangle<int> (width, height).reduced (margin);

    layout.title = area.removeFromTop (28);
    layout.help = area.removeFromTop (34);

    if (! withLights)
        return layout;

    area.removeFromTop (6);
    auto buttonRow = area.removeFromBottom (32);
    layout.spreadButton = buttonRow.removeFromLeft (70);
    buttonRow.removeFromLeft (6);
    layout.mirrorButton = buttonRow.removeFromLeft (70);
    buttonRow.removeFromLeft (6);
    layout.testAllButton = buttonRow.removeFromLeft (74);
    buttonRow.removeFromLeft (10);
    layout.allBox = buttonRow.reduced (0, 2);

    area.removeFromBottom (8);
    layout.viewport = area;
    return layout;
}

// 12 lights need 12 x 34 + 144 = 552 and all fit; 13 would need 586, so the page stays at 560 and
// the rows scroll.
juce::Rectangle<int> ChannelMatrixLayout::pageBounds (int lights)
{
    // Every row in view up to the height limit: the rows and the page's
    // margins, labels, gaps and button row around them.
    const int height = lights < 1 ? emptyPageHeight : juce::jmin (lights * rowHeight + aroundRows, maxPageHeight);
    return { pageWidth, height };
}

ChannelMatrixLayout::Row ChannelMatrixLayout::row (int index, int width)
{
    const int y = index * rowHeight;
    auto cells = juce::Rectangle<int> (2, y, juce::jmax (0, width - 4), rowHeight);

    Row row;
    row.number = cells.removeFromLeft (34).withWidth (30);
    row.swatch = cells.removeFromLeft (26).withPosition (34, y + 9).withSize (18, 16);
    row.testButton = cells.removeFromRight (56).reduced (2, 7);
    row.maxSlider = cells.removeFromRight (128).reduced (2, 7);
    // At a width of 474 the cuts leave 62 to 288, which gives a chooser 218 wide.
    row.bandBox = cells.reduced (4, 7);
    return row;
}

int ChannelMatrixLayout::scrollYForRow (int index, int viewportHeight) noexcept
{
    // Row 10 starts at 340, so a viewport 416 high scrolls to 340 - 208 = 132. The first rows
    // would give a negative position and stay at 0.
    return juce::jmax (0, index * rowHeight - viewportHeight / 2);
}

} // namespace lumavera
