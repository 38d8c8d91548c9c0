#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

namespace lumavera
{

/** Where the spectrum view draws, for a view of a given size: the plot
    rectangle, the logarithmic frequency axis from 20 Hz to 20 kHz and the
    value axis 0..1 from the plot's bottom up. */
struct AnalyzerGeometry
{
    static constexpr float plotX = 16.0f;
    static constexpr float plotY = 38.0f;
    static constexpr float minHz = 20.0f;
    static constexpr float maxHz = 20000.0f;

    float plotWidth = 0.0f;
    float plotHeight = 0.0f;

    static AnalyzerGeometry forSize (int width, int height) noexcept
    {
        AnalyzerGeometry geometry;
        geometry.plotWidth = static_cast<float> (std::max (0, width - 32));
        geometry.plotHeight = static_cast<float> (std::max (0, std::max (0, std::max (0, height - 32) - 18) - 22));
        return geometry;
    }

    float bottom() const noexcept { return plotY + plotHeight; }
    juce::Rectangle<float> plotBounds() const noexcept { return { plotX, plotY, plotWidth, plotHeight }; }

    float frequencyToX (float hz) const noexcept
    {
        return plotX + plotWidth * std::log (std::clamp (hz, minHz, maxHz) / minHz) / std::log (1000.0f);
    }

    float xToFrequency (float x) const noexcept
    {
        const auto position = plotWidth > 0.0f ? (x - plotX) / plotWidth : 0.0f;
        return minHz * std::pow (1000.0f, std::clamp (position, 0.0f, 1.0f));
    }

    /** y of a value 0..1 (spectrum bin, level, gate). */
    float valueToY (float value) const noexcept { return bottom() - plotHeight * value; }

    /** The AUTO/HELD tag of a band between xLo and xHi. */
    static juce::Rectangle<float> tagBounds (float xLo, float xHi) noexcept
    {
        const auto tagWidth = std::min (xHi - xLo - 6.0f, 32.0f);
        return { (xLo + xHi) * 0.5f - tagWidth * 0.5f, plotY + 17.0f, tagWidth, 12.0f };
    }

    static constexpr float minTagWidth = 20.0f;
};

} // namespace lumavera
