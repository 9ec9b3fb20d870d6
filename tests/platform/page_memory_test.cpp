#include "platform/page_memory.h"

#include <gtest/gtest.h>

#include <cstdint>

// Every size maps as zeroed, writable memory on a page boundary, however
// far from a whole number of huge pages.
TEST(PageMemory, HugeAlignedBlocksAreZeroedWritableAndPageAligned) {
    for (std::size_t bytes : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{1920000},
                              (std::size_t{2} << 20) + 1, std::size_t{7680000}}) {
        auto* block = static_cast<unsigned char*>(platform::map_huge_aligned_pages(bytes));
        ASSERT_NE(block, nullptr) << bytes;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 4096, 0u);
        const std::size_t used = bytes > 0 ? bytes : 1;
        long nonzero = 0;
        for (std::size_t i = 0; i < used; i += 997) nonzero += block[i] != 0;
        nonzero += block[used - 1] != 0;
        EXPECT_EQ(nonzero, 0) << bytes;
        block[0] = 1;
        block[used - 1] = 2;
        EXPECT_EQ(block[used - 1], 2);
        platform::unmap_huge_aligned_pages(block, bytes);
    }
    platform::unmap_huge_aligned_pages(nullptr, 100);
}
