#pragma once

#include "engine/BandConfig.h"

#include <juce_core/juce_core.h>

#include <array>

namespace lumavera
{

/** The band layout page's rules apart from its widgets: a count of 2 to 12
    bands between 20 Hz and 20 kHz, and the crossovers between them, each
    kept at least 1 Hz clear of its neighbours and of the ends. */
class BandLayoutEditing
{
public:
    static constexpr int minCount = 2;
    static constexpr double lowestHz = 20.0, highestHz = 20000.0;

    /** From the processor's layout: the count limited to 2..12, crossover i
        at band i's upper edge (one band becomes two split at its edge). */
    explicit BandLayoutEditing (const BandConfig& current) noexcept;

    int getCount() const noexcept { return count; }
    int getNumCrossovers() const noexcept { return count - 1; }
    /** Crossover i: the upper edge of band i, in Hz. */
    double getCrossover (int index) const noexcept;

    /** A new count, limited to 2..12; every crossover moves to the even
        split on a log scale, 20 x 1000^((i + 1) / count) Hz. */
    void setCount (int requested) noexcept;

    /** Moves crossover `index` as near to `hz` as its neighbours allow (the
        lower limit wins when the limits cross); the edge kept. */
    double moveCrossover (int index, double hz) noexcept;

    /** The six default bands: the layout to store, and the crossovers now shown. */
    BandConfig resetToSixBands() noexcept;

    /** The layout being edited, with the generated names of its count. */
    BandConfig makeLayout() const noexcept;

    /** "Sub" to "Brilliance" for six bands, else B1, B2 and so on. */
    static juce::String defaultBandName (int index, int bandCount);
    /** The two bands that meet at crossover `index`, e.g. "B1 | B2". */
    static juce::String crossoverLabel (int index);

private:
    int count = 6;
    std::array<double, maxBands> edges {};
};

} // namespace lumavera
