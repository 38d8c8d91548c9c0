#pragma once

#include "editor/analyzer/AnalyzerGeometry.h"
#include "engine/AnalysisFrame.h"
#include "engine/BandConfig.h"
#include "engine/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace lumavera
{

/** The live spectrum from 20 Hz to 20 kHz cut into the bands of the layout,
    with draggable crossovers, a draggable brightness gate and an AUTO/HELD
    tag per band, and a row of band-count and auto-gate controls. It holds no
    processor: the editor feeds it and turns its callbacks into processor
    calls and parameter changes. Message thread only. */
class SpectrumAnalyzerComponent : public juce::Component,
                                  public juce::TooltipClient
{
public:
    SpectrumAnalyzerComponent();
    ~SpectrumAnalyzerComponent() override;

    //==============================================================================
    std::function<void (const BandConfig&)> onBandConfig; // band count change or divider drag
    std::function<void (int band, float value)> onGate;   // gate position 0..0.95
    std::function<void()> onAutoGate;
    std::function<void (bool dragging)> onGateDrag;       // true at a gate drag's start, false at its end
    std::function<void (int band, bool isAuto)> onBandAuto;

    /** Copies the frame and advances the smoothing, then repaints what
        moved on screen: the plot, or the whole view while the onset flash
        changes; nothing when no pixel would change. */
    void updateFrame (const AnalysisFrame& frame);
    /** Each of these repaints the view only when what it shows changed. */
    void showBandConfig (const BandConfig& config);
    void showPalette (const Palette& palette);
    /** Every gate except the one being dragged. */
    void showGates (const float (&gates)[maxBands]);
    void showAutoFlags (const bool (&isAuto)[maxBands]);

    /** The rounded panel and the frequency grid with its labels, which
        change only with the view's size. A parent that keeps its own
        background in an image can draw them there once, at the view's
        place, and tell the view with setBackdropPaintedByParent, so that
        the view's paint leaves them out. */
    void paintBackdrop (juce::Graphics& g) const;
    void setBackdropPaintedByParent (bool parentPaintsIt) noexcept { backdropByParent = parentPaintsIt; }

    /** +1 or -1: a new generated layout of 2..12 bands. */
    void changeBandCount (int delta);

    juce::Colour bandColour (int band) const noexcept;

    //==============================================================================
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    juce::String getTooltip() override;

    //==============================================================================
    // What the view shows, for the editor's refresh and for tests.
    const BandConfig& getShownConfig() const noexcept { return shownConfig; }
    const float* getGateValues() const noexcept { return gateValues; }
    const bool* getAutoFlags() const noexcept { return autoFlags; }
    const float* getSmoothedBins() const noexcept { return smoothedBins; }
    float getSmoothedGated (int band) const noexcept { return smoothedGated[band]; }
    float getSmoothedLevel (int band) const noexcept { return smoothedLevel[band]; }
    float getDisplayPeak() const noexcept { return displayPeak; }
    float getFlashLevel() const noexcept { return flashLevel; }
    int getHoverDivider() const noexcept { return hoverDivider; }
    int getHoverGate() const noexcept { return hoverGate; }
    int getHoverTag() const noexcept { return hoverTag; }
    int getDragDivider() const noexcept { return dragDivider; }
    int getDragGate() const noexcept { return dragGate; }
    AnalyzerGeometry geometry() const noexcept { return AnalyzerGeometry::forSize (getWidth(), getHeight()); }

    juce::TextButton plusButton { "+" }, minusButton { "-" };
    juce::TextButton autoGateButton { "Auto Gate" };
    juce::TextButton openButton { "Open" };
    juce::ToggleButton autoToggle { "auto" };
    juce::ComboBox intervalBox;

private:
    int bandCount() const noexcept { return clampedBandCount (shownConfig.count); }
    float bandLowX (const AnalyzerGeometry& geo, int band) const noexcept;
    float bandHighX (const AnalyzerGeometry& geo, int band) const noexcept;

    int hitTag (juce::Point<float> p, const AnalyzerGeometry& geo) const noexcept;
    int hitGate (juce::Point<float> p, const AnalyzerGeometry& geo) const noexcept;
    int hitDivider (juce::Point<float> p, const AnalyzerGeometry& geo) const noexcept;
    void dragDividerTo (float x, const AnalyzerGeometry& geo);
    void openAllGates();
    void cacheBandTexts();

    void paintFrame (juce::Graphics& g) const;
    void paintGrid (juce::Graphics& g, const AnalyzerGeometry& geo) const;
    void buildSpectrumPath (const AnalyzerGeometry& geo);
    void buildBandPath (int left, int right, float bottom);
    void paintBandFills (juce::Graphics& g, const AnalyzerGeometry& geo);
    void paintDividers (juce::Graphics& g, const AnalyzerGeometry& geo);
    void paintLevels (juce::Graphics& g, const AnalyzerGeometry& geo) const;
    void paintGates (juce::Graphics& g, const AnalyzerGeometry& geo);
    void paintNames (juce::Graphics& g, const AnalyzerGeometry& geo) const;
    void paintTags (juce::Graphics& g, const AnalyzerGeometry& geo) const;
    void paintLegend (juce::Graphics& g) const;

    /** The row of controls at the top right, from the "auto" toggle to "+". */
    juce::Rectangle<int> controlRow() const noexcept { return autoToggle.getBounds().getUnion (plusButton.getBounds()); }

    /** Where a divider's readout goes when the control row would cover it. */
    static constexpr int dividerReadoutInPlotY = 69;

    /** What the live parts show, as drawn: heights in 1/32 px, alphas as
        the renderer gets them. Equal states paint the same pixels. */
    struct LiveState
    {
        std::array<int, displayBinCount> bins {};
        std::array<int, maxBands> levels {};
        std::array<juce::uint8, 2 * maxBands> fillAlphas {};
        juce::uint8 flash = 0;

        bool samePlot (const LiveState& other) const noexcept
        {
            return bins == other.bins && levels == other.levels && fillAlphas == other.fillAlphas;
        }
    };

    LiveState liveState() const noexcept;
    void repaintLiveChanges();

    BandConfig shownConfig;
    Palette shownPalette;
    AnalysisFrame lastFrame;
    float smoothedBins[displayBinCount] = {};
    float smoothedGated[maxBands] = {};
    float smoothedLevel[maxBands] = {};
    float displayPeak = 0.001f;
    float flashLevel = 0.0f;
    int hoverDivider = -1, dragDivider = -1;
    float gateValues[maxBands] = {};
    int hoverGate = -1, dragGate = -1;
    bool autoFlags[maxBands] = { true, true, true, true, true, true, true, true, true, true, true, true };
    int hoverTag = -1;
    int legendRight = 0;
    bool backdropByParent = false;
    LiveState painted; // as last asked to repaint

    // Reused by every paint, so a warm paint makes nothing new of its own.
    float binX[displayBinCount] = {}; // x of each bin's centre, set by resized
    static constexpr int spectrumPointCount = displayBinCount + 2; // the bottom left, the bins, the bottom right
    juce::Point<float> spectrumPoints[spectrumPointCount];
    juce::Path spectrumPath;
    juce::Path bandPath; // the spectrum's outline as far as one band's fill needs it
    juce::ColourGradient bandGradient;
    juce::Font regular9, bold10, bold9_5, bold7_5;
    juce::String bandNames[maxBands];
    juce::String bandCountText;
    juce::String dividerText, gateText; // remade only when the shown value changes
    float dividerTextHz = -1.0f;
    int gateTextPercent = -1;
    float legendTextWidth = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumAnalyzerComponent)
};

} // namespace lumavera
