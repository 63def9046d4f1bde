/*
 * Asks the kernel, in two madvise calls, to back a buffer with large pages and then to fault its
 * pages in ahead of the writes; both results are ignored.
 */
#include "foundation/MemoryPages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace quenmar {
namespace {

constexpr std::uintptr_t kLargePage = std::uintptr_t(2) << 20;

// Both masks need a power of two as step: with 4096, 5000 rounds up to 8192 and down to 4096.
std::uintptr_t roundUp(std::uintptr_t value, std::uintptr_t step) { return (value + step - 1) & ~(step - 1); }
std::uintptr_t roundDown(std::uintptr_t value, std::uintptr_t step) { return value & ~(step - 1); }

}  // namespace

void prepareMemoryForWriting(void* start, std::size_t size) {
    if (size < kLargePage) return;
    static const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(start);
    const auto end = begin + size;
    // Only whole pages inside the buffer: those at its ends may be shared with other allocations.
    if (const auto first = roundUp(begin, kLargePage), last = roundDown(end, kLargePage); last > first) {
        (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
    // Populating comes second, so that its faults can already use large pages.
    if (const auto first = roundUp(begin, pageSize), last = roundDown(end, pageSize); last > first) {
        (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
    }
}

}  // namespace quenmar
