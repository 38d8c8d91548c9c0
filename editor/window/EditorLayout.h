#pragma once

#include <juce_graphics/juce_graphics.h>

namespace lumavera
{

/** Where the plug-in window's controls sit for a window size. Header (72),
    combo row (34) and light strip (44) from the top and the control block
    (150) from the bottom are fixed; the spectrum view takes the rest. Every
    take is limited to what is left, so no rectangle is ever negative. */
struct EditorLayout
{
    juce::Rectangle<int> effectBox, sceneBox, lookBox;
    juce::Rectangle<int> spectrum;
    juce::Rectangle<int> sensitivityLabel, sensitivitySlider, brightnessLabel, brightnessSlider;
    juce::Rectangle<int> connectButton, setupButton, channelsButton, tuneButton, sysAudioButton;
    juce::Rectangle<int> helpButton, updateButton, statusLabel;

    /** Hidden buttons get no place (an empty rectangle). */
    static EditorLayout compute (int width, int height, bool withSysAudio, bool withUpdate);

    static constexpr int contentX = 18;
    static constexpr int headerHeight = 72;
    static constexpr int comboRowHeight = 34;
    static constexpr int lightStripHeight = 44;
    static constexpr int controlBlockHeight = 150;
};

} // namespace lumavera
