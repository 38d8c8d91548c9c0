/*
 * Lays out and paints two chips and a bar for one AnalysisFrame. showsStrobeChip decides whether
 * the second chip gets a place, geometry turns that answer and the window size into rectangles,
 * and paint and shown both take those rectangles with the frame. shown reduces them to plain
 * values, so two results can be compared to tell whether the picture differs. Section codes pass
 * through sectionIndex before they pick a name or a colour.
 */
#include "editor/window/MoodRow.h"

#include "editor/theme/LumaveraLookAndFeel.h"
#include "editor/theme/Theme.h"
#include "engine/LightEngine.h"

#include <algorithm>

namespace lumavera
{

namespace
{
    // Building to breakdown pass unchanged, which relies on their enum values being consecutive;
    // the rest, such as -1 or 7, become 0. The result can therefore index the five names without a
    // bounds check.
    int sectionIndex (int section) noexcept
    {
        return section >= sectionBuilding && section <= sectionBreakdown ? section : sectionCalm;
    }

    // A 1 px stroke is centred on its path, so the path moves in by half a pixel on each side to
    // keep the stroke inside the chip: 40 by 26 becomes 39 by 25.
    juce::Rectangle<float> outlineOf (juce::Rectangle<float> chip) noexcept
    {
        return { chip.getX() + 0.5f, chip.getY() + 0.5f, std::max (0.0f, chip.getWidth() - 1.0f),
                 std::max (0.0f, chip.getHeight() - 1.0f) };
    }
}

MoodRow::MoodRow()
    : moodFont (LumaveraLookAndFeel::makeFont (11.0f, FontWeight::bold)),
      strobeFont (LumaveraLookAndFeel::makeFont (10.0f, FontWeight::bold))
{
    for (int i = 0; i < 5; ++i)
        moodNames[i] = moodName (i);
}

const char* MoodRow::moodName (int section) noexcept
{
    static const char* const names[] = { "CALM", "BUILDING", "SUSTAINED", "FALLING", "BREAKDOWN" };
    return names[sectionIndex (section)];
}

juce::Colour MoodRow::moodColour (int section) noexcept
{
    switch (sectionIndex (section))
    {
        case sectionBuilding:  return juce::Colours::yellow;
        case sectionSustained: return Theme::orange;
        case sectionFalling:   return Theme::violet;
        case sectionBreakdown: return juce::Colours::indigo;
        default:               return juce::Colours::limegreen;
    }
}

bool MoodRow::showsStrobeChip (const AnalysisFrame& frame, const std::atomic<float>* autoStrobe,
                               const std::atomic<float>* strobeThreshold) noexcept
{
    const auto threshold = strobeThreshold != nullptr ? strobeThreshold->load() : 0.8f;

    // The null test comes first because load needs a real pointer. The raw section is compared, so
    // an unknown code fails just as calm does.
    return autoStrobe != nullptr && autoStrobe->load() > 0.5f && frame.silent == 0
        && (frame.section == sectionBuilding || frame.section == sectionSustained) && frame.intensity >= threshold;
}

// Hands out the width from left to right: `left` is what remains, `xr` the right edge of the last
// chip. At width 800 the combo boxes leave 440 px: the mood chip spans 18 to 138, the STROBE chip
// 146 to 220 and the track 234 to 458. Without the STROBE chip the track starts at 152 and still
// ends at 458.
MoodRow::Geometry MoodRow::geometry (int width, int height, bool withStrobeChip) noexcept
{
    const auto cw = std::max (0, width - 36);
    // 26 px from a window height of 106 up; a height of 90 gives 10, and 80 or less gives 0.
    const auto rh = static_cast<float> (std::max (0, std::min (34, std::max (0, height - 72)) - 8));
    auto left = cw - std::min (cw, comboBoxesWidth);

    Geometry g;
    const auto chipW = std::min (120, left);
    left -= chipW;
    g.moodChip = { 18.0f, rowY, static_cast<float> (chipW), rh };
    auto xr = 18 + chipW;

    if (withStrobeChip)
    {
        // Gap and chip take no more than is left, which keeps them off the combo boxes: with 50 px
        // left the gap gets 8, the chip 42 and the track none.
        const auto gap = std::min (8, left);
        left -= gap;
        const auto sw = std::min (74, left);
        left -= sw;
        g.strobeChip = { static_cast<float> (xr + gap), rowY, static_cast<float> (sw), rh };
        xr += gap + sw;
    }

    // The bar keeps 14 px from the chips; with less room than that it has none.
    g.track = { static_cast<float> (xr + 14), rowY + (rh - 6.0f) / 2.0f, static_cast<float> (std::max (0, left - 14)),
                6.0f };
    return g;
}

MoodRow::Shown MoodRow::shown (const Geometry& where, const AnalysisFrame& frame) noexcept
{
    const bool track = where.track.getWidth() > 0.0f;
    const auto fill = track ? lightEngine::clamp01 (frame.intensity) * where.track.getWidth() : 0.0f;
    // Intensity 0.5 on a 224 px track fills 112 px, kept as 3584. The flash needs a track because
    // paint returns before drawing it when there is none.
    return { where, sectionIndex (frame.section), juce::roundToInt (fill * 32.0f), track && frame.sectionChange != 0 };
}

juce::Rectangle<int> MoodRow::area (int width, int height) noexcept
{
    juce::Rectangle<float> all;

    // Joins both layouts, so the area stays the same when the STROBE chip comes or goes. getUnion
    // ignores empty rectangles, so an unplaced chip at 0, 0 does not stretch the result to the
    // window's corner.
    for (const bool strobeChip : { false, true })
    {
        const auto g = geometry (width, height, strobeChip);
        all = all.getUnion (g.moodChip).getUnion (g.strobeChip).getUnion (g.track);
    }

    return all.getSmallestIntegerContainer();
}

void MoodRow::paint (juce::Graphics& g, const Geometry& where, const AnalysisFrame& frame)
{
    const auto mood = moodColour (frame.section);
    g.setColour (mood.withAlpha (0.18f));
    g.fillRoundedRectangle (where.moodChip, 12.0f);
    g.setColour (mood);
    g.drawRoundedRectangle (outlineOf (where.moodChip), 12.0f, 1.0f);
    g.setFont (moodFont);
    g.drawText (moodNames[sectionIndex (frame.section)], where.moodChip, juce::Justification::centred, false);

    if (! where.strobeChip.isEmpty())
    {
        g.setColour (Theme::pink.withAlpha (0.22f));
        g.fillRoundedRectangle (where.strobeChip, 12.0f);
        g.setColour (Theme::pink);
        g.drawRoundedRectangle (outlineOf (where.strobeChip), 12.0f, 1.0f);
        g.setFont (strobeFont);
        g.drawText (strobe, where.strobeChip, juce::Justification::centred, false);
    }

    const auto& track = where.track;

    if (track.getWidth() <= 0.0f)
        return;

    g.setColour (juce::Colour (0x22ffffff));
    g.fillRoundedRectangle (track, 3.0f);

    const auto value = lightEngine::clamp01 (frame.intensity);
    const auto fill = track.withWidth (value * track.getWidth());

    if (fill.getWidth() > 0.0f)
    {
        // The gradient spans the fill, not the track, so the bar ends in cyan at whatever length
        // it has.
        g.setGradientFill (juce::ColourGradient (Theme::violet, fill.getX(), fill.getY(),
                                                 Theme::cyan, fill.getRight(), fill.getY(), false));
        g.fillRoundedRectangle (fill, 3.0f);
    }

    // Drawn last and over the full track, so the flash shows even at intensity 0.
    if (frame.sectionChange != 0)
    {
        g.setColour (juce::Colours::white.withAlpha (0.5f));
        g.fillRoundedRectangle (track, 3.0f);
    }
}

} // namespace lumavera
