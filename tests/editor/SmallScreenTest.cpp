// The pages on a laptop's 1366 x 768 screen. This program's own display is
// tall enough for every page; CTest starts it once more with
// LUMAVERA_TEST_SCREEN=1366x768 for these tests alone.

#include "editor/PageTestSupport.h"
#include "editor/UserInput.h"

#include "editor/bands/BandEditorComponent.h"
#include "editor/setup/PairingComponent.h"
#include "editor/theme/DialogLauncher.h"
#include "editor/tune/TuneComponent.h"
#include "plugin/ParamIDs.h"

#include <functional>

namespace lumavera
{
namespace
{

using test::childOf;
using test::PeerInput;

constexpr int screenHeight = 768;

bool onTheLaptopScreen()
{
    auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    return display != nullptr && display->userArea.getHeight() == screenHeight;
}

#define LUMAVERA_NEEDS_THE_LAPTOP_SCREEN()                                                  \
    if (! onTheLaptopScreen())                                                              \
        GTEST_SKIP() << "runs on a " << screenHeight << " px screen (LUMAVERA_TEST_SCREEN=1366x768)"

/** A scrolled page's viewport, or null when the page is the window's content. */
juce::Viewport* pageViewport (juce::DialogWindow& window)
{
    auto* viewport = dynamic_cast<juce::Viewport*> (window.getContentComponent());
    return viewport != nullptr && viewport->getComponentID() == "pageViewport" ? viewport : nullptr;
}

TEST (SmallScreen, APageTallerThanTheScreenScrollsInAWindowThatFits)
{
    LUMAVERA_NEEDS_THE_LAPTOP_SCREEN();

    // No window manager here: the 40 px a title bar is assumed to take.
    const int fitting = screenHeight - DialogLauncher::assumedTitleBarHeight;
    EXPECT_EQ (DialogLauncher::fittingPageHeight(), fitting);

    struct Case
    {
        const char* what;
        int bands, lights;
        std::function<juce::DialogWindow* (LumaveraSyncProcessor&)> open;
        juce::Point<int> pageSize;
        bool scrolls;
    };
    const Case cases[] = {
        { "Tune, 6 bands", 6, 10, TuneComponent::openDialog, { 470, 860 }, true },
        { "Tune, 12 bands", 12, 10, TuneComponent::openDialog, { 470, 1046 }, true },
        { "Bridge Setup", 6, 10, PairingComponent::openDialog, { 460, 470 }, false },
        { "Band Layout, 12 bands", 12, 10, BandEditorComponent::openDialog, { 380, 524 }, false },
    };

    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        test::PageFixture f (c.bands, c.lights);
        auto* window = c.open (*f.processor);
        ASSERT_NE (window, nullptr);
        EXPECT_TRUE (screen.contains (window->getScreenBounds())) << window->getScreenBounds().toString();

        auto* viewport = pageViewport (*window);
        ASSERT_EQ (viewport != nullptr, c.scrolls);

        if (! c.scrolls)
        {
            // A page that fits keeps the window to itself, at its own size.
            EXPECT_EQ (window->getContentComponent()->getBounds(), juce::Rectangle<int> ({}, c.pageSize));
            continue;
        }

        // The page keeps its size and scrolls up and down, never sideways;
        // the window grows by the scroll bar and fits the screen's height.
        auto* page = viewport->getViewedComponent();
        ASSERT_NE (page, nullptr);
        EXPECT_EQ (page->getBounds(), juce::Rectangle<int> ({}, c.pageSize));
        EXPECT_EQ (viewport->getBounds(),
                   juce::Rectangle<int> (c.pageSize.x + viewport->getScrollBarThickness(), fitting));
        EXPECT_TRUE (viewport->getVerticalScrollBar().isVisible());
        EXPECT_FALSE (viewport->getHorizontalScrollBar().isVisible());
        EXPECT_EQ (viewport->getViewWidth(), c.pageSize.x);
    }
}

TEST (SmallScreen, TheWheelScrollsTuneAndMovesNoSlider)
{
    LUMAVERA_NEEDS_THE_LAPTOP_SCREEN();

    test::PageFixture f (12, 10);
    juce::Component::SafePointer<juce::DialogWindow> window = TuneComponent::openDialog (*f.processor);
    ASSERT_NE (window, nullptr);
    auto* viewport = pageViewport (*window);
    ASSERT_NE (viewport, nullptr);

    test::XServer x;
    ASSERT_TRUE (test::giveXFocus (x, *window));
    test::dispatchUntil ([] { return false; }, 300);
    test::saveArtefact (test::grabScreen (x), "tune-12-bands-768px-screen-top.png");

    // The wheel turned over the Punch slider and then over whatever comes
    // under the pointer, down to the end of the page.
    const auto values = test::normalisedValues (*f.processor);
    auto& punch = childOf<juce::Slider> (*window, ParamIDs::punch);
    PeerInput::wheel (punch, -0.5f);
    EXPECT_GT (viewport->getViewPositionY(), 0) << "the page did not scroll";

    const auto lastGain = ParamIDs::band (ParamIDs::bandGain, 11);
    auto& last = childOf<juce::Slider> (*window, lastGain);

    for (int notch = 0; notch < 40; ++notch)
        PeerInput::wheel (*viewport, -0.5f);

    EXPECT_EQ (viewport->getViewPositionY(), 1046 - viewport->getViewHeight()) << "the end of the page is reachable";
    EXPECT_TRUE (viewport->getViewArea().contains (last.getBoundsInParent()));
    EXPECT_EQ (test::normalisedValues (*f.processor), values) << "the wheel changed a value";

    // What the user sees: the window on the screen, its last rows in view.
    test::dispatchUntil ([] { return false; }, 300);
    const auto shot = test::grabScreen (x);
    ASSERT_EQ (shot.getHeight(), screenHeight);
    test::saveArtefact (shot, "tune-12-bands-768px-screen-end.png");

    window->exitModalState (0);
    test::dispatchUntil ([&] { return window == nullptr; }, 2000);
}

} // namespace
} // namespace lumavera
