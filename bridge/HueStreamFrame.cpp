/*
 * Serialises light values into one binary message: a fixed 16-byte preamble, a 36-byte id field,
 * then seven bytes per channel.
 */
#include "bridge/HueStreamFrame.h"

#include <algorithm>
#include <cstring>

namespace lumavera
{

void appendBigEndian16 (std::vector<uint8_t>& bytes, uint16_t value)
{
    // The shift makes the order independent of the host's: 0x1234 gives 0x12, then 0x34.
    bytes.push_back (static_cast<uint8_t> (value >> 8));
    bytes.push_back (static_cast<uint8_t> (value & 0xff));
}

std::vector<uint8_t> buildHueStreamFrame (uint8_t sequence, const juce::String& entertainmentConfigId,
                                          const ChannelValue* channels, int count)
{
    // A negative count becomes 0, so channels is not read; entries past 64 are dropped, capping
    // the message at 500 bytes.
    const auto n = std::clamp (count, 0, 64);

    std::vector<uint8_t> bytes;
    bytes.reserve (static_cast<size_t> (hueStreamHeaderSize + hueStreamEntrySize * n));

    static constexpr char protocol[] = "HueStream";
    // The length 9 leaves out the literal's terminating zero.
    bytes.insert (bytes.end(), protocol, protocol + 9);
    bytes.push_back (0x02);     // major version
    bytes.push_back (0x00);     // minor version
    bytes.push_back (sequence);
    bytes.push_back (0x00);
    bytes.push_back (0x00);
    bytes.push_back (0x01);     // colour space: xy plus brightness
    bytes.push_back (0x00);

    const auto utf8 = entertainmentConfigId.toRawUTF8();
    // Cutting or zero-padding to 36 bytes keeps the first entry at offset 52.
    const auto idLength = std::min<size_t> (std::strlen (utf8), 36);
    bytes.insert (bytes.end(), utf8, utf8 + idLength);
    bytes.insert (bytes.end(), 36 - idLength, uint8_t { 0 });

    for (int i = 0; i < n; ++i)
    {
        bytes.push_back (channels[i].channelId);
        appendBigEndian16 (bytes, channels[i].x);
        appendBigEndian16 (bytes, channels[i].y);
        appendBigEndian16 (bytes, channels[i].brightness);
    }

    return bytes;
}

} // namespace lumavera
