// The window's painted parts, sampled pixel by pixel: the mood chip in the
// section's colour, the STROBE chip shown and hidden as the parameters say,
// the intensity bar (and its room at narrow widths), the beat pulse
// following the beat phase, the light cells' colours and levels, and the
// brightness floor line.

#include "editor/EditorTestSupport.h"

#include "editor/window/HeaderPainter.h"
#include "editor/window/LightStripPainter.h"
#include "editor/window/MoodRow.h"
#include "editor/theme/Theme.h"

#include <atomic>

namespace lumavera
{
namespace
{

using test::colourDistance;

// The canvas fill and the pixel checks share this colour, so a pixel nothing was painted on
// compares as exactly equal to it.
const auto background = Theme::background;

// The software image type keeps the pixels in memory, where getPixelAt reads them directly. A
// juce::Image is a handle to shared pixels, so a caller can open a second Graphics on the returned
// image and go on drawing over the opaque background.
juce::Image canvas (int width = 680, int height = 560)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (background);
    return image;
}

// Sets only what the mood row tests vary. sectionChange keeps its default, so a test that wants
// the flash sets it on the returned frame.
AnalysisFrame playing (int section, float intensity)
{
    AnalysisFrame frame;
    frame.silent = 0;
    frame.section = section;
    frame.intensity = intensity;
    return frame;
}

// The strobe flag reaches the row only through its geometry. The painter gets no parameters, so
// the caller must decide first whether the chip is shown, by a fixed flag or through
// showsStrobeChip.
juce::Image paintMoodRow (const AnalysisFrame& frame, bool strobe, int width = 680, int height = 560)
{
    auto image = canvas (width, height);
    juce::Graphics g (image);
    MoodRow row;
    row.paint (g, MoodRow::geometry (width, height, strobe), frame);
    return image;
}

/** Colour c laid over the background at alpha a, as the renderer blends. */
juce::Colour over (juce::Colour base, juce::Colour c, float alpha)
{
    // withAlpha replaces any alpha c already had. On an opaque base the result is opaque again, so
    // calls can be nested to stack layers in paint order.
    return base.overlaidWith (c.withAlpha (alpha));
}

TEST (WindowPaint, StrobeChipOnlyWhileTheAutoStrobeWouldFire)
{
    std::atomic<float> on { 1.0f }, off { 0.0f }, threshold { 0.8f }, high { 0.9f };

    // Either pointer may be null, which stands for a parameter that does not exist. Without the
    // auto strobe parameter the chip stays hidden; without the threshold the limit is 0.8.
    struct Case { const char* what; AnalysisFrame frame; std::atomic<float>* autoStrobe; std::atomic<float>* thr; bool shown; };
    // The same frame as the first row of the table apart from the silent flag, so that flag alone
    // must hide the chip.
    auto silent = playing (sectionSustained, 0.85f);
    silent.silent = 1;
    // The threshold is inclusive: the building row has exactly 0.8f on both sides and still shows
    // the chip. The falling and calm rows use 0.95, well above the threshold, so only their
    // section can be what hides it.
    const Case cases[] = {
        { "sustained at 0.85", playing (sectionSustained, 0.85f), &on, &threshold, true },
        { "building at the threshold", playing (sectionBuilding, 0.8f), &on, &threshold, true },
        { "no threshold parameter: 0.8", playing (sectionSustained, 0.85f), &on, nullptr, true },
        { "below the threshold", playing (sectionSustained, 0.79f), &on, &threshold, false },
        { "a higher threshold", playing (sectionSustained, 0.85f), &on, &high, false },
        { "silent input", silent, &on, &threshold, false },
        { "falling", playing (sectionFalling, 0.95f), &on, &threshold, false },
        { "calm", playing (sectionCalm, 0.95f), &on, &threshold, false },
        { "auto strobe off", playing (sectionSustained, 0.95f), &off, &threshold, false },
        { "no auto strobe parameter", playing (sectionSustained, 0.95f), nullptr, &threshold, false },
    };

    for (const auto& c : cases)
    {
        // The answer is passed on to the painting below, so each row checks the decision and then
        // that the pixels agree with it.
        const bool shown = MoodRow::showsStrobeChip (c.frame, c.autoStrobe, c.thr);
        EXPECT_EQ (shown, c.shown) << c.what;

        // The chip's top middle, above its text: pink over the background, or nothing.
        const auto image = paintMoodRow (c.frame, shown);
        // At the default size the chip spans x 146 to 220 from y 76, so 183 is its middle and 79
        // is three pixels down. Without the chip the intensity track moves left under this spot,
        // but starts only at y 86, so the pixel stays plain background.
        const auto pixel = image.getPixelAt (183, 79);
        if (c.shown)
        {
            EXPECT_LT (colourDistance (pixel, over (background, Theme::pink, 0.22f)), 4) << c.what;
        }
        else
        {
            EXPECT_EQ (colourDistance (pixel, background), 0) << c.what;
        }
    }
}

TEST (WindowPaint, MoodChipInTheSectionsColour)
{
    struct Case { int section; const char* name; juce::Colour colour; };
    // The last two rows lie outside the known sections, one above and one below: both must fall
    // back to CALM and its colour instead of indexing past a table's end.
    const Case cases[] = {
        { sectionCalm, "CALM", juce::Colours::limegreen },  { sectionBuilding, "BUILDING", juce::Colours::yellow },
        { sectionSustained, "SUSTAINED", Theme::orange },    { sectionFalling, "FALLING", Theme::violet },
        { sectionBreakdown, "BREAKDOWN", juce::Colours::indigo }, { 7, "CALM", juce::Colours::limegreen },
        { -1, "CALM", juce::Colours::limegreen },
    };

    for (const auto& c : cases)
    {
        EXPECT_STREQ (MoodRow::moodName (c.section), c.name);
        const auto image = paintMoodRow (playing (c.section, 0.3f), false);
        // Inside the chip, left of its text.
        EXPECT_LT (colourDistance (image.getPixelAt (26, 89), over (background, c.colour, 0.18f)), 4) << c.name;
        // Its outline, half a pixel in from the top edge.
        EXPECT_LT (colourDistance (image.getPixelAt (78, 76), over (background, c.colour, 1.0f)), 130) << c.name;
    }
}

TEST (WindowPaint, IntensityBarAndItsRoom)
{
    struct Case { int width, height; bool strobe; juce::Rectangle<float> mood, strobeChip, track; };
    // The expected boxes share one right limit, the width less 342. The mood chip takes up to 120,
    // then after a gap of 8 the STROBE chip up to 74, then after a gap of 14 the track takes the
    // rest. At 560 the limit is 218: the STROBE chip shrinks to 218 - 146 = 72, and the track
    // would get 218 - 232 = -14, which must become 0.
    const Case cases[] = {
        { 680, 560, false, { 18, 76, 120, 26 }, {}, { 152, 86, 186, 6 } },
        { 680, 560, true, { 18, 76, 120, 26 }, { 146, 76, 74, 26 }, { 234, 86, 104, 6 } },
        { 560, 440, false, { 18, 76, 120, 26 }, {}, { 152, 86, 66, 6 } },
        // The narrowest window with the STROBE chip leaves the bar no room, not less than none.
        { 560, 440, true, { 18, 76, 120, 26 }, { 146, 76, 72, 26 }, { 232, 86, 0, 6 } },
        { 400, 440, true, { 18, 76, 40, 26 }, { 58, 76, 0, 26 }, { 72, 86, 0, 6 } },
        { 680, 90, false, { 18, 76, 120, 10 }, {}, { 152, 78, 186, 6 } },
        { 20, 60, true, { 18, 76, 0, 0 }, { 18, 76, 0, 0 }, { 32, 73, 0, 6 } },
    };

    for (const auto& c : cases)
    {
        const auto g = MoodRow::geometry (c.width, c.height, c.strobe);
        EXPECT_EQ (g.moodChip, c.mood) << c.width << " x " << c.height;
        EXPECT_EQ (g.strobeChip, c.strobeChip) << c.width << " x " << c.height;
        EXPECT_EQ (g.track, c.track) << c.width << " x " << c.height;

        // Painting at any of these sizes draws nothing outside the row's band.
        auto frame = playing (sectionSustained, 0.9f);
        // Turns the flash on as well, so the bounds check also covers what a section change
        // paints.
        frame.sectionChange = 1;
        const auto image = paintMoodRow (frame, c.strobe, c.width, c.height);
        // The 60 pixel high case has no row 70 to sample; it checks the geometry, and that
        // painting into empty boxes goes through. In the others row 70 lies just above the chips,
        // which start at 76.
        if (image.getHeight() > 70)
        {
            for (int x = 0; x < image.getWidth(); x += 3)
                EXPECT_EQ (image.getPixelAt (x, 70), background) << x;
        }
    }

    // At the default width: half the intensity fills half the track.
    const auto track = background.overlaidWith (juce::Colour (0x22ffffff));
    // The track runs from 152 to 338, so at 0.5 the fill ends at 152 + 93 = 245. That puts x 160
    // in the fill, 300 in the empty part and 340 past the end, with y 89 the middle of the bar.
    const auto half = paintMoodRow (playing (sectionCalm, 0.5f), false);
    const auto filled = half.getPixelAt (160, 89);
    EXPECT_GT (colourDistance (filled, track), 60) << "violet fill " << filled.toDisplayString (false);
    EXPECT_LT (colourDistance (filled, Theme::violet), 40);
    EXPECT_LT (colourDistance (half.getPixelAt (300, 89), track), 3) << "empty track";
    EXPECT_EQ (half.getPixelAt (340, 89), background) << "the bar ends before the combo boxes";

    // Sampled at 300, beyond the fill's end at 245, so the flash is measured on bare track.
    auto change = playing (sectionCalm, 0.5f);
    change.sectionChange = 1;
    const auto flash = paintMoodRow (change, false).getPixelAt (300, 89);
    EXPECT_LT (colourDistance (flash, over (track, juce::Colours::white, 0.5f)), 3)
        << "a section change flashes the whole track";

    // Unclamped, 7.0 would make a fill 1302 pixels long. The two samples sit on either side of the
    // track's end at 338.
    auto overfull = playing (sectionCalm, 7.0f);
    EXPECT_LT (colourDistance (paintMoodRow (overfull, false).getPixelAt (336, 89), Theme::cyan), 40)
        << "intensity above 1 fills the track, no further";
    EXPECT_EQ (paintMoodRow (overfull, false).getPixelAt (342, 89), background);
}

TEST (WindowPaint, BeatPulseFollowsThePhase)
{
    // The middle of the BPM ring: the glow's alpha is 0.2 + 0.55 (1 - phase)^2 while synced.
    auto centreOfRing = [] (float phase, bool synced)
    {
        // The two pixels returned are the ring's centre, 647 + 9 and 27 + 9, and a point outside
        // the ring's radius of 9 that only a grown glow can reach.
        AnalysisFrame frame;
        frame.beatPhase = phase;
        frame.hostSynced = synced ? 1 : 0;
        auto image = canvas();
        juce::Graphics g (image);
        HeaderPainter header;
        header.paint (g, 680, 560, frame);
        return std::pair (image.getPixelAt (656, 36), image.getPixelAt (644, 36));
    };

    const auto d = HeaderPainter::beatDisplay (680, 560, AnalysisFrame());
    EXPECT_EQ (d.ring, juce::Rectangle<float> (647, 27, 18, 18));

    float previous = 1.0f;
    // The centre's expected alpha falls from 0.75 at phase 0 through about 0.34 at 0.5 to almost
    // 0.2 at 0.99. The edge pixel is checked only at 0, 0.75 and 0.99, as the phases between fall
    // in neither branch.
    for (float phase : { 0.0f, 0.25f, 0.5f, 0.75f, 0.99f })
    {
        const auto p = (1.0f - phase) * (1.0f - phase);
        const auto [centre, edge] = centreOfRing (phase, true);
        EXPECT_LT (colourDistance (centre, over (background, Theme::cyan, 0.2f + 0.55f * p)), 3) << phase;
        EXPECT_LE (p, previous);
        previous = p;

        // 12 px left of the centre: inside the grown glow only near the beat.
        if (phase < 0.2f)
        {
            EXPECT_GT (colourDistance (edge, background), 40) << phase;
        }
        else if (phase > 0.6f)
        {
            EXPECT_EQ (edge, background) << phase;
        }
    }

    // Stopped: no pulse, whatever the phase.
    const auto [stoppedCentre, stoppedEdge] = centreOfRing (0.0f, false);
    // Phase 0 would give alpha 0.75 while synced, so getting 0.2 here shows that the sync flag,
    // not the phase, holds the pulse back.
    EXPECT_LT (colourDistance (stoppedCentre, over (background, Theme::cyan, 0.2f)), 3);
    EXPECT_EQ (stoppedEdge, background);
}

TEST (WindowPaint, LightCellsShowColourAndLevelAndTheFloorLine)
{
    LightStrip strip;
    LightFrame frame;
    frame.count = 4;
    const struct { double x, y; float level; juce::Colour colour; } lights[] = {
        { 0.64, 0.33, 1.0f, juce::Colour (0xffff0000) },  // red
        { 0.30, 0.60, 0.5f, {} },                         // green
        { 0.15, 0.06, 0.0f, {} },                         // blue, off
        { 0.3127, 0.329, 1.0f, juce::Colour (0xffffffff) },
    };
    for (int i = 0; i < 4; ++i)
    {
        // Coordinates and brightness travel as 16-bit fractions of 65535. The coordinates are
        // rounded, 0.64 becoming 41942, while the brightness is cut off, 0.5 becoming 32767.
        frame.channels[i].x = static_cast<uint16_t> (std::lround (lights[i].x * 65535.0));
        frame.channels[i].y = static_cast<uint16_t> (std::lround (lights[i].y * 65535.0));
        frame.channels[i].brightness = static_cast<uint16_t> (lights[i].level * 65535.0f);
    }
    ASSERT_TRUE (strip.showBusFrame (frame));

    // Each call starts from a fresh canvas, so two images of the same strip can differ only
    // through the floor level. The image at 0.0 serves below as the one without a line.
    auto paint = [&] (const LightStrip& s, float floorLevel)
    {
        auto image = canvas();
        juce::Graphics g (image);
        LightStripPainter painter;
        painter.paint (g, LightStripPainter::geometry (680, 560), s, floorLevel);
        return image;
    };

    const auto where = LightStripPainter::geometry (680, 560);
    EXPECT_EQ (where.cells, juce::Rectangle<float> (18, 123, 644, 22));
    const auto image = paint (strip, 0.0f);
    test::saveArtefact (image.getClippedImage ({ 0, 100, 680, 50 }), "light-strip-cells.png");
    const auto base = juce::Colour (0xff0c0c16);

    auto cellPixel = [&] (int light, float fromBottom)
    {
        const auto cell = LightStripPainter::cellBounds (where, light, 4);
        // Heights are counted from the cell's bottom. In a cell 22 high, a light at half level has
        // a bar of 11, so 4 is inside it and 18 above it.
        return image.getPixelAt (juce::roundToInt (cell.getCentreX()), juce::roundToInt (cell.getBottom() - fromBottom));
    };
    // Rebuilds the layers in paint order: a glow that grows with the level, a constant tint, then
    // the bar. It takes colour and level from the strip, so these checks concern the painting and
    // not the conversion from x and y. At level 0 the tint remains, which keeps an unlit light's
    // colour visible.
    auto expected = [&] (int light, bool inBar)
    {
        const auto c = strip.getColour (light);
        const auto level = strip.getLevel (light);
        auto p = over (over (over (base, c, 0.25f * level), c, 0.12f), c, 0.0f);
        return inBar ? over (p, c, 0.35f + 0.65f * level) : p;
    };

    // At full level the bar's alpha is 0.35 + 0.65 = 1, which hides the layers below, so these two
    // lights can be compared with plain colours.
    EXPECT_LT (colourDistance (cellPixel (0, 11.0f), juce::Colour (0xffff0000)), 3) << "full red";
    EXPECT_LT (colourDistance (cellPixel (3, 11.0f), juce::Colours::white), 3) << "full white";
    EXPECT_LT (colourDistance (cellPixel (1, 4.0f), expected (1, true)), 4) << "half-lit green, in its bar";
    EXPECT_LT (colourDistance (cellPixel (1, 18.0f), expected (1, false)), 4) << "above its bar";
    EXPECT_GT (cellPixel (1, 4.0f).getGreen(), cellPixel (1, 18.0f).getGreen() + 60);
    EXPECT_LT (colourDistance (cellPixel (2, 11.0f), expected (2, false)), 4) << "unlit blue: base and tint only";

    // The floor line: 15 % of the cells' height above their bottom, dashed.
    const auto floorImage = paint (strip, 0.15f);
    // The cells end at y 145 and 15 % of 22 is 3.3, so the line is centred on 141.7 and fills
    // pixel row 141.
    const auto y = juce::roundToInt (LightStripPainter::floorY (where, 0.15f) - 0.5f);
    EXPECT_EQ (y, 141);
    // Each of the 120 columns counts as either lit or unlit, by comparing the images with and
    // without the line. Both counts must pass 30, so neither a solid line nor a few stray dots
    // would do.
    int lit = 0, unlit = 0;
    for (int x = 350; x < 470; ++x)   // across the unlit cell
    {
        const auto before = image.getPixelAt (x, y), after = floorImage.getPixelAt (x, y);
        (colourDistance (before, after) > 40 ? lit : unlit) += 1;
    }
    EXPECT_GT (lit, 30) << "dashes";
    EXPECT_GT (unlit, 30) << "and gaps between them";
    EXPECT_EQ (floorImage.getPixelAt (400, y - 6), image.getPixelAt (400, y - 6)) << "one pixel thin";

    const auto noLine = paint (strip, 0.005f);
    for (int x = 350; x < 470; ++x)
        EXPECT_EQ (noLine.getPixelAt (x, y), image.getPixelAt (x, y)) << "no line at 0.005";

    // Without lights: the hint and no line, whatever the floor.
    LightStrip none;
    // At 0.5 the floor would lie at y 134, the same row the hint's letters cross. The check for no
    // line therefore starts at x 300, and the letters are looked for left of 200.
    const auto empty = paint (none, 0.5f);
    for (int x = 300; x < 660; ++x)
        EXPECT_EQ (empty.getPixelAt (x, juce::roundToInt (LightStripPainter::floorY (where, 0.5f))), background) << x;
    int hintPixels = 0;
    for (int x = 18; x < 200; ++x)
        hintPixels += colourDistance (empty.getPixelAt (x, 134), background) > 10 ? 1 : 0;
    EXPECT_GT (hintPixels, 10) << "the hint's letters";
}

TEST (WindowPaint, SixtyFourCellsAtTheDefaultWidth)
{
    const auto where = LightStripPainter::geometry (680, 560);
    const auto cell = LightStripPainter::cellBounds (where, 63, 64);
    // 315 is 63 gaps of 5, which leaves each of the 64 cells about 5.14 wide.
    EXPECT_NEAR (cell.getWidth(), (644.0f - 315.0f) / 64.0f, 1e-4f);
    EXPECT_NEAR (cell.getRight(), 662.0f, 1e-3f) << "the last cell ends at the content's right edge";
    // At a width of 200 the gaps alone need more than the whole strip, so the cell width has to
    // stop at zero and not turn negative.
    EXPECT_GE (LightStripPainter::cellBounds (LightStripPainter::geometry (200, 560), 0, 64).getWidth(), 0.0f);
}

} // namespace
} // namespace lumavera
