#pragma once

#include "engine/BandConfig.h"
#include "engine/ChannelMap.h"

#include <juce_core/juce_core.h>

namespace lumavera
{

/** The routing page's rules apart from its controls: the whole-rig band
    layouts, the percent form of a light's maximum brightness and the ids of
    its band choosers. */
struct ChannelRouting
{
    /** Lights the same distance from both ends share a band: lows at the
        ends, highs in the middle. At most 64 lights, every maximum 255. */
    static ChannelMap makeMirrorMap (int lights, int bands) noexcept;

    /** Every light on one band (negative: no band). At most 64 lights, every
        maximum 255. */
    static ChannelMap makeAllToOneMap (int lights, int band) noexcept;

    /** Stored maximum of a slider at `percent`: percent x 2.55 rounded half
        away from zero, limited to 0..255 (50 % gives 127, 100 % gives 255). */
    static uint8_t maxBrightnessFromPercent (double percent) noexcept;

    /** Slider position of a stored maximum: the nearest whole percent. */
    static int percentFromMaxBrightness (int maxBrightness) noexcept;

    /** Band chooser ids: "Off" is 1, band b is b + 2; a chooser with nothing
        selected (id 0) gives -2. Every negative band means no band. */
    static constexpr int offId = 1;
    static int chooserIdForBand (int band) noexcept { return band < 0 ? offId : band + 2; }
    static int bandForChooserId (int id) noexcept { return id - 2; }

    /** The chooser text of band b: its name, or "B" and its number when it
        has none, so a light routed to an unnamed band still shows it. */
    static juce::String bandItemText (const BandConfig& config, int band);
};

} // namespace lumavera
