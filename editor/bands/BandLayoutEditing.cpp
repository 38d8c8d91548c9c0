/*
 * Keeps the band count and the crossovers in double precision and converts them from and to
 * BandConfig. The constructor and the reset load edges from a layout, setCount generates them and
 * moveCrossover shifts one between its neighbours; makeLayout then builds the full layout from
 * that state. Only the first count - 1 entries of `edges` mean anything.
 */
#include "editor/bands/BandLayoutEditing.h"

#include "editor/bands/GeneratedBandLayout.h"

#include <cmath>
#include <cstring>

namespace lumavera
{

BandLayoutEditing::BandLayoutEditing (const BandConfig& current) noexcept
    : count (juce::jlimit (minCount, maxBands, static_cast<int> (current.count)))
{
    // The last band's upper edge is not kept, as makeLayout always ends at 20 kHz.
    for (int i = 0; i < count - 1; ++i)
        edges[static_cast<size_t> (i)] = current.bands[i].highHz;
}

double BandLayoutEditing::getCrossover (int index) const noexcept
{
    return index >= 0 && index < getNumCrossovers() ? edges[static_cast<size_t> (index)] : 0.0;
}

void BandLayoutEditing::setCount (int requested) noexcept
{
    count = juce::jlimit (minCount, maxBands, requested);
    edges = {};

    // Three bands, for example, split at 200 and 2000 Hz.
    for (int i = 0; i < count - 1; ++i)
        edges[static_cast<size_t> (i)] = lowestHz * std::pow (1000.0, static_cast<double> (i + 1) / count);
}

double BandLayoutEditing::moveCrossover (int index, double hz) noexcept
{
    if (index < 0 || index >= getNumCrossovers())
        return 0.0;

    const auto i = static_cast<size_t> (index);
    // With edges at 200 and 2000 Hz, crossover 0 may go from 21 to 1999 and crossover 1 from 201
    // to 19999.
    const double lo = index >= 1 ? edges[i - 1] + 1.0 : lowestHz + 1.0;
    const double hi = index < count - 2 ? edges[i + 1] - 1.0 : highestHz - 1.0;

    // When a stored layout has its neighbours closer than 2 Hz the limits
    // cross, and the lower one wins whatever was asked.
    edges[i] = juce::jmax (lo, juce::jmin (hi, hz));
    return edges[i];
}

BandConfig BandLayoutEditing::resetToSixBands() noexcept
{
    const auto defaults = makeDefaultBandConfig();
    count = defaults.count;
    edges = {};

    for (int i = 0; i < count - 1; ++i)
        edges[static_cast<size_t> (i)] = defaults.bands[i].highHz;

    return defaults;
}

BandConfig BandLayoutEditing::makeLayout() const noexcept
{
    auto layout = makeDefaultBandConfig();
    layout.count = count;

    for (int i = 0; i < count; ++i)
    {
        auto& band = layout.bands[i];
        // Each band starts at the float its lower neighbour ended on, so rounding leaves no gap or
        // overlap.
        band.lowHz = i == 0 ? static_cast<float> (lowestHz) : layout.bands[i - 1].highHz;
        band.highHz = static_cast<float> (i < count - 1 ? edges[static_cast<size_t> (i)] : highestHz);
        // Clears the default name whole, so none of its bytes stay behind a shorter one.
        std::memset (band.name, 0, sizeof (band.name));
        setBandName (band, defaultBandName (i, count).toRawUTF8());
    }

    return layout;
}

juce::String BandLayoutEditing::defaultBandName (int index, int bandCount)
{
    // The spectrum view's band count buttons name their bands the same way.
    if (bandCount < minCount || bandCount > maxBands || index < 0 || index >= bandCount)
        return "B" + juce::String (index + 1);

    const auto& band = makeGeneratedBandLayout (bandCount).bands[index];
    // The length is bounded by the field, so a name that fills it without a terminator is not read
    // past its end.
    return juce::String::fromUTF8 (band.name, static_cast<int> (strnlen (band.name, sizeof (band.name))));
}

juce::String BandLayoutEditing::crossoverLabel (int index)
{
    return "B" + juce::String (index + 1) + " | B" + juce::String (index + 2);
}

} // namespace lumavera
