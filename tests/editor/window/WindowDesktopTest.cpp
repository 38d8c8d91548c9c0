// The window on a desktop, as a user meets it: the dialogs' titles as the X
// server holds them, the scene keys from the moment the window has the X
// focus, and the tooltips of the help and Update buttons.

#include "editor/EditorTestSupport.h"
#include "editor/UserInput.h"
#include "plugin/ProcessorTestSupport.h"

#include "plugin/ParamIDs.h"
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
        test::TitledWindow window (*f.editor);
        ASSERT_TRUE (test::waitUntilViewable (x, window));
        PeerInput::click (f.child<juce::Button> (c.button));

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

juce::KeyPress letter (char c) { return juce::KeyPress (c, {}, static_cast<juce::juce_wchar> (c)); }

TEST (WindowDesktop, SceneKeysWorkFromTheXFocusWithoutAClickInTheStandaloneOnly)
{
    test::XServer x;
    ASSERT_TRUE (x.isOpen());

    {
        SCOPED_TRACE ("standalone");
        test::EditorFixture f (true);
        test::TitledWindow window (*f.editor);
        ASSERT_TRUE (test::giveXFocus (x, window));
        EXPECT_TRUE (test::dispatchUntil ([&] { return f.editor->hasKeyboardFocus (false); }, 2000))
            << "the window's first focus is the editor's";

        struct Step { char key; int scene; };
        for (const auto& step : { Step { 'b', 1 }, Step { 's', 2 }, Step { 'n', 0 } })
        {
            EXPECT_TRUE (PeerInput::press (window, letter (step.key))) << step.key;
            EXPECT_EQ (static_cast<int> (test::plainValue (*f.processor, ParamIDs::scene)), step.scene) << step.key;
        }
    }

    {
        SCOPED_TRACE ("plug-in");
        test::EditorFixture f (false);
        test::HostedWindow window (*f.editor);
        ASSERT_TRUE (test::giveXFocus (x, *f.editor));
        test::dispatchUntil ([] { return false; }, 300);
        EXPECT_FALSE (f.editor->hasKeyboardFocus (false)) << "the editor took the host's keys";
        EXPECT_FALSE (PeerInput::press (*f.editor, letter ('b')));
        EXPECT_EQ (test::plainValue (*f.processor, ParamIDs::scene), 0.0f);
    }
}

/** The tooltip window among the editor's children, once it shows. */
juce::TooltipWindow* shownTooltip (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* tip = dynamic_cast<juce::TooltipWindow*> (child); tip != nullptr && tip->isVisible())
            return tip;

    return nullptr;
}

/** The brightest pixel of a component, as the window draws it. */
float brightestIn (juce::Component& window, juce::Component& c)
{
    const auto image = test::render (window);
    const auto area = window.getLocalArea (&c, c.getLocalBounds());
    float brightest = 0.0f;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            brightest = std::max (brightest, image.getPixelAt (x, y).getBrightness());

    return brightest;
}

TEST (WindowDesktop, HelpWithoutASupportPageIsDimmedAndItsTooltipSaysSo)
{
    const UpdateSettings::ScopedOverride noAddresses (UpdateSettings {});
    test::XServer x;
    test::EditorFixture f (true);
    test::TitledWindow window (*f.editor);
    ASSERT_TRUE (test::giveXFocus (x, window)); // tips show in the program the user is working in
    auto& help = f.child<juce::TextButton> ("helpButton");

    // Dimmed, beside the same button with a page to open.
    EXPECT_FALSE (help.isEnabled());
    const UpdateSettings withPage { "", "", "https://support.example.invalid/" };
    float litBrightness = 0.0f;
    {
        const UpdateSettings::ScopedOverride address (withPage);
        test::EditorFixture lit (true);
        EXPECT_EQ (lit.child<juce::TextButton> ("helpButton").getTooltip(),
                   "Help & support - opens https://support.example.invalid/");
        litBrightness = brightestIn (*lit.editor, lit.child<juce::TextButton> ("helpButton"));
    }
    EXPECT_LT (brightestIn (*f.editor, help), litBrightness * 0.8f);

    // A click does nothing; resting the pointer on it shows why (JUCE shows
    // no tip where the mouse was last pressed).
    ASSERT_TRUE (test::movePointerTo (x, help));
    PeerInput::click (help);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    ASSERT_TRUE (test::movePointerTo (x, help, help.getLocalBounds().getCentre() + juce::Point<int> (4, 4)));
    juce::TooltipWindow* tip = nullptr;
    ASSERT_TRUE (test::dispatchUntil ([&] { return (tip = shownTooltip (*f.editor)) != nullptr; }, 3000));
    EXPECT_EQ (tip->getTipFor (help), "Help & support - no support page is set in this build");
    test::saveArtefact (test::render (*f.editor), "editor-tooltip-help-without-page.png");
}

TEST (WindowDesktop, TheUpdateButtonSaysWhatAClickDoes)
{
    const std::pair<bool, const char*> builds[] = {
        { true, "A newer version is available. Click to download the installer into your Downloads folder and open it." },
        { false, "A newer version is available. Click to open the download page - quit the DAW before installing." },
    };

    for (const auto& [standalone, tooltip] : builds)
    {
        test::EditorFixture f (standalone);
        EXPECT_EQ (f.child<juce::TextButton> ("updateButton").getTooltip(), tooltip);
    }
}

} // namespace
} // namespace lumavera
