#pragma once

#include "engine/AnalysisFrame.h"

#include <juce_graphics/juce_graphics.h>

namespace lumavera
{

/** The window's header: the product title, the subtitle and the BPM display
    with its beat pulse. The title and subtitle never change, so the window
    draws them once into its cached background; the BPM display is drawn
    every frame. Keeps its fonts, the title's outline and the last tempo
    text, so a frame with an unchanged tempo makes no new text. */
class HeaderPainter
{
public:
    HeaderPainter();

    /** The title and the subtitle. */
    void paintStatic (juce::Graphics& g, int width, int height);

    /** The BPM display. */
    void paint (juce::Graphics& g, int width, int height, const AnalysisFrame& frame);

    /** The BPM display's parts for a window size and a frame. */
    struct BeatDisplay
    {
        juce::Rectangle<float> ring;      // the 18 px circle
        juce::Rectangle<float> glow;      // grows with the pulse
        juce::Rectangle<float> tempo;     // the tempo text, right-aligned
        juce::Rectangle<float> caption;   // "BPM | ..." below it
        float pulse = 0.0f;               // 1 on the beat, falling towards the next
    };

    static BeatDisplay beatDisplay (int width, int height, const AnalysisFrame& frame) noexcept;

    /** What the BPM display shows of a frame, the pulse in steps finer than
        a pixel of the glow or a step of its alpha. */
    struct Shown
    {
        double bpm = 0.0;
        bool synced = false;
        int pulse = 0;

        bool operator== (const Shown& other) const noexcept
        {
            return bpm == other.bpm && synced == other.synced && pulse == other.pulse;
        }
    };

    static Shown shown (const AnalysisFrame& frame) noexcept;

    /** Where the BPM display draws, whatever the frame: the glow at its
        largest, the ring's line and both texts. */
    static juce::Rectangle<int> beatArea (int width, int height) noexcept;

    static constexpr float titleX = 18.0f, titleBaseline = 36.0f;

private:
    const juce::String& tempoText (double bpm);

    juce::Font titleFont, subtitleFont, tempoFont, captionFont;
    juce::Path title;
    juce::ColourGradient titleGradient;
    const juce::String subtitle { "REAL-TIME SPECTRUM  ->  HUE ENTERTAINMENT" };
    const juce::String playing { "BPM | PLAYING" }, stopped { "BPM | STOPPED" };
    juce::String tempo;
    double tempoShown = -1.0;
};

} // namespace lumavera
