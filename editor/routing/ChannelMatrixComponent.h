#pragma once

#include "editor/routing/TestAllSequence.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace lumavera
{

class LumaveraSyncProcessor;

/** The Channel Routing page: which band drives each light of the
    entertainment area and how bright it may get, with whole-rig layouts
    (Spread, Mirror, All) and test flashes. Every change goes to the
    processor at once; there is no apply step. The rows live in Content,
    in a viewport so long rigs scroll.

    The page reads the light count, band layout and routing once, when it is
    built. A test flash shows only while the show runs: Test and Test all are
    disabled, with a tooltip saying why, while the bus is not running, and
    the page's timer checks that while the page lives. Message thread only.
    Every child carries its member name (rows: with the row number) as
    component id. */
class ChannelMatrixComponent : public juce::Component,
                               private juce::Timer,
                               private TestAllSequence::Host
{
public:
    class Content;

    explicit ChannelMatrixComponent (LumaveraSyncProcessor& processor);
    ~ChannelMatrixComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Opens a new page for the processor in its own dialog window, kept in
        the processor's dialog registry; the window, or null. */
    static juce::DialogWindow* openDialog (LumaveraSyncProcessor& processor);

    /** "Lumavera — Channel Routing". */
    static juce::String dialogTitle();

    bool isTestAllRunning() const noexcept { return testAll.isRunning(); }

    static constexpr const char* helpText =
        "Band per light, and each light's maximum brightness. Test = flash that light. "
        "Spread / Mirror / All set every band at once.";
    static constexpr const char* noChannelsText =
        "No channels yet. Open Setup, pair your bridge and pick an entertainment area first.";
    static constexpr const char* testUnavailableTip =
        "Test flashes show only while the show is running: press Connect first.";

private:
    void timerCallback() override;

    /** The one place the page reads whether the bus runs. */
    bool isBusRunning() const;

    /** Enables the test controls while the bus runs and ends a Test all when
        it stops, so no flash waits for a later session. */
    void refreshTestAvailability();

    void flashLight (int light) override;
    void revealRow (int row) override;
    void setTickInterval (int milliseconds) override;

    void setUpLabels();
    void setUpButtons();
    void setUpAllBox();

    LumaveraSyncProcessor& processor;
    const int lightCount;
    TestAllSequence testAll;
    juce::Viewport viewport;
    std::unique_ptr<Content> content;
    juce::TextButton spreadButton { "Spread" }, mirrorButton { "Mirror" }, testAllButton { "Test all" };
    juce::ComboBox allBox;
    juce::Label titleLabel, helpLabel;
    juce::TooltipWindow tooltipWindow { this, 500 }; // a dialog is a window of its own: the editor's shows no tips here

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelMatrixComponent)
};

} // namespace lumavera
