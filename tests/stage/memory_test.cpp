#include "stage/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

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
