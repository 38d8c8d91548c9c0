/*
 * Pins the byte layout of the frame that buildHueStreamFrame returns: 16 fixed bytes, a 36-byte id
 * field, then 7 bytes per channel. The tests compare one whole frame byte by byte, then look at
 * sizes and reserved memory, at ids of other lengths, and at the 16-bit big-endian append on its
 * own.
 */
#include "bridge/HueStreamFrame.h"

#include <gtest/gtest.h>

namespace lumavera
{
namespace
{

TEST (HueStreamFrame, HeaderAndEntries)
{
    ChannelValue channels[2] = { { 3, 20495, 21561, 65535 }, { 7, 0x0102, 0x0304, 0x0506 } };
    const auto id = juce::String ("8fbd9a3c-4b1a-4b6e-9ad3-5b2cf5b6e0a1");
    ASSERT_EQ (id.length(), 36);

    const auto bytes = buildHueStreamFrame (42, id, channels, 2);
    ASSERT_EQ (bytes.size(), 52u + 14u);

    const std::vector<uint8_t> header { 'H', 'u', 'e', 'S', 't', 'r', 'e', 'a', 'm', 0x02, 0x00, 42, 0, 0, 0x01, 0x00 };
    EXPECT_EQ (std::vector<uint8_t> (bytes.begin(), bytes.begin() + 16), header);
    EXPECT_EQ (juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes.data() + 16), 36), id);

    // A channel takes one byte of id and three 16-bit values, high byte first: 20495 is 0x500F and
    // goes out as 0x50, 0x0F.
    const std::vector<uint8_t> entries { 0x03, 0x50, 0x0F, 0x54, 0x39, 0xFF, 0xFF, 0x07, 1, 2, 3, 4, 5, 6 };
    EXPECT_EQ (std::vector<uint8_t> (bytes.begin() + 52, bytes.end()), entries);
}

// The frame is built once per tick on the bus thread: its bytes are reserved
// in one piece of exactly the frame's size, never grown on the way.
TEST (HueStreamFrame, ReservesTheWholeFrameAtOnce)
{
    ChannelValue channels[65] {};
    for (int i = 0; i < 65; ++i)
        channels[i] = { static_cast<uint8_t> (i), 1, 2, 3 };

    struct Case { int count; size_t size; };
    // Sizes are 52 + 7 per channel, so 10 channels give 122. The count is capped at 64: 65
    // channels still give 52 + 64 x 7 = 500.
    const Case cases[] = { { 0, 52 }, { 1, 59 }, { 2, 66 }, { 10, 122 }, { 64, 500 }, { 65, 500 } };

    for (const auto& c : cases)
    {
        const auto bytes = buildHueStreamFrame (0, "8fbd9a3c-4b1a-4b6e-9ad3-5b2cf5b6e0a1", channels, c.count);
        EXPECT_EQ (bytes.size(), c.size) << c.count << " channels";
        EXPECT_EQ (bytes.capacity(), c.size) << c.count << " channels: grown instead of reserved";
    }
}

TEST (HueStreamFrame, IdField)
{
    struct Case { juce::String id; std::vector<uint8_t> expected; };

    std::vector<uint8_t> empty (36, 0);
    std::vector<uint8_t> shortId (36, 0);
    shortId[0] = 'a';
    shortId[1] = 'b';
    std::vector<uint8_t> longId (36, 'x');

    // The field keeps its 36 bytes whatever the id's length, so entries start at byte 52: two
    // letters are padded with 34 zeros, 40 are cut to 36.
    const Case cases[] = { { "", empty }, { "ab", shortId }, { juce::String::repeatedString ("x", 40), longId } };

    for (const auto& c : cases)
    {
        const auto bytes = buildHueStreamFrame (0, c.id, nullptr, 0);
        ASSERT_EQ (bytes.size(), 52u) << c.id;
        EXPECT_EQ (std::vector<uint8_t> (bytes.begin() + 16, bytes.end()), c.expected) << c.id;
    }
}

TEST (HueStreamFrame, AppendBigEndian)
{
    std::vector<uint8_t> bytes;
    appendBigEndian16 (bytes, 0xABCD);
    appendBigEndian16 (bytes, 0x0001);
    EXPECT_EQ (bytes, (std::vector<uint8_t> { 0xAB, 0xCD, 0x00, 0x01 }));
}

} // namespace
} // namespace lumavera
