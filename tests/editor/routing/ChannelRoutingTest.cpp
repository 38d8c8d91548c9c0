// The routing page's rules without its controls: whole-rig layouts, the
// percent form of a light's maximum, the chooser ids, the page's geometry
// and the Test all sequence on a fake timer.

#include "editor/routing/ChannelMatrixLayout.h"
#include "editor/routing/ChannelRouting.h"
#include "editor/routing/TestAllSequence.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace lumavera
{
namespace
{

std::vector<int> bandsOf (const ChannelMap& map)
{
    std::vector<int> bands;
    for (int i = 0; i < map.count; ++i)
        bands.push_back (map.bandOfLight[i]);
    return bands;
}

// Looks at all `maxLights` entries and not just the first `count`, so a layout that leaves the
// unused tail at another value fails too.
bool allMaximaFull (const ChannelMap& map)
{
    for (int i = 0; i < maxLights; ++i)
        if (map.maxBrightness[i] != 255)
            return false;
    return true;
}

// One row for both layout tests: `expected` lists the band of each light, so its length is also
// the expected count.
struct LayoutCase
{
    int lights, bands;
    std::vector<int> expected;
};

TEST (ChannelRouting, MirrorPutsLowsAtTheEndsAndHighsInTheMiddle)
{
    // The expected bands fit i * bands / half for the first half, where half is the light count
    // divided by 2 and rounded up, and the rest repeat them backwards. Seven lights and 12 bands:
    // half is 4, which gives 0, 3, 6, 9 and then 6, 3, 0. A count of zero or less gives an empty
    // map.
    const LayoutCase cases[] = {
        { 6, 6, { 0, 2, 4, 4, 2, 0 } },
        { 1, 6, { 0 } },
        { 2, 6, { 0, 0 } },
        { 3, 6, { 0, 3, 0 } },
        { 5, 2, { 0, 0, 1, 0, 0 } },
        { 7, 12, { 0, 3, 6, 9, 6, 3, 0 } },
        { 4, 1, { 0, 0, 0, 0 } },
        { 0, 6, {} },
        { -3, 6, {} },
    };

    for (const auto& c : cases)
    {
        const auto map = ChannelRouting::makeMirrorMap (c.lights, c.bands);
        EXPECT_EQ (bandsOf (map), c.expected) << c.lights << " lights, " << c.bands << " bands";
        EXPECT_TRUE (allMaximaFull (map));
    }

    // 100 lights are cut to 64, so half is 32 and light 31 gets 31 * 12 / 32 = 11. Lights 31 and
    // 32 are the two in the middle.
    const auto big = ChannelRouting::makeMirrorMap (100, 12);
    EXPECT_EQ (big.count, 64);
    EXPECT_EQ (big.bandOfLight[0], 0);
    EXPECT_EQ (big.bandOfLight[31], 11);
    EXPECT_EQ (big.bandOfLight[32], 11);
    EXPECT_EQ (big.bandOfLight[63], 0);
}

TEST (ChannelRouting, SpreadRunsFromLowsOnTheFirstToHighsOnTheLast)
{
    // The page's Spread is the engine's spread map over its lights and bands.
    const LayoutCase cases[] = {
        { 6, 6, { 0, 1, 2, 3, 4, 5 } },
        { 10, 6, { 0, 0, 1, 1, 2, 3, 3, 4, 4, 5 } },
        { 4, 12, { 0, 3, 6, 9 } },
        { 3, 1, { 0, 0, 0 } },
        { 1, 6, { 0 } },
    };

    // The expected bands fit i * bands / lights, rounded down. With 10 lights and 6 bands, light 3
    // gets 18 / 10 = 1 and light 5 gets 30 / 10 = 3. With fewer lights than bands some bands are
    // skipped: 4 lights over 12 bands end at band 9, not 11.
    for (const auto& c : cases)
        EXPECT_EQ (bandsOf (makeSpreadChannelMap (c.lights, c.bands)), c.expected) << c.lights << " lights, " << c.bands << " bands";
}

TEST (ChannelRouting, AllToOneBandOrAllOff)
{
    // -1 goes through the same function as a real band, so "all off" is no special case for the
    // caller.
    for (int band : { -1, 0, 5, 11 })
    {
        const auto map = ChannelRouting::makeAllToOneMap (5, band);
        EXPECT_EQ (bandsOf (map), std::vector<int> (5, band));
        EXPECT_TRUE (allMaximaFull (map));
    }

    // The count is held between 0 and 64, as in the mirror layout.
    EXPECT_EQ (ChannelRouting::makeAllToOneMap (80, 2).count, 64);
    EXPECT_EQ (ChannelRouting::makeAllToOneMap (-1, 2).count, 0);
}

TEST (ChannelRouting, PercentAndStoredMaximumBothWays)
{
    // percent -> stored: the product with 2.55 in double, halves away from zero.
    const std::pair<double, int> toStored[] = {
        { 0, 0 }, { 1, 3 }, { 2, 5 }, { 10, 26 }, { 33, 84 }, { 50, 127 }, { 99, 252 }, { 100, 255 },
        { -5, 0 }, { 120, 255 },
    };

    // 50 * 2.55 is a hair below 127.5 in double, so it becomes 127, while 10 * 2.55 comes out as
    // 25.5 and goes up to 26. Percents outside 0 to 100 are held at the ends.
    for (const auto& [percent, stored] : toStored)
        EXPECT_EQ (ChannelRouting::maxBrightnessFromPercent (percent), stored) << percent << " %";

    // Two stored values can share a percent: 127 is 49.8 % and 128 is 50.2 %, and both show as 50.
    // Going through the percent therefore turns a stored 128 into 127.
    const std::pair<int, int> toPercent[] = { { 0, 0 }, { 1, 0 }, { 127, 50 }, { 128, 50 }, { 200, 78 }, { 255, 100 } };

    for (const auto& [stored, percent] : toPercent)
        EXPECT_EQ (ChannelRouting::percentFromMaxBrightness (stored), percent) << stored;

    // Every whole percent comes back as itself after a store.
    for (int percent = 0; percent <= 100; ++percent)
        EXPECT_EQ (ChannelRouting::percentFromMaxBrightness (ChannelRouting::maxBrightnessFromPercent (percent)), percent);
}

TEST (ChannelRouting, ChooserIdsAndBandTexts)
{
    // The id is the band plus 2, and a negative band gives 1. The way back is a plain subtraction,
    // so id 0 gives -2, which is negative and still counts as off.
    EXPECT_EQ (ChannelRouting::chooserIdForBand (-1), 1);
    EXPECT_EQ (ChannelRouting::chooserIdForBand (-2), 1);
    EXPECT_EQ (ChannelRouting::chooserIdForBand (0), 2);
    EXPECT_EQ (ChannelRouting::chooserIdForBand (11), 13);
    EXPECT_EQ (ChannelRouting::bandForChooserId (1), -1);
    EXPECT_EQ (ChannelRouting::bandForChooserId (0), -2) << "nothing selected follows no band";
    EXPECT_EQ (ChannelRouting::bandForChooserId (7), 5);

    auto config = makeDefaultBandConfig();
    EXPECT_EQ (ChannelRouting::bandItemText (config, 0), "Sub");
    EXPECT_EQ (ChannelRouting::bandItemText (config, 5), "Brilliance");

    setBandName (config.bands[2], "");
    EXPECT_EQ (ChannelRouting::bandItemText (config, 2), "B3") << "an unnamed band still has an item";
    // The name holds a two-byte UTF-8 character. It must come back as one character and not as two
    // separate bytes.
    setBandName (config.bands[3], "Kick \xc3\xa9");
    EXPECT_EQ (ChannelRouting::bandItemText (config, 3), juce::String (juce::CharPointer_UTF8 ("Kick \xc3\xa9")));
}

//==============================================================================
TEST (ChannelMatrixLayout, PageSizeFollowsTheLightCount)
{
    // A page with rows is 144 + 34 * lights high, at most 560. Without rows it is 160, and a
    // negative count is treated like 0.
    const std::pair<int, int> heights[] = {
        { -1, 160 }, { 0, 160 }, { 1, 178 }, { 4, 280 }, { 12, 552 }, { 13, 560 }, { 64, 560 },
    };

    for (const auto& [lights, height] : heights)
        EXPECT_EQ (ChannelMatrixLayout::pageBounds (lights), juce::Rectangle<int> (520, height)) << lights << " lights";
}

TEST (ChannelMatrixLayout, PartsOfThePage)
{
    // The last argument says whether there are channels. Without them the viewport and the buttons
    // keep empty rectangles, and just title and help get a place.
    const auto empty = ChannelMatrixLayout::compute (520, 160, false);
    EXPECT_EQ (empty.title, juce::Rectangle<int> (18, 18, 484, 28));
    EXPECT_EQ (empty.help, juce::Rectangle<int> (18, 46, 484, 34));
    EXPECT_TRUE (empty.viewport.isEmpty());
    EXPECT_TRUE (empty.spreadButton.isEmpty());
    EXPECT_TRUE (empty.allBox.isEmpty());

    // Downwards this adds up to 86 + 136 for the rows, a gap of 8, buttons of 32 and a margin of
    // 18, which is 280. The chooser is 28 high and sits centred on the buttons, so it starts 2 px
    // lower.
    const auto four = ChannelMatrixLayout::compute (520, 280, true);
    EXPECT_EQ (four.viewport, juce::Rectangle<int> (18, 86, 484, 136)) << "the 136 px of rows, all of them";
    EXPECT_EQ (four.spreadButton, juce::Rectangle<int> (18, 230, 70, 32));
    EXPECT_EQ (four.mirrorButton, juce::Rectangle<int> (94, 230, 70, 32));
    EXPECT_EQ (four.testAllButton, juce::Rectangle<int> (170, 230, 74, 32));
    EXPECT_EQ (four.allBox, juce::Rectangle<int> (254, 232, 248, 28));

    // Up to 12 lights the viewport is as high as the rows; then it stops growing.
    for (int lights = 1; lights <= 20; ++lights)
    {
        const auto page = ChannelMatrixLayout::pageBounds (lights);
        const auto layout = ChannelMatrixLayout::compute (page.getWidth(), page.getHeight(), true);
        // 12 lights give 408, which still fits; 13 would give 442 and are cut to 416.
        EXPECT_EQ (layout.viewport.getHeight(), juce::jmin (lights * 34, 416)) << lights << " lights";
    }
}

TEST (ChannelMatrixLayout, CellsOfARow)
{
    // Content width 474 (a 484 px viewport less 10).
    const auto row = ChannelMatrixLayout::row (3, 474);
    // Row 3 starts at 3 * 34 = 102. The swatch, 16 high, is centred at 102 + 9, and the controls,
    // 20 high, at 102 + 7.
    EXPECT_EQ (row.number, juce::Rectangle<int> (2, 102, 30, 34));
    EXPECT_EQ (row.swatch, juce::Rectangle<int> (34, 111, 18, 16));
    EXPECT_EQ (row.bandBox, juce::Rectangle<int> (66, 109, 474 - 256, 20));
    EXPECT_EQ (row.maxSlider, juce::Rectangle<int> (474 - 184, 109, 124, 20));
    EXPECT_EQ (row.testButton, juce::Rectangle<int> (474 - 56, 109, 52, 20));

    // 200 - 256 would be a width of -56.
    const auto narrow = ChannelMatrixLayout::row (0, 200);
    EXPECT_EQ (narrow.bandBox.getWidth(), 0) << "the chooser never goes below 0";
}

TEST (ChannelMatrixLayout, ScrollBringsARowTowardsTheMiddle)
{
    EXPECT_EQ (ChannelMatrixLayout::scrollYForRow (0, 416), 0);
    EXPECT_EQ (ChannelMatrixLayout::scrollYForRow (6, 416), 0);
    // The row's top less half the viewport, not below 0: 7 * 34 - 208 = 30, while row 6 gives 204
    // - 208 and stays at 0. The odd height of 415 below halves to 207.
    EXPECT_EQ (ChannelMatrixLayout::scrollYForRow (7, 416), 30);
    EXPECT_EQ (ChannelMatrixLayout::scrollYForRow (20, 415), 680 - 207);
}

//==============================================================================
/** A timer on fake time: each tick comes one interval after the last start
    or tick, as juce::Timer does. */
struct FakeTimerHost : TestAllSequence::Host
{
    struct Event
    {
        int atMs;
        int light;
        // -1 until revealRow has filled it in, so a flash without a reveal shows up in the
        // comparison.
        int row;
        bool operator== (const Event& o) const { return atMs == o.atMs && light == o.light && row == o.row; }
    };

    void flashLight (int light) override { events.push_back ({ nowMs, light, -1 }); }
    // Adds the row to the latest flash. The sequence must have flashed a light before it reveals a
    // row, because back() needs an entry.
    void revealRow (int row) override { events.back().row = row; }
    void setTickInterval (int ms) override
    {
        intervalMs = ms;
        // Setting an interval restarts the wait: the next tick is due a full interval from now,
        // whatever was due before.
        nextTickMs = nowMs + ms;
        intervals.push_back ({ nowMs, ms });
    }

    /** Runs ticks until the given fake time. */
    void runUntil (TestAllSequence& sequence, int endMs)
    {
        while (intervalMs > 0 && nextTickMs <= endMs)
        {
            nowMs = nextTickMs;
            // Moved on before the tick, because tick() may call setTickInterval and its new time
            // has to win over this one.
            nextTickMs += intervalMs;
            sequence.tick();
        }

        // Fake time goes on to the end even when no tick falls there, so a press after this call
        // happens at `endMs`.
        nowMs = endMs;
    }

    int nowMs = 0, intervalMs = 0, nextTickMs = 0;
    std::vector<Event> events;
    std::vector<std::pair<int, int>> intervals; // when, interval
};

TEST (TestAllSequence, FlashesEveryLightInTurnThenGoesIdle)
{
    FakeTimerHost host;
    TestAllSequence sequence (host, 4);
    // The test starts the idle timer itself, which is the first entry in the list of intervals
    // further down.
    host.setTickInterval (TestAllSequence::idleIntervalMs);
    host.runUntil (sequence, 1000);
    EXPECT_TRUE (host.events.empty()) << "idle ticks flash nothing";
    EXPECT_FALSE (sequence.isRunning());

    sequence.start();
    EXPECT_TRUE (sequence.isRunning());
    ASSERT_EQ (host.events.size(), 1u) << "light 0 flashes at once";
    host.runUntil (sequence, 4000);

    // The run starts at 1000 and steps by 450. The tick at 2800 finds no light left and goes back
    // to the idle interval, so the last light gets its full step as well.
    const std::vector<FakeTimerHost::Event> expected = {
        { 1000, 0, 0 }, { 1450, 1, 1 }, { 1900, 2, 2 }, { 2350, 3, 3 },
    };
    EXPECT_EQ (host.events, expected);
    EXPECT_FALSE (sequence.isRunning());
    EXPECT_EQ (sequence.getNextLight(), -1);

    // 450 ms steps from the press, back to the idle interval one step after the last light.
    const std::vector<std::pair<int, int>> intervals = { { 0, 250 }, { 1000, 450 }, { 2800, 250 } };
    EXPECT_EQ (host.intervals, intervals);
}

TEST (TestAllSequence, PressingAgainRestartsFromLightZero)
{
    FakeTimerHost host;
    TestAllSequence sequence (host, 5);
    sequence.start();
    host.runUntil (sequence, 1000); // lights 0, 1, 2 at 0, 450, 900
    // The old timing had its next tick due at 1350. The press replaces it, so light 1 follows at
    // 1450, a full step after light 0.
    sequence.start();
    host.runUntil (sequence, 5000);

    std::vector<int> lights;
    for (const auto& e : host.events)
        lights.push_back (e.light);

    EXPECT_EQ (lights, (std::vector<int> { 0, 1, 2, 0, 1, 2, 3, 4 }));
    EXPECT_EQ (host.events[3].atMs, 1000);
    EXPECT_EQ (host.events[4].atMs, 1450) << "the step timing restarts with the press";
}

TEST (TestAllSequence, CancelEndsARunAtOnce)
{
    FakeTimerHost host;
    TestAllSequence sequence (host, 8);
    sequence.start();
    // Lights 0 and 1 have flashed by now, at 0 and 450 ms; they are the two events expected at the
    // end.
    host.runUntil (sequence, 500);
    sequence.cancel();
    EXPECT_FALSE (sequence.isRunning());
    EXPECT_EQ (host.intervalMs, TestAllSequence::idleIntervalMs);
    host.runUntil (sequence, 5000);
    EXPECT_EQ (host.events.size(), 2u);

    // Setting the interval again would restart the idle wait, so a cancel without a run must not
    // reach the host.
    const auto intervalsBefore = host.intervals.size();
    sequence.cancel();
    EXPECT_EQ (host.intervals.size(), intervalsBefore) << "cancelling while idle changes nothing";
}

TEST (TestAllSequence, NoLightsFlashNothing)
{
    FakeTimerHost host;
    TestAllSequence sequence (host, 0);
    // The host's interval starts at 0, so the idle value checked below can only have been set by
    // this call.
    sequence.start();
    EXPECT_FALSE (sequence.isRunning());
    EXPECT_TRUE (host.events.empty());
    EXPECT_EQ (host.intervalMs, TestAllSequence::idleIntervalMs);
}

} // namespace
} // namespace lumavera
