// The window's layout: every child's place at the default, smallest and a
// large size, in the plug-in and in the standalone program.

#include "editor/EditorTestSupport.h"

#include "editor/window/EditorLayout.h"

#include <map>

namespace lumavera
{
namespace
{

using Rect = juce::Rectangle<int>;
using Places = std::map<juce::String, Rect>;

/** The places at one size; the buttons depend on the build. */
Places expectedPlaces (int width, int height, bool standalone)
{
    // The content keeps 18 px free on both sides; at a width of 680 it runs from 18 to 662.
    const int right = width - 18;        // content's right edge
    // At a height of 560 this gives 418, so the first slider row is at 428 and the button row at
    // 504.
    const int controls = height - 142;   // control block's top after its 8 px margin
    const int buttonsY = controls + 86;  // button row, 6 px into it
    // The status text starts 11 px after the last button on the left: Tune ends at 297 and Sys
    // Audio at 383. The difference of 86 is Sys Audio's 80 px and the 6 px gap before it.
    const int statusLeft = standalone ? 394 : 308;

    // The three boxes are placed from the right edge inwards with 6 px between them, while the
    // buttons other than Help run from the left. Extra width goes to the spectrum, the sliders and
    // the status text, and extra height to the spectrum alone.
    Places places {
        { "effectBox", { right - 104, 76, 104, 26 } },
        { "sceneBox", { right - 206, 76, 96, 26 } },
        { "lookBox", { right - 316, 76, 104, 26 } },
        { "spectrum", { 18, 156, width - 36, height - 312 } },
        { "sensitivityLabel", { 18, controls + 10, 92, 20 } },
        { "sensitivitySlider", { 118, controls + 10, right - 126, 20 } },
        { "brightnessLabel", { 18, controls + 50, 92, 20 } },
        { "brightnessSlider", { 118, controls + 50, right - 126, 20 } },
        { "connectButton", { 18, buttonsY, 84, 32 } },
        { "setupButton", { 105, buttonsY, 56, 32 } },
        { "channelsButton", { 164, buttonsY, 80, 32 } },
        { "tuneButton", { 247, buttonsY, 50, 32 } },
        { "helpButton", { right - 30, buttonsY, 30, 32 } },
        { "statusLabel", { statusLeft, buttonsY - 6, right - 30 - 8 - statusLeft, 44 } },
        { "sysAudioButton", standalone ? Rect (303, buttonsY, 80, 32) : Rect() }, // hidden and unplaced in the plug-in
        { "updateButton", {} },
    };
    return places;
}

TEST (EditorLayout, EveryChildAtThreeSizesInBothBuilds)
{
    // These are the default size and the two resize limits. One window goes through all three, so
    // a place left over from the previous size would be noticed.
    const Rect sizes[] = { { 680, 560 }, { 560, 440 }, { 1200, 1000 } };

    for (bool standalone : { false, true })
    {
        test::EditorFixture f (standalone);
        EXPECT_EQ (f.editor->getWidth(), 680);
        EXPECT_EQ (f.editor->getHeight(), 560);

        for (const auto& size : sizes)
        {
            // setSize lays the children out before it returns, so their bounds can be read at
            // once.
            f.editor->setSize (size.getWidth(), size.getHeight());
            const auto expected = expectedPlaces (size.getWidth(), size.getHeight(), standalone);
            const auto what = juce::String (standalone ? "standalone " : "plug-in ") + juce::String (size.getWidth())
                            + "x" + juce::String (size.getHeight()) + " ";

            for (const auto& [id, bounds] : expected)
            {
                auto* child = test::EditorFixture::findById (*f.editor, id);
                ASSERT_NE (child, nullptr) << id;
                // Bounds are relative to the parent, so the expected places only make sense for
                // direct children of the window.
                EXPECT_EQ (child->getParentComponent(), f.editor.get()) << id;
                EXPECT_EQ (child->getBounds(), bounds) << what << id << " at " << child->getBounds().toString();
            }

            EXPECT_EQ (f.child<juce::Component> ("sysAudioButton").isVisible(), standalone) << what;
            EXPECT_FALSE (f.child<juce::Component> ("updateButton").isVisible()) << what;

            // No visible child is left without its place.
            for (auto* child : f.editor->getChildren())
            {
                // The map of places doubles as the list of known ids. A new visible control must
                // be added there, or it is reported here; only JUCE's resize corner is exempt.
                if (child->isVisible() && expected.count (child->getComponentID()) == 0)
                {
                    EXPECT_TRUE (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
                        << what << "unexpected child " << child->getName() << " " << child->getComponentID();
                }
            }
        }
    }
}

TEST (EditorLayout, DefaultSizeAsDrawnOut)
{
    // The default window spelled out, Update button shown, standalone.
    const auto layout = EditorLayout::compute (680, 560, true, true);
    EXPECT_EQ (layout.lookBox, Rect (346, 76, 104, 26));
    EXPECT_EQ (layout.sceneBox, Rect (456, 76, 96, 26));
    EXPECT_EQ (layout.effectBox, Rect (558, 76, 104, 26));
    EXPECT_EQ (layout.spectrum, Rect (18, 156, 644, 248));
    EXPECT_EQ (layout.sensitivitySlider, Rect (118, 428, 536, 20));
    EXPECT_EQ (layout.brightnessLabel, Rect (18, 468, 92, 20));
    EXPECT_EQ (layout.sysAudioButton, Rect (303, 504, 80, 32));
    EXPECT_EQ (layout.updateButton, Rect (510, 504, 118, 32));
    EXPECT_EQ (layout.helpButton, Rect (632, 504, 30, 32));
    // Update starts at 510 and the status text ends 12 px before it, at 498, which leaves 104 px.
    // Without Update it runs to 624, 8 px before Help, and is 230 px wide.
    EXPECT_EQ (layout.statusLabel, Rect (394, 498, 104, 44));
    EXPECT_EQ (EditorLayout::compute (680, 560, true, false).statusLabel, Rect (394, 498, 230, 44));
    EXPECT_EQ (EditorLayout::compute (680, 560, false, false).statusLabel, Rect (308, 498, 316, 44));
}

TEST (EditorLayout, SmallestStandaloneWithUpdateLeavesNoStatus)
{
    // 524 px of content: 368 px of buttons on the left, 156 on the right.
    const auto layout = EditorLayout::compute (560, 440, true, true);
    // Both button groups, with their gaps, meet at x = 386: Sys Audio ends at 383 plus 3, and
    // Update starts at 390 less 4.
    EXPECT_EQ (layout.sysAudioButton.getRight() + 3, 18 + 368);
    EXPECT_EQ (layout.updateButton.getX() - 4, 542 - 156);
    // The text would start at 394 and end at 378, a width of -16, so the layout has to stop at 0
    // and not return a negative width.
    EXPECT_EQ (layout.statusLabel.getWidth(), 0);
    EXPECT_EQ (layout.statusLabel.getHeight(), 44);
    EXPECT_EQ (layout.helpButton, Rect (512, 384, 30, 32));
    EXPECT_EQ (layout.connectButton, Rect (18, 384, 84, 32));
}

TEST (EditorLayout, ResizeLimitsAndKeyboardFocus)
{
    for (bool standalone : { false, true })
    {
        test::EditorFixture f (standalone);
        auto* constrainer = f.editor->getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        // These limits match the smallest and largest sizes in the placement test above; change
        // them together.
        EXPECT_EQ (constrainer->getMinimumWidth(), 560);
        EXPECT_EQ (constrainer->getMinimumHeight(), 440);
        EXPECT_EQ (constrainer->getMaximumWidth(), 1200);
        EXPECT_EQ (constrainer->getMaximumHeight(), 1000);
        EXPECT_TRUE (f.editor->isResizable());
        // Only the standalone window asks for keyboard focus, which its scene keys need; the
        // plug-in leaves the keyboard to the host.
        EXPECT_EQ (f.editor->getWantsKeyboardFocus(), standalone);
    }
}

} // namespace
} // namespace lumavera
