#include "editor/EditorTestSupport.h"

#include "editor/theme/DialogLauncher.h"
#include "editor/theme/Theme.h"
#include "plugin/ProcessorTestSupport.h"
#include "editor/UserInput.h"

// Pages live in dialog windows of their own, and their attachments hold the
// processor's parameter tree: no window may outlive its processor.
namespace
{
using namespace lumavera;
using namespace lumavera::test;

/** A page as the real ones are built: a control bound to a parameter. */
struct BoundPage : juce::Component
{
    explicit BoundPage (LumaveraSyncProcessor& p)
        : attachment (p.getParameterTree(), ParamIDs::sensitivity, slider)
    {
        addAndMakeVisible (slider);
        setSize (300, 200);
    }

    juce::Slider slider;
    juce::AudioProcessorValueTreeState::SliderAttachment attachment;
};

TEST (DialogLauncher, OpensAPageInAModalWindowOfItsOwn)
{
    ScopedTestHome home;
    auto processor = makeProcessor (false);
    auto page = std::make_unique<BoundPage> (*processor);
    auto* pageComponent = page.get();
    auto* window = DialogLauncher::open (*processor, std::move (page),
                                         juce::String (juce::CharPointer_UTF8 ("Lumavera \xe2\x80\x94 Tune")));
    ASSERT_NE (window, nullptr);

    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isCurrentlyModal());
    EXPECT_EQ (window->getName(), juce::String (juce::CharPointer_UTF8 ("Lumavera \xe2\x80\x94 Tune")));
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_FALSE (window->isResizable());
    EXPECT_EQ (window->getBackgroundColour(), Theme::background);
    EXPECT_EQ (window->getContentComponent(), pageComponent);
    EXPECT_EQ (pageComponent->getWidth(), 300);
    EXPECT_EQ (pageComponent->getHeight(), 200);
    EXPECT_EQ (processor->getDialogs().getNumOpen(), 1);

    EXPECT_EQ (DialogLauncher::open (*processor, nullptr, "x"), nullptr);
    EXPECT_EQ (processor->getDialogs().getNumOpen(), 1);
}

TEST (DialogLauncher, ThePagesGoBeforeTheirProcessor)
{
    ScopedTestHome home;
    auto processor = makeProcessor (false);
    juce::Component::SafePointer<juce::Component> first = DialogLauncher::open (*processor, std::make_unique<BoundPage> (*processor), "a");
    juce::Component::SafePointer<juce::Component> second = DialogLauncher::open (*processor, std::make_unique<BoundPage> (*processor), "b");
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    dispatchPendingMessages();

    // A page's attachment touched after its tree went would be a
    // use-after-free (the sanitizer build sees it).
    processor.reset();
    EXPECT_EQ (first, nullptr);
    EXPECT_EQ (second, nullptr);
    dispatchPendingMessages();
}

TEST (DialogLauncher, AWindowClosedByTheUserIsForgotten)
{
    ScopedTestHome home;
    auto processor = makeProcessor (false);
    auto* window = DialogLauncher::open (*processor, std::make_unique<BoundPage> (*processor), "a");
    ASSERT_NE (window, nullptr);

    window->exitModalState (0); // as the close button does; the modal manager deletes it
    dispatchUntil ([&] { return processor->getDialogs().getNumOpen() == 0; }, 2000);
    EXPECT_EQ (processor->getDialogs().getNumOpen(), 0);
    processor.reset();
}
} // namespace

namespace
{
using namespace lumavera;
using namespace lumavera::test;

/** A page taller than any screen the tests use, with a slider at its top
    and room for one it adds later. */
struct TallPage : juce::Component
{
    TallPage()
    {
        for (auto* s : { &first, &later })
        {
            s->setSliderStyle (juce::Slider::LinearHorizontal);
            s->setRange (0.0, 1.0);
            s->setValue (0.5, juce::dontSendNotification);
        }

        addAndMakeVisible (first);
        first.setBounds (20, 20, 260, 24);
        setSize (300, 3000);
    }

    void addTheLaterSlider()
    {
        addAndMakeVisible (later);
        later.setBounds (20, 200, 260, 24);
    }

    juce::Slider first, later;
};

TEST (DialogLauncher, APageTallerThanTheScreenScrollsAndItsSlidersLeaveTheWheelToIt)
{
    ScopedTestHome home;
    auto processor = makeProcessor (false);
    auto page = std::make_unique<TallPage>();
    auto* tall = page.get();
    juce::Component::SafePointer<juce::DialogWindow> window = DialogLauncher::open (*processor, std::move (page), "tall");
    ASSERT_NE (window, nullptr);

    auto* viewport = dynamic_cast<juce::Viewport*> (window->getContentComponent());
    ASSERT_NE (viewport, nullptr);
    EXPECT_EQ (viewport->getViewedComponent(), tall);
    EXPECT_EQ (viewport->getHeight(), DialogLauncher::fittingPageHeight());
    EXPECT_EQ (viewport->getWidth(), 300 + viewport->getScrollBarThickness());
    EXPECT_EQ (tall->getBounds(), juce::Rectangle<int> (300, 3000));

    XServer x;
    ASSERT_TRUE (giveXFocus (x, *window));

    // A slider there from the start and one the page adds while it shows.
    tall->addTheLaterSlider();

    for (auto* slider : { &tall->first, &tall->later })
    {
        viewport->setViewPosition (0, 0);
        PeerInput::wheel (*slider, -0.5f);
        EXPECT_EQ (slider->getValue(), 0.5);
        EXPECT_GT (viewport->getViewPositionY(), 0);
    }

    processor.reset();
    EXPECT_EQ (window, nullptr);
}
} // namespace
