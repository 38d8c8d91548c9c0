// What the window repaints on screen, frame by frame, through a peer that
// records every region asked for: nothing behind the window, nothing at
// rest, only the part a change touches, and never a stale pixel (what the
// partial repaints built up equals the window drawn whole).

#include "editor/window/RecordingPeer.h"
#include "editor/window/WindowSessionSupport.h"

#include "editor/bands/GeneratedBandLayout.h"
#include "editor/window/LightStripPainter.h"

#include <chrono>
#include <functional>
#include <thread>

namespace lumavera
{
namespace
{

using test::colourDistance;

/** The session's window on a recording peer, its display frames driven by
    the test. */
struct ShownSession : test::WindowSession
{
    void show (const char* lockName)
    {
        makeWindow (lockName);
        host = std::make_unique<test::RecordingWindow> (*editor);
    }

    /** One display frame of audio, the messages queued meanwhile, then the
        display frame; what it painted. */
    const juce::RectangleList<int>& frameOnScreen (bool music = false)
    {
        if (music)
            signal.render (buffer);
        else
            buffer.clear();

        processor->processBlock (buffer, midi);
        test::dispatchPendingMessages();
        host->peer().displayFrame();
        return host->peer().lastPainted();
    }

    /** Silent frames until `quiet` frames in a row painted nothing; false
        when that never came within `limit` frames. */
    bool settle (int quiet = 30, int limit = 600)
    {
        for (int frame = 0, run = 0; frame < limit; ++frame)
        {
            run = frameOnScreen().isEmpty() ? run + 1 : 0;

            if (run >= quiet)
                return true;
        }

        return false;
    }

    juce::Rectangle<int> boundsOf (const char* id) const { return child<juce::Component> (id).getBoundsInParent(); }

    std::unique_ptr<test::RecordingWindow> host; // goes before the window it holds
};

/** Pixels of two pictures of the same size that differ by more than a few
    levels in a channel. */
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int n = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            n += colourDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > 3 ? 1 : 0;

    return n;
}

/** What the partial repaints built up on screen against the window drawn
    whole now; both pictures go to the artefacts. */
void expectNothingStale (ShownSession& s, const char* name)
{
    const auto onScreen = s.host->peer().getImage().createCopy();
    const auto whole = test::render (*s.editor);
    test::saveArtefact (onScreen, juce::String (name) + "-on-screen.png");
    test::saveArtefact (whole, juce::String (name) + "-drawn-whole.png");
    EXPECT_EQ (differingPixels (onScreen, whole), 0) << name;
}

TEST (WindowRepaint, TheWindowIsOpaqueSoNothingBehindItIsPainted)
{
    ShownSession s;
    s.show ("repaint-opaque");
    EXPECT_TRUE (s.editor->isOpaque());

    for (int i = 0; i < 120; ++i)
        s.frameOnScreen (true);

    EXPECT_GT (s.host->peer().getPaintCount(), 60) << "music keeps the window painting";
    EXPECT_EQ (s.host->getPaintCount(), 0) << "the window's holder, behind it, was painted";
}

TEST (WindowRepaint, AtRestNothingIsRepainted)
{
    ShownSession s;
    s.show ("repaint-rest");
    ASSERT_TRUE (s.settle()) << "a silent window that never stops painting";

    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE (s.frameOnScreen().isEmpty())
            << "frame " << i << " painted " << s.host->peer().lastPainted().getBounds().toString();

    // Music moves the spectrum, the mood row and the BPM display; once it
    // stops, the window comes to rest again (the intensity bar's last
    // fraction of a pixel takes some 20 s to fade) and shows it correctly.
    int painting = 0;
    for (int i = 0; i < 180; ++i)
        painting += s.frameOnScreen (true).isEmpty() ? 0 : 1;
    EXPECT_GT (painting, 170);
    expectNothingStale (s, "window-playing");

    ASSERT_TRUE (s.settle (300, 3600)) << "the window never came to rest within a minute of silence";
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE (s.frameOnScreen().isEmpty())
            << "frame " << i << " painted " << s.host->peer().lastPainted().getBounds().toString();
    expectNothingStale (s, "window-at-rest");
}

TEST (WindowRepaint, AChangeRepaintsOnlyWhatItChanges)
{
    ShownSession s;
    s.show ("repaint-changes");
    ASSERT_TRUE (s.settle());

    const auto strip = LightStripPainter::geometry (s.editor->getWidth(), s.editor->getHeight());
    Palette palette;
    palette.count = 3;
    palette.colours[0] = 0xff0000;
    palette.colours[1] = 0x00ff00;
    palette.colours[2] = 0x0000ff;

    struct Case
    {
        const char* what;
        std::function<void()> change;
        juce::Rectangle<int> part;
    };
    const Case cases[] = {
        { "a bus status", [&] { s.bus().setStatus ("could not reach the bridge - press Connect to retry"); },
          s.boundsOf ("statusLabel") },
        { "ten lights in the settings", [&]
          {
              s.writeSettings (10, false);
              std::this_thread::sleep_for (BridgeSettingsCache::lookInterval + std::chrono::milliseconds (20));
          },
          LightStripPainter::area (strip, 10).getUnion (LightStripPainter::area (strip, 0)) },
        { "a gate", [&] { test::setPlain (*s.processor, ParamIDs::band (ParamIDs::bandThresh, 1), 0.5f); },
          s.boundsOf ("spectrum") },
        { "a band held", [&] { test::setPlain (*s.processor, ParamIDs::band (ParamIDs::bandAutoGate, 2), 0.0f); },
          s.boundsOf ("spectrum") },
        // With lights, the band layout and the palette colour the preview's
        // cells as well.
        { "a band layout", [&] { s.processor->setBandConfig (makeGeneratedBandLayout (8)); },
          s.boundsOf ("spectrum").getUnion (LightStripPainter::area (strip, 10)) },
        { "a palette", [&] { s.processor->setPalette (palette); },
          s.boundsOf ("spectrum").getUnion (LightStripPainter::area (strip, 10)) },
    };

    for (const auto& c : cases)
    {
        c.change();
        juce::RectangleList<int> painted;

        for (int i = 0; i < 40; ++i)
            painted.add (s.frameOnScreen());

        EXPECT_FALSE (painted.isEmpty()) << c.what;
        EXPECT_TRUE (c.part.contains (painted.getBounds()))
            << c.what << ": painted " << painted.getBounds().toString() << ", its part is " << c.part.toString();
        ASSERT_TRUE (s.settle()) << c.what;
    }

    expectNothingStale (s, "window-changed");
}

} // namespace
} // namespace lumavera
