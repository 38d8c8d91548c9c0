// Pictures of the window as a user sees it, written to the build's
// test-artefacts folder: idle without a bridge, streaming music to ten
// lights (each cell checked against what the bus sent), and with each of
// its dialogs open over it.

#include "editor/window/WindowSessionSupport.h"

#include "editor/window/LightStripPainter.h"
#include "editor/theme/Theme.h"

namespace lumavera
{
namespace
{

using test::WindowSession;
using test::colourDistance;

juce::Colour over (juce::Colour base, juce::Colour c, float alpha) { return base.overlaidWith (c.withAlpha (alpha)); }

/** The window centred on the screen and the dialog where JUCE put it, as
    one picture (the private display has no window manager, so no title
    bars). */
juce::Image withDialogOver (juce::Component& editor, juce::DialogWindow& dialog)
{
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
    const auto editorArea = editor.getLocalBounds().withCentre (screen.getCentre());
    const auto dialogArea = dialog.getScreenBounds();
    const auto area = editorArea.getUnion (dialogArea).expanded (12);

    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff2a2a30));
    g.drawImageAt (test::render (editor), editorArea.getX() - area.getX(), editorArea.getY() - area.getY());
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRect (dialogArea.translated (-area.getX(), -area.getY()).expanded (2).translated (3, 3));
    g.setOpacity (1.0f); // images are drawn at the current colour's opacity
    g.drawImageAt (test::render (dialog), dialogArea.getX() - area.getX(), dialogArea.getY() - area.getY());
    return image;
}

TEST (WindowPicture, IdleWithoutABridge)
{
    WindowSession s;
    s.makeWindow ("picture-idle");
    for (int i = 0; i < 30; ++i)
        s.frame();

    const auto image = test::render (*s.editor);
    test::saveArtefact (image, "editor-idle.png");
    EXPECT_EQ (s.status(), "idle   |   1 instance(s)");
    EXPECT_EQ (s.editor->getLightStrip().getCount(), 0);

    // The hint's letters sit in the strip; the title's gradient in the header.
    int hint = 0;
    for (int x = 18; x < 240; ++x)
        hint += colourDistance (image.getPixelAt (x, 134), image.getPixelAt (x, 150)) > 20 ? 1 : 0;
    EXPECT_GT (hint, 15);
    EXPECT_GT (image.getPixelAt (30, 27).getBlue(), 150) << "violet at the title's left";
}

TEST (WindowPicture, StreamingMusicToTenLights)
{
    WindowSession s;
    s.writeSettings (10, false);
    s.makeWindow ("picture-streaming");
    s.child<juce::TextButton> ("connectButton").triggerClick();
    test::dispatchPendingMessages();
    ASSERT_TRUE (s.framesUntil ([&] { return s.bus().isStreamConnected(); }, 10000, true)) << s.bus().getStatus();

    // A few seconds of music, then the picture of a frame on a beat.
    const auto& strip = s.editor->getLightStrip();
    auto litLights = [&] (float saturation)
    {
        int n = 0;
        for (int i = 0; i < strip.getCount(); ++i)
            n += strip.getLevel (i) > 0.3f && strip.getColour (i).getSaturation() >= saturation ? 1 : 0;
        return n;
    };
    s.framesUntil ([] { return false; }, 2000, true);
    ASSERT_TRUE (s.framesUntil ([&] { return litLights (0.0f) >= 3; }, 5000, true)) << "the music lights them";

    // For the picture, a moment with coloured light rather than a white flash, if one comes soon.
    s.framesUntil ([&] { return litLights (0.3f) >= 3; }, 3000, true);
    const auto image = test::render (*s.editor);
    test::saveArtefact (image, "editor-streaming-10-lights.png");
    EXPECT_EQ (s.status(), "STREAMING | bridge connected   |   1 instance(s)");

    ASSERT_EQ (strip.getCount(), 10);
    const auto where = LightStripPainter::geometry (680, 560);
    const auto base = juce::Colour (0xff0c0c16);

    for (int i = 0; i < 10; ++i)
    {
        const auto cell = LightStripPainter::cellBounds (where, i, 10);
        const auto c = strip.getColour (i);
        const auto level = strip.getLevel (i);
        const auto x = juce::roundToInt (cell.getCentreX());
        const auto unlit = over (over (base, c, 0.25f * level), c, 0.12f);

        // In the bar, clear of the floor line just above the cells' bottom.
        if (level * cell.getHeight() >= 8.0f)
        {
            const auto pixel = image.getPixelAt (x, juce::roundToInt (cell.getBottom()) - 5);
            EXPECT_LT (colourDistance (pixel, over (unlit, c, 0.35f + 0.65f * level)), 6)
                << "light " << i << " at " << level << ": " << pixel.toDisplayString (false) << " for "
                << over (unlit, c, 0.35f + 0.65f * level).toDisplayString (false) << " colour " << c.toDisplayString (false);
        }

        if ((1.0f - level) * cell.getHeight() >= 5.0f)
        {
            const auto pixel = image.getPixelAt (x, juce::roundToInt (cell.getY()) + 2);
            EXPECT_LT (colourDistance (pixel, unlit), 6) << "light " << i << " above its bar";
        }
    }
}

TEST (WindowPicture, EachDialogOpenOverTheWindow)
{
    struct Case { const char* button; const char* picture; };
    const Case cases[] = {
        { "setupButton", "editor-with-bridge-setup.png" },
        { "channelsButton", "editor-with-channel-routing.png" },
        { "tuneButton", "editor-with-tune.png" },
    };

    for (const auto& c : cases)
    {
        WindowSession s (true);
        s.writeSettings (10, false);
        s.makeWindow ("picture-dialogs");
        for (int i = 0; i < 90; ++i)
            s.frame (true);

        s.child<juce::TextButton> (c.button).triggerClick();
        test::dispatchPendingMessages();
        auto* manager = juce::ModalComponentManager::getInstance();
        ASSERT_GT (manager->getNumModalComponents(), 0) << c.button;
        auto* dialog = dynamic_cast<juce::DialogWindow*> (manager->getModalComponent (0));
        ASSERT_NE (dialog, nullptr) << c.button;

        test::saveArtefact (withDialogOver (*s.editor, *dialog), c.picture);
    }
}

} // namespace
} // namespace lumavera
