// The pages and the windows they open go with their processor: whatever is
// open when it is destroyed closes first, and nothing touches it afterwards
// (the sanitizer build sees any use after it went).

#include "editor/PageTestSupport.h"

#include "editor/bands/BandEditorComponent.h"
#include "editor/palette/PaletteComponent.h"
#include "editor/tune/TuneComponent.h"

namespace lumavera
{
namespace
{

using test::childOf;
using test::click;

using Opener = juce::DialogWindow* (*) (LumaveraSyncProcessor&);

TEST (PageLifetime, EachPageClosesWithItsProcessor)
{
    struct Case { const char* name; Opener open; const char* title; juce::Rectangle<int> size; };
    const Case cases[] = {
        { "tune", &TuneComponent::openDialog, "Lumavera \xe2\x80\x94 Tune", { 470, 860 } },
        { "palette", &PaletteComponent::openDialog, "Lumavera - Palette", { 300, 450 } },
        { "bands", &BandEditorComponent::openDialog, "Lumavera - Band Layout", { 380, 524 } },
    };

    for (const auto& c : cases)
    {
        test::ScopedTestHome home;
        auto processor = test::makeProcessor (false);
        juce::Component::SafePointer<juce::DialogWindow> window = c.open (*processor);
        ASSERT_NE (window, nullptr) << c.name;
        EXPECT_TRUE (window->isCurrentlyModal()) << c.name;
        EXPECT_FALSE (window->isResizable()) << c.name;
        EXPECT_EQ (window->getName(), juce::String (juce::CharPointer_UTF8 (c.title)));
        test::dispatchPendingMessages();

        // The page keeps the size it set, in a window just around it.
        EXPECT_EQ (window->getContentComponent()->getBounds(), c.size) << c.name;
        EXPECT_EQ (window->getLocalBounds(), c.size) << c.name;

        processor.reset();
        EXPECT_EQ (window, nullptr) << c.name;
        test::dispatchPendingMessages();
    }
}

TEST (PageLifetime, EverythingOpenedFromTheTunePageClosesWithTheProcessor)
{
    test::ScopedTestHome home;
    auto processor = test::makeProcessor (false);
    juce::Component::SafePointer<juce::DialogWindow> tune = TuneComponent::openDialog (*processor);
    ASSERT_NE (tune, nullptr);
    auto& page = *tune->getContentComponent();

    click (childOf<juce::Button> (page, "coloursButton"));
    click (childOf<juce::Button> (page, "bandsButton"));

    // A failure message, then the Save prompt on top of it, both waiting for an answer.
    click (childOf<juce::Button> (page, "saveButton"));
    ASSERT_NE (test::topAlert(), nullptr);
    test::topAlert()->getTextEditor ("name")->setText ("a/b");
    test::topAlert()->triggerButtonClick ("Save");
    test::dispatchPendingMessages();
    ASSERT_NE (test::topAlert(), nullptr);
    juce::Component::SafePointer<juce::Component> message = test::topAlert();
    click (childOf<juce::Button> (page, "saveButton"));
    juce::Component::SafePointer<juce::Component> prompt = test::topAlert();
    ASSERT_NE (prompt, nullptr);
    ASSERT_NE (prompt, message);

    EXPECT_EQ (processor->getDialogs().getNumOpen(), 5);
    processor.reset();

    EXPECT_EQ (tune, nullptr);
    EXPECT_EQ (message, nullptr);
    EXPECT_EQ (prompt, nullptr);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    // The prompt's answer arrives after its page went: it finds nothing to do.
    test::dispatchPendingMessages();
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST (PageLifetime, APageClosedByTheUserLeavesTheOthersOpen)
{
    test::PageFixture f;
    juce::Component::SafePointer<juce::DialogWindow> tune = TuneComponent::openDialog (*f.processor);
    ASSERT_NE (tune, nullptr);
    click (childOf<juce::Button> (*tune->getContentComponent(), "bandsButton"));
    ASSERT_EQ (f.processor->getDialogs().getNumOpen(), 2);

    // Escape on the band layout window, as the user presses it.
    auto* bands = dynamic_cast<juce::DialogWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    ASSERT_NE (bands, nullptr);
    EXPECT_EQ (bands->getName(), "Lumavera - Band Layout");
    EXPECT_TRUE (static_cast<juce::Component*> (bands)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    test::dispatchUntil ([&] { return f.processor->getDialogs().getNumOpen() == 1; }, 2000);
    EXPECT_EQ (f.processor->getDialogs().getNumOpen(), 1);
    EXPECT_NE (tune, nullptr);
}

} // namespace
} // namespace lumavera
