#include "foundation/Slab.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

#include "foundation/MemoryPages.h"

namespace quenmar {

// The header at the start of each block. Blocks are aligned to their size, so an object's block is
// found from its address alone.
class SlabBlock {
public:
    static SlabBlock* create() {
        // Twice the size, then trimmed to an aligned block.
        const std::size_t size = SlabArena::kBlockSize;
        void* mapped = ::mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) return nullptr;
        const auto start = reinterpret_cast<std::uintptr_t>(mapped);
        const auto aligned = (start + size - 1) & ~(size - 1);
        if (aligned > start) ::munmap(mapped, aligned - start);
        if (const auto tail = start + 2 * size - (aligned + size); tail > 0) ::munmap(reinterpret_cast<void*>(aligned + size), tail);
        void* block = reinterpret_cast<void*>(aligned);
        prepareMemoryForWriting(block, size);
        return new (block) SlabBlock;
    }

    static SlabBlock* of(void* pointer) {
        return reinterpret_cast<SlabBlock*>(reinterpret_cast<std::uintptr_t>(pointer) & ~(SlabArena::kBlockSize - 1));
    }

    void* take(std::size_t size, std::size_t alignment) {
        const std::size_t start = (used_ + alignment - 1) & ~(alignment - 1);
        if (start + size > SlabArena::kBlockSize) return nullptr;
        used_ = start + size;
        references_.fetch_add(1, std::memory_order_relaxed);
        return reinterpret_cast<char*>(this) + start;
    }

    // The arena holds one reference until it moves to the next block.
    void release() {
        if (references_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        this->~SlabBlock();
        ::munmap(this, SlabArena::kBlockSize);
    }

private:
    SlabBlock() = default;

    std::atomic<std::size_t> references_{1};
    std::size_t used_ = sizeof(SlabBlock);
};

namespace {
bool fitsABlock(std::size_t size, std::size_t alignment) {
    return size <= SlabArena::kBlockSize / 4 && alignment <= alignof(std::max_align_t);
}
}  // namespace

SlabArena::~SlabArena() {
    if (current_) current_->release();
}

void* SlabArena::allocate(std::size_t size, std::size_t alignment) {
    if (!fitsABlock(size, alignment)) return ::operator new(size, std::align_val_t(alignment));
    if (current_) {
        if (void* slot = current_->take(size, alignment)) return slot;
        current_->release();
        current_ = nullptr;
    }
    current_ = SlabBlock::create();
    if (!current_) throw std::bad_alloc();
    return current_->take(size, alignment);
}

void SlabArena::deallocate(void* pointer, std::size_t size, std::size_t alignment) {
    if (!fitsABlock(size, alignment)) {
        ::operator delete(pointer, std::align_val_t(alignment));
        return;
    }
    SlabBlock::of(pointer)->release();
}

}  // namespace quenmar
