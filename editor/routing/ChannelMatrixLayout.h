#pragma once

#include <juce_graphics/juce_graphics.h>

namespace lumavera
{

/** Where the routing page's parts sit. The page is 520 wide; its height
    follows the light count up to 560, beyond which the rows scroll. */
struct ChannelMatrixLayout
{
    juce::Rectangle<int> title, help;
    juce::Rectangle<int> spreadButton, mirrorButton, testAllButton, allBox;
    juce::Rectangle<int> viewport;

    /** Without lights only the title and the help text get a place. */
    static ChannelMatrixLayout compute (int width, int height, bool withLights);

    static juce::Rectangle<int> pageBounds (int lights);

    /** The cells of row i in the rows component of width `width`. */
    struct Row
    {
        juce::Rectangle<int> number, swatch, bandBox, maxSlider, testButton;
    };

    static Row row (int index, int width);

    /** Height of the rows component. */
    static int contentHeight (int lights) noexcept { return juce::jmax (0, lights) * rowHeight; }

    /** Vertical scroll position that brings row i towards the middle of a
        viewport of that height. */
    static int scrollYForRow (int index, int viewportHeight) noexcept;

    static constexpr int pageWidth = 520;
    static constexpr int emptyPageHeight = 160;
    static constexpr int maxPageHeight = 560;
    static constexpr int rowHeight = 34;
    static constexpr int aroundRows = 144; // margins 36, title 28, help 34, gaps 14, buttons 32
    static constexpr int margin = 18;
    static constexpr int contentInset = 10; // room for the vertical scroll bar
};

} // namespace lumavera
