#pragma once
// Memory for many small objects made at once (a store's items read at start). They are placed side by
// side in large blocks whose pages are prepared in one call, instead of one page fault per page, and a
// block goes back to the heap when the last of its objects is freed, on whichever thread.
#include <atomic>
#include <cstddef>

namespace quenmar {

class SlabBlock;

// Hands out memory from the current block; used on one thread while the objects are made.
class SlabArena {
public:
    SlabArena() = default;
    SlabArena(const SlabArena&) = delete;
    SlabArena& operator=(const SlabArena&) = delete;
    ~SlabArena();

    // Memory for one object; too large a request (over a quarter of a block) comes from the heap.
    void* allocate(std::size_t size, std::size_t alignment);
    // Frees what allocate returned, through any arena or none.
    static void deallocate(void* pointer, std::size_t size, std::size_t alignment);

    static constexpr std::size_t kBlockSize = std::size_t(2) << 20;

private:
    SlabBlock* current_ = nullptr;
};

// For std::allocate_shared: the control block and the object share one slot of the arena. Only the
// allocation uses the arena, so the copy kept in the control block may outlive it.
template <typename T>
class SlabAllocator {
public:
    using value_type = T;

    explicit SlabAllocator(SlabArena& arena) : arena_(&arena) {}
    template <typename U>
    SlabAllocator(const SlabAllocator<U>& other) : arena_(other.arena_) {}

    T* allocate(std::size_t count) { return static_cast<T*>(arena_->allocate(count * sizeof(T), alignof(T))); }
    void deallocate(T* pointer, std::size_t count) { SlabArena::deallocate(pointer, count * sizeof(T), alignof(T)); }

    template <typename U>
    bool operator==(const SlabAllocator<U>& other) const { return arena_ == other.arena_; }

private:
    template <typename U>
    friend class SlabAllocator;
    SlabArena* arena_;
};

}  // namespace quenmar
