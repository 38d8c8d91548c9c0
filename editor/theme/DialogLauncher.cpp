#include "editor/theme/DialogLauncher.h"

#include "editor/theme/Theme.h"
#include "platform/X11Window.h"
#include "plugin/LumaveraSyncProcessor.h"

namespace lumavera
{

juce::DialogWindow* DialogLauncher::open (LumaveraSyncProcessor& processor, std::unique_ptr<juce::Component> page,
                                          const juce::String& title)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (page == nullptr)
        return nullptr;

    const auto pageSize = page->getBounds().getBottomRight();

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = Theme::background;
    options.content.setOwned (page.release());
    options.componentToCentreAround = nullptr;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;

    auto* window = options.launchAsync();

    if (window == nullptr)
        return nullptr;

    // JUCE fits the window to the page before it takes the native title bar,
    // and then stretches the page over the window's old frame: give the page
    // its own size back.
    window->setContentComponentSize (pageSize.x, pageSize.y);

    // JUCE hands the title to the X server through the locale, which in the
    // "C" locale drops the em dash of the pages' titles.
    if (auto* peer = window->getPeer())
        X11Window::setTitle (peer->getNativeHandle(), title);

    processor.getDialogs().add (*window);

    return window;
}

} // namespace lumavera
