/*
 * Turns band layout, channel map and palette into short separator-delimited texts and back. Each
 * parser starts from a default object, clamps the count at the front and then overwrites just the
 * entries the text supplies, so a short or damaged text still gives a usable result. Numbers pass
 * through leadingInteger() or parseBandEdge() and are clamped before they are narrowed to the
 * field's type. A change to a format has to be made in both its format and parse method.
 */
#include "plugin/StateText.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace lumavera
{

namespace
{
    // Takes 64 bits so that the clamp comes before the narrowing: 4294967297 cast straight to int
    // would typically come out as 1 instead of hi.
    int clampToInt (int64_t value, int lo, int hi) noexcept
    {
        return static_cast<int> (value < lo ? lo : (value > hi ? hi : value));
    }

    /** Splits at every separator; empty pieces count, an empty text has none. */
    juce::StringArray split (const juce::String& text, juce::juce_wchar separator)
    {
        juce::StringArray pieces;

        if (text.isEmpty())
            return pieces;

        int start = 0;

        for (;;)
        {
            const int next = text.indexOfChar (start, separator);

            if (next < 0)
            {
                pieces.add (text.substring (start));
                return pieces;
            }

            // "a,,b" gives "a", "" and "b", and "a," gives "a" and "". Keeping the empty pieces is
            // what keeps later fields at their positions.
            pieces.add (text.substring (start, next));
            start = next + 1;
        }
    }
}

int64_t StateText::leadingInteger (const juce::String& text) noexcept
{
    auto p = text.getCharPointer();

    while (p.isWhitespace())
        ++p;

    bool negative = false;

    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }

    // The limit serves both signs. The most negative result is therefore -limit, and the negation
    // at the end cannot overflow.
    constexpr int64_t limit = std::numeric_limits<int64_t>::max();
    int64_t value = 0;

    for (; *p >= '0' && *p <= '9'; ++p)
    {
        const auto digit = static_cast<int64_t> (*p - '0');
        // Tested before multiplying, as signed overflow is undefined. At 922337203685477580 a
        // further 7 still fits and gives exactly the limit, while an 8 saturates. Once there, the
        // value stays at the limit for all further digits.
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }

    return negative ? -value : value;
}

float StateText::parseBandEdge (const juce::String& text) noexcept
{
    const double value = text.getDoubleValue();

    // Must come before the clamp: comparisons with NaN are false, so jlimit would let it through.
    if (std::isnan (value))
        return 0.0f;

    // Clamped as a double: a float conversion of 1e40 or infinity is undefined.
    return static_cast<float> (juce::jlimit (0.0, static_cast<double> (maxBandEdgeHz), value));
}

juce::String StateText::formatBandConfig (const BandConfig& config)
{
    const int count = clampedBandCount (config.count);
    juce::String text (count);

    for (int i = 0; i < count; ++i)
    {
        const auto& band = config.bands[i];
        // The name may fill its array without a terminating zero, so the length search is bounded
        // by the array size.
        const auto name = juce::String::fromUTF8 (band.name, static_cast<int> (strnlen (band.name, sizeof (band.name))));
        text << ";" << juce::String (band.lowHz) << "," << juce::String (band.highHz) << "," << name;
    }

    return text;
}

BandConfig StateText::parseBandConfig (const juce::String& text)
{
    auto config = makeDefaultBandConfig();
    const auto pieces = split (text, ';');

    if (pieces.isEmpty())
        return config;

    // At least one band remains: "0" and "abc" both give a count of 1. Only an entirely empty text
    // keeps the default count.
    config.count = clampToInt (leadingInteger (pieces[0]), 1, maxBands);

    // Piece 0 is the count, so band i is in piece i + 1. "3;20,250,Low" sets three bands but fills
    // just the first; the others keep what the default layout holds.
    for (int i = 0; i < config.count && i + 1 < pieces.size(); ++i)
    {
        auto& band = config.bands[i];
        const auto fields = split (pieces[i + 1], ',');

        // The edges are taken as a pair or not at all, so a lone number never mixes with a default
        // edge.
        if (fields.size() >= 2)
        {
            band.lowHz = parseBandEdge (fields[0]);
            band.highHz = parseBandEdge (fields[1]);
        }

        setBandName (band, fields.size() >= 3 ? fields[2].toRawUTF8() : nullptr);
    }

    return config;
}

juce::String StateText::formatChannelMap (const ChannelMap& map)
{
    const int count = clampedLightCount (map.count);
    juce::StringArray bands, maxima;

    for (int i = 0; i < count; ++i)
    {
        // Every negative value means no band and is written as -1. With no lights at all the whole
        // text becomes "0:;".
        bands.add (juce::String (map.bandOfLight[i] < 0 ? -1 : static_cast<int> (map.bandOfLight[i])));
        maxima.add (juce::String (static_cast<int> (map.maxBrightness[i])));
    }

    return juce::String (count) + ":" + bands.joinIntoString (",") + ";" + maxima.joinIntoString (",");
}

ChannelMap StateText::parseChannelMap (const juce::String& text)
{
    auto map = makeDefaultChannelMap();
    const int colon = text.indexOfChar (':');

    // Without a colon there is no count to trust, so the default map is returned whole, its own
    // count included.
    if (colon < 0)
        return map;

    map.count = clampToInt (leadingInteger (text.substring (0, colon)), 0, maxLights);

    const auto rest = text.substring (colon + 1);
    const int semicolon = rest.indexOfChar (';');
    // Without a semicolon the whole rest is the band list and the maxima are empty, so the
    // brightness limits keep their defaults.
    const auto bands = split (semicolon < 0 ? rest : rest.substring (0, semicolon), ',');
    const auto maxima = split (semicolon < 0 ? juce::String() : rest.substring (semicolon + 1), ',');

    // Clamped to -1..maxBands - 1 before the cast, so an index past the end lands on the last
    // band. A piece without digits reads as 0, which is band 0.
    for (int i = 0; i < map.count && i < bands.size(); ++i)
        map.bandOfLight[i] = static_cast<int8_t> (clampToInt (leadingInteger (bands[i]), -1, maxBands - 1));

    // Without the clamp, 300 would wrap to 44 in the cast instead of becoming 255.
    for (int i = 0; i < map.count && i < maxima.size(); ++i)
        map.maxBrightness[i] = static_cast<uint8_t> (clampToInt (leadingInteger (maxima[i]), 0, 255));

    return map;
}

juce::String StateText::formatPalette (const Palette& palette)
{
    const int count = palette.count < 0 ? 0 : (palette.count > maxBands ? maxBands : static_cast<int> (palette.count));
    juce::StringArray colours;

    // The mask drops the bits above the 24 colour bits, and the padding restores leading zeros:
    // 0x00ff88 prints as "ff88" and is stored as "00ff88".
    for (int i = 0; i < count; ++i)
        colours.add (juce::String::toHexString (static_cast<int> (palette.colours[i] & 0xffffffu)).paddedLeft ('0', 6));

    return juce::String (count) + ":" + colours.joinIntoString (",");
}

Palette StateText::parsePalette (const juce::String& text)
{
    Palette palette;
    const int colon = text.indexOfChar (':');

    if (colon < 0)
        return palette;

    palette.count = clampToInt (leadingInteger (text.substring (0, colon)), 0, maxBands);
    const auto pieces = split (text.substring (colon + 1), ',');

    for (int i = 0; i < palette.count && i < pieces.size(); ++i)
    {
        uint32_t value = 0; // unsigned: long digit runs shift out without overflow

        // Characters that are not hex digits are skipped, so "#00ff88" reads as 00ff88. Of more
        // than six digits the last six count: "12ff0000" gives ff0000.
        for (auto p = pieces[i].getCharPointer(); ! p.isEmpty(); ++p)
        {
            const int digit = juce::CharacterFunctions::getHexDigitValue (*p);

            if (digit >= 0)
                value = (value << 4) | static_cast<uint32_t> (digit);
        }

        palette.colours[i] = value & 0xffffffu;
    }

    return palette;
}

} // namespace lumavera
