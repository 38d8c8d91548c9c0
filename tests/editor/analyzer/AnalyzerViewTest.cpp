// The spectrum view on its own: smoothing, band count changes, mouse edits of
// dividers, gates and tags, tooltips and its row of controls.

#include "editor/EditorTestSupport.h"
#include "plugin/ProcessorTestSupport.h"

#include "editor/theme/BandDisplayColour.h"
#include "editor/bands/GeneratedBandLayout.h"
#include "editor/analyzer/AnalyzerComponent.h"
#include "editor/theme/Theme.h"

#include <cmath>
#include <vector>

namespace lumavera
{
namespace
{

using test::mouseAt;

/** A view at the window's default spectrum size, recording its callbacks. */
struct ViewFixture
{
    ViewFixture()
    {
        view.setBounds (0, 0, 644, 248);
        view.onBandConfig = [this] (const BandConfig& c) { configs.push_back (c); };
        view.onGate = [this] (int b, float v) { gates.emplace_back (b, v); };
        view.onAutoGate = [this] { ++autoGates; };
        view.onGateDrag = [this] (bool d) { gateDrags.push_back (d); };
        view.onBandAuto = [this] (int b, bool a) { bandAutos.emplace_back (b, a); };
    }

    AnalyzerGeometry geo() const { return view.geometry(); }
    float dividerX (int d) const { return geo().frequencyToX (view.getShownConfig().bands[d].highHz); }
    float bandMiddle (int b) const
    {
        return 0.5f * (geo().frequencyToX (view.getShownConfig().bands[b].lowHz) + geo().frequencyToX (view.getShownConfig().bands[b].highHz));
    }

    void move (juce::Point<float> p) { view.mouseMove (mouseAt (view, p)); }
    void press (juce::Point<float> p) { down = p; view.mouseDown (mouseAt (view, p, p)); }
    void drag (juce::Point<float> p) { view.mouseDrag (mouseAt (view, p, down, true)); }
    void release (juce::Point<float> p) { view.mouseUp (mouseAt (view, p, down, true)); }
    void dragFromTo (juce::Point<float> from, juce::Point<float> to) { move (from); press (from); drag (to); release (to); }

    void setGates (float value)
    {
        float g[maxBands];
        std::fill (std::begin (g), std::end (g), value);
        view.showGates (g);
    }

    SpectrumAnalyzerComponent view;
    juce::Point<float> down;
    std::vector<BandConfig> configs;
    std::vector<std::pair<int, float>> gates;
    int autoGates = 0;
    std::vector<bool> gateDrags;
    std::vector<std::pair<int, bool>> bandAutos;
};

TEST (AnalyzerView, SmoothingRisesFastAndFallsSlowly)
{
    SpectrumAnalyzerComponent view;
    AnalysisFrame loud;
    loud.bandCount = 4;
    for (auto& s : loud.spectrum)
        s = 3.0f;
    for (int b = 0; b < maxBands; ++b)
        loud.bands[b] = { 1.0f, 0.8f, 0.6f, 0.0f, 0 }; // level, gated, value

    view.updateFrame (loud);
    // Every bin is the peak, so the normalised value is 1: a first step of 0.55.
    EXPECT_NEAR (view.getSmoothedBins()[10], 0.55f, 1e-5f);
    EXPECT_NEAR (view.getDisplayPeak(), std::log1p (3.0f), 1e-5f);
    EXPECT_NEAR (view.getSmoothedGated (2), 0.8f * 0.55f, 1e-5f);
    EXPECT_NEAR (view.getSmoothedLevel (2), 0.6f * 0.55f, 1e-5f);
    // Bands beyond the frame's count move towards 0.
    EXPECT_EQ (view.getSmoothedGated (4), 0.0f);
    EXPECT_EQ (view.getSmoothedLevel (11), 0.0f);

    for (int i = 0; i < 40; ++i)
        view.updateFrame (loud);
    const auto bin = view.getSmoothedBins()[10];
    const auto gated = view.getSmoothedGated (2);
    EXPECT_NEAR (bin, 1.0f, 1e-4f);

    // A silent frame: the bins fall by 0.18 of the way, bands by 0.12, and
    // the normaliser decays by 0.995 a frame towards its floor.
    const AnalysisFrame silent;
    view.updateFrame (silent);
    EXPECT_NEAR (view.getSmoothedBins()[10], bin * (1.0f - 0.18f), 1e-5f);
    EXPECT_NEAR (view.getSmoothedGated (2), gated * (1.0f - 0.12f), 1e-5f);
    EXPECT_NEAR (view.getDisplayPeak(), std::log1p (3.0f) * 0.995f, 1e-5f);

    for (int i = 0; i < 5000; ++i)
        view.updateFrame (silent);
    EXPECT_NEAR (view.getDisplayPeak(), 1.0e-5f, 1e-9f);
    EXPECT_LT (view.getSmoothedBins()[10], 1e-6f);

    // Values outside 0..1 are limited.
    AnalysisFrame odd;
    odd.bands[0].gated = -3.0f;
    odd.bands[1].value = 7.0f;
    SpectrumAnalyzerComponent fresh;
    fresh.updateFrame (odd);
    EXPECT_EQ (fresh.getSmoothedGated (0), 0.0f);
    EXPECT_NEAR (fresh.getSmoothedLevel (1), 0.55f, 1e-6f);
}

TEST (AnalyzerView, OnsetFlashFadesInTenFrames)
{
    SpectrumAnalyzerComponent view;
    AnalysisFrame hit;
    hit.onset = 1;
    view.updateFrame (hit);
    EXPECT_EQ (view.getFlashLevel(), 1.0f);

    const AnalysisFrame quiet;
    for (int i = 0; i < 9; ++i)
        view.updateFrame (quiet);
    EXPECT_GT (view.getFlashLevel(), 0.001f);
    view.updateFrame (quiet);
    EXPECT_LE (view.getFlashLevel(), 0.001f);
}

TEST (AnalyzerView, BandCountChangesWithinTwoToTwelve)
{
    ViewFixture f;
    f.view.plusButton.triggerClick();
    test::dispatchPendingMessages(); // clicks arrive through the message loop

    ASSERT_EQ (f.configs.size(), 1u);
    EXPECT_EQ (f.configs[0].count, 7);
    EXPECT_STREQ (f.configs[0].bands[0].name, "B1");
    EXPECT_STREQ (f.configs[0].bands[6].name, "B7");
    EXPECT_FLOAT_EQ (f.configs[0].bands[0].lowHz, 20.0f);
    EXPECT_FLOAT_EQ (f.configs[0].bands[6].highHz, 20000.0f);

    for (int i = 0; i < 10; ++i)
        f.view.changeBandCount (+1);
    EXPECT_EQ (f.view.getShownConfig().count, 12);
    const auto calls = f.configs.size();
    f.view.changeBandCount (+1); // at 12, "+" does nothing and reports nothing
    EXPECT_EQ (f.configs.size(), calls);

    while (f.view.getShownConfig().count > 2)
        f.view.changeBandCount (-1);
    const auto atTwo = f.configs.size();
    f.view.changeBandCount (-1);
    EXPECT_EQ (f.configs.size(), atTwo);

    f.view.changeBandCount (+4);
    const auto& six = f.view.getShownConfig();
    const char* names[] = { "Sub", "Bass", "Low-Mid", "High-Mid", "Presence", "Brilliance" };
    ASSERT_EQ (six.count, 6);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_STREQ (six.bands[i].name, names[i]);
        EXPECT_NEAR (six.bands[i].lowHz, 20.0f * std::pow (1000.0f, i / 6.0f), 1e-2f);
        if (i > 0)
        {
            EXPECT_EQ (six.bands[i].lowHz, six.bands[i - 1].highHz);
        }
    }
}

TEST (AnalyzerView, DividerDragLimits)
{
    struct Case { const char* what; int divider; float toHz; float expectHz; };
    // The default layout: 20-60-250-500-2000-6000-20000 Hz.
    const Case cases[] = {
        { "first divider far left stops at 24 Hz", 0, 20.0f, 24.0f },
        { "last divider far right stops at 19 kHz", 4, 20000.0f, 19000.0f },
        { "6 % above the previous divider", 2, 100.0f, 250.0f * 1.06f },
        { "6 % below the next divider", 1, 480.0f, 500.0f / 1.06f },
        { "free inside the limits", 3, 1000.0f, 1000.0f },
    };

    for (const auto& c : cases)
    {
        ViewFixture f;
        const auto from = juce::Point<float> (f.dividerX (c.divider), 150.0f);
        const auto to = juce::Point<float> (f.geo().frequencyToX (c.toHz), 150.0f);
        f.dragFromTo (from, to);

        ASSERT_FALSE (f.configs.empty()) << c.what;
        const auto& shown = f.view.getShownConfig();
        EXPECT_NEAR (shown.bands[c.divider].highHz, c.expectHz, c.expectHz * 2e-3f) << c.what;
        EXPECT_EQ (shown.bands[c.divider].highHz, shown.bands[c.divider + 1].lowHz) << c.what;
        EXPECT_EQ (f.configs.back().bands[c.divider].highHz, shown.bands[c.divider].highHz) << c.what;
        EXPECT_TRUE (f.gateDrags.empty()) << c.what;
    }

    // Neighbours closer than 12 %: the lower limit wins.
    ViewFixture f;
    auto tight = makeDefaultBandConfig();
    tight.bands[0].highHz = tight.bands[1].lowHz = 1000.0f;
    tight.bands[1].highHz = tight.bands[2].lowHz = 1050.0f;
    tight.bands[2].highHz = tight.bands[3].lowHz = 1100.0f;
    f.view.showBandConfig (tight);
    // 5 px right of the divider, where the one before it no longer answers.
    f.dragFromTo ({ f.dividerX (1) + 5.0f, 150.0f }, { f.geo().frequencyToX (300.0f), 150.0f });
    ASSERT_FALSE (f.configs.empty());
    EXPECT_FLOAT_EQ (f.view.getShownConfig().bands[0].highHz, 1000.0f);
    EXPECT_FLOAT_EQ (f.view.getShownConfig().bands[1].highHz, 1000.0f * 1.06f);
}

TEST (AnalyzerView, GateDragIsClampedAndReported)
{
    ViewFixture f;
    const auto g = f.geo();
    const auto x = f.bandMiddle (2) + 10.0f; // beside the tag, away from the dividers

    f.move ({ x, g.valueToY (0.0f) });
    EXPECT_EQ (f.view.getHoverGate(), 2);
    f.press ({ x, g.valueToY (0.0f) });
    EXPECT_EQ (f.view.getDragGate(), 2);
    f.drag ({ x, g.valueToY (0.5f) });
    EXPECT_NEAR (f.view.getGateValues()[2], 0.5f, 1e-4f);
    f.drag ({ x, -100.0f }); // far above the plot
    EXPECT_FLOAT_EQ (f.view.getGateValues()[2], 0.95f);

    // The editor's periodic copy leaves the dragged gate alone.
    f.setGates (0.3f);
    EXPECT_FLOAT_EQ (f.view.getGateValues()[2], 0.95f);
    EXPECT_FLOAT_EQ (f.view.getGateValues()[1], 0.3f);

    f.drag ({ x, 1000.0f }); // far below
    EXPECT_FLOAT_EQ (f.view.getGateValues()[2], 0.0f);

    // Leaving the view during the drag keeps the highlight.
    f.view.mouseExit (mouseAt (f.view, { -5.0f, -5.0f }));
    EXPECT_EQ (f.view.getHoverGate(), 2);
    f.release ({ x, 1000.0f });
    EXPECT_EQ (f.view.getDragGate(), -1);

    ASSERT_EQ (f.gateDrags, (std::vector<bool> { true, false }));
    ASSERT_EQ (f.gates.size(), 3u);
    EXPECT_EQ (f.gates[1], std::make_pair (2, 0.95f));
    EXPECT_EQ (f.gates[2], std::make_pair (2, 0.0f));
    EXPECT_TRUE (f.configs.empty());

    // After the release a move outside clears the hover.
    f.view.mouseExit (mouseAt (f.view, { -5.0f, -5.0f }));
    EXPECT_EQ (f.view.getHoverGate(), -1);
}

TEST (AnalyzerView, OverlapsGoToTagThenGateThenDivider)
{
    ViewFixture f;
    const auto g = f.geo();
    const auto tag = AnalyzerGeometry::tagBounds (g.frequencyToX (60.0f), g.frequencyToX (250.0f));

    // A gate raised to the tag's height: the tag wins.
    const auto tagValue = (g.bottom() - tag.getCentreY()) / g.plotHeight;
    f.setGates (tagValue);
    f.move (tag.getCentre());
    EXPECT_EQ (f.view.getHoverTag(), 1);
    EXPECT_EQ (f.view.getHoverGate(), -1);
    EXPECT_TRUE (f.view.getTooltip().startsWith ("AUTO: Auto Gate may move"));

    // Clicking it flips it, reports it, and starts no drag.
    f.press (tag.getCentre());
    f.drag (tag.getCentre().translated (0.0f, 40.0f));
    f.release (tag.getCentre());
    ASSERT_EQ (f.bandAutos, (std::vector<std::pair<int, bool>> { { 1, false } }));
    EXPECT_FALSE (f.view.getAutoFlags()[1]);
    EXPECT_TRUE (f.gates.empty());
    EXPECT_TRUE (f.gateDrags.empty());
    f.move (tag.getCentre());
    EXPECT_EQ (f.view.getTooltip(),
               "HELD: Auto Gate leaves this band's gate alone. Click to let it follow the music again.");

    // A gate next to a divider: within 4 px of the band's edge only the
    // divider answers, further in the gate wins.
    f.setGates (0.5f);
    const auto y = g.valueToY (0.5f);
    const auto divider = f.dividerX (2);
    f.move ({ divider + 5.0f, y });
    EXPECT_EQ (f.view.getHoverGate(), 3);
    EXPECT_EQ (f.view.getHoverDivider(), -1);
    EXPECT_TRUE (f.view.getTooltip().startsWith ("Brightness gate - drag up or down."));
    f.move ({ divider + 2.0f, y });
    EXPECT_EQ (f.view.getHoverGate(), -1);
    EXPECT_EQ (f.view.getHoverDivider(), 2);
    EXPECT_EQ (f.view.getTooltip(), "Crossover - drag left or right to move where the bands split.");

    // Off every element: no tooltip.
    f.move ({ divider + 30.0f, y - 40.0f });
    EXPECT_EQ (f.view.getTooltip(), "");

    // Dividers answer 12 px beyond the plot's top, not further.
    f.move ({ divider, AnalyzerGeometry::plotY - 11.0f });
    EXPECT_EQ (f.view.getHoverDivider(), 2);
    f.move ({ divider, AnalyzerGeometry::plotY - 13.0f });
    EXPECT_EQ (f.view.getHoverDivider(), -1);
}

TEST (AnalyzerView, NarrowTagIsNeitherDrawnNorClickable)
{
    ViewFixture f;
    auto config = makeDefaultBandConfig();
    config.bands[0].highHz = config.bands[1].lowHz = 23.0f; // band 0 is a sliver
    f.view.showBandConfig (config);
    const auto g = f.geo();
    const auto tag = AnalyzerGeometry::tagBounds (g.frequencyToX (20.0f), g.frequencyToX (23.0f));
    ASSERT_LT (tag.getWidth(), AnalyzerGeometry::minTagWidth);

    f.move ({ tag.getCentreX(), tag.getCentreY() });
    EXPECT_EQ (f.view.getHoverTag(), -1);
    f.press ({ tag.getCentreX(), tag.getCentreY() });
    f.release ({ tag.getCentreX(), tag.getCentreY() });
    EXPECT_TRUE (f.bandAutos.empty());
    EXPECT_FALSE (f.view.getTooltip().startsWith ("AUTO"));
}

TEST (AnalyzerView, ButtonsAndEmptyCallbacks)
{
    ViewFixture f;
    f.setGates (0.4f);
    f.view.openButton.triggerClick();
    f.view.autoGateButton.triggerClick();
    test::dispatchPendingMessages();

    EXPECT_EQ (f.autoGates, 1);
    ASSERT_EQ (f.gates.size(), 6u); // one per band of the layout
    for (int b = 0; b < 6; ++b)
    {
        EXPECT_EQ (f.gates[static_cast<size_t> (b)], std::make_pair (b, 0.0f));
        EXPECT_EQ (f.view.getGateValues()[b], 0.0f);
    }
    EXPECT_FLOAT_EQ (f.view.getGateValues()[6], 0.4f); // beyond the layout: untouched

    // Every callback may be left empty.
    SpectrumAnalyzerComponent bare;
    bare.setBounds (0, 0, 644, 248);
    bare.changeBandCount (+1);
    bare.openButton.triggerClick();
    bare.autoGateButton.triggerClick();
    test::dispatchPendingMessages();
    const auto g = bare.geometry();
    const auto x = 0.5f * (g.frequencyToX (60.0f) + g.frequencyToX (150.0f));
    for (auto p : { juce::Point<float> (x, g.valueToY (0.0f)), AnalyzerGeometry::tagBounds (g.frequencyToX (20.0f), g.frequencyToX (52.0f)).getCentre() })
    {
        bare.mouseDown (mouseAt (bare, p, p));
        bare.mouseDrag (mouseAt (bare, p.translated (0.0f, -50.0f), p, true));
        bare.mouseUp (mouseAt (bare, p, p, true));
    }
    EXPECT_EQ (bare.getShownConfig().count, 7);
}

TEST (AnalyzerView, ControlRowFromTheRight)
{
    SpectrumAnalyzerComponent view;
    view.setBounds (0, 0, 644, 248);
    const std::pair<juce::Component*, juce::Rectangle<int>> expected[] = {
        { &view.plusButton, { 608, 8, 24, 18 } },  { &view.minusButton, { 582, 8, 24, 18 } },
        { &view.openButton, { 528, 8, 44, 18 } },  { &view.autoGateButton, { 450, 8, 74, 18 } },
        { &view.intervalBox, { 390, 8, 56, 18 } }, { &view.autoToggle, { 332, 8, 54, 18 } },
    };

    for (const auto& [component, bounds] : expected)
        EXPECT_EQ (component->getBounds(), bounds) << component->getComponentID();

    EXPECT_EQ (view.intervalBox.getNumItems(), 4);
    EXPECT_EQ (view.intervalBox.getItemText (0), "0.5 s");
    EXPECT_EQ (view.intervalBox.getItemId (3), 4);
    EXPECT_EQ (view.intervalBox.getSelectedId(), 0);
}

TEST (AnalyzerView, BandColoursFromPaletteOrDefaults)
{
    Palette palette;
    palette.count = 2;
    palette.colours[0] = 0x123456;
    palette.colours[1] = 0xabcdef;

    EXPECT_EQ (bandDisplayColour (palette, 0, 6), juce::Colour (0xff123456));
    EXPECT_EQ (bandDisplayColour (palette, 1, 6), juce::Colour (0xffabcdef));
    // Beyond the palette: the default colour of the band's place in the layout.
    EXPECT_EQ (bandDisplayColour (palette, 5, 6), juce::Colour::fromFloatRGBA (1.0f, 0.08f, 0.58f, 1.0f));
    EXPECT_EQ (bandDisplayColour ({}, 11, 12), juce::Colour::fromFloatRGBA (1.0f, 0.08f, 0.58f, 1.0f));
    EXPECT_EQ (bandDisplayColour ({}, 0, 12), juce::Colour::fromFloatRGBA (0.71f, 0.47f, 1.0f, 1.0f));
    EXPECT_EQ (bandDisplayColour ({}, 3, 12), juce::Colour::fromFloatRGBA (0.45f, 0.55f, 1.0f, 1.0f));
}

TEST (AnalyzerView, BandsLabelOnlyWhereItFits)
{
    // The same view with 6 and with 12 bands differs inside the label's box
    // only when the label is drawn; the legend beside it is the same text.
    for (int width : { 644, 420 })
    {
        SpectrumAnalyzerComponent six, twelve;
        for (auto* view : { &six, &twelve })
            view->setBounds (0, 0, width, 248);
        twelve.showBandConfig (makeGeneratedBandLayout (12));

        const auto a = test::render (six);
        const auto b = test::render (twelve);
        const auto legendRight = six.autoToggle.getX();
        bool differs = false;

        for (int y = 10; y < 24; ++y)
            for (int x = std::max (0, legendRight - 70); x < legendRight - 10; ++x)
                differs = differs || a.getPixelAt (x, y) != b.getPixelAt (x, y);

        EXPECT_EQ (differs, width == 644) << width;
    }
}

/** Pixels of the area that turn cyan from one picture to the next, away
    from the column at x where the divider's own line turns cyan. */
int newCyanPixels (const juce::Image& before, const juce::Image& after, juce::Rectangle<int> area, int x)
{
    int count = 0;

    for (int py = area.getY(); py < area.getBottom(); ++py)
        for (int px = area.getX(); px < area.getRight(); ++px)
            if (std::abs (px - x) > 2 && test::colourDistance (after.getPixelAt (px, py), Theme::cyan) < 70
                && test::colourDistance (before.getPixelAt (px, py), Theme::cyan) >= 70)
                ++count;

    return count;
}

TEST (AnalyzerView, ADividersReadoutStaysClearOfTheControlRow)
{
    // At the window's default size the controls take the top right from
    // x 332: a readout that would meet them goes into the plot instead.
    struct Case { int divider; const char* hz; bool abovePlot; };
    const Case cases[] = {
        { 0, "60 Hz", true }, { 1, "250 Hz", true }, { 2, "500 Hz", false }, { 3, "2 kHz", false }, { 4, "6 kHz", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hz);
        ViewFixture f;
        const auto plain = test::render (f.view);
        const auto x = f.dividerX (c.divider);
        f.move ({ x, f.geo().valueToY (0.5f) });
        ASSERT_EQ (f.view.getHoverDivider(), c.divider);
        const auto hovered = test::render (f.view);

        const auto ix = static_cast<int> (x);
        const auto above = newCyanPixels (plain, hovered, { ix - 40, 18, 80, 14 }, ix);
        const auto inPlot = newCyanPixels (plain, hovered, { ix - 40, 69, 80, 14 }, ix);
        EXPECT_EQ (above > 20, c.abovePlot) << above << " cyan pixels above the plot";
        EXPECT_EQ (inPlot > 20, ! c.abovePlot) << inPlot << " cyan pixels in the plot";

        if (c.divider == 3)
        {
            // On the window's background, as it shows there.
            juce::Image picture (juce::Image::RGB, hovered.getWidth(), hovered.getHeight(), true, juce::SoftwareImageType());
            juce::Graphics g (picture);
            g.fillAll (Theme::background);
            g.drawImageAt (hovered, 0, 0);
            test::saveArtefact (picture, "spectrum-divider-readout-2khz.png");
        }
    }
}

} // namespace
} // namespace lumavera
