#include "stage/memory.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/page_memory.h"

namespace {

constexpr size_t align = 64;

// Blocks from this size up come straight from the system as fresh zero
// pages: nothing clears them, and pages a configuration never touches never
// become resident. Smaller blocks come from calloc, which packs them.
constexpr size_t page_block_threshold = size_t(16) << 10;

// Released page blocks are kept for the next allocation of the same length
// instead of being unmapped one by one: every unmapping of a process with
// several threads flushes the other processors' TLBs, which on a virtual
// machine costs more than the pages. At exit the system takes them back in
// one go. At most `page_cache_limit` bytes are kept.
constexpr size_t page_cache_limit = size_t(512) << 20;
// A cached block this long or longer is handed out again as fresh zero pages
// (its old pages dropped) rather than cleared: most of a long ring is never
// touched, and clearing it would make all of it resident.
constexpr size_t page_drop_threshold = size_t(1) << 20;

struct PageCache {
    std::mutex mutex;
    std::multimap<size_t, void*> blocks;  // mapped length -> block
    size_t bytes = 0;
};

PageCache& page_cache() {
    static PageCache* cache = new PageCache();  // never destroyed: blocks may be released during exit
    return *cache;
}

// A cached block of exactly `mapped` bytes, zero-filled; null when none.
void* take_cached_pages(size_t mapped) {
    PageCache& cache = page_cache();
    void* raw = nullptr;
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        auto it = cache.blocks.find(mapped);
        if (it == cache.blocks.end()) return nullptr;
        raw = it->second;
        cache.blocks.erase(it);
        cache.bytes -= mapped;
    }
    if (mapped >= page_drop_threshold) {
        platform::drop_pages(raw, mapped);
    } else {
        std::memset(raw, 0, mapped);
    }
    return raw;
}

void release_pages(void* raw, size_t mapped) {
    PageCache& cache = page_cache();
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        if (cache.bytes + mapped <= page_cache_limit) {
            cache.blocks.emplace(mapped, raw);
            cache.bytes += mapped;
            return;
        }
    }
    platform::unmap_pages(raw, mapped);
}

// A calloc block keeps where its allocation begins in the word just before
// its aligned start: calloc returns at least 16-byte aligned memory, so
// moving the start up to the next 64-byte boundary always leaves room.
void*& raw_start_of(void* block) { return *(static_cast<void**>(block) - 1); }

// A page block starts one alignment unit into its mapping, and its mapped
// length is kept here rather than in front of it: a header would fault in
// the block's first page, and many blocks (those of stages a configuration
// leaves off) are never touched otherwise.
struct PageBlocks {
    std::mutex mutex;
    std::unordered_map<const void*, size_t> mapped;  // block start -> mapped length
};

PageBlocks& page_blocks() {
    static PageBlocks* blocks = new PageBlocks();  // never destroyed, like the cache
    return *blocks;
}

void note_page_block(const void* block, size_t mapped) {
    PageBlocks& blocks = page_blocks();
    std::lock_guard<std::mutex> lock(blocks.mutex);
    blocks.mapped[block] = mapped;
}

// The mapped length of a page block, which is forgotten; 0 for a calloc block.
size_t forget_page_block(const void* block) {
    PageBlocks& blocks = page_blocks();
    std::lock_guard<std::mutex> lock(blocks.mutex);
    const auto it = blocks.mapped.find(block);
    if (it == blocks.mapped.end()) return 0;
    const size_t mapped = it->second;
    blocks.mapped.erase(it);
    return mapped;
}

// The blocks AlignedObject's operator new handed out last on this thread: an
// object's members are built right after its own block, though a member
// built earlier may already have taken a block or two of its own.
struct RecentBlock {
    uintptr_t begin = 0;
    uintptr_t end = 0;
};
constexpr int recent_block_count = 8;
thread_local RecentBlock recent_blocks[recent_block_count];
thread_local int recent_block_next = 0;

}  // namespace

void* aligned_calloc(size_t bytes, int) {
    if (bytes == 0) bytes = 1;
    if (bytes > SIZE_MAX / 2) fatal_out_of_memory(bytes);
    void* raw;
    uintptr_t start;
    size_t mapped = 0;
    if (bytes >= page_block_threshold) {
        const size_t page = platform::page_size();
        mapped = (bytes + align + page - 1) / page * page;
        raw = take_cached_pages(mapped);
        if (!raw) raw = platform::map_zero_pages(mapped);
        if (!raw) fatal_out_of_memory(bytes);
        start = reinterpret_cast<uintptr_t>(raw) + align;
    } else {
        raw = std::calloc(1, bytes + align);
        if (!raw) fatal_out_of_memory(bytes);
        start = (reinterpret_cast<uintptr_t>(raw) + align) & ~uintptr_t(align - 1);
    }
    void* block = reinterpret_cast<void*>(start);
    if (mapped != 0) {
        note_page_block(block, mapped);
    } else {
        raw_start_of(block) = raw;
    }
    return block;
}

void aligned_release(void* block) {
    if (!block) return;
    if (const size_t mapped = forget_page_block(block)) {
        release_pages(static_cast<char*>(block) - align, mapped);
    } else {
        std::free(raw_start_of(block));
    }
}

void clear_if_written(void* block, size_t bytes, bool& written) {
    if (written && block) std::memset(block, 0, bytes);
    written = false;
}

void note_zero_filled_object(void* block, size_t bytes) {
    const auto begin = reinterpret_cast<uintptr_t>(block);
    recent_blocks[recent_block_next] = RecentBlock{begin, begin + bytes};
    recent_block_next = (recent_block_next + 1) % recent_block_count;
}

void forget_zero_filled_object(void* block) {
    const auto begin = reinterpret_cast<uintptr_t>(block);
    for (RecentBlock& recent : recent_blocks)
        if (recent.begin == begin) recent = RecentBlock{};
}

bool in_zero_filled_storage(const void* object) {
    const auto at = reinterpret_cast<uintptr_t>(object);
    for (const RecentBlock& block : recent_blocks)
        if (at >= block.begin && at < block.end) return true;
    return false;
}

void check_zero_filled_storage(const void* object) {
    if (in_zero_filled_storage(object)) return;
    std::fprintf(stderr, "Aurivox: an object that needs zero-filled storage was not created with new\n");
    std::fflush(stderr);
    std::abort();
}

void fatal_out_of_memory(size_t bytes) {
    std::fprintf(stderr, "Aurivox: out of memory (%zu bytes)\n", bytes);
    std::fflush(stderr);
    std::_Exit(1);
}
