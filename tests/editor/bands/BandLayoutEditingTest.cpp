// The band layout page's rules: the count and crossover limits, the layout
// written from them, its names, and the six-band reset.

#include "editor/bands/BandLayoutEditing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace lumavera
{
namespace
{

// Each band starts where the one before it ends, the first at 20 Hz, so { 1000, 20000 } gives
// bands of 20 to 1000 Hz and 1000 to 20000 Hz. Names stay those of the default layout. The list
// must fit the bands array, which is indexed by list position.
BandConfig layoutWithEdges (std::vector<float> highEdges)
{
    auto config = makeDefaultBandConfig();
    config.count = static_cast<int32_t> (highEdges.size());
    float low = 20.0f;

    for (size_t i = 0; i < highEdges.size(); ++i)
    {
        config.bands[i].lowHz = low;
        config.bands[i].highHz = low = highEdges[i];
    }

    return config;
}

// Returns the edges in index order, so a test can compare a whole layout at once. Exact comparison
// works for edges such as 60 or 500, since these convert between float and double unchanged.
std::vector<double> crossovers (const BandLayoutEditing& e)
{
    std::vector<double> edges;
    for (int i = 0; i < e.getNumCrossovers(); ++i)
        edges.push_back (e.getCrossover (i));
    return edges;
}

TEST (BandLayoutEditing, TheProcessorLayoutIsShownWithinTwoToTwelveBands)
{
    EXPECT_EQ (crossovers (BandLayoutEditing (makeDefaultBandConfig())), (std::vector<double> { 60, 250, 500, 2000, 6000 }));

    // One band is shown as two, split at its upper edge.
    const BandLayoutEditing single (layoutWithEdges ({ 500.0f }));
    EXPECT_EQ (single.getCount(), 2);
    EXPECT_EQ (crossovers (single), (std::vector<double> { 500.0 }));

    auto tooMany = makeDefaultBandConfig();
    tooMany.count = 40;
    EXPECT_EQ (BandLayoutEditing (tooMany).getCount(), 12);
}

TEST (BandLayoutEditing, ACountIsLimitedAndSplitEvenlyOnALogScale)
{
    struct Case { int requested; int count; std::vector<double> edges; };
    // The range from 20 to 20000 Hz is a ratio of 1000, so each of n bands spans a ratio of
    // 1000^(1/n). Two bands meet at 20 * sqrt(1000) = 632.46 Hz, and requests of 1, 0 and -5 end
    // there too. The empty lists leave 12 and 13 to the formula in the loop.
    const Case cases[] = {
        { 8, 8, { 47.43, 112.47, 266.67, 632.46, 1499.79, 3556.56, 8433.93 } },
        { 6, 6, { 63.25, 200.0, 632.46, 2000.0, 6324.56 } },
        { 2, 2, { 632.46 } },
        { 1, 2, { 632.46 } },
        { 0, 2, { 632.46 } },
        { -5, 2, { 632.46 } },
        { 13, 12, {} },
        { 12, 12, {} },
    };

    for (const auto& c : cases)
    {
        BandLayoutEditing e (makeDefaultBandConfig());
        e.moveCrossover (0, 30.0); // a hand-set crossover is not kept
        e.setCount (c.requested);

        ASSERT_EQ (e.getCount(), c.count) << c.requested;
        ASSERT_EQ (e.getNumCrossovers(), c.count - 1);

        for (int i = 0; i < e.getNumCrossovers(); ++i)
        {
            const double expected = 20.0 * std::pow (1000.0, (i + 1) / static_cast<double> (c.count));
            EXPECT_NEAR (e.getCrossover (i), expected, 1e-9) << c.requested << " / " << i;
            // The literal edges check the formula independently; they are rounded to two decimals,
            // hence the wider tolerance.
            if (static_cast<size_t> (i) < c.edges.size())
            {
                EXPECT_NEAR (e.getCrossover (i), c.edges[static_cast<size_t> (i)], 0.1) << c.requested << " / " << i;
            }
        }
    }
}

TEST (BandLayoutEditing, ACrossoverStopsOneHertzShortOfItsNeighboursAndTheEnds)
{
    struct Case { std::vector<float> layout; int index; double asked; double kept; };
    // A crossover is held between its lower neighbour plus 1 Hz and its upper neighbour minus 1
    // Hz, with 20 and 20000 Hz as the outer ends. Crossover 0 asked for 300 below a neighbour at
    // 250 stops at 249. In the narrow layout the limits cross, 101 from below and 100 from above,
    // and 101 is kept.
    const Case cases[] = {
        { { 60, 250, 500, 2000, 6000, 20000 }, 0, 5.0, 21.0 },
        { { 60, 250, 500, 2000, 6000, 20000 }, 0, 21.0, 21.0 },
        { { 60, 250, 500, 2000, 6000, 20000 }, 0, 100.0, 100.0 },
        { { 60, 250, 500, 2000, 6000, 20000 }, 0, 300.0, 249.0 },
        { { 60, 250, 500, 2000, 6000, 20000 }, 2, 200.0, 251.0 },
        { { 60, 250, 500, 2000, 6000, 20000 }, 2, 1999.5, 1999.0 },
        { { 60, 250, 500, 2000, 6000, 20000 }, 4, 30000.0, 19999.0 },
        { { 60, 250, 500, 2000, 6000, 20000 }, 4, 19999.0, 19999.0 },
        { { 1000, 20000 }, 0, 19.0, 21.0 },
        { { 1000, 20000 }, 0, 20000.0, 19999.0 },
        // Neighbours less than 2 Hz apart: the lower limit wins.
        { { 100, 100.5f, 101, 20000 }, 1, 50.0, 101.0 },
        { { 100, 100.5f, 101, 20000 }, 1, 5000.0, 101.0 },
    };

    for (const auto& c : cases)
    {
        BandLayoutEditing e (layoutWithEdges (c.layout));
        const auto before = crossovers (e);
        EXPECT_DOUBLE_EQ (e.moveCrossover (c.index, c.asked), c.kept) << c.index << " to " << c.asked;
        EXPECT_DOUBLE_EQ (e.getCrossover (c.index), c.kept);

        // Only the moved crossover changes.
        for (int i = 0; i < e.getNumCrossovers(); ++i)
            if (i != c.index)
            {
                EXPECT_EQ (e.getCrossover (i), before[static_cast<size_t> (i)]) << i;
            }
    }

    BandLayoutEditing e (makeDefaultBandConfig());
    // Five crossovers have indices 0 to 4, so 5 and -1 lie just outside; both calls return zero
    // and leave the edges as they were.
    EXPECT_EQ (e.moveCrossover (5, 100.0), 0.0); // no such crossover
    EXPECT_EQ (e.moveCrossover (-1, 100.0), 0.0);
    EXPECT_EQ (crossovers (e), (std::vector<double> { 60, 250, 500, 2000, 6000 }));
}

TEST (BandLayoutEditing, TheLayoutWrittenIsContiguousWithNamesOfItsCount)
{
    for (int count = 2; count <= 12; ++count)
    {
        BandLayoutEditing e (makeDefaultBandConfig());
        e.setCount (count);
        // 30 Hz is free at each count tested: even with twelve bands the second crossover is near
        // 63 Hz. It also differs from the even split, so a layout that ignored the edit would fail
        // below.
        e.moveCrossover (0, 30.0);
        const auto layout = e.makeLayout();

        ASSERT_EQ (layout.count, count);
        EXPECT_EQ (layout.bands[0].lowHz, 20.0f);
        EXPECT_EQ (layout.bands[0].highHz, 30.0f);
        EXPECT_EQ (layout.bands[count - 1].highHz, 20000.0f);

        for (int i = 0; i < count; ++i)
        {
            if (i > 0)
            {
                EXPECT_EQ (layout.bands[i].lowHz, layout.bands[i - 1].highHz) << count << " / " << i;
            }
            if (i < count - 1)
            {
                EXPECT_EQ (layout.bands[i].highHz, static_cast<float> (e.getCrossover (i)));
            }

            // The name fills at most 15 bytes and is followed by zeros only.
            const auto& name = layout.bands[i].name;
            // strnlen stops at the end of the array, so a name without a terminator is measured
            // without reading past it.
            const auto length = strnlen (name, sizeof (name));
            EXPECT_LE (length, 15u);
            for (size_t k = length; k < sizeof (name); ++k)
                EXPECT_EQ (name[k], 0) << count << " / " << i;

            // Word names belong to the six-band layout alone. Other counts use one-based numbers,
            // so index 0 is "B1" there.
            const auto expected = count == 6 ? juce::StringArray { "Sub", "Bass", "Low-Mid", "High-Mid", "Presence", "Brilliance" }[i]
                                             : "B" + juce::String (i + 1);
            EXPECT_EQ (juce::String::fromUTF8 (name, static_cast<int> (length)), expected) << count << " / " << i;
        }
    }

    EXPECT_EQ (BandLayoutEditing::defaultBandName (2, 6), "Low-Mid");
    EXPECT_EQ (BandLayoutEditing::defaultBandName (9, 12), "B10");
    EXPECT_EQ (BandLayoutEditing::crossoverLabel (0), "B1 | B2");
    EXPECT_EQ (BandLayoutEditing::crossoverLabel (10), "B11 | B12");
}

TEST (BandLayoutEditing, ResetGivesTheDefaultSixBandsNotTheEvenSplit)
{
    BandLayoutEditing e (makeDefaultBandConfig());
    e.setCount (9);
    const auto stored = e.resetToSixBands();

    const auto defaults = makeDefaultBandConfig();
    // memcmp also covers the bytes after each name and the bands past the count, so the reset must
    // match the default byte for byte.
    EXPECT_EQ (std::memcmp (&stored, &defaults, sizeof (BandConfig)), 0);
    EXPECT_EQ (e.getCount(), 6);
    EXPECT_EQ (crossovers (e), (std::vector<double> { 60, 250, 500, 2000, 6000 }));

    BandLayoutEditing even (makeDefaultBandConfig());
    even.setCount (6);
    // An even six-band split starts at 63.25 and 200 Hz, the default at 60 and 250 Hz, so setCount
    // (6) cannot stand in for the reset.
    EXPECT_NE (crossovers (even), crossovers (e));
}

} // namespace
} // namespace lumavera
