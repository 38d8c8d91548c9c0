/*
 * Drives the mixing of light sources without a bus or a bridge: analysis frames are pushed into a
 * LightSource, a tick renders the source and merges it into a shared array of channels, and the
 * tests read that array or the source's state. The strobe envelope, palette rotation and roam
 * position live in the source and carry over between ticks, while the mixed channels start dark on
 * each tick. A frame pushed once stays in use on later ticks. Expected numbers rest on a tick of
 * 20 ms, so one beat at 120 BPM is 25 ticks.
 */
#include "bridge/LightMixer.h"

#include "engine/LightEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace lumavera
{
namespace
{

using namespace lightMixer;

AnalysisFrame frameAt (double beat, int section = sectionSustained)
{
    AnalysisFrame frame;
    frame.bandCount = 6;
    frame.section = section;
    frame.beatPosition = beat;
    frame.bpm = 120.0;
    for (int b = 0; b < 6; ++b)
    {
        frame.bands[b].gated = 1.0f;
        frame.bands[b].belowThreshold = 1;
    }
    return frame;
}

/** A source whose floor of 1 makes every rendered light full. */
void makeFull (LightSource& source)
{
    source.brightnessFloor = 1.0f;
    source.optRoamCalm = false;
}

// Repeats one mixing tick. Sources are merged in the order given, which matters: max keeps the
// earlier colour on a tie, and priority keeps a channel that is already lit. perSource is scratch
// space that the sources share.
struct Mixer
{
    ChannelValue perSource[maxLights] {};
    ChannelValue mix[maxLights] {};

    void tick (std::initializer_list<LightSource*> sources, int n)
    {
        // Dark channels with ids i + 10 let a test see that merging leaves the ids alone; slots
        // from n on get id 0.
        for (int i = 0; i < maxLights; ++i)
            mix[i] = ChannelValue { static_cast<uint8_t> (i < n ? i + 10 : 0), 0, 0, 0 };

        for (auto* s : sources)
            mixSource (*s, n, perSource, mix);
    }
};

TEST (LightMixer, MergePolicies)
{
    struct Case
    {
        const char* name;
        int policy;
        ChannelValue mix, source, expected;
    };

    // Values are id, x, y, brightness. Additive sums 40000 + 40000 = 80000 and stops at 65535,
    // where 16 bits would wrap to 14464. x and y are taken together from one side, not blended,
    // and on a tie the mix keeps its colour.
    const Case cases[] = {
        { "max: brighter source wins", mergeMax, { 1, 10, 20, 100 }, { 1, 30, 40, 200 }, { 1, 30, 40, 200 } },
        { "max: equal keeps the earlier", mergeMax, { 1, 10, 20, 100 }, { 1, 30, 40, 100 }, { 1, 10, 20, 100 } },
        { "max: darker source loses", mergeMax, { 1, 10, 20, 100 }, { 1, 30, 40, 50 }, { 1, 10, 20, 100 } },
        { "additive: saturates", mergeAdditive, { 1, 10, 20, 40000 }, { 1, 30, 40, 40000 }, { 1, 10, 20, 65535 } },
        { "additive: colour of the brighter", mergeAdditive, { 1, 10, 20, 100 }, { 1, 30, 40, 300 }, { 1, 30, 40, 400 } },
        { "priority: dark channel filled", mergePriority, { 1, 10, 20, 0 }, { 1, 30, 40, 300 }, { 1, 30, 40, 300 } },
        { "priority: lit channel kept", mergePriority, { 1, 10, 20, 5 }, { 1, 30, 40, 300 }, { 1, 10, 20, 5 } },
        { "unknown policy acts as max", 9, { 1, 10, 20, 100 }, { 1, 30, 40, 200 }, { 1, 30, 40, 200 } },
    };

    for (const auto& c : cases)
    {
        auto mix = c.mix;
        mergeInto (c.policy, &c.source, &mix, 1);
        EXPECT_EQ (mix.x, c.expected.x) << c.name;
        EXPECT_EQ (mix.y, c.expected.y) << c.name;
        EXPECT_EQ (mix.brightness, c.expected.brightness) << c.name;
    }
}

TEST (LightMixer, TwoSourcesMergeByTheirPolicy)
{
    LightSource first, second;
    Palette red;
    red.count = 1;
    red.colours[0] = 0xff0000;
    first.palettes.publish (red);
    // Breathing would turn the hue at beat 0.5 and move x away from that of pure red.
    first.optHueBreath = false;
    second.optHueBreath = false;

    // First source lights only channel 0, the second channels 0..3.
    first.zoneCount = 1;
    makeFull (first);
    makeFull (second);
    first.pushFrame (frameAt (0.5));
    second.pushFrame (frameAt (0.5));

    Mixer m;
    second.mergePolicy = mergeMax;
    m.tick ({ &first, &second }, 4);
    EXPECT_EQ (m.mix[0].brightness, 65535);
    EXPECT_NEAR (m.mix[0].x, 0.6401f * 65535, 40) << "equal brightness: the first registered keeps its colour";
    EXPECT_EQ (m.mix[0].channelId, 10);
    EXPECT_EQ (m.mix[3].brightness, 65535);

    second.mergePolicy = mergePriority;
    second.brightnessFloor = 0.5f;
    m.tick ({ &first, &second }, 4);
    EXPECT_NEAR (m.mix[0].x, 0.6401f * 65535, 40) << "priority fills only dark channels";
    // Light 2 lies outside the first source's single zone, so priority gives it to the second:
    // floor 0.5 plus 0.98 of the remaining 0.5 is 0.99, or 64879 after truncation. Neither source
    // got a new frame for this tick; both render their last one.
    EXPECT_EQ (m.mix[2].brightness, static_cast<uint16_t> ((0.5f + 0.5f * 0.98f) * 65535.0f));
}

TEST (LightMixer, SceneChangesWaitForTheBarWithAPlayingHost)
{
    LightSource source;
    makeFull (source);
    Mixer m;

    // Beat 5.2 lies in bar 1, which covers beats 4 up to 8. A new scene is held back while the
    // beat stays in that bar, so 7.9 still shows the old one and 8.0 the new one.
    auto frame = frameAt (5.2);
    frame.hostSynced = 1;
    source.pushFrame (frame);
    m.tick ({ &source }, 2);
    EXPECT_EQ (m.mix[0].brightness, 65535);

    source.scene = sceneBlackout;
    for (double beat : { 5.2, 6.0, 7.9 })
    {
        frame.beatPosition = beat;
        source.pushFrame (frame);
        m.tick ({ &source }, 2);
        EXPECT_EQ (source.appliedScene, sceneNormal) << beat;
        EXPECT_EQ (m.mix[0].brightness, 65535) << beat;
    }

    frame.beatPosition = 8.0;
    source.pushFrame (frame);
    m.tick ({ &source }, 2);
    EXPECT_EQ (source.appliedScene, sceneBlackout);
    EXPECT_EQ (m.mix[0].brightness, 0);
    EXPECT_EQ (m.mix[1].brightness, 0);

    // Without host sync the change comes on the next tick.
    frame.hostSynced = 0;
    source.scene = sceneNormal;
    source.pushFrame (frame);
    m.tick ({ &source }, 2);
    EXPECT_EQ (source.appliedScene, sceneNormal);
    EXPECT_EQ (m.mix[0].brightness, 65535);
}

TEST (LightMixer, StrobeStepsAndSelectedLights)
{
    // Rig goes from 4 steps at 100 BPM to 2 at 120, split has 2 already at 100, and the three
    // patterns that light single lights keep 4 even at 180.
    EXPECT_EQ (strobeStepsPerBeat (patternRig, 120), 2);
    EXPECT_EQ (strobeStepsPerBeat (patternRig, 100), 4);
    EXPECT_EQ (strobeStepsPerBeat (patternSplit, 100), 2);
    EXPECT_EQ (strobeStepsPerBeat (patternChase, 180), 4);
    EXPECT_EQ (strobeStepsPerBeat (patternPingPong, 180), 4);
    EXPECT_EQ (strobeStepsPerBeat (patternRandom, 180), 4);

    struct Case { int pattern, n; std::vector<int> order; };
    // Ping-pong on n lights repeats after 2 x (n - 1) steps, so four lights repeat after 6. With
    // one light that period is 0 and must not reach a modulo. Random is listed with step 0 alone,
    // since its later steps follow a hash with a table of its own further down.
    const Case cases[] = {
        { patternPingPong, 4, { 0, 1, 2, 3, 2, 1, 0, 1, 2 } },
        { patternPingPong, 1, { 0, 0, 0 } },
        { patternChase, 3, { 0, 1, 2, 0, 1 } },
        { patternRig, 3, { 0, 1, 2, 0, 1 } },
        { patternRandom, 3, { 0 } },
    };

    for (const auto& c : cases)
        for (size_t step = 0; step < c.order.size(); ++step)
            EXPECT_EQ (strobeSelectedLight (c.pattern, static_cast<int64_t> (step), c.n), c.order[step])
                << "pattern " << c.pattern << " step " << step;

    // In C++, -1 % 3 is -1, which would index before the first light. Beats before the song's
    // start do give negative steps.
    EXPECT_EQ (strobeSelectedLight (patternChase, -1, 3), 2) << "negative steps wrap";

    for (int64_t step = 0; step < 64; ++step)
    {
        const auto k = strobeSelectedLight (patternRandom, step, 5);
        EXPECT_TRUE (k >= 0 && k < 5);
    }
}

/** Brightness of each light in one strobe tick at `beat`, with the envelope
    already at full. */
std::vector<int> strobeTick (int pattern, double beat, int n)
{
    LightSource source;
    source.optRoamCalm = false;
    source.optDropFlash = false;
    source.masterBrightness = 1.0f;
    source.bandEffect[0] = 0;
    source.scene = sceneStrobe;
    source.strobePattern = pattern;
    source.strobeActive = true;
    // An active envelope closes a quarter of its gap to 1 on each tick, so starting at 1 it stays
    // there and the levels read below are the pattern's own.
    source.strobeEnvelope = 1.0f;
    source.strobeHold = 0.8f;

    auto frame = frameAt (beat);
    for (auto& band : frame.bands)
        band.gated = 0.0f;     // dark apart from the strobe
    source.pushFrame (frame);

    Mixer m;
    m.tick ({ &source }, n);

    std::vector<int> levels;
    for (int i = 0; i < n; ++i)
        levels.push_back (m.mix[i].brightness);
    return levels;
}

TEST (LightMixer, StrobePatternsLightTheirOrder)
{
    // Beat times steps per beat gives the position: its whole part is the step, its fraction is
    // compared with the duty. Beat 0.325 at 4 steps is 1.3, so step 1 with frac 0.3.
    const int full = 65535;
    const int dimmed = 0;   // nothing rendered, so dimming leaves 0

    // Chase at 4 steps per beat: step 1 (beat 0.25) lights light 1; step 0 is an accent.
    EXPECT_EQ (strobeTick (patternChase, 0.25, 4), (std::vector<int> { dimmed, full, dimmed, dimmed }));
    EXPECT_EQ (strobeTick (patternChase, 0.0, 4), (std::vector<int> { full, full, full, full }));
    // Off phase of a step: frac 0.3 is above the duty of 0.22.
    EXPECT_EQ (strobeTick (patternChase, 0.25 + 0.3 / 4, 4), (std::vector<int> (4, dimmed)));
    // Ping-pong step 5 goes back to light 1.
    EXPECT_EQ (strobeTick (patternPingPong, 1.25, 4), (std::vector<int> { dimmed, full, dimmed, dimmed }));
    // Split at 2 steps per beat: step 1 lights the odd lights.
    EXPECT_EQ (strobeTick (patternSplit, 0.5, 4), (std::vector<int> { dimmed, full, dimmed, full }));
    // Rig at 120 BPM, step 3: every light, the stepping one full, the rest 0.62.
    const int part = static_cast<int> (0.62f * 65535.0f);
    EXPECT_EQ (strobeTick (patternRig, 1.5, 4), (std::vector<int> { part, part, part, full }));
    // Rig accent once a bar (8 steps at 2 per beat): beat 4.0 is step 8.
    EXPECT_EQ (strobeTick (patternRig, 4.0, 4), (std::vector<int> (4, full)));
    // Accent duty is 0.34: frac 0.3 still on for an accent, off otherwise.
    EXPECT_EQ (strobeTick (patternRig, 4.0 + 0.3 / 2, 4), (std::vector<int> (4, full)));
    // 4.65 x 2 = 9.3 is step 9, no accent, so the shorter duty applies; 4.15 x 2 = 8.3 above is
    // still the accent step 8.
    EXPECT_EQ (strobeTick (patternRig, 4.5 + 0.3 / 2, 4), (std::vector<int> (4, dimmed)));
}

TEST (LightMixer, DropFlashFadesInOneBeat)
{
    LightSource source;
    source.optRoamCalm = false;
    auto building = frameAt (0, sectionBuilding);
    auto sustained = frameAt (0, sectionSustained);
    for (auto* f : { &building, &sustained })
        for (auto& band : f->bands)
            band.gated = 0.0f;

    // The step from building to sustained sets off the flash, so both frames have to pass through
    // the queue, in this order. A tick works through what is queued before it renders.
    source.pushFrame (building);
    source.pushFrame (sustained);

    Mixer m;
    for (int tick = 0; tick < 25; ++tick)
    {
        // The level drops by 1 / 25 = 0.04 after each tick, and brightness follows its square:
        // tick 10 has level 0.6 and shows 0.36 x 65535, about 23593.
        const auto level = 1.0f - 0.04f * static_cast<float> (tick);
        m.tick ({ &source }, 3);
        EXPECT_NEAR (m.mix[0].brightness, level * level * 65535.0f, 80) << tick;
        if (tick == 0)
        {
            EXPECT_EQ (m.mix[2].x, whiteX);
            EXPECT_EQ (m.mix[2].y, whiteY);
        }
    }

    EXPECT_NEAR (source.dropFlashLevel, 0.0f, 1.0e-4f);
    m.tick ({ &source }, 3);
    EXPECT_EQ (m.mix[0].brightness, 0);

    // From calm there is no drop flash.
    LightSource calm;
    calm.pushFrame (frameAt (0, sectionCalm));
    calm.pushFrame (frameAt (0, sectionSustained));
    calm.drainFrames();
    EXPECT_EQ (calm.dropFlashLevel, 0.0f);
}

TEST (LightMixer, BlackoutOverridesStrobeAndDropFlashButNotTheTestFlash)
{
    LightSource source;
    makeFull (source);
    source.scene = sceneBlackout;
    source.optAutoStrobe = true;
    // A threshold of 0 lets auto strobe fire too, so strobe, drop flash and the floor of 1 push
    // for light while the scene wants none.
    source.strobeThreshold = 0.0f;
    source.pushFrame (frameAt (0, sectionBuilding));
    source.pushFrame (frameAt (0, sectionSustained));

    Mixer m;
    m.tick ({ &source }, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (m.mix[i].brightness, 0);

    // The test flash is written into the merged mix after the sources, which is why a source's
    // blackout does not reach it.
    TestFlash flash;
    flash.trigger (2);
    flash.apply (m.mix, 4);
    EXPECT_EQ (m.mix[2].brightness, 65535);
    EXPECT_EQ (m.mix[2].x, whiteX);
    EXPECT_EQ (m.mix[2].y, whiteY);
}

TEST (LightMixer, PerLightMaximumScalesMappedLights)
{
    LightSource source;
    makeFull (source);
    ChannelMap map;
    map.count = 2;
    map.bandOfLight[0] = 0;
    map.bandOfLight[1] = 1;
    // The maximum is a byte with 255 as full: 128 / 255 x 65535 = 128 x 257 = 32896. Light 2 lies
    // beyond map.count and stays dark in spite of the floor of 1.
    map.maxBrightness[0] = 128;
    map.maxBrightness[1] = 255;
    source.channelMaps.publish (map);
    source.pushFrame (frameAt (0.5));

    Mixer m;
    m.tick ({ &source }, 3);
    EXPECT_EQ (m.mix[0].brightness, 32896);
    EXPECT_EQ (m.mix[1].brightness, 65535);
    EXPECT_EQ (m.mix[2].brightness, 0);
}

TEST (LightMixer, PaletteRotatesOnSectionChanges)
{
    LightSource source;
    makeFull (source);
    source.optHueBreath = false;
    Palette palette;
    palette.count = 2;
    palette.colours[0] = 0xff0000;
    palette.colours[1] = 0x0000ff;
    source.palettes.publish (palette);

    auto frame = frameAt (0.5);
    frame.bandCount = 2;
    source.pushFrame (frame);
    Mixer m;
    m.tick ({ &source }, 1);
    EXPECT_NEAR (m.mix[0].x, 0.6401f * 65535, 40);

    // The source adds one to its rotation for a frame that carries this flag. The same frame
    // object is pushed again below, so the flag is cleared there first.
    frame.sectionChange = 1;
    source.pushFrame (frame);
    m.tick ({ &source }, 1);
    EXPECT_NEAR (m.mix[0].x, 0.15f * 65535, 40) << "band 0 now shows palette colour 1";

    source.optColorRotate = false;
    frame.sectionChange = 0;
    source.pushFrame (frame);
    m.tick ({ &source }, 1);
    EXPECT_NEAR (m.mix[0].x, 0.6401f * 65535, 40);
}

TEST (LightMixer, TestFlashCountsDownAndIgnoresChannelsOutOfRange)
{
    TestFlash flash;
    ChannelValue mix[maxLights] {};

    flash.trigger (5);
    flash.apply (mix, 4);
    EXPECT_EQ (flash.ticksLeft(), 50) << "out of range: not counted down";
    EXPECT_EQ (mix[3].brightness, 0);

    flash.trigger (1);
    // A flash lasts 50 ticks, one second. 49 calls leave one tick, and the 50th ends the flash by
    // setting the channel to -1.
    for (int tick = 0; tick < 49; ++tick)
        flash.apply (mix, 4);
    EXPECT_EQ (flash.channel(), 1);
    EXPECT_EQ (flash.ticksLeft(), 1);

    flash.apply (mix, 4);
    EXPECT_EQ (flash.channel(), -1);
    mix[1].brightness = 0;
    flash.apply (mix, 4);
    EXPECT_EQ (mix[1].brightness, 0);

    flash.trigger (-1);
    flash.apply (mix, 4);
    EXPECT_EQ (flash.channel(), -1);
}

TEST (LightMixer, NonFiniteHostValuesStayInRange)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    for (const double beat : { nan, inf, -inf, 1.0e300, -1.0e300 })
        for (const double bpm : { nan, inf, 0.0, 1.0e300 })
            for (int pattern = 0; pattern < 5; ++pattern)
            {
                LightSource source;
                source.scene = sceneStrobe;
                source.strobePattern = pattern;
                source.optAutoStrobe = true;
                auto frame = frameAt (beat);
                frame.bpm = bpm;
                frame.hostSynced = 1;
                frame.bands[0].gated = std::numeric_limits<float>::quiet_NaN();
                frame.intensity = std::numeric_limits<float>::infinity();
                source.pushFrame (frameAt (0, sectionBuilding));
                source.pushFrame (frame);

                Mixer m;
                // A NaN that got into stored state would stay, since sums and products with it are
                // NaN again. The second tick starts from what the first one left, so such damage
                // has a chance to show.
                m.tick ({ &source }, 4);
                m.tick ({ &source }, 4);

                // The mixing state a broken host value could poison for good.
                const auto where = "beat " + std::to_string (beat) + ", bpm " + std::to_string (bpm)
                                 + ", pattern " + std::to_string (pattern);
                // Comparisons with NaN are false, so spelling the range out as >= and <= rejects
                // NaN as well.
                EXPECT_TRUE (source.dropFlashLevel >= 0.0f && source.dropFlashLevel <= 1.0f) << where;
                EXPECT_TRUE (source.strobeEnvelope >= 0.0f && source.strobeEnvelope <= 1.0f) << where;
                EXPECT_TRUE (std::isfinite (source.strobeHold) && source.strobeHold >= 0.0f) << where;
                EXPECT_TRUE (source.roamPosition >= 0.0f && source.roamPosition < 4.0f) << where;
                EXPECT_TRUE (source.paletteRotation >= 0 && source.paletteRotation < maxBands) << where;
                EXPECT_GE (source.pendingBar, -1) << where;

                for (int i = 0; i < 4; ++i)
                    EXPECT_EQ (m.mix[i].channelId, i + 10) << where;
            }

    EXPECT_EQ (barOfBeat (nan), 0);
    // Converting a double as large as 1.0e300 to an integer is undefined in C++, so such a beat
    // has to be sorted out before the cast and counts as bar 0.
    EXPECT_EQ (barOfBeat (1.0e300), 0);
    // Bars round down, not towards zero: -4.5 / 4 = -1.125 gives -2. Truncation would make bar 0
    // run from beat -4 to beat 4.
    EXPECT_EQ (barOfBeat (-4.5), -2);
    EXPECT_FLOAT_EQ (safeTempo (nan), 120.0f);
    EXPECT_FLOAT_EQ (safeTempo (1000.0), 200.0f);
}

TEST (LightMixer, SourceWithoutFramesContributesNothing)
{
    LightSource source;
    makeFull (source);
    Mixer m;
    // Even a floor of 1 lights nothing before the first frame has arrived, and the channel id set
    // for the tick survives.
    m.tick ({ &source }, 4);
    EXPECT_EQ (m.mix[0].brightness, 0);
    EXPECT_EQ (m.mix[0].channelId, 10);
}

TEST (LightMixer, PaletteRotationIsTakenModuloAShrinkingLayout)
{
    LightSource source;
    makeFull (source);
    source.optHueBreath = false;
    Palette palette;
    palette.count = 4;
    const uint32_t colours[] = { 0xff0000, 0x00ff00, 0x0000ff, 0xffff00 };
    for (int i = 0; i < 4; ++i)
        palette.colours[i] = colours[i];
    source.palettes.publish (palette);

    // The x each light shows when band b carries palette colour c.
    auto xOf = [] (uint32_t rgb)
    {
        float x = 0, y = 0;
        rgbToCieXy (static_cast<float> ((rgb >> 16) & 0xff) / 255.0f, static_cast<float> ((rgb >> 8) & 0xff) / 255.0f,
                    static_cast<float> (rgb & 0xff) / 255.0f, x, y);
        return x * 65535.0f;
    };

    Mixer m;
    auto twelve = frameAt (0.5);
    // Twelve bands let the rotation climb past the four colours: five changes leave it at 5, where
    // a layout of four bands would have wrapped it.
    twelve.bandCount = 12;
    twelve.sectionChange = 1;
    for (int change = 0; change < 5; ++change)
    {
        source.pushFrame (twelve);
        m.tick ({ &source }, 4);
    }
    ASSERT_EQ (source.paletteRotation, 5);

    // Four bands now: band i shows colour (i + 5) mod 4.
    auto four = frameAt (0.5);
    four.bandCount = 4;
    // A rotation of 5 reaches past the last of four bands and has to be reduced when it is used:
    // light 0 shows colour 5 mod 4 = 1, light 3 shows colour 8 mod 4 = 0.
    source.pushFrame (four);
    m.tick ({ &source }, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (m.mix[i].x, xOf (colours[(i + 5) % 4]), 40) << "light " << i;

    // The next section change steps on from 5: (5 + 1) mod 4.
    four.sectionChange = 1;
    source.pushFrame (four);
    m.tick ({ &source }, 4);
    EXPECT_EQ (source.paletteRotation, 2);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (m.mix[i].x, xOf (colours[(i + 2) % 4]), 40) << "light " << i;
}

TEST (LightMixer, HueBreathingSwaysFiveDegreesOncePerBar)
{
    struct OffsetCase { double beat; float offset; };
    // Offsets are fractions of the colour wheel: 5 degrees are 5 / 360 = 1 / 72. The sway is sin
    // (pi x beat / 2) / 72, and a negative value gets one full turn added, so beat 3 gives 1 - 1 /
    // 72 instead of -1 / 72.
    const OffsetCase offsets[] = {
        { 0.0, 0.0f },                      // bar line
        { 1.0, 1.0f / 72.0f },              // a quarter bar: the full sway up
        { 2.0, 0.0f },
        { 3.0, 1.0f - 1.0f / 72.0f },       // the sway down, as a turn of the wheel
        { 0.5, static_cast<float> (std::sin (juce::MathConstants<double>::pi / 4.0) / 72.0) },
        { 5.0, 1.0f / 72.0f },              // one bar later the same
        { -1.0, 1.0f - 1.0f / 72.0f },      // before the song's start
    };

    for (const auto& c : offsets)
        EXPECT_NEAR (breathOffset (c.beat), c.offset, 1.0e-6f) << "beat " << c.beat;

    // Red and blue turned by the offset, and a rotation of the palette.
    Palette user;
    user.count = 2;
    user.colours[0] = 0xff0000;
    user.colours[1] = 0x0000ff;

    struct PaletteCase { int bandCount, rotation; float offset; std::vector<uint32_t> expected; };
    // Turning red by 5 degrees raises green by 5 / 60 of 255, which rounds to 21 or 0x15; turned
    // the other way, the same amount lands in blue. Rotation 3 on two bands equals rotation 1.
    const PaletteCase palettes[] = {
        { 2, 0, 0.0f, { 0xff0000, 0x0000ff } },
        { 2, 0, 1.0f / 72.0f, { 0xff1500, 0x1500ff } },             // hue 5 and 245 degrees
        { 2, 0, 1.0f - 1.0f / 72.0f, { 0xff0015, 0x0015ff } },       // hue 355 and 235 degrees
        { 2, 1, 0.0f, { 0x0000ff, 0xff0000 } },
        { 2, 3, 0.0f, { 0x0000ff, 0xff0000 } },                      // rotation modulo the band count
    };

    for (const auto& c : palettes)
    {
        Palette out;
        buildBandPalette (user, c.bandCount, c.rotation, c.offset, out);
        ASSERT_EQ (out.count, c.bandCount);
        for (int i = 0; i < c.bandCount; ++i)
            EXPECT_EQ (out.colours[i], c.expected[static_cast<size_t> (i)])
                << "rotation " << c.rotation << " offset " << c.offset << " band " << i;
    }

    // The mixer hands the breathing colour to the light: a quarter bar in,
    // red shows as red turned by 5 degrees.
    LightSource source;
    makeFull (source);
    Palette red;
    red.count = 1;
    red.colours[0] = 0xff0000;
    source.palettes.publish (red);
    auto frame = frameAt (1.0);
    frame.bandCount = 1;
    source.pushFrame (frame);
    Mixer m;
    m.tick ({ &source }, 1);

    Palette turned;
    turned.count = 1;
    turned.colours[0] = 0xff1500;
    ChannelValue expected {};
    // x and y are compared exactly, so the expected pair is computed from the 8-bit colour
    // 0xff1500 and not from an unrounded hue, which would differ slightly.
    computeChannelColour (expected, frame, 0, 1, turned, 1.0f);
    EXPECT_EQ (m.mix[0].x, expected.x);
    EXPECT_EQ (m.mix[0].y, expected.y);

    source.optHueBreath = false;
    source.pushFrame (frame);
    m.tick ({ &source }, 1);
    computeChannelColour (expected, frame, 0, 1, red, 1.0f);
    EXPECT_EQ (m.mix[0].x, expected.x) << "breathing off: the palette colour itself";
}

TEST (LightMixer, CalmRoamingMovesASpotlightAroundTheLights)
{
    // Every rendered light at 0.4 (floor 0.2 plus the calm section's 0.25 of
    // the rest; 0.344 in a breakdown, whose gain is 0.18), so the spot's
    // effect can be read off each light.
    struct Case
    {
        const char* name;
        int section, n, zoneCount;
        bool silent, roam;
        // The first is set on the source, the second is where one tick leaves it: the spot moves
        // 0.002 lights a tick, so it needs 500 ticks, 10 s, from one light to the next.
        float before, after;                // spot position
        std::vector<int> expected;          // brightness per light
    };

    const int plain = 26214;                // int (0.4 x 65535)
    // The lights form a ring, and the spot moves before its effect is computed. In the first row
    // it stands at 0.002: light 0 gets 1.3 x 26214 = 34078, and light 1 at distance 0.998 gets a
    // little more than light 3, which is 1.002 away across the wrap. Light 2, opposite, falls to
    // about 0.63 of its level.
    const Case cases[] = {
        { "spot at the first light", sectionCalm, 4, 0, false, true, 0.0f, 0.002f, { 34078, 23453, 16510, 23400 } },
        { "spot wraps past the last light", sectionCalm, 4, 0, false, true, 3.999f, 0.001f, { 34078, 23439, 16509, 23413 } },
        { "spot between two lights", sectionCalm, 4, 0, false, true, 1.5f, 1.502f, { 18425, 30448, 30499, 18451 } },
        { "breakdown roams too", sectionBreakdown, 4, 0, false, true, 1.5f, 1.502f, { 17232, 27352, 27396, 17254 } },
        { "dark lights stay dark", sectionCalm, 4, 2, false, true, 2.5f, 2.502f, { 18451, 18425, 0, 0 } },
        { "two lights", sectionCalm, 2, 0, false, true, 0.0f, 0.002f, { 34078, 23453 } },
        { "one light does not roam", sectionCalm, 1, 0, false, true, 0.0f, 0.0f, { plain } },
        { "not while building", sectionBuilding, 4, 0, false, true, 1.0f, 1.0f, {} },
        { "not while sustained", sectionSustained, 4, 0, false, true, 1.0f, 1.0f, {} },
        { "not while falling", sectionFalling, 4, 0, false, true, 1.0f, 1.0f, {} },
        { "not when silent", sectionCalm, 4, 0, true, true, 1.0f, 1.0f, {} },
        { "not when switched off", sectionCalm, 4, 0, false, false, 1.0f, 1.0f, { plain, plain, plain, plain } },
    };

    for (const auto& c : cases)
    {
        LightSource source;
        source.brightnessFloor = 0.2f;
        source.optRoamCalm = c.roam;
        source.optHueBreath = false;
        // With zoneCount 2 only lights 0 and 1 are rendered. The spot scales what is there, so
        // lights 2 and 3 stay at 0 as it passes, yet distances still count in a ring of four: from
        // 2.502 to light 0 it is 1.498.
        source.zoneCount = c.zoneCount;
        source.roamPosition = c.before;

        auto frame = frameAt (0.5, c.section);
        frame.silent = c.silent ? 1 : 0;
        source.pushFrame (frame);

        Mixer m;
        m.tick ({ &source }, c.n);
        EXPECT_NEAR (source.roamPosition, c.after, 1.0e-5f) << c.name;

        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR (m.mix[i].brightness, c.expected[i], 3) << c.name << ", light " << i;

        // Rows without a brightness list are compared with a direct render at the same floor of
        // 0.2, and exactly, so even a faint spot effect would show.
        if (c.expected.empty())
        {
            // No roaming: the lights show what the light engine rendered.
            ChannelValue rendered[maxLights] {};
            Palette palette;
            buildBandPalette (Palette {}, 6, 0, 0.0f, palette);
            renderSpreadChannels (frame, c.n, 0, 0, 1.0f, 0.2f, 0.5f, 0.7f, EffectSettings {}, palette, rendered, 0.06f);
            for (int i = 0; i < c.n; ++i)
                EXPECT_EQ (m.mix[i].brightness, rendered[i].brightness) << c.name << ", light " << i;
        }
    }
}

TEST (LightMixer, StrobeHoldsFor41TicksAfterItsLastTriggerWithItsEnvelope)
{
    LightSource source;
    source.optRoamCalm = false;
    source.optDropFlash = false;
    source.scene = sceneStrobe;
    source.pushFrame (frameAt (0.5));
    Mixer m;

    // The trigger tick: active, hold 0.8 s, the envelope a quarter of the way up.
    m.tick ({ &source }, 2);
    ASSERT_TRUE (source.strobeActive);
    EXPECT_FLOAT_EQ (source.strobeHold, 0.8f);
    EXPECT_FLOAT_EQ (source.strobeEnvelope, 0.25f);

    // No more triggers (without host sync the scene follows at once).
    source.scene = sceneNormal;

    struct Step { int tick; bool active; float envelope; };
    // Each active tick closes a quarter of the gap to 1, so k ticks reach 1 - 0.75^k: 0.25, then
    // 0.4375. The trigger tick counts as tick 0 and has already risen once, so tick k stands at
    // rise (k + 1).
    const auto rise = [] (int ticks) { return 1.0f - std::pow (0.75f, static_cast<float> (ticks)); };
    // The fall starts from the level of the 41st tick, practically 1, and keeps 0.94 of it per
    // tick; tick 60 is the 19th falling one and stands near 0.31.
    const auto fall = [&] (int ticks) { return rise (42) * std::pow (0.94f, static_cast<float> (ticks)); };
    // 0.8 s are 40 ticks of 20 ms, yet the strobe is still active on the 41st and goes off on the
    // 42nd. Changing the tick length, or the order in which the hold is tested and lowered, can
    // move this edge.
    const Step steps[] = {
        { 1, true, rise (2) },  { 2, true, rise (3) },  { 10, true, rise (11) },
        { 40, true, rise (41) }, { 41, true, rise (42) },   // the 41st tick after the trigger still holds
        { 42, false, fall (1) }, { 43, false, fall (2) }, { 60, false, fall (19) },
    };

    int tick = 0;
    for (const auto& s : steps)
    {
        while (tick < s.tick)
        {
            source.pushFrame (frameAt (0.5));
            m.tick ({ &source }, 2);
            ++tick;
        }

        EXPECT_EQ (source.strobeActive, s.active) << "tick " << s.tick;
        EXPECT_NEAR (source.strobeEnvelope, s.envelope, 1.0e-4f) << "tick " << s.tick;
    }

    // Once the envelope is down to 0.01 the pattern stops dimming the lights
    // in its off phase (frac 0.3 of a step).
    source.brightnessFloor = 1.0f;
    // Beat 0.65 at two steps a beat is 1.3, so frac 0.3 of step 1. The floor of 1 puts the
    // undimmed level at full, which makes dimming easy to tell.
    source.pushFrame (frameAt (0.65));
    // The condition looks ahead to the envelope after the coming tick: while that is above 0.01,
    // the light still has to be dimmed. From about 0.31 this takes some 55 ticks. The tick after
    // the loop is the one that crosses the limit.
    while (source.strobeEnvelope * 0.94f > 0.01f)
    {
        m.tick ({ &source }, 2);
        EXPECT_LT (m.mix[1].brightness, 65535) << "the off phase of the pattern still dims";
    }
    m.tick ({ &source }, 2);
    EXPECT_EQ (m.mix[1].brightness, 65535);
}

TEST (LightMixer, RandomPatternFollowsItsHashBeyondTheFirstStep)
{
    struct Case { int n; std::vector<int> lights; };   // light of steps 0, 1, 2, ...
    const Case cases[] = {
        { 3, { 0, 1, 1, 2, 2, 0, 1, 0, 2, 2, 1, 1 } },
        { 5, { 0, 0, 2, 4, 1, 0, 4, 0, 3, 4, 1, 4 } },
        { 7, { 0, 4, 4, 0, 1, 5, 5, 1, 3, 6, 4, 5 } },
    };

    for (const auto& c : cases)
        for (size_t step = 0; step < c.lights.size(); ++step)
            EXPECT_EQ (strobeSelectedLight (patternRandom, static_cast<int64_t> (step), c.n), c.lights[step])
                << "n " << c.n << " step " << step;

    // Steps before the song's start hash their 32-bit form.
    EXPECT_EQ (strobeSelectedLight (patternRandom, -1, 5), 4);
    EXPECT_EQ (strobeSelectedLight (patternRandom, -2, 7), 1);

    // In the mix: four steps a beat, step 2 lights light 2 and step 3 light 4 of five.
    const int full = 65535;
    // 0.5 x 4 = 2, 0.75 x 4 = 3 and 1.0 x 4 = 4; the row for five lights maps these steps to
    // lights 2, 4 and 1.
    EXPECT_EQ (strobeTick (patternRandom, 0.5, 5), (std::vector<int> { 0, 0, full, 0, 0 }));
    EXPECT_EQ (strobeTick (patternRandom, 0.75, 5), (std::vector<int> { 0, 0, 0, 0, full }));
    EXPECT_EQ (strobeTick (patternRandom, 1.0, 5), (std::vector<int> { 0, full, 0, 0, 0 }));
}

} // namespace
} // namespace lumavera
