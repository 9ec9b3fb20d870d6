#include "platform/page_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace platform {

namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;

std::size_t round_up(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

}  // namespace

void* map_zeroed_pages(std::size_t bytes) {
    const std::size_t length = round_up(bytes > 0 ? bytes : 1, huge_page);
    // One huge page extra, so the block can start on a huge-page boundary;
    // the unused head and tail go back at once.
    void* mapped = mmap(nullptr, length + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = round_up(start, huge_page);
    const std::size_t head = aligned - start;
    if (head > 0) munmap(mapped, head);
    const std::size_t tail = huge_page - head;
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
    void* block = reinterpret_cast<void*>(aligned);
    // Only advice: where huge pages are off the block keeps small pages.
    madvise(block, length, MADV_HUGEPAGE);
    return block;
}

void unmap_pages(void* block, std::size_t bytes) {
    if (!block) return;
    munmap(block, round_up(bytes > 0 ? bytes : 1, huge_page));
}

}  // namespace platform
