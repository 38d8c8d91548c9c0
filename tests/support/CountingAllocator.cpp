/*
 * Replaces the program's global operator new and delete, so that heap use on chosen threads can be
 * counted. Every form of new ends in one of two allocating helpers and every form of delete in a
 * single release. A per-thread flag, set for the life of a scope object, decides whether a call
 * adds to the two process-wide totals. The totals only grow, so a test compares readings taken
 * before and after.
 */
#include "support/CountingAllocator.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
thread_local bool countThisThread = false;
std::atomic<long> allocations { 0 };
std::atomic<long> frees { 0 };

void* allocate (std::size_t size)
{
    if (countThisThread)
        allocations.fetch_add (1, std::memory_order_relaxed);

    // malloc may return null for zero bytes, which would look like a failure here, so a zero size
    // asks for one byte.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (countThisThread)
        allocations.fetch_add (1, std::memory_order_relaxed);

    void* p = nullptr;
    // posix_memalign needs a multiple of the pointer size: where pointers have 8 bytes, an
    // alignment of 4 becomes 8.
    const auto a = std::max (static_cast<std::size_t> (alignment), sizeof (void*));

    if (posix_memalign (&p, a, size == 0 ? 1 : size) == 0)
        return p;

    throw std::bad_alloc();
}
// Memory from posix_memalign also goes back through free, so one function serves both helpers. A
// free counts on the thread that frees, wherever the block was allocated.
void release (void* p) noexcept
{
    if (p != nullptr && countThisThread)
        frees.fetch_add (1, std::memory_order_relaxed);

    std::free (p);
}
} // namespace

namespace lumavera_test
{
long countedAllocations() noexcept { return allocations.load(); }
long countedFrees() noexcept { return frees.load(); }
CountingScope::CountingScope() noexcept { countThisThread = true; }
// The flag is no depth count: scopes on one thread must not nest, as the inner end stops counting
// for both.
CountingScope::~CountingScope() { countThisThread = false; }
} // namespace lumavera_test

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // An exception leaving a noexcept function would end the process, so failure becomes null.
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, a); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, a); } catch (...) { return nullptr; }
}
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
