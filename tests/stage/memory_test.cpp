#include "stage/memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "stage/processing_stage.h"

TEST(AlignedMemory, BlocksAreAlignedAndZeroFilled) {
    for (size_t bytes : {size_t(0), size_t(1), size_t(63), size_t(64), size_t(4097), size_t(3) << 20}) {
        auto* block = static_cast<unsigned char*>(aligned_calloc(bytes));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u) << bytes;
        for (size_t i = 0; i < bytes; i += 1 + bytes / 257) ASSERT_EQ(block[i], 0) << bytes;
        if (bytes) std::memset(block, 0xAB, bytes);  // the whole block is usable
        aligned_release(block);
    }
    aligned_release(nullptr);
}

TEST(AlignedMemory, StageObjectsAreAligned) {
    for (int i = 0; i < 8; ++i) {
        auto* stage = new ProcessingStage();
        EXPECT_EQ(reinterpret_cast<uintptr_t>(stage) % 64, 0u);
        for (float x : stage->frame_buffer_a) ASSERT_EQ(x, 0.0f);
        delete stage;
    }
}

TEST(AlignedMemoryDeathTest, RunningOutOfMemoryEndsWithAMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(aligned_calloc(SIZE_MAX), ::testing::ExitedWithCode(1), "Aurivox: out of memory");
    EXPECT_EXIT(fatal_out_of_memory(123), ::testing::ExitedWithCode(1), "out of memory \\(123 bytes\\)");
}

namespace {

// A record like the stages that leave their large arrays to the zero fill.
struct ZeroFilledRecord : AlignedObject {
    [[no_unique_address]] ZeroFilledStorageCheck zero_filled_check{this};
    float values[8192];
};

// Blocks around the size where the allocator switches from the heap to fresh
// pages: each written whole with a byte of its own, which must still be
// there when all are allocated, then released in an order unlike their
// allocation.
TEST(AlignedMemory, BlocksOfEverySizeAreZeroAlignedAndWritable) {
    std::vector<size_t> sizes;
    for (size_t bytes = 1; bytes <= (size_t(8) << 20); bytes = bytes * 3 + 5)
        for (size_t size : {bytes, bytes + 63, bytes + 4096}) sizes.push_back(size);
    std::vector<unsigned char*> blocks;
    for (size_t size : sizes) {
        auto* block = static_cast<unsigned char*>(aligned_calloc(size));
        ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u) << size;
        for (size_t i = 0; i < size; i += 1 + size / 997) ASSERT_EQ(block[i], 0) << size;
        ASSERT_EQ(block[size - 1], 0) << size;
        std::memset(block, static_cast<int>(1 + blocks.size() % 251), size);
        blocks.push_back(block);
    }
    for (size_t b = 0; b < blocks.size(); ++b) {
        const unsigned char mark = static_cast<unsigned char>(1 + b % 251);
        ASSERT_EQ(blocks[b][0], mark) << sizes[b];
        ASSERT_EQ(blocks[b][sizes[b] - 1], mark) << sizes[b];
    }
    for (size_t i = 0; i < blocks.size(); i += 2) aligned_release(blocks[i]);
    for (size_t i = 1; i < blocks.size(); i += 2) aligned_release(blocks[i]);
    // Freed storage that comes back reads as zero again.
    for (int round = 0; round < 4; ++round) {
        auto* block = static_cast<unsigned char*>(aligned_calloc(size_t(300) << 10));
        for (size_t i = 0; i < (size_t(300) << 10); i += 61) ASSERT_EQ(block[i], 0);
        std::memset(block, 0xFF, size_t(300) << 10);
        aligned_release(block);
    }
}

// A large block nothing has written to is not resident: the allocator keeps
// its bookkeeping elsewhere, so a stage that a configuration leaves off costs
// no page faults. (An odd length keeps the block out of the reuse cache.)
TEST(AlignedMemory, AnUnwrittenLargeBlockStaysUntouched) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t bytes = 777 * page;
    auto* block = static_cast<unsigned char*>(aligned_calloc(bytes));
    const auto first_page = reinterpret_cast<uintptr_t>(block) / page * page;
    std::vector<unsigned char> resident(bytes / page + 1);
    ASSERT_EQ(mincore(reinterpret_cast<void*>(first_page), bytes, resident.data()), 0);
    for (unsigned char r : resident) EXPECT_EQ(r & 1, 0);
    std::memset(block, 1, bytes);
    ASSERT_EQ(mincore(reinterpret_cast<void*>(first_page), bytes, resident.data()), 0);
    EXPECT_EQ(resident[0] & 1, 1);
    aligned_release(block);
}

TEST(AlignedMemory, ObjectsFromNewAreKnownToBeZeroFilled) {
    auto* record = new ZeroFilledRecord();
    EXPECT_TRUE(in_zero_filled_storage(record));
    EXPECT_TRUE(in_zero_filled_storage(&record->values[8191]));
    for (float x : record->values) ASSERT_EQ(x, 0.0f);
    auto owned = std::make_unique<ZeroFilledRecord>();
    EXPECT_TRUE(in_zero_filled_storage(owned.get()));
    delete record;
    // Freed storage may come back through another allocator.
    EXPECT_FALSE(in_zero_filled_storage(record));
    int on_stack = 0;
    EXPECT_FALSE(in_zero_filled_storage(&on_stack));
}

TEST(AlignedMemoryDeathTest, ARecordThatNeedsZeroFillEndsTheProgramElsewhere) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::vector<unsigned char> storage(sizeof(ZeroFilledRecord) + 64);
            ::new (storage.data()) ZeroFilledRecord();
        },
        "needs zero-filled storage");
}

// A stage built in storage that was not zero-filled (the stack, a member of
// another object) clears its frame buffers itself.
TEST(AlignedMemory, StagesOutsideZeroFilledStorageClearTheirFrameBuffers) {
    std::vector<unsigned char> storage(sizeof(ProcessingStage) + 64, 0xAB);
    void* place = storage.data() + (64 - reinterpret_cast<uintptr_t>(storage.data()) % 64) % 64;
    auto* stage = ::new (place) ProcessingStage();
    for (float x : stage->frame_buffer_a) ASSERT_EQ(x, 0.0f);
    for (float x : stage->frame_buffer_b) ASSERT_EQ(x, 0.0f);
    stage->~ProcessingStage();
}

}  // namespace
