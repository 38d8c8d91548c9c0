/*
 * Cuts the window's rectangle into the places of its controls. Each removeFrom call takes a piece
 * off what is left, so the order of the calls is the layout: the strips at the top go first, then
 * the control block, and the spectrum gets the remainder, which is empty at heights of 300 and
 * below.
 */
#include "editor/window/EditorLayout.h"

#include <algorithm>

namespace lumavera
{

namespace
{
    using Rect = juce::Rectangle<int>;

    /** Shrunk by dx on the left and right and dy on top and bottom, never
        past its own middle. */
    Rect shrunk (Rect r, int dx, int dy)
    {
        // Capping the offset at half the size keeps an over-shrunk part inside itself: 4 px shrunk
        // by 3 on each side becomes an empty part at x + 2.
        const auto x = std::min (dx, r.getWidth() / 2);
        const auto y = std::min (dy, r.getHeight() / 2);
        return { r.getX() + x, r.getY() + y, std::max (0, r.getWidth() - 2 * dx), std::max (0, r.getHeight() - 2 * dy) };
    }

    /** A label and the slider beside it in one 40 px row. */
    void layoutSliderRow (Rect row, Rect& label, Rect& slider)
    {
        label = Rect (92, 20).withCentre (row.removeFromLeft (92).getCentre());
        slider = shrunk (row, 8, 10);
    }
}

EditorLayout EditorLayout::compute (int width, int height, bool withSysAudio, bool withUpdate)
{
    EditorLayout layout;
    auto content = Rect (contentX, 0, std::max (0, width - 2 * contentX), std::max (0, height));

    content.removeFromTop (headerHeight);

    auto comboRow = shrunk (content.removeFromTop (comboRowHeight), 0, 4);
    // Taken from the right, so in a narrow window the look box, cut last, loses width first.
    layout.effectBox = comboRow.removeFromRight (104);
    comboRow.removeFromRight (6);
    layout.sceneBox = comboRow.removeFromRight (96);
    comboRow.removeFromRight (6);
    layout.lookBox = comboRow.removeFromRight (104);

    content.removeFromTop (lightStripHeight);

    auto controls = shrunk (content.removeFromBottom (controlBlockHeight), 0, 8);
    layoutSliderRow (controls.removeFromTop (40), layout.sensitivityLabel, layout.sensitivitySlider);
    layoutSliderRow (controls.removeFromTop (40), layout.brightnessLabel, layout.brightnessSlider);

    auto buttonRow = controls.removeFromTop (44);
    auto buttons = shrunk (buttonRow, 0, 6);
    layout.connectButton = buttons.removeFromLeft (84);
    layout.setupButton = shrunk (buttons.removeFromLeft (62), 3, 0);
    layout.channelsButton = buttons.removeFromLeft (80);
    layout.tuneButton = shrunk (buttons.removeFromLeft (56), 3, 0);

    if (withSysAudio)
        layout.sysAudioButton = shrunk (buttons.removeFromLeft (86), 3, 0);

    layout.helpButton = buttons.removeFromRight (30);

    if (withUpdate)
        layout.updateButton = shrunk (buttons.removeFromRight (126), 4, 0);

    // Comes after all the buttons, since it takes the width they leave, at the full 44 px row
    // height. At width 800 with both optional buttons that is 764 - 368 - 156 = 240, less 8 on
    // each side: 224.
    layout.statusLabel = shrunk (buttons.withY (buttonRow.getY()).withHeight (buttonRow.getHeight()), 8, 0);

    layout.spectrum = shrunk (content, 0, 6);
    return layout;
}

} // namespace lumavera
