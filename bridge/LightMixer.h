#pragma once

#include "engine/LightFrame.h"
#include "engine/LightSource.h"

#include <atomic>
#include <cstdint>

namespace lumavera
{

namespace lightMixer
{
    constexpr uint16_t whiteX = 20495;   // D65 white point times 65535
    constexpr uint16_t whiteY = 21561;

    enum Scene { sceneNormal = 0, sceneBlackout = 1, sceneStrobe = 2 };
    enum StrobePattern { patternRig = 0, patternChase = 1, patternPingPong = 2, patternSplit = 3, patternRandom = 4 };
    enum MergePolicy { mergeMax = 0, mergeAdditive = 1, mergePriority = 2 };

    /** Steps of the strobe pattern per beat at the given tempo. */
    int strobeStepsPerBeat (int pattern, float bpm) noexcept;

    /** The light a stepping pattern selects at `step`. */
    int strobeSelectedLight (int pattern, int64_t step, int lightCount) noexcept;

    /** Bar number of a beat position; positions that are not finite or too
        large for an int give 0. */
    int32_t barOfBeat (double beatPosition) noexcept;

    /** Tempo limited to 60..200; a tempo that is not finite counts as 120. */
    float safeTempo (double bpm) noexcept;

    /** Hue offset of the breathing band colours at a beat position: one sway
        per bar, 5 degrees of hue each way, as a turn of the colour wheel
        0..1 (0 on the bar line). */
    float breathOffset (double beatPosition) noexcept;

    /** The colours the light engine gets for bandCount bands: band i shows
        palette colour (i + rotation) mod bandCount, or its default colour
        when the palette has none, with its hue turned by hueOffset. */
    void buildBandPalette (const Palette& userPalette, int bandCount, int rotation, float hueOffset,
                           Palette& out) noexcept;

    /** Merges one source's channels into the mix by the source's policy. */
    void mergeInto (int policy, const ChannelValue* source, ChannelValue* mix, int count) noexcept;

    /** Renders one source into `perSource` (drain, scene, palette, effects,
        strobe, flashes, blackout, per-light maximum) and merges it into `mix`.
        Bus thread only, inside the sources lock. */
    void mixSource (LightSource& source, int channelCount, ChannelValue* perSource, ChannelValue* mix) noexcept;
}

/** The one-second test flash of one channel. Channel and ticks share one
    atomic value, so a flash requested while the mixer finishes the previous
    one is never lost. */
class TestFlash
{
public:
    static constexpr int32_t flashTicks = 50;

    /** Any thread. */
    void trigger (int32_t channel, int32_t ticks = flashTicks) noexcept;

    /** Bus thread: paints the channel white in the mix and counts down.
        A channel outside 0..count-1 shows nothing and is not counted down. */
    void apply (ChannelValue* mix, int count) noexcept;

    int32_t channel() const noexcept  { return unpackChannel (state.load (std::memory_order_relaxed)); }
    int32_t ticksLeft() const noexcept { return unpackTicks (state.load (std::memory_order_relaxed)); }

private:
    static uint64_t pack (int32_t channel, int32_t ticks) noexcept
    {
        return (static_cast<uint64_t> (static_cast<uint32_t> (channel)) << 32) | static_cast<uint32_t> (ticks);
    }

    static int32_t unpackChannel (uint64_t v) noexcept { return static_cast<int32_t> (static_cast<uint32_t> (v >> 32)); }
    static int32_t unpackTicks (uint64_t v) noexcept   { return static_cast<int32_t> (static_cast<uint32_t> (v)); }

    std::atomic<uint64_t> state { pack (-1, 0) };
};

} // namespace lumavera
