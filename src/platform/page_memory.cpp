#include "platform/page_memory.h"

#include <sys/mman.h>
#include <unistd.h>
#include <cstring>

namespace platform {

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

}  // namespace platform
