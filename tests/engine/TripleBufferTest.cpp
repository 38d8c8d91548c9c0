/*
 * Checks that the reader of a triple buffer gets the newest published value and that values do not
 * run backwards. The single-threaded tests call publish, read, readIfNew and readNew in fixed
 * orders, so each expected value can be worked out beforehand. The last test sets one writer
 * thread against one reader and looks for values that go down or slots read half written.
 */
#include "engine/AnalysisFrame.h"
#include "engine/TripleBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using lumavera::TripleBuffer;

namespace
{
struct Counter
{
    uint64_t value = 0;
    uint64_t check = 0; // value mirrored, to catch a torn slot
};
} // namespace

TEST (TripleBuffer, ReadsInitialValueUntilPublished)
{
    TripleBuffer<int> buffer (7);
    EXPECT_EQ (buffer.read(), 7);
    EXPECT_EQ (buffer.read(), 7);
}

TEST (TripleBuffer, DeliversOnlyTheNewestOfSeveralPublications)
{
    TripleBuffer<int> buffer (0);
    buffer.publish (1);
    buffer.publish (2);
    EXPECT_EQ (buffer.read(), 2);
    EXPECT_EQ (buffer.read(), 2) << "nothing new: the previous value again";

    buffer.publish (3);
    int seen = 0;
    EXPECT_TRUE (buffer.readIfNew (seen));
    EXPECT_EQ (seen, 3);
    EXPECT_FALSE (buffer.readIfNew (seen));
    EXPECT_EQ (seen, 3);

    // Without a copy: the newest value once, then nothing until the next.
    EXPECT_EQ (buffer.readNew(), nullptr);
    buffer.publish (4);
    buffer.publish (5);
    const int* fresh = buffer.readNew();
    ASSERT_NE (fresh, nullptr);
    EXPECT_EQ (*fresh, 5);
    EXPECT_EQ (buffer.readNew(), nullptr);
    EXPECT_EQ (buffer.read(), 5);
}

TEST (TripleBuffer, ManyPublicationsBetweenReadsNeverGoBack)
{
    // Two publications between reads used to let the reader swap its old
    // slot back in: walk through every sequence of four reads with 0 to 3
    // publications before each.
    for (int pattern = 0; pattern < 256; ++pattern)
    {
        TripleBuffer<int> buffer (0);
        int next = 1, last = 0;

        for (int step = 0; step < 4; ++step)
        {
            // Each step takes two bits of the pattern, lowest first. Pattern 27 is binary 00 01 10
            // 11, so it publishes 3, 2, 1 and then 0 times before the four reads.
            const int publications = (pattern >> (2 * step)) & 3;
            for (int p = 0; p < publications; ++p)
                buffer.publish (next++);

            const int seen = buffer.read();
            ASSERT_GE (seen, last) << "pattern " << pattern << " step " << step;
            // next - 1 is the last number published, or the initial 0 while next is still 1.
            ASSERT_EQ (seen, next - 1) << "the reader always sees the newest value";
            last = seen;
        }
    }
}

TEST (TripleBuffer, ConcurrentWriterNeverShowsAnOlderValue)
{
    TripleBuffer<Counter> buffer;
    constexpr uint64_t publications = 3'000'000;
    std::atomic<bool> done { false };

    std::thread writer ([&]
    {
        // Counting starts at 1, because 0 is what a default Counter holds before the first
        // publication.
        for (uint64_t i = 1; i <= publications; ++i)
            buffer.publish ({ i, i });
        done.store (true, std::memory_order_release);
    });

    uint64_t last = 0, reads = 0;
    bool ordered = true, intact = true;

    // Results are gathered in two flags and judged after the join. An assertion that returned from
    // here would destroy a joinable thread, which ends the whole program.
    while (! done.load (std::memory_order_acquire))
    {
        const auto seen = buffer.read();
        // Equal values are fine: the reader may come round again before the next publication.
        ordered = ordered && seen.value >= last;
        intact = intact && seen.value == seen.check;
        last = seen.value;
        ++reads;
    }

    writer.join();
    const auto final = buffer.read();

    EXPECT_TRUE (ordered) << "a value went down after " << reads << " reads";
    EXPECT_TRUE (intact) << "a slot was read while being written";
    EXPECT_EQ (final.value, publications) << "the last value is seen after the writer stops";
}
