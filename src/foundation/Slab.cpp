/*
 * Packs small objects into blocks aligned to their own size and frees a block when its reference
 * count reaches zero. The arena moves an offset through its current block and adds a reference per
 * object. A free masks the object's address to find the block header and drops one reference, so
 * it needs no arena. Both sides choose between block and heap by the same test, so deallocate must
 * get the size and alignment that allocate got.
 */
#include "foundation/Slab.h"

#include <cstdint>
#include <new>

#include "foundation/MemoryPages.h"

namespace quenmar {

// The header at the start of each block.
class SlabBlock {
public:
    static SlabBlock* create() {
        // Aligned to its size, so that an object's block is found from the object's address.
        void* block = ::operator new(SlabArena::kBlockSize, std::align_val_t(SlabArena::kBlockSize), std::nothrow);
        if (!block) return nullptr;
        prepareMemoryForWriting(block, SlabArena::kBlockSize);
        return new (block) SlabBlock;
    }

    static SlabBlock* of(void* pointer) {
        return reinterpret_cast<SlabBlock*>(reinterpret_cast<std::uintptr_t>(pointer) & ~(SlabArena::kBlockSize - 1));
    }

    void* take(std::size_t size, std::size_t alignment) {
        // Rounds up to the alignment, which must be a power of two: with used_ at 50 and alignment
        // 16, 65 & ~15 gives 64.
        const std::size_t start = (used_ + alignment - 1) & ~(alignment - 1);
        if (start + size > SlabArena::kBlockSize) return nullptr;
        used_ = start + size;
        references_.fetch_add(1, std::memory_order_relaxed);
        return reinterpret_cast<char*>(this) + start;
    }

    // The arena holds one reference until it moves to the next block.
    void release() {
        // Acquire-release ordering lets the thread that drops the last reference see what the
        // other threads wrote before they dropped theirs.
        if (references_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        this->~SlabBlock();
        ::operator delete(static_cast<void*>(this), std::align_val_t(SlabArena::kBlockSize));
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
    // A new block holds just its header, so a request of at most a quarter block fits.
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
