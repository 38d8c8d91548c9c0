// Text typed into an editable slider box on the real pages: a number sets
// the value as before, anything else keeps the value the slider had, so a
// typo never turns a light dark, a look control to its minimum or a
// crossover down to its lowest.

#include "editor/PageTestSupport.h"

#include "bridge/LumaveraBus.h"
#include "bridge/doubles/BusTestSupport.h"
#include "editor/bands/BandEditorComponent.h"
#include "editor/routing/ChannelMatrixComponent.h"
#include "editor/theme/ValueBoxText.h"
#include "editor/tune/TuneComponent.h"
#include "plugin/ParamIDs.h"

namespace lumavera
{
namespace
{

using test::childOf;

/** Types into the slider's box and presses Return, as a user does. */
void typeIntoBox (juce::Slider& slider, const juce::String& text)
{
    juce::Label* box = nullptr;
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            box = label;

    ASSERT_NE (box, nullptr) << "the slider has no text box";
    ASSERT_TRUE (box->isEditable());
    box->showEditor();
    auto* editor = box->getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    editor->selectAll();
    editor->insertTextAtCaret (text);
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    test::dispatchPendingMessages();
    EXPECT_EQ (box->getCurrentTextEditor(), nullptr);
}

/** One slider box on a page, what the page keeps behind it, and a number to type. */
struct Box
{
    const char* what;
    std::function<std::unique_ptr<juce::Component> (LumaveraSyncProcessor&)> makePage;
    const char* sliderId;
    std::function<double (LumaveraSyncProcessor&)> stored;
    const char* number;
    double storedAfterNumber;
};

TEST (ValueBoxText, TextThatIsNoNumberKeepsTheValueOnEveryPage)
{
    const Box boxes[] = {
        { "a light's maximum brightness", [] (LumaveraSyncProcessor& p) { return std::make_unique<ChannelMatrixComponent> (p); },
          "maxSlider0", [] (LumaveraSyncProcessor& p) { return (double) p.getChannelMap().maxBrightness[0]; }, "20", 51.0 },
        { "a Tune slider", [] (LumaveraSyncProcessor& p) { return std::make_unique<TuneComponent> (p); },
          ParamIDs::punch, [] (LumaveraSyncProcessor& p) { return (double) test::plainValue (p, ParamIDs::punch); }, "0.25",
          0.25 },
        { "a crossover", [] (LumaveraSyncProcessor& p) { return std::make_unique<BandEditorComponent> (p); },
          "crossover2", [] (LumaveraSyncProcessor& p) { return (double) p.getBandConfig().bands[2].highHz; }, "700",
          700.0 },
    };

    for (const auto& b : boxes)
    {
        SCOPED_TRACE (b.what);
        test::PageFixture f;
        f.processor->getBus().setConfig (testing::testConfig (10));   // the routing page's ten lights
        auto page = b.makePage (*f.processor);
        auto& slider = childOf<juce::Slider> (*page, b.sliderId);
        const auto value = slider.getValue();
        const auto stored = b.stored (*f.processor);

        for (const auto* typo : { "abc", "", "  ", "off", "x50", "-", "+", "." })
        {
            typeIntoBox (slider, typo);
            EXPECT_EQ (slider.getValue(), value) << "'" << typo << "'";
            EXPECT_EQ (b.stored (*f.processor), stored) << "'" << typo << "'";
            EXPECT_EQ (slider.getTextFromValue (value), slider.getTextFromValue (slider.getValue()));
        }

        typeIntoBox (slider, b.number);
        EXPECT_NEAR (b.stored (*f.processor), b.storedAfterNumber, 0.01) << "a number still sets the value";
        EXPECT_NE (slider.getValue(), value);
    }
}

TEST (ValueBoxText, TellsNumbersFromOtherText)
{
    for (const auto* number : { "5", " 5", "-5", "+5", ".5", "-.5", "0.25", "12 Hz", "50%", "1e3" })
        EXPECT_TRUE (ValueBoxText::startsWithNumber (number)) << number;

    for (const auto* other : { "", " ", "abc", "x5", "-", "+", ".", "-.", "+-5", "Hz 5", "\xe2\x88\x92" "5" })
        EXPECT_FALSE (ValueBoxText::startsWithNumber (juce::String::fromUTF8 (other))) << other;
}

} // namespace
} // namespace lumavera
