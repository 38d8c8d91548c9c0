// The window on a desktop, as a user meets it: the dialogs' titles as the X
// server holds them, the scene keys from the moment the window has the X
// focus, and the tooltips of the help and Update buttons.

#include "editor/EditorTestSupport.h"
#include "editor/UserInput.h"
#include "plugin/ProcessorTestSupport.h"

#include "updates/UpdateSettings.h"

namespace lumavera
{
namespace
{

using test::PeerInput;

juce::Component* topModal()
{
    auto* manager = juce::ModalComponentManager::getInstance();
    return manager->getNumModalComponents() > 0 ? manager->getModalComponent (0) : nullptr;
}

TEST (WindowDesktop, DialogTitlesReachTheXServerAsUtf8)
{
    struct Case { const char* button; const char* title; };
    const Case cases[] = {
        { "setupButton", "Lumavera \xe2\x80\x94 Bridge Setup" },
        { "channelsButton", "Lumavera \xe2\x80\x94 Channel Routing" },
        { "tuneButton", "Lumavera \xe2\x80\x94 Tune" },
    };

    test::XServer x;
    ASSERT_TRUE (x.isOpen());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.button);
        test::EditorFixture f (true);
        dynamic_cast<juce::Button*> (test::EditorFixture::findById (*f.editor, c.button))->triggerClick();
        test::dispatchPendingMessages();

        auto* dialog = topModal();
        ASSERT_NE (dialog, nullptr);
        ASSERT_TRUE (test::waitUntilViewable (x, *dialog));
        test::dispatchUntil ([] { return false; }, 200); // nothing writes it again later

        // What a window manager reads for the title bar and the task list.
        for (const char* property : { "_NET_WM_NAME", "WM_NAME" })
        {
            const auto held = x.property (test::xWindowOf (*dialog), property);
            EXPECT_EQ (held.type, "UTF8_STRING") << property;
            EXPECT_EQ (held.bytes, std::string (c.title)) << property;
        }
    }
}

} // namespace
} // namespace lumavera
