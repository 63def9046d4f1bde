#pragma once
// Large buffers about to be filled get their pages in one call, as large pages where the system allows:
// touching them one at a time costs a page fault each, which adds up for the 20 MB a large history is
// read into and written from.
#include <cstddef>

namespace quenmar {

// Only spares faults: memory works the same where the system refuses. Buffers under 2 MB are left alone.
void prepareMemoryForWriting(void* start, std::size_t size);

}  // namespace quenmar
