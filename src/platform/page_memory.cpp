#include "platform/page_memory.h"

#include <sys/mman.h>
#include <unistd.h>
#include <cstdint>
#include <cstring>

namespace platform {

namespace {

constexpr size_t huge_page = size_t{2} << 20;

size_t round_up(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

}  // namespace

size_t page_size() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

void* map_zero_pages(size_t bytes) {
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    // Advice only: a kernel without transparent huge pages ignores it.
    if (bytes >= huge_page_threshold) madvise(block, bytes, MADV_HUGEPAGE);
#endif
    return block;
}

void drop_pages(void* block, size_t bytes) {
    // Private anonymous pages read as zero after this.
    if (madvise(block, bytes, MADV_DONTNEED) != 0) std::memset(block, 0, bytes);
}

void unmap_pages(void* block, size_t bytes) {
    if (block) munmap(block, bytes);
}

void* map_huge_aligned_pages(size_t bytes) {
    const size_t length = round_up(bytes > 0 ? bytes : 1, huge_page);
    // One huge page extra, so the block can start on a huge-page boundary;
    // the unused head and tail go back at once.
    void* mapped = mmap(nullptr, length + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = round_up(start, huge_page);
    const size_t head = aligned - start;
    if (head > 0) munmap(mapped, head);
    const size_t tail = huge_page - head;
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
    void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    // Only advice: where huge pages are off the block keeps small pages.
    madvise(block, length, MADV_HUGEPAGE);
#endif
    return block;
}

void unmap_huge_aligned_pages(void* block, size_t bytes) {
    if (!block) return;
    munmap(block, round_up(bytes > 0 ? bytes : 1, huge_page));
}

}  // namespace platform
