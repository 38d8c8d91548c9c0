/*
 * Draws the title block and the tempo readout with its beat ring. The readout's geometry comes
 * from beatDisplay alone: paint draws from it, shown takes its pulse and beatArea its largest
 * extent, so the test for a change and the area to repaint stay in step with what is drawn.
 */
#include "editor/window/HeaderPainter.h"

#include "editor/theme/LumaveraLookAndFeel.h"
#include "editor/theme/Theme.h"
#include "engine/LightEngine.h"

#include <algorithm>

namespace lumavera
{

namespace
{
    juce::Rectangle<float> rounded (float x, float y, float w, float h) noexcept
    {
        return { std::round (x), std::round (y), std::round (w), std::round (h) };
    }
}

HeaderPainter::HeaderPainter()
    : titleFont (LumaveraLookAndFeel::makeFont (26.0f, FontWeight::bold)),
      subtitleFont (LumaveraLookAndFeel::makeFont (10.0f, FontWeight::bold)),
      tempoFont (LumaveraLookAndFeel::makeFont (18.0f, FontWeight::bold)),
      captionFont (LumaveraLookAndFeel::makeFont (9.0f, FontWeight::bold))
{
    // The title never moves: its outline and gradient are made once.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (titleFont, "Lumavera Sync", titleX, titleBaseline);
    glyphs.createPath (title);
    const auto bounds = title.getBounds();
    // Both end points share one y, so the colour runs purely left to right across the outline's
    // own width.
    titleGradient = juce::ColourGradient (Theme::violet, bounds.getX(), bounds.getY(),
                                          Theme::cyan, bounds.getRight(), bounds.getY(), false);
}

HeaderPainter::BeatDisplay HeaderPainter::beatDisplay (int width, int height, const AnalysisFrame& frame) noexcept
{
    // At 800 by 72 or taller, x0 is 664 and bw 122, so the block ends 14 px from the window's
    // right edge. The ring starts at 767 and is centred on y 36; the texts end at 760, clear of
    // it.
    const auto span = static_cast<float> (std::min (width, 150));
    const auto x0 = static_cast<float> (width) - span + 14.0f;
    const auto bw = std::max (0.0f, span - 28.0f);
    const auto hh = static_cast<float> (std::max (0, std::min (height, 72) - 24));

    BeatDisplay d;
    const auto phase = lightEngine::clamp01 (frame.beatPhase);
    // Squaring makes the pulse drop quickly after the beat: phase 0 gives 1, 0.25 gives 0.5625 and
    // 0.5 gives 0.25. Without host sync it stays 0.
    d.pulse = frame.hostSynced != 0 ? (1.0f - phase) * (1.0f - phase) : 0.0f;

    const auto cx = x0 + bw - 19.0f;
    const auto cy = 12.0f + hh / 2.0f - 9.0f;
    const auto grow = 4.0f * d.pulse;
    // Moving the corner by grow and adding twice that to the size keeps the glow centred on the
    // ring; at pulse 0 the two coincide.
    const auto glowSize = std::max (0.0f, 18.0f + 2.0f * grow);
    d.ring = { cx, cy, 18.0f, 18.0f };
    d.glow = { cx - grow, cy - grow, glowSize, glowSize };

    const auto textWidth = std::max (0.0f, bw - 26.0f);
    d.tempo = rounded (x0, 12.0f, textWidth, hh);
    d.caption = rounded (x0, 26.0f, textWidth, hh);
    return d;
}

HeaderPainter::Shown HeaderPainter::shown (const AnalysisFrame& frame) noexcept
{
    // The glow grows by 8 px at a pulse of 1, its alpha by 0.55.
    const auto beat = beatDisplay (0, 0, frame);
    // The pulse does not depend on the window size, so 0 by 0 will do above. One step of 1/256 is
    // 1/32 px of the glow's growth.
    return { frame.bpm, frame.hostSynced != 0, juce::roundToInt (beat.pulse * 256.0f) };
}

juce::Rectangle<int> HeaderPainter::beatArea (int width, int height) noexcept
{
    AnalysisFrame onTheBeat;
    onTheBeat.hostSynced = 1;
    onTheBeat.beatPhase = 0.0f;
    // A synced frame at phase 0 gives a pulse of 1. The glow then reaches 4 px beyond the ring,
    // which also covers the outer half of the ring's 1.5 px line.
    const auto d = beatDisplay (width, height, onTheBeat);
    return d.glow.expanded (1.0f).getUnion (d.tempo).getUnion (d.caption).getSmallestIntegerContainer();
}

const juce::String& HeaderPainter::tempoText (double bpm)
{
    // Compares the unrounded tempo, so a change below the one decimal shown still rebuilds the
    // text.
    if (bpm != tempoShown)
    {
        tempoShown = bpm;
        tempo = juce::String (bpm, 1);
    }

    return tempo;
}

void HeaderPainter::paintStatic (juce::Graphics& g, int width, int height)
{
    g.setGradientFill (titleGradient);
    g.fillPath (title);

    const auto cw = static_cast<float> (std::max (0, width - 36));
    g.setColour (Theme::textDim);
    g.setFont (subtitleFont);
    g.drawText (subtitle, rounded (18.0f, 46.0f, cw, static_cast<float> (std::max (0, std::min (height, 72) - 58))),
                juce::Justification::topLeft, false);
}

void HeaderPainter::paint (juce::Graphics& g, int width, int height, const AnalysisFrame& frame)
{
    const auto beat = beatDisplay (width, height, frame);
    const bool synced = frame.hostSynced != 0;

    // The glow goes under the ring and keeps an alpha of 0.2 at pulse 0, so it is seen even while
    // the host is stopped.
    g.setColour (Theme::cyan.withAlpha (0.2f + 0.55f * beat.pulse));
    g.fillEllipse (beat.glow);
    g.setColour (synced ? Theme::cyan : Theme::textDim.withAlpha (0.4f));
    g.drawEllipse (beat.ring, 1.5f);

    g.setColour (Theme::text);
    g.setFont (tempoFont);
    g.drawText (tempoText (frame.bpm), beat.tempo, juce::Justification::centredRight, false);

    g.setColour (Theme::textDim);
    g.setFont (captionFont);
    g.drawText (synced ? playing : stopped, beat.caption, juce::Justification::centredRight, false);
}

} // namespace lumavera
