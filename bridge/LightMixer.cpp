#include "bridge/LightMixer.h"

#include "engine/LightEngine.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumavera
{

using lightEngine::clamp01;

namespace
{
    // Tuning of the show effects. The ones marked "per tick" are steps taken
    // once per mixer tick and assume the bus's 20 ms tick: another tick length
    // would change how fast they run.

    constexpr double barsPerBeat = 0.25;            // four beats to the bar
    constexpr int beatsPerBar = 4;

    // Hue breathing: the band colours sway once per bar.
    constexpr double breathCyclesPerBeat = barsPerBeat;
    constexpr double breathWheelParts = 72.0;       // the sway reaches 1/72 of the colour wheel (5 degrees) each way

    // Calm roaming: a soft spotlight wanders around the lights.
    constexpr float roamStepPerTick = 0.002f;       // per tick, in lights: 0.1 light a second
    constexpr float roamSpotSpread = 1.125f;        // width of the spot's bell, in lights squared
    constexpr float roamSpotShare = 0.78f;          // share of the level above the floor that follows the spot
    constexpr float roamFarShare = 0.22f;           // share of it that stays however far the spot is
    constexpr float roamSpotBoost = 0.12f;          // extra brightness right under the spot, of full scale

    // Strobe trigger and envelope.
    constexpr float strobeHysteresis = 0.08f;       // an active strobe holds until intensity falls this far below the threshold
    constexpr float strobeHoldSeconds = 0.8f;       // the strobe stays active this long after its last trigger
    constexpr float strobeHoldStepPerTick = 0.02f;  // per tick: the seconds of hold one tick uses up
    constexpr float strobeAttackPerTick = 0.25f;    // per tick: share of the way to full the envelope rises
    constexpr float strobeReleasePerTick = 0.06f;   // per tick: share of the way to dark it falls
    constexpr float strobeVisibleEnvelope = 0.01f;  // below this envelope the pattern is not drawn

    // Strobe pattern.
    constexpr double accentDuty = 0.34;             // lit share of the first step of a bar
    constexpr double stepDuty = 0.22;               // lit share of every other step
    constexpr float strobeDimDepth = 0.88f;         // unlit lights sink by this share at full envelope
    constexpr float rigSideLevel = 0.62f;           // Rig: level of the lights beside the stepping one
    constexpr float rigFastTempo = 105.0f;          // Rig steps twice a beat from this tempo on, else four times

    // Drop flash: fades out over one beat, but never quicker than the shortest fade.
    constexpr float dropFadeStepPerTick = 0.02f;    // per tick: the seconds of the one-beat fade one tick uses up
    constexpr float dropShortestFadeSeconds = 0.2f;
    constexpr float secondsPerMinute = 60.0f;

    inline uint16_t towards (uint16_t value, uint16_t target, float amount) noexcept
    {
        const auto v = static_cast<float> (value);
        return static_cast<uint16_t> (std::clamp ((static_cast<float> (target) - v) * clamp01 (amount) + v, 0.0f, 65535.0f));
    }

    inline uint16_t scaled (uint16_t value, float factor) noexcept
    {
        return static_cast<uint16_t> (static_cast<float> (value) * clamp01 (factor));
    }

    inline double finiteOr (double v, double fallback) noexcept
    {
        return std::isfinite (v) ? v : fallback;
    }

    // Beat positions beyond this lose their fraction in a double and overflow
    // the step counters; treat them as the start of the song.
    constexpr double maxBeatPosition = 1.0e12;

    double safeBeatPosition (double beats) noexcept
    {
        return std::isfinite (beats) && std::abs (beats) < maxBeatPosition ? beats : 0.0;
    }
}

float lightMixer::breathOffset (double beatPosition) noexcept
{
    auto f = std::fmod (safeBeatPosition (beatPosition) * breathCyclesPerBeat, 1.0);
    if (f < 0.0)
        f += 1.0;

    auto offset = static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * f) / breathWheelParts);
    if (offset < 0.0f)
        offset += 1.0f;

    return offset;
}

void lightMixer::buildBandPalette (const Palette& userPalette, int bandCount, int rotation, float hueOffset,
                                   Palette& out) noexcept
{
    const auto userCount = std::clamp (userPalette.count, 0, maxBands);
    const auto k = clampedBandCount (bandCount);
    out.count = k;

    for (int i = 0; i < k; ++i)
    {
        const auto v = ((i + rotation) % k + k) % k;
        juce::Colour colour;

        if (userCount > 0 && v < userCount)
        {
            colour = juce::Colour (0xff000000u | (userPalette.colours[v] & 0xffffffu));
        }
        else
        {
            const auto index = std::clamp (std::min (5, static_cast<int> (static_cast<float> (v) / static_cast<float> (k) * 6.0f)), 0, 5);
            const auto& c = DefaultBandColours::colours[index];
            colour = juce::Colour::fromFloatRGBA (c.red, c.green, c.blue, 1.0f);
        }

        if (hueOffset != 0.0f)
            colour = juce::Colour (colour.getHue() + hueOffset, colour.getSaturation(), colour.getBrightness(), colour.getFloatAlpha());

        out.colours[i] = colour.getARGB() & 0xffffffu;
    }
}

int lightMixer::strobeStepsPerBeat (int pattern, float bpm) noexcept
{
    switch (pattern)
    {
        case patternRig:   return bpm < rigFastTempo ? 4 : 2;
        case patternSplit: return 2;
        default:           return 4;
    }
}

int lightMixer::strobeSelectedLight (int pattern, int64_t step, int lightCount) noexcept
{
    if (lightCount <= 0)
        return 0;

    const int64_t n = lightCount;

    switch (pattern)
    {
        case patternPingPong:
        {
            if (n < 2)
                return 0;

            const auto span = 2 * n - 2;
            const auto m = ((step % span) + span) % span;
            return static_cast<int> (m < n ? m : span - m);
        }
        case patternRandom:
        {
            auto h = static_cast<uint32_t> (step) * 0x9E3779B1u;
            h ^= h >> 13;
            h *= 0x5BD1E995u;
            h ^= h >> 15;
            return static_cast<int> (h % static_cast<uint32_t> (n));
        }
        default:
            return static_cast<int> (((step % n) + n) % n);
    }
}

int32_t lightMixer::barOfBeat (double beatPosition) noexcept
{
    const auto bar = std::floor (beatPosition * barsPerBeat);

    if (! std::isfinite (bar) || bar > static_cast<double> (std::numeric_limits<int32_t>::max())
        || bar < static_cast<double> (std::numeric_limits<int32_t>::min()))
        return 0;

    return static_cast<int32_t> (bar);
}

float lightMixer::safeTempo (double bpm) noexcept
{
    return static_cast<float> (std::clamp (finiteOr (bpm, 120.0), 60.0, 200.0));
}

void lightMixer::mergeInto (int policy, const ChannelValue* source, ChannelValue* mix, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const auto& s = source[i];
        auto& m = mix[i];

        switch (policy)
        {
            case mergeAdditive:
                if (s.brightness > m.brightness)
                {
                    m.x = s.x;
                    m.y = s.y;
                }
                m.brightness = static_cast<uint16_t> (std::min (65535, m.brightness + s.brightness));
                break;

            case mergePriority:
                if (m.brightness == 0 && s.brightness > 0)
                {
                    m.x = s.x;
                    m.y = s.y;
                    m.brightness = s.brightness;
                }
                break;

            default:
                if (s.brightness > m.brightness)
                {
                    m.x = s.x;
                    m.y = s.y;
                    m.brightness = s.brightness;
                }
                break;
        }
    }
}

namespace
{
    using namespace lightMixer;

    // Scene changes wait for the next bar line while the host plays.
    void scheduleScene (LightSource& source, const AnalysisFrame& frame, double beats) noexcept
    {
        const auto requested = source.scene.load (std::memory_order_relaxed);

        if (requested == source.appliedScene)
        {
            source.pendingBar = -1;
            return;
        }

        const auto bar = barOfBeat (beats);

        if (frame.hostSynced != 0)
        {
            if (source.pendingBar < 0)
                source.pendingBar = bar;
            else if (bar != source.pendingBar)
            {
                source.appliedScene = requested;
                source.pendingBar = -1;
            }
        }
        else
        {
            source.appliedScene = requested;
            source.pendingBar = -1;
        }
    }

    // Each section change moves the colours one band on. A layout that
    // shrinks keeps the rotation; it is taken modulo the new band count.
    void advancePaletteRotation (LightSource& source, int bandCount) noexcept
    {
        const bool rotate = source.optColorRotate.load (std::memory_order_relaxed);

        if (! rotate)
            source.paletteRotation = 0;

        if (source.sectionChangePending)
        {
            source.sectionChangePending = false;
            if (rotate)
                source.paletteRotation = (source.paletteRotation + 1) % bandCount;
        }
    }

    void buildSourcePalette (LightSource& source, const AnalysisFrame& frame, int bandCount, Palette& out) noexcept
    {
        const bool breath = source.optHueBreath.load (std::memory_order_relaxed);
        lightMixer::buildBandPalette (source.palettes.read(), bandCount, source.paletteRotation,
                                      breath ? breathOffset (frame.beatPosition) : 0.0f, out);
    }

    // The light engine renders the source's own lights: by its routing when
    // it has one, else spread over its zone.
    void renderSource (LightSource& source, const AnalysisFrame& frame, const ChannelMap& map,
                       const Palette& palette, float master, float floorLevel, int n, ChannelValue* out) noexcept
    {
        const auto relaxed = std::memory_order_relaxed;

        EffectSettings effects;
        effects.effectMode = source.effectMode.load (relaxed);
        for (int b = 0; b < maxBands; ++b)
            effects.bandEffect[b] = static_cast<int8_t> (source.bandEffect[b].load (relaxed));

        const auto punch = source.punch.load (relaxed);
        const auto dynamics = source.dynamics.load (relaxed);
        const auto idleGlow = source.idleGlow.load (relaxed);

        if (map.count >= 1)
            renderMappedChannels (frame, map, master, floorLevel, punch, dynamics, effects, palette, out, n, idleGlow);
        else
            renderSpreadChannels (frame, n, source.zoneStart.load (relaxed), source.zoneCount.load (relaxed),
                                  master, floorLevel, punch, dynamics, effects, palette, out, idleGlow);
    }

    // Calm roaming: a soft spotlight wanders slowly around the lights; far
    // from it they sink toward the floor, under it they rise.
    void applyCalmRoaming (LightSource& source, const AnalysisFrame& frame, float master, float floorLevel,
                           int n, ChannelValue* out) noexcept
    {
        if (! source.optRoamCalm.load (std::memory_order_relaxed)
            || ! (frame.section == sectionCalm || frame.section == sectionBreakdown)
            || frame.silent != 0 || n < 2)
            return;

        const auto lights = static_cast<float> (n);
        auto position = std::fmod (source.roamPosition + roamStepPerTick, lights);
        if (! std::isfinite (position) || position < 0.0f)
            position = 0.0f;
        source.roamPosition = position;

        const auto lo = clamp01 (master) * clamp01 (floorLevel);

        for (int i = 0; i < n; ++i)
        {
            if (out[i].brightness == 0)
                continue;

            const auto d = std::abs (static_cast<float> (i) - position);
            const auto w = std::min (d, lights - d);
            const auto g = std::exp (-(w * w) / roamSpotSpread);
            const auto j = static_cast<float> (out[i].brightness) / 65535.0f;
            const auto l = std::min (lo, j);
            const auto v = (roamSpotShare * g + roamFarShare) * (j - l) + l + roamSpotBoost * g;
            out[i].brightness = lightEngine::toU16 (v);
        }
    }

    // Strobe trigger and envelope.
    void updateStrobe (LightSource& source, const AnalysisFrame& frame) noexcept
    {
        const auto relaxed = std::memory_order_relaxed;
        const bool autoStrobe = source.optAutoStrobe.load (relaxed);
        const auto threshold = source.strobeThreshold.load (relaxed) - (source.strobeActive ? strobeHysteresis : 0.0f);
        const bool trigger = source.appliedScene == sceneStrobe
                          || (autoStrobe && frame.silent == 0
                              && (frame.section == sectionBuilding || frame.section == sectionSustained)
                              && frame.intensity >= threshold);

        if (trigger)
        {
            source.strobeActive = true;
            source.strobeHold = strobeHoldSeconds;
        }
        else if (source.strobeHold > 0.0f)
        {
            source.strobeHold -= strobeHoldStepPerTick;
        }
        else
        {
            source.strobeActive = false;
        }

        const auto target = source.strobeActive ? 1.0f : 0.0f;
        source.strobeEnvelope += (target - source.strobeEnvelope)
                               * (target > source.strobeEnvelope ? strobeAttackPerTick : strobeReleasePerTick);
    }

    // The strobe pattern steps with the beat; lights it does not light are dimmed.
    void applyStrobePattern (LightSource& source, double beats, float bpm, float master, int n, ChannelValue* out) noexcept
    {
        if (! (source.strobeEnvelope > strobeVisibleEnvelope && n > 0))
            return;

        const auto envelope = source.strobeEnvelope;
        const auto pattern = source.strobePattern.load (std::memory_order_relaxed);
        const auto steps = strobeStepsPerBeat (pattern, bpm);
        const auto p = static_cast<double> (steps) * beats;
        const auto stepFloor = std::floor (p);
        const auto step = static_cast<int64_t> (stepFloor);
        const auto frac = p - stepFloor;
        const auto stepsPerBar = static_cast<int64_t> (steps * beatsPerBar);
        const bool accent = stepsPerBar > 0 && step % stepsPerBar == 0;
        const bool on = frac < (accent ? accentDuty : stepDuty);
        const auto selected = strobeSelectedLight (pattern, step, n);
        const auto dim = 1.0f - strobeDimDepth * envelope;

        for (int i = 0; i < n; ++i)
        {
            float level = 0.0f;

            if (on)
            {
                if (pattern == patternRig)
                    level = (accent || i == selected) ? 1.0f : rigSideLevel;
                else if (accent)
                    level = 1.0f;
                else if (pattern == patternSplit)
                    level = ((i + step) % 2 == 0) ? 1.0f : 0.0f;
                else
                    level = i == selected ? 1.0f : 0.0f;
            }

            auto& c = out[i];

            if (level <= 0.0f)
            {
                c.brightness = scaled (c.brightness, dim);
                continue;
            }

            c.x = towards (c.x, whiteX, envelope);
            c.y = towards (c.y, whiteY, envelope);
            c.brightness = std::max (c.brightness, lightEngine::toU16 (level * master * envelope));
        }
    }

    // Drop flash: fades over one beat whether or not it is shown.
    void applyDropFlash (LightSource& source, float bpm, int n, ChannelValue* out) noexcept
    {
        if (! (source.dropFlashLevel > 0.0f))
            return;

        const auto level = source.dropFlashLevel;

        if (source.optDropFlash.load (std::memory_order_relaxed))
        {
            const auto intensity = level * level;

            for (int i = 0; i < n; ++i)
            {
                auto& c = out[i];
                c.x = towards (c.x, whiteX, intensity);
                c.y = towards (c.y, whiteY, intensity);
                c.brightness = std::max (c.brightness, lightEngine::toU16 (intensity));
            }
        }

        const auto beatSeconds = std::max (secondsPerMinute / bpm, dropShortestFadeSeconds);
        source.dropFlashLevel = std::max (0.0f, level - dropFadeStepPerTick / beatSeconds);
    }

    // The routing's per-light maximum scales what the source shows.
    void applyLightMaximum (const ChannelMap& map, int n, ChannelValue* out) noexcept
    {
        const auto limit = std::min (n, clampedLightCount (map.count));

        for (int i = 0; i < limit; ++i)
            if (map.maxBrightness[i] != 255)
                out[i].brightness = static_cast<uint16_t> (static_cast<uint32_t> (out[i].brightness) * map.maxBrightness[i] / 255u);
    }
}

void lightMixer::mixSource (LightSource& source, int channelCount, ChannelValue* out, ChannelValue* mix) noexcept
{
    const auto relaxed = std::memory_order_relaxed;
    const auto n = clampedLightCount (channelCount);

    if (! source.active.load (relaxed))
        return;

    source.drainFrames();

    if (! source.hasFrame)
        return;

    const auto& frame = source.latest;
    const auto beats = safeBeatPosition (frame.beatPosition);
    const auto k = clampedBandCount (frame.bandCount);

    scheduleScene (source, frame, beats);
    advancePaletteRotation (source, k);

    Palette palette;
    buildSourcePalette (source, frame, k, palette);

    const auto master = source.masterBrightness.load (relaxed);
    const auto floorLevel = source.brightnessFloor.load (relaxed);
    const auto map = source.channelMaps.read();

    renderSource (source, frame, map, palette, master, floorLevel, n, out);
    applyCalmRoaming (source, frame, master, floorLevel, n, out);

    const auto bpm = safeTempo (frame.bpm);
    updateStrobe (source, frame);
    applyStrobePattern (source, beats, bpm, master, n, out);
    applyDropFlash (source, bpm, n, out);

    if (source.appliedScene == sceneBlackout)
        for (int i = 0; i < n; ++i)
            out[i].brightness = 0;

    if (map.count >= 1)
        applyLightMaximum (map, n, out);

    for (int i = 0; i < n; ++i)
        out[i].channelId = mix[i].channelId;

    mergeInto (source.mergePolicy.load (relaxed), out, mix, n);
}

void TestFlash::trigger (int32_t channel, int32_t ticks) noexcept
{
    state.store (pack (channel, ticks), std::memory_order_relaxed);
}

void TestFlash::apply (ChannelValue* mix, int count) noexcept
{
    auto current = state.load (std::memory_order_relaxed);
    const auto channel = unpackChannel (current);
    const auto ticks = unpackTicks (current);

    if (channel < 0 || channel >= count || ticks <= 0)
        return;

    mix[channel].x = lightMixer::whiteX;
    mix[channel].y = lightMixer::whiteY;
    mix[channel].brightness = 65535;

    const auto next = ticks > 1 ? pack (channel, ticks - 1) : pack (-1, 0);

    // A flash requested meanwhile wins: the exchange fails and it stays.
    state.compare_exchange_strong (current, next, std::memory_order_relaxed);
}

} // namespace lumavera
