/*
 * Checks where SlabArena puts memory and how long that memory lasts. Small requests with plain
 * alignment are cut side by side from blocks of kBlockSize bytes, and the others are served
 * outside the arena's current block. deallocate is static and takes no arena, so objects can be
 * freed after their arena has gone and on another thread. blockOf gives the start of the block an
 * address lies in, and comparing those starts tells the tests which block served a request.
 */
#include "foundation/Slab.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quenmar {
namespace {

struct Record {
    // The text is too long for the small-string buffer of the usual standard libraries, so each
    // record owns heap memory too, and a destructor that did not run would show up as a leak.
    explicit Record(int number) : number(number), text("record number " + std::to_string(number) + " with a heap text") {}
    int number;
    std::string text;
};

void* blockOf(const void* object) {
    // Clears the low bits of the address. This needs kBlockSize to be a power of two and blocks to
    // start at multiples of it: with blocks of 0x1000 bytes, 0x5A30 would give 0x5000.
    return reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(object) & ~(SlabArena::kBlockSize - 1));
}

}  // namespace

TEST(Slab, ObjectsFillBlocksThatLastUntilTheirLastObjectIsFreedOnAnyThread) {
    std::vector<std::shared_ptr<Record>> records;
    {
        SlabArena arena;
        // Enough for several blocks.
        for (int i = 0; i < 100'000; ++i) records.push_back(std::allocate_shared<Record>(SlabAllocator<Record>(arena), i));
    }
    std::vector<void*> blocks;
    for (std::size_t i = 0; i < records.size(); ++i) {
        ASSERT_EQ(records[i]->number, static_cast<int>(i));
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(records[i].get()) % alignof(Record), 0u);
        // Records come from the arena in the order they were made, so comparing with the last
        // block noted is enough to see a new one begin.
        if (blocks.empty() || blocks.back() != blockOf(records[i].get())) blocks.push_back(blockOf(records[i].get()));
    }
    ASSERT_GE(blocks.size(), 3u);

    // Every object but the last of the first block goes, on another thread: the block stays for it (the
    // sanitizer build sees any use of a block freed too early, and any block never freed).
    void* first = blocks.front();
    std::shared_ptr<Record> lastOfFirst;
    for (auto& record : records) {
        // Each match replaces the one before, so the loop ends on the block's last record. The
        // copied shared_ptr keeps that record alive when the vector is cleared.
        if (blockOf(record.get()) == first) lastOfFirst = record;
    }
    // The vector moves into the thread so that the records are released there; the lambda is
    // mutable because clear changes its capture.
    std::thread([moved = std::move(records)]() mutable { moved.clear(); }).join();
    EXPECT_EQ(lastOfFirst->text, "record number " + std::to_string(lastOfFirst->number) + " with a heap text");
    lastOfFirst->text.assign(1000, 'x');
    lastOfFirst.reset();
}

TEST(Slab, RequestsTooLargeOrTooStrictlyAlignedForABlockComeFromTheHeap) {
    SlabArena arena;
    struct alignas(128) Strict {
        char bytes[128];
    };
    const struct {
        const char* name;
        std::size_t size;
        std::size_t alignment;
    } cases[] = {
        {"larger than a quarter block", SlabArena::kBlockSize / 2, alignof(std::max_align_t)},
        {"stricter alignment", sizeof(Strict), alignof(Strict)},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        void* memory = arena.allocate(each.size, each.alignment);
        ASSERT_NE(memory, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % each.alignment, 0u);
        // Touches the last byte, so that a memory checker notices an allocation shorter than was
        // asked for.
        static_cast<char*>(memory)[each.size - 1] = 1;
        SlabArena::deallocate(memory, each.size, each.alignment);
    }
}

TEST(Slab, RequestsUpToAQuarterBlockAndPlainAlignmentAreServedFromTheArenasBlock) {
    const struct {
        const char* name;
        std::size_t size;
        std::size_t alignment;
        bool inBlock;
    } cases[] = {
        {"a quarter block", SlabArena::kBlockSize / 4, 1, true},
        {"a byte over a quarter block", SlabArena::kBlockSize / 4 + 1, 1, false},
        {"the plainest strict alignment", 16, alignof(std::max_align_t), true},
        {"twice that alignment", 16, 2 * alignof(std::max_align_t), false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        SlabArena arena;
        // The block that the arena serves from now.
        void* marker = arena.allocate(1, 1);
        void* memory = arena.allocate(each.size, each.alignment);
        EXPECT_EQ(blockOf(memory) == blockOf(marker), each.inBlock);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % each.alignment, 0u);
        SlabArena::deallocate(memory, each.size, each.alignment);
        SlabArena::deallocate(marker, 1, 1);
    }
}

TEST(Slab, ABlockIsFilledSideBySideToItsLastByteAndNoFurther) {
    for (const std::size_t over : {0, 1}) {
        SCOPED_TRACE(over ? "one byte over the block's end" : "exactly to the block's end");
        SlabArena arena;
        std::vector<std::pair<void*, std::size_t>> taken;
        taken.emplace_back(arena.allocate(1, 1), 1);
        char* const block = static_cast<char*>(blockOf(taken.front().first));
        ASSERT_GT(static_cast<char*>(taken.front().first), block);  // after the block's header
        // Three quarters fit behind the header and the first byte. A fourth could not, since those
        // two have already used part of the block.
        for (int quarter = 0; quarter < 3; ++quarter) {
            auto* previous = static_cast<char*>(taken.back().first);
            const std::size_t previousSize = taken.back().second;
            taken.emplace_back(arena.allocate(SlabArena::kBlockSize / 4, 1), SlabArena::kBlockSize / 4);
            EXPECT_EQ(taken.back().first, previous + previousSize);
        }
        char* const end = static_cast<char*>(taken.back().first) + taken.back().second;
        // The bytes left in the block. Header and first byte make this less than a quarter block,
        // so even room + 1 is within the size limit, and what decides is the space left, not the
        // size asked for.
        const std::size_t room = static_cast<std::size_t>(block + SlabArena::kBlockSize - end);
        void* last = arena.allocate(room + over, 1);
        taken.emplace_back(last, room + over);
        if (over == 0) {
            EXPECT_EQ(last, end);
        } else {
            EXPECT_NE(blockOf(last), block);
            EXPECT_GT(static_cast<char*>(last), static_cast<char*>(blockOf(last)));
        }
        // The size is room + over, so this is the last byte handed out; when over is 0 it is also
        // the block's last byte.
        static_cast<char*>(last)[room + over - 1] = 1;
        for (const auto& [memory, size] : taken) SlabArena::deallocate(memory, size, 1);
    }
}

}  // namespace quenmar
