// Escape closes a page the way a user presses it: the X focus on the page's
// window, a text field of the page holding the keyboard focus, the key
// arriving through the window's peer.

#include "editor/PageTestSupport.h"
#include "editor/UserInput.h"

#include "editor/setup/PairingComponent.h"
#include "editor/tune/TuneComponent.h"
#include "plugin/ParamIDs.h"
#include "plugin/LookLibrary.h"

#include <functional>

namespace lumavera
{
namespace
{

using test::childOf;
using test::PeerInput;

const juce::KeyPress escape (juce::KeyPress::escapeKey);

/** The text box of a slider with a value box, as a click opens it. */
juce::TextEditor* openValueBox (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
        {
            PeerInput::click (*box);
            return box->getCurrentTextEditor();
        }

    return nullptr;
}

TEST (PageKeys, EscapeClosesAPageWhileItsTextFieldHasTheFocus)
{
    struct Opened
    {
        juce::Component* window = nullptr;   // the window Escape closes
        juce::TextEditor* field = nullptr;   // the field that has the keyboard focus
    };

    struct Case
    {
        const char* what;
        std::function<Opened (LumaveraSyncProcessor&, test::XServer&)> open;
        const char* typed;
        int escapes;           // presses until the window closes
    };

    // A click on the page, or in a field, as the user makes them.
    const auto bridgeSetup = [] (bool inTheField)
    {
        return [inTheField] (LumaveraSyncProcessor& p, test::XServer& x)
        {
            auto* window = PairingComponent::openDialog (p);
            EXPECT_TRUE (test::giveXFocus (x, *window));
            auto& field = childOf<juce::TextEditor> (*window, "ipEditor");
            auto& page = *dynamic_cast<juce::DialogWindow*> (window)->getContentComponent();
            PeerInput::click (inTheField ? static_cast<juce::Component&> (field) : page,
                              inTheField ? std::optional<juce::Point<int>>() : juce::Point<int> (8, 8));
            return Opened { window, &field };
        };
    };

    const Case cases[] = {
        { "Bridge Setup after a click on the page: its address field takes the focus", bridgeSetup (false), "", 1 },
        { "Bridge Setup after typing an address", bridgeSetup (true), "192.168.1.20", 1 },
        { "Tune while a slider's value is typed in: the first Escape ends the edit",
          [] (LumaveraSyncProcessor& p, test::XServer& x)
          {
              auto* window = TuneComponent::openDialog (p);
              EXPECT_TRUE (test::giveXFocus (x, *window));
              return Opened { window, openValueBox (childOf<juce::Slider> (*window, ParamIDs::punch)) };
          },
          "0.9", 2 },
        { "the Save Preset prompt over Tune",
          [] (LumaveraSyncProcessor& p, test::XServer& x)
          {
              auto* tune = TuneComponent::openDialog (p);
              EXPECT_TRUE (test::giveXFocus (x, *tune));
              PeerInput::click (childOf<juce::Button> (*tune, "saveButton"));
              auto* prompt = test::topAlert();

              if (prompt == nullptr)
                  return Opened {};

              EXPECT_TRUE (test::giveXFocus (x, *prompt));
              auto* field = prompt->getTextEditor ("name");

              if (field != nullptr)
                  PeerInput::click (*field);

              return Opened { prompt, field };
          },
          "Night", 1 },
    };

    test::XServer x;
    ASSERT_TRUE (x.isOpen());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        test::PageFixture f;
        const auto punch = test::plainValue (*f.processor, ParamIDs::punch);
        const auto opened = c.open (*f.processor, x);
        const int openBefore = f.processor->getDialogs().getNumOpen();
        ASSERT_NE (opened.window, nullptr);
        ASSERT_NE (opened.field, nullptr);
        juce::Component::SafePointer<juce::Component> window (opened.window);

        EXPECT_TRUE (opened.field->hasKeyboardFocus (false));
        PeerInput::type (*window, c.typed);
        EXPECT_TRUE (opened.field->getText().endsWith (c.typed)) << "the typing went elsewhere";

        for (int i = 1; i < c.escapes; ++i)
        {
            PeerInput::press (*window, escape);
            EXPECT_NE (window, nullptr) << "closed by Escape " << i;
        }

        PeerInput::press (*window, escape);
        EXPECT_TRUE (test::dispatchUntil ([&] { return window == nullptr; }, 2000)) << "Escape left it open";
        EXPECT_EQ (f.processor->getDialogs().getNumOpen(), openBefore - 1) << "only that window closed";

        // Nothing typed was taken: no value changed, no preset saved.
        EXPECT_EQ (test::plainValue (*f.processor, ParamIDs::punch), punch);
        EXPECT_TRUE (LookLibrary::getUserPresetNames().isEmpty());
    }
}

} // namespace
} // namespace lumavera
