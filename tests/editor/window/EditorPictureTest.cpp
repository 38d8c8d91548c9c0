// The window as a user sees it, drawn by JUCE's software renderer while music
// plays through the processor: a few pixels that matter, and pictures written
// to the build's test-artefacts folder to look at.

#include "editor/EditorTestSupport.h"
#include "editor/MusicSignal.h"
#include "plugin/ProcessorTestSupport.h"

#include "editor/bands/GeneratedBandLayout.h"
#include "editor/analyzer/AnalyzerComponent.h"
#include "editor/theme/Theme.h"

namespace lumavera
{
namespace
{

using test::colourDistance;
using test::setPlain;

/** Plays music through the processor for a few seconds, the window
    refreshing about once per display frame, as it does on screen. */
void playMusic (test::EditorFixture& f, double seconds)
{
    constexpr double rate = 48000.0;
    constexpr int block = 800; // one 60 Hz display frame of audio
    f.processor->prepareToPlay (rate, block);
    test::MusicSignal music (rate);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;

    for (int i = 0; i < static_cast<int> (seconds * rate / block); ++i)
    {
        music.render (buffer);
        f.processor->processBlock (buffer, midi);
        f.editor->refreshFromProcessor();
    }
}

/** The spectrum view inside the window and its plot's geometry. */
struct SpectrumPlace
{
    explicit SpectrumPlace (test::EditorFixture& f)
        : view (f.child<SpectrumAnalyzerComponent> ("spectrum")), origin (view.getPosition()), geo (view.geometry())
    {
    }

    float bandLowX (int b) const { return geo.frequencyToX (view.getShownConfig().bands[b].lowHz); }
    float bandHighX (int b) const { return geo.frequencyToX (view.getShownConfig().bands[b].highHz); }
    juce::Point<int> inWindow (float x, float y) const { return origin + juce::Point<float> (x, y).roundToInt(); }

    SpectrumAnalyzerComponent& view;
    juce::Point<int> origin;
    AnalyzerGeometry geo;
};

/** How well a pixel is explained as `colour` laid over `background` at some
    alpha: the leftover distance of the best fit. */
float fitResidual (juce::Colour pixel, juce::Colour background, juce::Colour colour)
{
    const float p[] = { pixel.getFloatRed(), pixel.getFloatGreen(), pixel.getFloatBlue() };
    const float b[] = { background.getFloatRed(), background.getFloatGreen(), background.getFloatBlue() };
    const float c[] = { colour.getFloatRed(), colour.getFloatGreen(), colour.getFloatBlue() };
    float num = 0.0f, den = 0.0f;

    for (int i = 0; i < 3; ++i)
    {
        num += (p[i] - b[i]) * (c[i] - b[i]);
        den += (c[i] - b[i]) * (c[i] - b[i]);
    }

    const auto alpha = den > 0.0f ? juce::jlimit (0.0f, 1.0f, num / den) : 0.0f;
    float residual = 0.0f;

    for (int i = 0; i < 3; ++i)
        residual += std::abs (b[i] + alpha * (c[i] - b[i]) - p[i]);

    return residual;
}

/** The band whose colour explains the pixel best. */
int bestBand (const SpectrumAnalyzerComponent& view, juce::Colour pixel, juce::Colour background)
{
    int best = -1;
    float bestResidual = 1e9f;

    for (int b = 0; b < clampedBandCount (view.getShownConfig().count); ++b)
    {
        const auto r = fitResidual (pixel, background, view.bandColour (b));
        if (r < bestResidual)
        {
            bestResidual = r;
            best = b;
        }
    }

    return best;
}

TEST (EditorPicture, PopulatedWindowPixelsAndPictures)
{
    struct Case { bool standalone; int bands; const char* picture; };
    const Case cases[] = {
        { false, 6, "editor-plugin-6-bands.png" },
        { true, 12, "editor-standalone-12-bands.png" },
    };

    for (const auto& c : cases)
    {
        test::EditorFixture f (c.standalone);

        if (c.bands != 6)
            f.processor->setBandConfig (makeGeneratedBandLayout (c.bands));

        setPlain (*f.processor, ParamIDs::band (ParamIDs::bandThresh, 1), 0.35f);
        setPlain (*f.processor, ParamIDs::band (ParamIDs::bandThresh, 3), 0.6f);
        setPlain (*f.processor, ParamIDs::band (ParamIDs::bandAutoGate, 1), 0.0f); // band 1 HELD
        playMusic (f, 4.0);

        const auto image = test::render (*f.editor);
        const auto file = test::saveArtefact (image, c.picture);
        SCOPED_TRACE (file.getFullPathName().toStdString());
        const SpectrumPlace place (f);
        ASSERT_EQ (place.view.getShownConfig().count, c.bands);

        // The window's background: the gradient's first colour at the top left.
        EXPECT_LT (colourDistance (image.getPixelAt (2, 2), Theme::backgroundTop), 4);

        // The spectrum is filled, band by band, in each band's own colour.
        const auto panel = image.getPixelAt (place.origin.x + 8, place.origin.y + 100);
        for (int b : { 0, 2, c.bands / 2 })
        {
            const auto x = place.bandLowX (b) + 0.3f * (place.bandHighX (b) - place.bandLowX (b));
            const auto p = place.inWindow (x, place.geo.bottom() - 4.0f);
            const auto pixel = image.getPixelAt (p.x, p.y);
            EXPECT_EQ (bestBand (place.view, pixel, panel), b) << "band " << b << " pixel " << pixel.toDisplayString (false);
            EXPECT_GT (colourDistance (pixel, panel), 20) << "band " << b;
        }

        // Band 1's gate at 0.35: its handle sits mid-band in the band's colour.
        const auto gateY = place.geo.valueToY (0.35f);
        const auto handle = place.inWindow (0.5f * (place.bandLowX (1) + place.bandHighX (1)), gateY);
        const auto handlePixel = image.getPixelAt (handle.x, handle.y);
        EXPECT_LT (colourDistance (handlePixel, place.view.bandColour (1)), 80) << handlePixel.toDisplayString (false);

        // ... and its dashes cross the band: along the line, pixels on the
        // line are nearer the band colour than pixels 6 px above it.
        int onLine = 0;
        for (float x = place.bandLowX (1) + 4.0f; x < place.bandHighX (1) - 4.0f; x += 1.0f)
        {
            const auto a = place.inWindow (x, gateY);
            const auto above = place.inWindow (x, gateY - 6.0f);
            if (colourDistance (image.getPixelAt (a.x, a.y), place.view.bandColour (1)) + 30
                < colourDistance (image.getPixelAt (above.x, above.y), place.view.bandColour (1)))
                ++onLine;
        }
        EXPECT_GT (onLine, 3);

        // Tags as the parameters say: band 1 HELD (orange), band 0 AUTO (green).
        auto strongest = [&] (int band, auto measure)
        {
            const auto tag = AnalyzerGeometry::tagBounds (place.bandLowX (band), place.bandHighX (band))
                                 .translated (static_cast<float> (place.origin.x), static_cast<float> (place.origin.y))
                                 .getSmallestIntegerContainer();
            int most = -255;
            for (int y = tag.getY(); y < tag.getBottom(); ++y)
                for (int x = tag.getX(); x < tag.getRight(); ++x)
                    most = juce::jmax (most, measure (image.getPixelAt (x, y)));
            return most;
        };
        const auto redOverGreen = [] (juce::Colour p) { return p.getRed() - p.getGreen(); };
        const auto greenOverRed = [] (juce::Colour p) { return p.getGreen() - p.getRed(); };
        EXPECT_GT (strongest (1, redOverGreen), 80);
        EXPECT_GT (strongest (0, greenOverRed), 80);
        EXPECT_LT (strongest (0, redOverGreen), 80);
    }
}

TEST (EditorPicture, HoverAndSmallestWindowPictures)
{
    // A hovered gate shows its value; the smallest standalone window keeps
    // every control in view. Pictures only, to look at.
    test::EditorFixture f (true);
    setPlain (*f.processor, ParamIDs::band (ParamIDs::bandThresh, 2), 0.45f);
    playMusic (f, 2.0);
    auto& view = f.child<SpectrumAnalyzerComponent> ("spectrum");
    const auto g = view.geometry();
    const auto cfg = view.getShownConfig();
    const juce::Point<float> onGate (g.frequencyToX (cfg.bands[2].lowHz) + 8.0f, g.valueToY (0.45f));
    view.mouseMove (test::mouseAt (view, onGate));
    ASSERT_EQ (view.getHoverGate(), 2);
    test::saveArtefact (test::render (*f.editor), "editor-standalone-gate-hover.png");

    const juce::Point<float> onDivider (g.frequencyToX (cfg.bands[3].highHz), g.valueToY (0.8f));
    view.mouseMove (test::mouseAt (view, onDivider));
    ASSERT_EQ (view.getHoverDivider(), 3);
    test::saveArtefact (test::render (*f.editor), "editor-standalone-divider-hover.png");

    f.editor->setSize (560, 440);
    view.mouseExit (test::mouseAt (view, { -1.0f, -1.0f }));
    test::saveArtefact (test::render (*f.editor), "editor-standalone-560x440.png");
}

} // namespace
} // namespace lumavera
