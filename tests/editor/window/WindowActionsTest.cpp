// What the window's controls do in a real window: Connect without settings,
// with settings and while running (and the user's stop holding while music
// plays) against a bridge on loopback; the Look box; help and Update through
// the desktop's opener; the three dialogs, which go with their processor.

#include "editor/window/WindowSessionSupport.h"

#include "editor/routing/ChannelMatrixComponent.h"
#include "updates/UpdateSettings.h"

namespace lumavera
{
namespace
{

using test::WindowSession;

void click (juce::Component& window, const char* id)
{
    auto* button = dynamic_cast<juce::Button*> (test::EditorFixture::findById (window, id));
    ASSERT_NE (button, nullptr) << id;
    button->triggerClick();
    test::dispatchPendingMessages();
}

juce::DialogWindow* topDialog()
{
    auto* manager = juce::ModalComponentManager::getInstance();
    return manager->getNumModalComponents() > 0 ? dynamic_cast<juce::DialogWindow*> (manager->getModalComponent (0))
                                                : nullptr;
}

const juce::String bridgeSetupTitle (juce::CharPointer_UTF8 ("Lumavera \xe2\x80\x94 Bridge Setup"));

TEST (WindowConnect, WithoutSettingsOpensTheSetupAndLeavesTheBusAlone)
{
    WindowSession s;
    s.makeWindow ("connect-nosettings");
    click (*s.editor, "connectButton");

    ASSERT_EQ (s.processor->getDialogs().getNumOpen(), 1);
    auto* dialog = topDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), bridgeSetupTitle);
    EXPECT_EQ (dialog->getContentComponent()->getBounds(), juce::Rectangle<int> (460, 470));

    EXPECT_FALSE (s.bus().isRunning());
    EXPECT_TRUE (s.bus().getStatus().isEmpty());
    EXPECT_TRUE (s.recorder->snapshot().empty());
    s.frame();
    EXPECT_EQ (s.status(), "idle   |   1 instance(s)");
}

TEST (WindowConnect, StartsStopsAndTheUserStopHoldsWhileMusicPlays)
{
    // The file says no auto-connect, so only the click starts the show.
    WindowSession s;
    s.writeSettings (10, false);
    s.makeWindow ("connect-cycle");
    s.frame();
    EXPECT_EQ (s.buttonText ("connectButton"), "Connect");

    click (*s.editor, "connectButton");
    EXPECT_TRUE (s.bus().isRunning());
    EXPECT_FALSE (s.bus().limitRetries.load()) << "a start by the user keeps trying";
    ASSERT_TRUE (s.framesUntil ([&] { return s.bus().isStreamConnected(); }, 10000, true)) << s.bus().getStatus();
    EXPECT_EQ (s.buttonText ("connectButton"), "Disconnect");
    EXPECT_EQ (s.recorder->count ("start"), 1);
    EXPECT_EQ (s.editor->getLightStrip().getCount(), 10);

    // Disconnect, and let the file allow auto-connect again: the user's stop
    // still holds while the music goes on and the processor's timer ticks.
    click (*s.editor, "connectButton");
    EXPECT_FALSE (s.bus().isRunning());
    EXPECT_TRUE (s.bus().isUserStopped());
    s.writeSettings (10, true);
    s.frame (true);
    EXPECT_EQ (s.buttonText ("connectButton"), "Connect") << "on the next frame";

    s.framesUntil ([] { return false; }, 1500, true);
    EXPECT_TRUE (s.processor->audioActive.load()) << "the music played";
    EXPECT_FALSE (s.bus().isRunning());
    EXPECT_EQ (s.recorder->count ("start"), 1);
    EXPECT_EQ (s.buttonText ("connectButton"), "Connect");

    // Connect again: the user's start.
    click (*s.editor, "connectButton");
    EXPECT_TRUE (s.bus().isRunning());
    EXPECT_FALSE (s.bus().isUserStopped());
    EXPECT_TRUE (s.framesUntil ([&] { return s.bus().isStreamConnected(); }, 10000, true));
}

TEST (WindowLooks, FactoryIdThreeIsLookTwoAndAGonePresetChangesNothing)
{
    auto reference = test::makeProcessor (false);
    reference->applyFactoryLook (2);
    const auto techno = test::normalisedValues (*reference);
    reference.reset();

    test::EditorFixture f;
    auto& look = f.child<juce::ComboBox> ("lookBox");
    look.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (test::normalisedValues (*f.processor), techno);
    EXPECT_EQ (look.getText(), "Techno");

    // A preset listed when the window was built, deleted since.
    ASSERT_TRUE (f.processor->saveUserPreset ("Gone").wasOk());
    f.editor = std::make_unique<LumaveraSyncEditor> (*f.processor);
    auto& newLook = f.child<juce::ComboBox> ("lookBox");
    ASSERT_EQ (newLook.getItemText (6), "Gone");
    ASSERT_TRUE (f.processor->deleteUserPreset ("Gone").wasOk());

    const auto before = test::normalisedValues (*f.processor);
    const auto state = f.processor->getParameterTree().copyState().toXmlString();
    newLook.setSelectedId (1000, juce::sendNotificationSync);
    test::dispatchPendingMessages();
    EXPECT_EQ (test::normalisedValues (*f.processor), before);
    EXPECT_EQ (f.processor->getParameterTree().copyState().toXmlString(), state);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "nothing pops up";
}

TEST (WindowLinks, HelpAndUpdateGoThroughTheDesktopOpener)
{
    UpdateSettings settings;
    settings.supportPageUrl = "https://support.example.invalid/help";
    settings.downloadPageUrl = "https://example.invalid/download";
    const UpdateSettings::ScopedOverride addresses (settings);
    const std::vector<std::string> help { "xdg-open", "https://support.example.invalid/help" };
    const std::vector<std::string> page { "xdg-open", "https://example.invalid/download" };

    for (bool standalone : { false, true })
    {
        SCOPED_TRACE (standalone ? "standalone" : "plug-in");
        WindowSession s (standalone);
        s.makeWindow ("links");

        {
            test::RecordingSpawner spawner;
            click (*s.editor, "helpButton");
            EXPECT_EQ (spawner.calls, std::vector<std::vector<std::string>> { help });
            s.frame();
            EXPECT_EQ (s.status(), "idle   |   1 instance(s)");

            // The plug-in opens the page; the standalone program's download
            // has no installer yet, so it opens the page too.
            spawner.calls.clear();
            click (*s.editor, "updateButton");
            EXPECT_EQ (spawner.calls, std::vector<std::vector<std::string>> { page });
        }

        {
            test::RecordingSpawner noBrowser (false);
            click (*s.editor, "helpButton");
            s.frame();
            EXPECT_EQ (s.status(), "no web browser could be started - visit https://support.example.invalid/help"
                                   "   |   1 instance(s)");
        }
    }

    // No support page built in: the button is dimmed and a click does nothing.
    settings.supportPageUrl = {};
    const UpdateSettings::ScopedOverride noAddress (settings);
    WindowSession s;
    s.makeWindow ("links-none");
    test::RecordingSpawner spawner;
    EXPECT_FALSE (s.child<juce::TextButton> ("helpButton").isEnabled());
    click (*s.editor, "helpButton");
    s.frame();
    EXPECT_TRUE (spawner.calls.empty());
    EXPECT_EQ (s.status(), "idle   |   1 instance(s)");
}

TEST (WindowDialogs, EachOpensWithItsTitleAndSizeAndGoesWithItsProcessor)
{
    struct Case { const char* button; const char* title; juce::Rectangle<int> size; };
    const Case cases[] = {
        { "setupButton", "Lumavera \xe2\x80\x94 Bridge Setup", { 460, 470 } },
        { "channelsButton", "Lumavera \xe2\x80\x94 Channel Routing", { 520, 160 } },
        { "tuneButton", "Lumavera \xe2\x80\x94 Tune", { 470, 860 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.button);
        test::ScopedTestHome home;
        auto processor = test::makeProcessor (true);
        auto editor = std::make_unique<LumaveraSyncEditor> (*processor);

        click (*editor, c.button);
        juce::Component::SafePointer<juce::DialogWindow> dialog = topDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getName(), juce::String (juce::CharPointer_UTF8 (c.title)));
        EXPECT_EQ (dialog->getContentComponent()->getBounds(), c.size);
        EXPECT_TRUE (dialog->isCurrentlyModal());

        // The host closes the window first: the dialog stays.
        editor.reset();
        test::dispatchPendingMessages();
        EXPECT_NE (dialog, nullptr);

        processor.reset();
        EXPECT_EQ (dialog, nullptr);
        test::dispatchPendingMessages();
    }

    // All three at once, the window still open when the processor's turn comes.
    test::ScopedTestHome home;
    auto processor = test::makeProcessor (false);
    auto editor = std::make_unique<LumaveraSyncEditor> (*processor);
    for (const auto& c : cases)
        click (*editor, c.button);
    EXPECT_EQ (processor->getDialogs().getNumOpen(), 3);
    editor.reset();
    processor.reset();
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    test::dispatchPendingMessages();
}

} // namespace
} // namespace lumavera
