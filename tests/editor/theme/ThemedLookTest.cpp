// Where JUCE's own look used to show through: popup menus, tooltips, toggle
// buttons and alerts, in the editor window and in the dialogs, which share
// one themed look for the whole process.

#include "editor/PageTestSupport.h"
#include "editor/UserInput.h"

#include "editor/analyzer/AnalyzerComponent.h"
#include "editor/theme/LumaveraLookAndFeel.h"
#include "editor/theme/Theme.h"
#include "editor/theme/ThemedAlertWindow.h"
#include "editor/theme/ThemedLookAndFeel.h"
#include "editor/tune/TuneComponent.h"
#include "plugin/ParamIDs.h"

#include <functional>
#include <set>

namespace lumavera
{
namespace
{

using test::childOf;
using test::colourDistance;
using test::PeerInput;

// Checks the themed look from the outside, by the pixels a component renders or by the
// look-and-feel object it reports. The menu test snapshots the desktop windows, clicks a chooser
// with the real X pointer, takes the window that appeared as the menu and samples its colours. The
// toggle test draws the same text a second time in the theme's font and compares the two images,
// while the alert test measures the box around all pixels of the icon's colour. Opening and
// closing are asynchronous, so the menu test pumps messages until each change has happened.
std::set<juce::Component*> desktopWindows()
{
    std::set<juce::Component*> windows;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        windows.insert (desktop.getComponent (i));

    return windows;
}

/** Pixels of the image near the colour. */
int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int count = 0;

    // The right and bottom edges are exclusive, so an area of 10 by 3 visits 30 pixels.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += colourDistance (image.getPixelAt (x, y), colour) <= tolerance ? 1 : 0;

    return count;
}

TEST (ThemedLook, ChoosersPopUpInTheThemeInTheWindowAndInTheDialogs)
{
    struct Case
    {
        const char* what;
        const char* picture;
        std::function<juce::ComboBox& (juce::Component& window)> chooser;
    };

    test::XServer x;
    ASSERT_TRUE (x.isOpen());

    // The window's Look box, and a page's chooser in a dialog opened with no
    // editor at all.
    for (const bool inADialog : { false, true })
    {
        SCOPED_TRACE (inADialog ? "Tune's preset box" : "the window's Look box");
        // Locals are destroyed in reverse order, so the titled window goes before the editor it
        // holds, and both go before the processor in the fixture.
        test::PageFixture f;
        std::unique_ptr<LumaveraSyncEditor> editor;
        std::unique_ptr<test::TitledWindow> standalone;
        // A SafePointer turns null when the window is deleted, which the wait at the end of the
        // loop body uses to see the dialog go.
        juce::Component::SafePointer<juce::Component> window;

        if (inADialog)
        {
            window = TuneComponent::openDialog (*f.processor);
        }
        else
        {
            editor = std::make_unique<LumaveraSyncEditor> (*f.processor);
            standalone = std::make_unique<test::TitledWindow> (*editor);
            window = standalone.get();
        }

        ASSERT_NE (window, nullptr);
        ASSERT_TRUE (test::giveXFocus (x, *window));
        auto& box = childOf<juce::ComboBox> (*window, inADialog ? "presetBox" : "lookBox");

        // This must be taken before the click: the menu is recognised only as a visible window
        // that is not in this set.
        const auto before = desktopWindows();
        ASSERT_TRUE (test::movePointerTo (x, box));
        PeerInput::click (box);
        juce::Component* menu = nullptr;
        ASSERT_TRUE (test::dispatchUntil ([&]
        {
            // There is no break here, so the search relies on the click bringing up a single new
            // window.
            for (auto* w : desktopWindows())
                if (before.count (w) == 0 && w->isVisible())
                    menu = w;
            return menu != nullptr;
        }, 3000)) << "no menu opened";

        // The menu's own drawing: the panel colour behind its items, the
        // section heading in cyan.
        const auto image = test::render (*menu);
        const auto area = image.getBounds();
        // More than half the pixels must be panel coloured: a menu of 200 by 150 needs over 15000
        // of its 30000.
        EXPECT_GT (pixelsNear (image, area, Theme::panel, 3), area.getWidth() * area.getHeight() / 2);
        // Only the top 30 rows count, so cyan further down cannot stand in for the heading. The
        // wide tolerance lets in glyph edges that are blended with the panel.
        EXPECT_GT (pixelsNear (image, area.withHeight (30), Theme::cyan, 60), 10) << "\"Factory\" in cyan";

        // The item under the pointer lights up in the theme's violet.
        x.movePointer (menu->getScreenBounds().getCentreX(), menu->getScreenBounds().getCentreY());
        // The rendered image holds the blended result, so the expected colour is violet at 35%
        // laid over the panel, not violet itself.
        const auto highlight = Theme::panel.overlaidWith (Theme::violet.withAlpha (0.35f));
        // The hover reaches the menu through the message loop, so each poll renders it afresh.
        EXPECT_TRUE (test::dispatchUntil ([&] { return pixelsNear (test::render (*menu), area, highlight, 4) > 200; }, 2000));

        // What the screen shows: the menu under its chooser.
        test::dispatchUntil ([] { return false; }, 300);
        // The condition is never true, so the wait above pumps messages for its full time before
        // the screen is grabbed.
        const auto screen = test::grabScreen (x);
        // Clipping to the screen keeps the 40 pixel margin from reaching outside the grabbed
        // image.
        const auto shown = menu->getScreenBounds().getUnion (box.getScreenBounds()).expanded (40)
                               .getIntersection (screen.getBounds());
        test::saveArtefact (screen.getClippedImage (shown),
                            inADialog ? "popup-menu-tune-presets.png" : "popup-menu-look.png");

        juce::PopupMenu::dismissAllActiveMenus();
        // The menu may already be deleted here, so its pointer is only looked up in the set and
        // not dereferenced.
        test::dispatchUntil ([&] { return desktopWindows().count (menu) == 0; }, 2000);

        if (inADialog)
            dynamic_cast<juce::DialogWindow*> (window.getComponent())->exitModalState (0);

        // In the window case the condition holds at once; in the dialog case it waits until the
        // SafePointer shows the dialog deleted.
        test::dispatchUntil ([&] { return ! inADialog || window == nullptr; }, 2000);
    }
}

TEST (ThemedLook, DialogsAndAlertsShareOneThemedLookThatIsNotJucesDefault)
{
    test::PageFixture f;
    auto* tune = TuneComponent::openDialog (*f.processor);
    ASSERT_NE (tune, nullptr);
    auto& shared = ThemedLookAndFeel::forDialogs();
    // Addresses are compared, so an equal but separate look object would fail.
    EXPECT_EQ (&tune->getLookAndFeel(), &shared);
    EXPECT_EQ (&tune->getContentComponent()->getLookAndFeel(), &shared) << "the page draws with it";
    EXPECT_NE (&juce::LookAndFeel::getDefaultLookAndFeel(), static_cast<juce::LookAndFeel*> (&shared));

    test::click (childOf<juce::Button> (*tune, "saveButton"));
    auto* prompt = test::topAlert();
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (&prompt->getLookAndFeel(), &shared);
}

/** The toggle's text area as drawn, and the same text in the theme's face. */
void expectTextInTheThemesFace (juce::ToggleButton& toggle)
{
    const auto drawn = test::render (toggle);
    // This and the text area repeat the arithmetic of JUCE's V4 toggle drawing. A toggle 16 high
    // gets a 12 point font, and its text starts at 13 + 10 = 23. If the drawing changes its
    // layout, these lines must follow.
    const auto fontSize = juce::jmin (15.0f, static_cast<float> (toggle.getHeight()) * 0.75f);
    const auto textArea = toggle.getLocalBounds().withTrimmedLeft (juce::roundToInt (fontSize * 1.1f) + 10).withTrimmedRight (2);

    // The image starts out transparent, so a pixel with any alpha is one the text touched.
    juce::Image expected (juce::Image::ARGB, drawn.getWidth(), drawn.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (expected);
        g.setColour (toggle.findColour (juce::ToggleButton::textColourId));
        g.setFont (LumaveraLookAndFeel::makeFont (fontSize, FontWeight::regular));
        g.drawFittedText (toggle.getButtonText(), textArea, juce::Justification::centredLeft, 10);
    }

    int differing = 0, inked = 0;

    for (int y = textArea.getY(); y < textArea.getBottom(); ++y)
        for (int x = textArea.getX(); x < textArea.getRight(); ++x)
        {
            differing += colourDistance (drawn.getPixelAt (x, y), expected.getPixelAt (x, y)) > 8 ? 1 : 0;
            inked += expected.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        }

    // Without this check a toggle with no text would pass, since two blank areas do not differ.
    EXPECT_GT (inked, 20) << toggle.getButtonText();
    EXPECT_EQ (differing, 0) << toggle.getButtonText();
}

TEST (ThemedLook, TogglesAreWrittenInTheThemesFace)
{
    test::PageFixture f;
    {
        // The inner scope destroys the editor before the Tune dialog opens.
        LumaveraSyncEditor editor (*f.processor);
        expectTextInTheThemesFace (childOf<SpectrumAnalyzerComponent> (editor, "spectrum").autoToggle);
    }

    auto* tune = TuneComponent::openDialog (*f.processor);
    ASSERT_NE (tune, nullptr);
    expectTextInTheThemesFace (childOf<juce::ToggleButton> (*tune, ParamIDs::optColorRotate));
}

TEST (ThemedLook, AnAlertsIconLiesWholeInsideItsBox)
{
    const std::pair<juce::MessageBoxIconType, juce::Colour> icons[] = {
        { juce::MessageBoxIconType::WarningIcon, Theme::orange },
        { juce::MessageBoxIconType::InfoIcon, Theme::cyan },
        { juce::MessageBoxIconType::QuestionIcon, Theme::cyan },
    };

    for (const auto& [type, colour] : icons)
    {
        SCOPED_TRACE (static_cast<int> (type));
        ThemedAlertWindow alert ("Preset not saved", "Could not write the preset file.", type);
        alert.addButton ("OK", 0);
        const auto image = test::render (alert);
        // The icon is matched as 85% of its colour over the panel, which is the value an opaque
        // render holds.
        const auto iconColour = Theme::panel.overlaidWith (colour.withAlpha (0.85f));

        // Above the row of buttons (whose text is cyan too).
        juce::Rectangle<int> icon;
        // The first match replaces the empty rectangle, so the origin is not pulled into the
        // union. Matches at (12, 14) and (60, 50) give a box 49 wide and 37 high.
        for (int y = 0; y < image.getHeight() - 50; ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (colourDistance (image.getPixelAt (x, y), iconColour) <= 6)
                    icon = icon.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : icon.getUnion ({ x, y, 1, 1 });

        // If no pixel matched, the rectangle is still empty and fails here.
        EXPECT_GE (icon.getWidth(), 40) << icon.toString();
        EXPECT_GE (icon.getHeight(), 40) << icon.toString();
        EXPECT_GE (icon.getX(), 8) << "the icon meets the box's left edge";
        EXPECT_GE (icon.getY(), 8) << "the icon meets the box's top edge";
        EXPECT_LE (icon.getRight(), 80) << "the icon runs into the text";

        if (type == juce::MessageBoxIconType::WarningIcon)
            test::saveArtefact (image, "alert-warning.png");
    }
}

} // namespace
} // namespace lumavera
