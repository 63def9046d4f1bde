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
    explicit Record(int number) : number(number), text("record number " + std::to_string(number) + " with a heap text") {}
    int number;
    std::string text;
};

void* blockOf(const void* object) {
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
        if (blocks.empty() || blocks.back() != blockOf(records[i].get())) blocks.push_back(blockOf(records[i].get()));
    }
    ASSERT_GE(blocks.size(), 3u);

    // Every object but the last of the first block goes, on another thread: the block stays for it (the
    // sanitizer build sees any use of a block freed too early, and any block never freed).
    void* first = blocks.front();
    std::shared_ptr<Record> lastOfFirst;
    for (auto& record : records) {
        if (blockOf(record.get()) == first) lastOfFirst = record;
    }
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
        static_cast<char*>(memory)[each.size - 1] = 1;
        SlabArena::deallocate(memory, each.size, each.alignment);
    }
}

}  // namespace quenmar
