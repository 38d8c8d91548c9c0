/*
 * Draws a live spectrum with its bands, dividers and gates, and turns mouse input on them into
 * edits. updateFrame smooths each analysis frame and asks for a repaint when the picture would
 * look different; the show methods take in configuration, palette, gates and flags from outside.
 * Edits go the other way: they change the local copy first and are then reported through whichever
 * callbacks are set. Painting and hit testing work from the same geometry, and resized must run
 * before the spectrum is painted, because it fills the bins' x positions.
 */
#include "editor/analyzer/AnalyzerComponent.h"

#include "editor/theme/BandDisplayColour.h"
#include "editor/bands/GeneratedBandLayout.h"
#include "editor/theme/LumaveraLookAndFeel.h"
#include "editor/theme/Theme.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumavera
{

namespace
{
    // Runs parallel to gridLabels: paintGrid uses one index for both, so a frequency added here
    // needs its label at the same place there.
    constexpr float gridFrequencies[] = { 50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f };

    /** The fixed texts, made once so that a paint makes no strings. */
    struct FixedTexts
    {
        const juce::String gridLabels[8] { "50", "100", "200", "500", "1k", "2k", "5k", "10k" };
        const juce::String legend { "dividers = ranges  |  dashed = brightness gate  |  solid = live level" };
        const juce::String autoTag { "AUTO" }, heldTag { "HELD" };
    };

    // The texts are built on the first call and live until the process ends, so the returned
    // reference can be kept.
    const FixedTexts& texts()
    {
        static const FixedTexts fixed;
        return fixed;
    }

    // A drag cannot lift a gate above this. Brightness restarts from zero at the gate, so one at
    // the very top would leave no room for any light.
    constexpr float maxGate = 0.95f;
    constexpr float minDividerHz = 24.0f;
    constexpr float maxDividerHz = 19000.0f;
    // A ratio, not a distance in Hz: next to a divider at 200 Hz the following one can be dragged
    // no lower than 212 Hz, which keeps the same gap at any pitch on the logarithmic axis.
    constexpr float dividerSpacing = 1.06f;

    // The comparison is written so that NaN fails it and gives 0; a bad input value therefore
    // cannot stick in the smoothed levels.
    float clampLevel (float v) noexcept
    {
        return v > 0.0f ? std::min (v, 1.0f) : 0.0f;
    }

    /** Moves towards the target: the first factor while rising, the second
        while falling. */
    void follow (float& value, float target, float rising, float falling) noexcept
    {
        // Covers a fixed share of the remaining distance per call, so it never overshoots with
        // factors up to 1. From 0.2 towards 1.0 with 0.55 it lands on 0.64; falling from 0.64
        // towards 0 with 0.18 it lands on about 0.52.
        value += (target - value) * (target > value ? rising : falling);
    }

    // Shrinks each channel's distance from white to 5/7: 150 is 105 away, which becomes 75 and
    // gives 180. The result is opaque whatever the alpha of the input, so the caller sets the
    // alpha afterwards.
    juce::Colour lightened (juce::Colour c) noexcept
    {
        auto lift = [] (juce::uint8 v)
        {
            return static_cast<juce::uint8> (255.0f - (255.0f - static_cast<float> (v)) * 5.0f / 7.0f);
        };
        return juce::Colour (lift (c.getRed()), lift (c.getGreen()), lift (c.getBlue()));
    }

    // Takes whole pixels so that text boxes start on pixel borders, then converts them to the
    // float rectangle the drawing calls are given.
    juce::Rectangle<float> textBox (int x, int y, int w, int h) noexcept
    {
        return juce::Rectangle<int> (x, y, w, h).toFloat();
    }

    // Straight lines with flat ends are filled as rectangles: the same shape
    // as a stroked line, without building a path for each one.
    void horizontalLine (juce::Graphics& g, float x1, float x2, float y, float thickness)
    {
        g.fillRect (juce::Rectangle<float> (x1, y - thickness * 0.5f, x2 - x1, thickness));
    }

    void verticalLine (juce::Graphics& g, float x, float y1, float y2, float thickness)
    {
        g.fillRect (juce::Rectangle<float> (x - thickness * 0.5f, y1, thickness, y2 - y1));
    }

    /** JUCE turns every filled or stroked outline into an edge table as
        tall as the clip, so a small shape drawn under the whole view's clip
        costs every row of the view. Under a clip of its own neighbourhood
        (2 px beyond its bounds, so that no pixel of it is cut) it costs a
        few rows. */
    class ShapeClip
    {
    public:
        // The state is saved by the member initialiser, before the body narrows the clip, so the
        // destructor restores the full clip. It also restores the colour and font set in between.
        ShapeClip (juce::Graphics& g, juce::Rectangle<float> shape) : state (g)
        {
            g.reduceClipRegion (shape.getSmallestIntegerContainer().expanded (2));
        }

    private:
        juce::Graphics::ScopedSaveState state;
    };

    /** Dashes of 4 px with gaps of 3 px from x1 towards x2, the last one cut
        at x2. */
    void dashedHorizontalLine (juce::Graphics& g, float x1, float x2, float y, float thickness)
    {
        // The step of 7 is dash plus gap. From 10 to 20 it draws 10 to 14 and 17 to 20, the second
        // one cut short. When x1 is not left of x2, as in a very narrow band, nothing is drawn.
        for (float x = x1; x < x2; x += 7.0f)
            horizontalLine (g, x, std::min (x + 4.0f, x2), y, thickness);
    }
}

// Everything that painting reuses is made here: fonts, texts, path storage and a gradient with two
// stops, which paintBandFills only moves and recolours.
SpectrumAnalyzerComponent::SpectrumAnalyzerComponent()
    : shownConfig (makeDefaultBandConfig()),
      bandGradient (juce::Colours::black, 0.0f, 0.0f, juce::Colours::white, 0.0f, 1.0f, false),
      regular9 (LumaveraLookAndFeel::makeFont (9.0f, FontWeight::regular)),
      bold10 (LumaveraLookAndFeel::makeFont (10.0f, FontWeight::bold)),
      bold9_5 (LumaveraLookAndFeel::makeFont (9.5f, FontWeight::bold)),
      bold7_5 (LumaveraLookAndFeel::makeFont (7.5f, FontWeight::bold))
{
    // A path stores three floats for each point, a marker and two coordinates. Reserving the
    // largest size now lets later frames refill the paths without growing them. The band path gets
    // room for two more points because it adds its own ends on the bottom line.
    spectrumPath.preallocateSpace (3 * (spectrumPointCount + 2));
    bandPath.preallocateSpace (3 * (spectrumPointCount + 4));
    // Measured once, because neither the text nor the font changes; paintLegend needs the width to
    // decide whether the band count fits beside it.
    legendTextWidth = regular9.getStringWidthFloat (texts().legend);
    cacheBandTexts();

    for (auto* button : { &plusButton, &minusButton, &openButton })
    {
        button->setColour (juce::TextButton::buttonColourId, Theme::panel);
        button->setColour (juce::TextButton::textColourOffId, Theme::textDim);
    }

    autoGateButton.setColour (juce::TextButton::buttonColourId, Theme::panel);
    autoGateButton.setColour (juce::TextButton::textColourOffId, Theme::green);
    autoGateButton.setTooltip ("Sets every band's gate from the last few seconds of music, placing each one just "
                               "under that band's peaks so the light fires on the hits instead of riding the steady "
                               "content. Let the track play a few seconds first, then press it. Drag any gate line "
                               "afterwards to taste - and click a band's AUTO tag to HELD if that gate should stay "
                               "where you put it (kick/bass, usually).");
    openButton.setTooltip ("Open every gate (all to 0) so the lights ride the level again.");

    autoToggle.setColour (juce::ToggleButton::textColourId, Theme::textDim);
    autoToggle.setColour (juce::ToggleButton::tickColourId, Theme::green);
    autoToggle.setColour (juce::ToggleButton::tickDisabledColourId, Theme::textDim);
    autoToggle.setTooltip ("Keep re-gating on its own at the interval to the right, so the gates follow the track "
                           "as it changes instead of needing a press - even with this window closed. Bands tagged "
                           "HELD are skipped; other manual drags are kept until the next pass overwrites them.");

    // Item ids start at 1, since a combo box uses 0 for no selection: "0.5 s" is 1 and "3 s" is 4.
    intervalBox.addItemList ({ "0.5 s", "1 s", "2 s", "3 s" }, 1);
    intervalBox.setColour (juce::ComboBox::backgroundColourId, Theme::panel);
    intervalBox.setColour (juce::ComboBox::textColourId, Theme::textDim);
    intervalBox.setColour (juce::ComboBox::outlineColourId, juce::Colour (0x22ffffff));
    intervalBox.setTooltip ("How often 'auto' re-gates. Faster follows the track more closely; slower is steadier. "
                            "Costs the same either way.");

    plusButton.onClick = [this] { changeBandCount (+1); };
    minusButton.onClick = [this] { changeBandCount (-1); };
    // The callback is looked up at the click, not here, so it may be set or replaced after
    // construction.
    autoGateButton.onClick = [this] { if (onAutoGate) onAutoGate(); };
    openButton.onClick = [this] { openAllGates(); };

    const std::pair<juce::Component*, const char*> children[] = {
        { &plusButton, "plusButton" }, { &minusButton, "minusButton" }, { &autoGateButton, "autoGateButton" },
        { &openButton, "openButton" }, { &autoToggle, "autoToggle" },   { &intervalBox, "intervalBox" },
    };

    // The ids let a parent or a test find a control by name with findChildWithID.
    for (auto& [child, id] : children)
    {
        child->setComponentID (id);
        addAndMakeVisible (child);
    }
}

SpectrumAnalyzerComponent::~SpectrumAnalyzerComponent() = default;

//==============================================================================
void SpectrumAnalyzerComponent::updateFrame (const AnalysisFrame& frame)
{
    lastFrame = frame;

    // The small starting value keeps the divisor below above zero when the whole spectrum is
    // silent.
    float peak = 1.0e-5f;

    for (auto s : frame.spectrum)
        peak = std::max (peak, std::log1p (s));

    // The scale rises at once with a louder frame but sinks by only 0.5% a frame, taking about 138
    // frames to halve. Quiet passages thus grow slowly into the view instead of jumping to full
    // height.
    displayPeak = std::max (peak, displayPeak * 0.995f);

    // Bins are compared on the same log scale as the peak, so the strongest one reaches at most 1.
    // Rising three times faster than falling makes hits show at once and fade smoothly.
    for (int j = 0; j < displayBinCount; ++j)
        follow (smoothedBins[j], clampLevel (std::log1p (frame.spectrum[j]) / displayPeak), 0.55f, 0.18f);

    for (int b = 0; b < maxBands; ++b)
    {
        // Bands the frame does not contain sink towards 0 rather than freezing at their last
        // level, so a band added later does not start from a stale value.
        const bool present = b < frame.bandCount;
        follow (smoothedGated[b], present ? clampLevel (frame.bands[b].gated) : 0.0f, 0.55f, 0.12f);
        follow (smoothedLevel[b], present ? clampLevel (frame.bands[b].value) : 0.0f, 0.55f, 0.12f);
    }

    // An onset sets the flash to full, and about ten further frames take it away. Rounding may
    // leave a tiny remainder, which is why the flash is drawn and compared only above 0.001.
    flashLevel = frame.onset != 0 ? 1.0f : std::max (0.0f, flashLevel - 0.1f);
    repaintLiveChanges();
}

// Reduces the smoothed values to what a viewer could tell apart: heights in steps of 1/32 px and
// alphas as 8-bit values. With a plot 200 px high, a level of 0.5 becomes 3200. Two equal states
// would paint alike, so a repaint can be skipped.
SpectrumAnalyzerComponent::LiveState SpectrumAnalyzerComponent::liveState() const noexcept
{
    const auto height = geometry().plotHeight * 32.0f;
    LiveState state;

    for (size_t j = 0; j < state.bins.size(); ++j)
        state.bins[j] = juce::roundToInt (smoothedBins[j] * height);

    for (size_t b = 0; b < static_cast<size_t> (maxBands); ++b)
    {
        state.levels[b] = juce::roundToInt (smoothedLevel[b] * height);
        // The pair holds the alphas at the bottom and top of the band's fill. These formulas must
        // stay equal to those in paintBandFills, or changes of brightness could go unpainted.
        state.fillAlphas[2 * b] = juce::Colours::black.withAlpha (0.2f + 0.45f * smoothedGated[b]).getAlpha();
        state.fillAlphas[2 * b + 1] = juce::Colours::black.withAlpha (0.55f + 0.3f * smoothedGated[b]).getAlpha();
    }

    // Uses the same threshold and factor as the flash in paint, so the state changes exactly when
    // the drawn alpha does.
    if (flashLevel > 0.001f)
        state.flash = juce::Colours::white.withAlpha (flashLevel * 0.1f).getAlpha();

    return state;
}

void SpectrumAnalyzerComponent::repaintLiveChanges()
{
    const auto now = liveState();

    // The flash lies over the whole view; everything else that moves stays
    // inside the plot, but for the outline's mitred corners and a level line
    // at 0, which reach a few pixels beyond it.
    if (now.flash != painted.flash)
        repaint();
    else if (! now.samePlot (painted))
        repaint (geometry().plotBounds().expanded (5.0f).getSmallestIntegerContainer());

    // Stored even when nothing was repainted, as the two are then equal. It describes only the
    // live values; changes of configuration, gates or hovering ask for their own repaint.
    painted = now;
}

void SpectrumAnalyzerComponent::showBandConfig (const BandConfig& config)
{
    // Compares the raw bytes, names and frequencies alike. Unused bands or padding that differ
    // cost no more than one needless repaint. The test must come before the assignment below,
    // which would make both sides equal.
    const bool changed = config.count != shownConfig.count
                      || std::memcmp (config.bands, shownConfig.bands, sizeof (config.bands)) != 0;
    shownConfig = config;

    if (changed)
    {
        cacheBandTexts();
        repaint();
    }
}

void SpectrumAnalyzerComponent::showPalette (const Palette& palette)
{
    const bool changed = palette.count != shownPalette.count
                      || ! std::equal (std::begin (palette.colours), std::end (palette.colours),
                                       std::begin (shownPalette.colours));
    shownPalette = palette;

    if (changed)
        repaint();
}

// The gate being dragged is left out, so a value coming back from outside cannot pull it away from
// the mouse. Once mouseUp has cleared dragGate, the next call brings that band in line again.
void SpectrumAnalyzerComponent::showGates (const float (&gates)[maxBands])
{
    bool changed = false;

    for (int b = 0; b < maxBands; ++b)
    {
        if (b != dragGate && gateValues[b] != gates[b])
        {
            gateValues[b] = gates[b];
            changed = true;
        }
    }

    // A hovered gate's label stands above the plot.
    if (changed)
        repaint();
}

// Flags equal to the shown ones are ignored, so after a click on a tag the same state reported
// back causes no second repaint.
void SpectrumAnalyzerComponent::showAutoFlags (const bool (&isAuto)[maxBands])
{
    if (std::equal (std::begin (isAuto), std::end (isAuto), std::begin (autoFlags)))
        return;

    std::copy (std::begin (isAuto), std::end (isAuto), std::begin (autoFlags));
    repaint();
}

// Builds a new layout for the new count, so dividers moved by hand are lost. The count stays
// between 2 and maxBands; at either limit the call returns early and reports nothing. Gates and
// flags keep their values by band index.
void SpectrumAnalyzerComponent::changeBandCount (int delta)
{
    const int k = std::clamp (static_cast<int> (shownConfig.count) + delta, 2, maxBands);

    if (k == shownConfig.count)
        return;

    // The local copy and its texts are updated before the callback runs, so the same configuration
    // handed back through showBandConfig counts as unchanged.
    shownConfig = makeGeneratedBandLayout (k);
    cacheBandTexts();

    if (onBandConfig)
        onBandConfig (shownConfig);

    repaint();
}

juce::Colour SpectrumAnalyzerComponent::bandColour (int band) const noexcept
{
    return bandDisplayColour (shownPalette, band, bandCount());
}

// Opens HELD bands too, as the auto flags are not consulted. Each visible band is reported
// separately, without the start and end signals of a drag; gates beyond the current band count
// keep their values.
void SpectrumAnalyzerComponent::openAllGates()
{
    for (int b = 0; b < bandCount(); ++b)
    {
        gateValues[b] = 0.0f;

        if (onGate)
            onGate (b, 0.0f);
    }

    repaint();
}

// Must follow each change of names or count in shownConfig. Dragging a divider changes neither, so
// dragDividerTo does without it. The length is bounded by the array, so a name that fills it
// without a terminator is not read past its end.
void SpectrumAnalyzerComponent::cacheBandTexts()
{
    for (int b = 0; b < maxBands; ++b)
        bandNames[b] = juce::String::fromUTF8 (shownConfig.bands[b].name,
                                               static_cast<int> (strnlen (shownConfig.bands[b].name,
                                                                          sizeof (shownConfig.bands[b].name))));

    bandCountText = juce::String (bandCount()) + " bands";
}

//==============================================================================
float SpectrumAnalyzerComponent::bandLowX (const AnalyzerGeometry& geo, int band) const noexcept
{
    return geo.frequencyToX (shownConfig.bands[band].lowHz);
}

float SpectrumAnalyzerComponent::bandHighX (const AnalyzerGeometry& geo, int band) const noexcept
{
    return geo.frequencyToX (shownConfig.bands[band].highHz);
}

// Returns the band, or -1. The target is 2 px larger than the drawn tag on each side, and where
// two targets overlap the lower band wins. A tag too narrow to be painted cannot be hit either.
int SpectrumAnalyzerComponent::hitTag (juce::Point<float> p, const AnalyzerGeometry& geo) const noexcept
{
    for (int b = 0; b < bandCount(); ++b)
    {
        const auto tag = AnalyzerGeometry::tagBounds (bandLowX (geo, b), bandHighX (geo, b));

        if (tag.getWidth() >= AnalyzerGeometry::minTagWidth && tag.expanded (2.0f).contains (p))
            return b;
    }

    return -1;
}

int SpectrumAnalyzerComponent::hitGate (juce::Point<float> p, const AnalyzerGeometry& geo) const noexcept
{
    // Reaches 10 px above and below the plot so that a gate at its very top or bottom can still be
    // caught from outside.
    if (! geo.plotBounds().expanded (0.0f, 10.0f).contains (p))
        return -1;

    for (int b = 0; b < bandCount(); ++b)
    {
        // The outer 4 px of a band are left to its dividers, which would otherwise be hard to
        // catch where a gate line meets them. A band narrower than 8 px has no gate that can be
        // hit.
        const bool inside = p.x >= bandLowX (geo, b) + 4.0f && p.x <= bandHighX (geo, b) - 4.0f;

        if (inside && std::abs (geo.valueToY (gateValues[b]) - p.y) < 6.0f)
            return b;
    }

    return -1;
}

// A divider carries the index of the band on its left, so the last band has none. When two are
// within reach the lower index wins: with dividers at 100 and 110, a pointer at 105 gets the
// first.
int SpectrumAnalyzerComponent::hitDivider (juce::Point<float> p, const AnalyzerGeometry& geo) const noexcept
{
    if (! geo.plotBounds().expanded (0.0f, 12.0f).contains (p))
        return -1;

    for (int d = 0; d < bandCount() - 1; ++d)
        if (std::abs (bandHighX (geo, d) - p.x) < 7.0f)
            return d;

    return -1;
}

void SpectrumAnalyzerComponent::mouseMove (const juce::MouseEvent& event)
{
    const auto geo = geometry();
    const auto p = event.position;
    // Tags come before gates and gates before dividers, in the same order as in mouseDown, so the
    // cursor and highlight show what a press would take hold of.
    const int t = hitTag (p, geo);
    const int g = t < 0 ? hitGate (p, geo) : -1;
    const int d = t < 0 && g < 0 ? hitDivider (p, geo) : -1;

    if (d != hoverDivider || g != hoverGate || t != hoverTag)
    {
        hoverDivider = d;
        hoverGate = g;
        hoverTag = t;
        repaint();
    }

    setMouseCursor (t >= 0 ? juce::MouseCursor::PointingHandCursor
                  : g >= 0 ? juce::MouseCursor::UpDownResizeCursor
                  : d >= 0 ? juce::MouseCursor::LeftRightResizeCursor
                           : juce::MouseCursor::NormalCursor);
}

// While a drag runs the pointer may leave the view, and the highlight stays on until the drag is
// over.
void SpectrumAnalyzerComponent::mouseExit (const juce::MouseEvent&)
{
    if (dragGate >= 0 || dragDivider >= 0)
        return;

    if (hoverDivider >= 0 || hoverGate >= 0 || hoverTag >= 0)
    {
        hoverDivider = hoverGate = hoverTag = -1;
        repaint();
    }
}

void SpectrumAnalyzerComponent::mouseDown (const juce::MouseEvent& event)
{
    const auto geo = geometry();

    if (const int t = hitTag (event.position, geo); t >= 0)
    {
        // A click on a tag is complete at the press: the flag is flipped and reported, and no drag
        // begins.
        autoFlags[t] = ! autoFlags[t];

        if (onBandAuto)
            onBandAuto (t, autoFlags[t]);

        repaint();
        return;
    }

    dragGate = hitGate (event.position, geo);

    if (dragGate >= 0)
    {
        // At most one of the two drag indices is set at a time; mouseDrag and mouseUp rely on them
        // to know what is held.
        dragDivider = -1;

        if (onGateDrag)
            onGateDrag (true);

        return;
    }

    // Gives -1 when the press hits nothing, and the drag that follows then does nothing. A divider
    // has no start signal like that of a gate.
    dragDivider = hitDivider (event.position, geo);
}

void SpectrumAnalyzerComponent::mouseDrag (const juce::MouseEvent& event)
{
    const auto geo = geometry();

    if (dragGate >= 0)
    {
        // Converts the height above the plot's bottom into a share of the plot. With the bottom at
        // 250 and a height of 200, y = 150 gives 0.5, while y = 50 gives 1.0 and is cut to 0.95. A
        // plot without height gives 0 instead of dividing by zero.
        const auto v = geo.plotHeight > 0.0f ? (geo.bottom() - event.position.y) / geo.plotHeight : 0.0f;
        const auto gate = v > 0.0f ? std::min (v, maxGate) : 0.0f;
        gateValues[dragGate] = gate;

        if (onGate)
            onGate (dragGate, gate);

        repaint();
    }
    else if (dragDivider >= 0)
    {
        dragDividerTo (event.position.x, geo);
    }
}

void SpectrumAnalyzerComponent::dragDividerTo (float x, const AnalyzerGeometry& geo)
{
    const int d = dragDivider;

    // The configuration can be replaced during a drag. If it now has fewer bands, this divider may
    // be gone, and the band at d + 1 with it.
    if (d >= bandCount() - 1)
        return;

    const auto f = geo.xToFrequency (x);
    // The neighbouring dividers set the range: with those at 200 and 1000 Hz, this one may move
    // from 212 to about 943 Hz. The first and last dividers use the fixed limits on their outer
    // side.
    const auto lo = d == 0 ? minDividerHz : shownConfig.bands[d - 1].highHz * dividerSpacing;
    const auto hi = d < bandCount() - 2 ? shownConfig.bands[d + 1].highHz / dividerSpacing : maxDividerHz;
    const auto hz = f < lo ? lo : std::min (hi, f); // the lower limit wins when the limits cross

    // Both bands get the same frequency, so they keep meeting without a gap or an overlap.
    shownConfig.bands[d].highHz = hz;
    shownConfig.bands[d + 1].lowHz = hz;

    if (onBandConfig)
        onBandConfig (shownConfig);

    repaint();
}

void SpectrumAnalyzerComponent::mouseUp (const juce::MouseEvent&)
{
    // Ends what mouseDown announced for a gate. This has to come before the indices are cleared,
    // as the test reads dragGate; after a click on a tag or a divider drag nothing is sent.
    if (dragGate >= 0 && onGateDrag)
        onGateDrag (false);

    dragGate = dragDivider = -1;
}

// Answers from the hover state that mouseMove last stored, not from the pointer's present
// position. An empty text means that no tooltip appears.
juce::String SpectrumAnalyzerComponent::getTooltip()
{
    if (hoverTag >= 0)
        return autoFlags[hoverTag]
                   ? "AUTO: Auto Gate may move this band's gate. Click to HOLD it where you set it - handy for kick "
                     "and bass, whose gate usually wants to stay high."
                   : "HELD: Auto Gate leaves this band's gate alone. Click to let it follow the music again.";

    if (hoverGate >= 0)
        return "Brightness gate - drag up or down. Below it this band's light is off; above it brightness restarts "
               "from zero.";

    if (hoverDivider >= 0)
        return "Crossover - drag left or right to move where the bands split.";

    return {};
}

//==============================================================================
void SpectrumAnalyzerComponent::resized()
{
    const auto geo = geometry();

    // Each bin is placed at the middle of its equal share of the logarithmic axis, which spans a
    // factor of 1000 from minHz. The positions depend only on the size, so they are worked out
    // here rather than in each paint.
    for (int j = 0; j < displayBinCount; ++j)
        binX[j] = geo.frequencyToX (AnalyzerGeometry::minHz
                                    * std::pow (1000.0f, (static_cast<float> (j) + 0.5f) / displayBinCount));

    // The controls are laid out from the right. At a width of 600 the row ends at 588, plusButton
    // takes 564 to 588 and autoToggle ends up at 288 to 342. They need 300 px with their gaps;
    // below a width of 312 the leftmost ones are squeezed first, since a row gives no more than it
    // has.
    auto row = juce::Rectangle<int> (0, 8, std::max (12, getWidth() - 12), 18);

    plusButton.setBounds (row.removeFromRight (24));
    row.removeFromRight (2);
    minusButton.setBounds (row.removeFromRight (24));
    row.removeFromRight (10);
    openButton.setBounds (row.removeFromRight (44));
    row.removeFromRight (4);
    autoGateButton.setBounds (row.removeFromRight (74));
    row.removeFromRight (4);
    intervalBox.setBounds (row.removeFromRight (56));
    row.removeFromRight (4);
    autoToggle.setBounds (row.removeFromRight (54));
    // Everything left of the controls belongs to the legend, so this must be read after the last
    // of them is placed.
    legendRight = autoToggle.getX();
}

// Holds the parts that do not depend on live data, so a parent can paint them itself and set
// backdropByParent to have paint leave them out.
void SpectrumAnalyzerComponent::paintBackdrop (juce::Graphics& g) const
{
    paintFrame (g);
    paintGrid (g, geometry());
}

void SpectrumAnalyzerComponent::paint (juce::Graphics& g)
{
    const auto geo = geometry();

    if (! backdropByParent)
        paintBackdrop (g);

    // Comes before the band fills, which cut their outlines from the points stored here. The later
    // calls build up in layers, with the flash on top of all.
    buildSpectrumPath (geo);
    paintBandFills (g, geo);

    g.setColour (juce::Colours::white.withAlpha (0.55f));
    g.strokePath (spectrumPath, juce::PathStrokeType (1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    paintDividers (g, geo);
    paintLevels (g, geo);
    paintGates (g, geo);
    paintNames (g, geo);
    paintTags (g, geo);
    paintLegend (g);

    if (flashLevel > 0.001f)
    {
        g.setColour (juce::Colours::white.withAlpha (flashLevel * 0.1f));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 16.0f);
    }
}

void SpectrumAnalyzerComponent::paintFrame (juce::Graphics& g) const
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (Theme::panel.withAlpha (0.55f));
    g.fillRoundedRectangle (bounds, 16.0f);

    // The half pixel inset puts a 1 px line fully on the outermost pixels instead of half outside
    // them. The limits keep the size from going negative in a view smaller than 1 px.
    const juce::Rectangle<float> outline (0.5f, 0.5f, std::max (0.0f, bounds.getWidth() - 1.0f),
                                          std::max (0.0f, bounds.getHeight() - 1.0f));
    g.setColour (juce::Colours::white.withAlpha (0.06f));
    g.drawRoundedRectangle (outline, 16.0f, 1.0f);
}

void SpectrumAnalyzerComponent::paintGrid (juce::Graphics& g, const AnalyzerGeometry& geo) const
{
    g.setFont (regular9);
    const auto labelY = static_cast<int> (geo.bottom()) + 3;

    for (size_t i = 0; i < std::size (gridFrequencies); ++i)
    {
        // Cut to a whole pixel, so the 1 px grid line stays sharp and its label, 32 px wide and
        // starting 16 px to the left, is centred on it.
        const auto x = static_cast<int> (geo.frequencyToX (gridFrequencies[i]));

        if (geo.plotHeight > 0.0f)
        {
            g.setColour (juce::Colours::white.withAlpha (0.05f));
            g.fillRect (juce::Rectangle<float> (static_cast<float> (x), AnalyzerGeometry::plotY, 1.0f, geo.plotHeight));
        }

        g.setColour (Theme::textDim.withAlpha (0.5f));
        g.drawText (texts().gridLabels[i], textBox (x - 16, labelY, 32, 12), juce::Justification::centred, false);
    }
}

// The first and last points stand on the bottom corners of the plot, with the bins between them at
// index j + 1. Closing the path then runs along the bottom, giving an area to fill as well as a
// line to stroke.
void SpectrumAnalyzerComponent::buildSpectrumPath (const AnalyzerGeometry& geo)
{
    spectrumPoints[0] = { AnalyzerGeometry::plotX, geo.bottom() };

    for (int j = 0; j < displayBinCount; ++j)
        spectrumPoints[j + 1] = { binX[j], geo.valueToY (smoothedBins[j]) };

    spectrumPoints[spectrumPointCount - 1] = { AnalyzerGeometry::plotX + geo.plotWidth, geo.bottom() };

    spectrumPath.clear();
    spectrumPath.startNewSubPath (spectrumPoints[0]);

    for (int i = 1; i < spectrumPointCount; ++i)
        spectrumPath.lineTo (spectrumPoints[i]);

    spectrumPath.closeSubPath();
}

void SpectrumAnalyzerComponent::buildBandPath (int left, int right, float bottom)
{
    // The renderer moves every edge left of the clip onto its left border and
    // every edge right of it onto its right border, so there only the height
    // an outline spans counts: the spectrum's run left of the band (from the
    // bottom to its last point at least 2 px left of the band) and its run
    // right of it (from its first point at least 2 px right of the band down
    // to the bottom) are each drawn as one vertical edge of the same height.
    // The band's edge table comes out the same as the whole spectrum's, for
    // the few segments inside the band.
    const auto leftOfBand = static_cast<float> (left - 2);
    const auto rightOfBand = static_cast<float> (right + 2);
    int first = 0;

    // Relies on the points' x values rising. With points at 100, 110, 120 and 130 and a band
    // starting at 122, the limit is 120 and the outline begins at the third point.
    while (first + 1 < spectrumPointCount && spectrumPoints[first + 1].x <= leftOfBand)
        ++first;

    bandPath.clear();
    bandPath.startNewSubPath (spectrumPoints[first].x, bottom);

    for (int i = first; i < spectrumPointCount; ++i)
    {
        bandPath.lineTo (spectrumPoints[i]);

        // Stops at the first point past the band and drops to the bottom there. If there is no
        // such point, the loop ends on the last one, which already lies on the bottom.
        if (spectrumPoints[i].x >= rightOfBand)
        {
            bandPath.lineTo (spectrumPoints[i].x, bottom);
            break;
        }
    }

    bandPath.closeSubPath();
}

void SpectrumAnalyzerComponent::paintBandFills (juce::Graphics& g, const AnalyzerGeometry& geo)
{
    for (int b = 0; b < bandCount(); ++b)
    {
        const auto xLo = bandLowX (geo, b);
        const auto xHi = bandHighX (geo, b);
        const auto colour = bandColour (b);
        const auto lit = smoothedGated[b];

        const auto left = static_cast<int> (xLo);
        // The extra pixel makes up for both roundings, so no column is left bare before a band
        // that starts at xHi. With edges at 100.6 and 150.2 the clip covers 100 up to 150, where
        // the next band begins. With other fractions the two may share one column.
        const auto right = left + static_cast<int> (xHi - xLo) + 1;
        buildBandPath (left, right, geo.bottom());

        // Restores the clip at the end of each pass; without it the bands' clips would intersect
        // and later bands would vanish.
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (left, static_cast<int> (AnalyzerGeometry::plotY), right - left,
                            static_cast<int> (geo.plotHeight) + 1);

        bandGradient.point1 = { xLo, geo.bottom() };
        bandGradient.point2 = { xLo, AnalyzerGeometry::plotY };
        // Stop 0 is the bottom and stop 1 the top. A fully lit band goes from alpha 0.65 to 0.85,
        // an unlit one from 0.2 to 0.55. The alphas have to match those in liveState.
        bandGradient.setColour (0, colour.withAlpha (0.2f + 0.45f * lit));
        bandGradient.setColour (1, lightened (colour).withAlpha (0.55f + 0.3f * lit));
        g.setGradientFill (bandGradient);
        g.fillPath (bandPath);
    }
}

void SpectrumAnalyzerComponent::paintDividers (juce::Graphics& g, const AnalyzerGeometry& geo)
{
    for (int d = 0; d < bandCount() - 1; ++d)
    {
        const auto hz = shownConfig.bands[d].highHz;
        const auto x = geo.frequencyToX (hz);
        // The dragged divider counts as active even when the pointer is no longer over it.
        const bool active = d == dragDivider || d == hoverDivider;

        g.setColour (active ? Theme::cyan : juce::Colours::white.withAlpha (0.3f));
        verticalLine (g, x, AnalyzerGeometry::plotY, geo.bottom(), active ? 2.0f : 1.0f);

        g.setColour (active ? Theme::cyan : juce::Colours::white.withAlpha (0.5f));
        const juce::Rectangle<float> knob (x - 5.0f, 33.0f, 10.0f, 10.0f);
        {
            const ShapeClip clip (g, knob);
            g.fillEllipse (knob);
        }

        if (active)
        {
            // The text is made anew only when the frequency differs from the last one shown, so
            // repaints of a resting divider make no strings. 1250 reads "1.25 kHz", while 999.7 is
            // cut to "999 Hz".
            if (hz != dividerTextHz)
            {
                dividerTextHz = hz;
                dividerText = hz >= 1000.0f ? juce::String (hz / 1000.0f, 2) + " kHz"
                                            : juce::String (static_cast<int> (hz)) + " Hz";
            }

            // Above the plot, unless the row of controls would hide it:
            // then inside the plot, under the band names and tags.
            auto readout = juce::Rectangle<int> (static_cast<int> (x) - 40, 18, 80, 14);

            if (readout.intersects (controlRow()))
                readout.setY (dividerReadoutInPlotY);

            g.setColour (Theme::cyan);
            g.setFont (bold10);
            g.drawText (dividerText, readout.toFloat(), juce::Justification::centred, false);
        }
    }
}

void SpectrumAnalyzerComponent::paintLevels (juce::Graphics& g, const AnalyzerGeometry& geo) const
{
    for (int b = 0; b < bandCount(); ++b)
    {
        // The 2 px taken off each side keep the level lines of neighbouring bands apart.
        const auto xLo = bandLowX (geo, b) + 2.0f;
        const auto xHi = bandHighX (geo, b) - 2.0f;
        const auto y = geo.valueToY (smoothedLevel[b]);
        const auto colour = bandColour (b);

        g.setColour (colour.withAlpha (0.95f));
        horizontalLine (g, xLo, xHi, y, 2.0f);
        g.setColour (colour.withAlpha (0.25f));
        // A fainter, thicker line just below the level serves as a glow; it runs from 0.5 to 3.5
        // px under the line's centre and so overlaps its lower edge.
        horizontalLine (g, xLo, xHi, y + 2.0f, 3.0f);
    }
}

void SpectrumAnalyzerComponent::paintGates (juce::Graphics& g, const AnalyzerGeometry& geo)
{
    for (int b = 0; b < bandCount(); ++b)
    {
        const auto xLo = bandLowX (geo, b);
        const auto xHi = bandHighX (geo, b);
        const auto y = geo.valueToY (gateValues[b]);
        const auto colour = bandColour (b);
        const bool active = b == dragGate || b == hoverGate;
        // An open gate has no effect on the light, so its line is drawn faintest; the threshold of
        // 0.01 treats nearly open gates the same way.
        const auto lineAlpha = active ? 1.0f : (gateValues[b] > 0.01f ? 0.55f : 0.22f);

        g.setColour (colour.withAlpha (lineAlpha));
        dashedHorizontalLine (g, xLo + 3.0f, xHi - 3.0f, y, active ? 1.8f : 1.1f);

        // Centred between the band's edges in pixels and on the gate's height, so it moves with
        // both the gate and the dividers.
        const juce::Rectangle<float> handle ((xLo + xHi) * 0.5f - 4.5f, y - 4.5f, 9.0f, 9.0f);
        {
            const ShapeClip clip (g, handle);
            g.setColour (colour.withAlpha (active ? 1.0f : 0.75f));
            g.fillRoundedRectangle (handle, 2.5f);
            g.setColour (juce::Colours::black.withAlpha (0.4f));
            g.drawRoundedRectangle (handle, 2.5f, 0.8f);
        }

        if (active)
        {
            const auto percent = static_cast<int> (gateValues[b] * 100.0f);

            // Keyed by the whole percent that is shown: moving from 0.502 to 0.507 keeps "gate
            // 50%" and makes no new string.
            if (percent != gateTextPercent)
            {
                gateTextPercent = percent;
                gateText = "gate " + juce::String (percent) + "%";
            }

            g.setColour (colour);
            g.setFont (bold10);
            g.drawText (gateText, textBox (static_cast<int> ((xLo + xHi) * 0.5f) - 34, static_cast<int> (y) - 18, 68, 13),
                        juce::Justification::centred, false);
        }
    }
}

void SpectrumAnalyzerComponent::paintNames (juce::Graphics& g, const AnalyzerGeometry& geo) const
{
    g.setFont (bold9_5);

    for (int b = 0; b < bandCount(); ++b)
    {
        const auto xLo = bandLowX (geo, b);
        const auto xHi = bandHighX (geo, b);
        g.setColour (bandColour (b).withAlpha (0.9f));
        // The box is exactly as wide as the band, so a name is centred over its own range; a text
        // that does not fit gets no ellipsis.
        g.drawText (bandNames[b], textBox (static_cast<int> (xLo), 41, static_cast<int> (xHi - xLo), 12),
                    juce::Justification::centred, false);
    }
}

void SpectrumAnalyzerComponent::paintTags (juce::Graphics& g, const AnalyzerGeometry& geo) const
{
    g.setFont (bold7_5);

    for (int b = 0; b < bandCount(); ++b)
    {
        const auto tag = AnalyzerGeometry::tagBounds (bandLowX (geo, b), bandHighX (geo, b));

        // The same limit as in hitTag; changing only one of them would leave tags that are visible
        // but dead, or clickable but unseen.
        if (tag.getWidth() < AnalyzerGeometry::minTagWidth)
            continue;

        const bool isAuto = autoFlags[b];
        const bool hovered = b == hoverTag;
        const auto base = isAuto ? Theme::green : Theme::orange;
        // A HELD tag is drawn stronger than an AUTO one even without hovering, so bands left out
        // of automatic gating stand out.
        const auto outline = base.withAlpha (hovered ? 1.0f : (isAuto ? 0.6f : 0.95f));

        {
            const ShapeClip clip (g, tag);
            g.setColour (base.withAlpha (hovered ? 0.35f : (isAuto ? 0.12f : 0.22f)));
            g.fillRoundedRectangle (tag, 6.0f);
            g.setColour (outline);
            g.drawRoundedRectangle (tag.reduced (0.5f), 6.0f, 1.0f);
        }

        g.setColour (outline); // the clip's end took its colour with it
        g.drawText (isAuto ? texts().autoTag : texts().heldTag, tag.toNearestInt().toFloat(), juce::Justification::centred, false);
    }
}

void SpectrumAnalyzerComponent::paintLegend (juce::Graphics& g) const
{
    g.setColour (Theme::textDim.withAlpha (0.55f));
    g.setFont (regular9);
    // The text starts at 16 and its box ends 8 px before the controls. In a narrow view the width
    // would turn negative, so it is held at 0.
    g.drawText (texts().legend, textBox (16, 8, std::max (0, legendRight - 24), 12), juce::Justification::centredLeft, false);

    // The band count is drawn only where the legend leaves room: the 24 are its start at 16 plus a
    // gap of 8. A legend 300 px wide needs legendRight above 394.
    if (static_cast<float> (legendRight - 70) > std::floor (legendTextWidth) + 24.0f)
        g.drawText (bandCountText, textBox (legendRight - 70, 10, 60, 14), juce::Justification::centredRight, false);
}

} // namespace lumavera
