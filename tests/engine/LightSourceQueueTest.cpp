/*
 * Exercises the path an analysis frame takes through a LightSource: pushFrame adds to a bounded
 * queue, and drainFrames empties it in order, leaving the last frame in latest. Draining also
 * compares each section with lastSection, which decides dropFlashLevel, and it carries a frame's
 * change flag into sectionChangePending. A push alone shows none of this, so the tests drain
 * before checking those fields.
 */
#include "engine/LightSource.h"

#include <gtest/gtest.h>

#include <vector>

using namespace lumavera;

TEST (LightSourceQueue, HoldsAt255FramesAndDropsTheNewOne)
{
    LightSource source;
    AnalysisFrame frame;

    for (int i = 1; i <= 255; ++i)
    {
        frame.hopIndex = i;
        ASSERT_TRUE (source.pushFrame (frame)) << i;
    }

    frame.hopIndex = 256;
    EXPECT_FALSE (source.pushFrame (frame));
    EXPECT_EQ (source.getNumQueued(), 255);

    // Ending on 255 shows that frame 256 was refused and overwrote nothing. The push after the
    // drain shows that draining makes room again.
    source.drainFrames();
    EXPECT_EQ (source.latest.hopIndex, 255) << "the queue kept the old frames, not the dropped one";
    EXPECT_EQ (source.getNumQueued(), 0);
    EXPECT_TRUE (source.pushFrame (frame));
}

TEST (LightSourceQueue, DrainTakesFramesOldestFirst)
{
    LightSource source;
    EXPECT_FALSE (source.hasFrame);

    AnalysisFrame frame;
    for (int i = 1; i <= 3; ++i)
    {
        frame.hopIndex = i;
        source.pushFrame (frame);
    }

    source.drainFrames();
    EXPECT_TRUE (source.hasFrame);
    EXPECT_EQ (source.latest.hopIndex, 3);

    source.discardFrames();
    EXPECT_EQ (source.getNumQueued(), 0);
}

TEST (LightSourceQueue, DropFlashAndSectionChanges)
{
    // The first section is the state before, the second the state pushed. Entering sustained
    // flashes from building, falling and breakdown, but not from calm or from sustained itself.
    const struct
    {
        std::vector<int> sections;
        bool changeFlag;
        float flash;
        bool pending;
    } cases[] = {
        { { sectionCalm, sectionSustained }, false, 0.0f, false },
        { { sectionBuilding, sectionSustained }, false, 1.0f, false },
        { { sectionFalling, sectionSustained }, false, 1.0f, false },
        { { sectionBreakdown, sectionSustained }, true, 1.0f, true },
        { { sectionSustained, sectionSustained }, false, 0.0f, false },
        { { sectionBuilding, sectionFalling }, false, 0.0f, false },
    };

    for (const auto& c : cases)
    {
        LightSource source;
        // Stands in for an earlier frame, so a single push makes the whole transition.
        source.lastSection = c.sections.front();

        AnalysisFrame frame;
        frame.section = c.sections.back();
        frame.sectionChange = c.changeFlag ? 1 : 0;
        source.pushFrame (frame);
        source.drainFrames();

        EXPECT_EQ (source.dropFlashLevel, c.flash) << c.sections.front() << " -> " << c.sections.back();
        EXPECT_EQ (source.sectionChangePending, c.pending);
        EXPECT_EQ (source.lastSection, c.sections.back());
    }

    // Already sustained: a second sustained frame does not fire again.
    LightSource source;
    AnalysisFrame frame;
    // Both frames wait in the queue for one drain, so the flash must come from the step between
    // them; looking at the newest frame alone would miss building.
    for (int section : { sectionBuilding, sectionSustained })
    {
        frame.section = section;
        source.pushFrame (frame);
    }
    source.drainFrames();
    EXPECT_EQ (source.dropFlashLevel, 1.0f);

    // Cleared by hand so that a second firing would show.
    source.dropFlashLevel = 0.0f;
    source.pushFrame (frame);
    source.drainFrames();
    EXPECT_EQ (source.dropFlashLevel, 0.0f);
}
