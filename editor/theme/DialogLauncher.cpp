#include "editor/theme/DialogLauncher.h"

#include "editor/theme/ScrollingPage.h"
#include "editor/theme/Theme.h"
#include "editor/theme/ThemedLookAndFeel.h"
#include "platform/X11Window.h"
#include "plugin/LumaveraSyncProcessor.h"

namespace lumavera
{

namespace
{
    /** The user area of the display a dialog opens on: JUCE centres it over
        the program's active window, else on the main display. */
    juce::Rectangle<int> openingUserArea()
    {
        const auto& displays = juce::Desktop::getInstance().getDisplays();

        if (auto* active = juce::TopLevelWindow::getActiveTopLevelWindow())
            if (auto* display = displays.getDisplayForRect (active->getScreenBounds()))
                return display->userArea;

        if (auto* primary = displays.getPrimaryDisplay())
            return primary->userArea;

        return {};
    }

    /** What the window manager adds above and below a window with a title
        bar, as it says for the program's other such windows. */
    int frameHeight()
    {
        for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        {
            auto* peer = juce::ComponentPeer::getPeer (i);

            if (peer == nullptr || (peer->getStyleFlags() & juce::ComponentPeer::windowHasTitleBar) == 0)
                continue;

            if (const auto frame = peer->getFrameSizeIfPresent(); frame && (*frame).getTopAndBottom() > 0)
                return (*frame).getTopAndBottom();
        }

        return DialogLauncher::assumedTitleBarHeight;
    }
}

int DialogLauncher::fittingPageHeight()
{
    const auto area = openingUserArea();
    return area.isEmpty() ? 0 : area.getHeight() - frameHeight();
}

juce::DialogWindow* DialogLauncher::open (LumaveraSyncProcessor& processor, std::unique_ptr<juce::Component> page,
                                          const juce::String& title)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (page == nullptr)
        return nullptr;

    auto contentSize = page->getBounds().getBottomRight();
    std::unique_ptr<juce::Component> content = std::move (page);

    // A page taller than the screen keeps its size and scrolls in a window
    // that fits.
    if (const auto fitting = fittingPageHeight(); fitting > 0 && contentSize.y > fitting)
    {
        auto viewport = std::make_unique<ScrollingPage> (std::move (content));
        contentSize = { contentSize.x + viewport->getScrollBarThickness(), fitting };
        viewport->setSize (contentSize.x, contentSize.y);
        content = std::move (viewport);
    }

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = Theme::background;
    options.content.setOwned (content.release());
    options.componentToCentreAround = nullptr;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;

    auto* window = options.launchAsync();

    if (window == nullptr)
        return nullptr;

    window->setLookAndFeel (&ThemedLookAndFeel::forDialogs());

    // JUCE fits the window to the page before it takes the native title bar,
    // and then stretches the page over the window's old frame: give the page
    // its own size back.
    window->setContentComponentSize (contentSize.x, contentSize.y);

    // JUCE hands the title to the X server through the locale, which in the
    // "C" locale drops the em dash of the pages' titles.
    if (auto* peer = window->getPeer())
        X11Window::setTitle (peer->getNativeHandle(), title);

    processor.getDialogs().add (*window);

    return window;
}

} // namespace lumavera
