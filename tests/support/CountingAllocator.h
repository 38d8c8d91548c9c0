#pragma once

// A global allocator hook for the test programs that link
// CountingAllocator.cpp: it counts allocations made on a thread while that
// thread counts, and passes everything else straight to malloc and free.
namespace lumavera_test
{

/** Allocations and frees counted so far on threads inside a CountingScope. */
long countedAllocations() noexcept;
long countedFrees() noexcept;

/** Counts this thread's allocations for its lifetime. */
struct CountingScope
{
    CountingScope() noexcept;
    ~CountingScope();

    CountingScope (const CountingScope&) = delete;
    CountingScope& operator= (const CountingScope&) = delete;
};

} // namespace lumavera_test
