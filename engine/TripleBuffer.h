#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

namespace lumavera
{

/** Passes the newest value of a trivially copyable record from exactly one
    writer thread to exactly one reader thread, never locking or waiting.

    The "fresh" bit lives inside the same atomic as the middle slot index, so
    a reader can never swap back a slot it has already read: the index and the
    bit change together in one exchange.
*/
template <typename T>
class TripleBuffer
{
    static_assert (std::is_trivially_copyable_v<T>, "slots are copied by value");

public:
    explicit TripleBuffer (const T& initial = T {}) noexcept
        : slots { initial, initial, initial }
    {
    }

    /** Writer thread only. */
    void publish (const T& value) noexcept
    {
        slots[writeIndex] = value;
        const auto previous = middle.exchange (static_cast<uint32_t> (writeIndex) | freshBit,
                                               std::memory_order_acq_rel);
        writeIndex = static_cast<int> (previous & indexMask);
    }

    /** Reader thread only: the newest published value, or the same value as
        last time when nothing new arrived. */
    T read() noexcept
    {
        takeNewest();
        return slots[readIndex];
    }

    /** Reader thread only: the newest value when one was published since
        the last read, else null; no copy is made. The value stays valid
        until the reader's next call. */
    const T* readNew() noexcept
    {
        return takeNewest() ? &slots[readIndex] : nullptr;
    }

    /** Reader thread only: like read, but tells whether the value is new. */
    bool readIfNew (T& out) noexcept
    {
        const bool isNew = takeNewest();
        out = slots[readIndex];
        return isNew;
    }

private:
    static constexpr uint32_t freshBit = 4;
    static constexpr uint32_t indexMask = 3;

    bool takeNewest() noexcept
    {
        if ((middle.load (std::memory_order_relaxed) & freshBit) == 0)
            return false;

        const auto previous = middle.exchange (static_cast<uint32_t> (readIndex),
                                               std::memory_order_acq_rel);
        readIndex = static_cast<int> (previous & indexMask);
        return true;
    }

    T slots[3];
    std::atomic<uint32_t> middle { 1 }; // slot index, plus freshBit when not yet taken
    int readIndex = 0;                  // reader only
    int writeIndex = 2;                 // writer only
};

} // namespace lumavera
