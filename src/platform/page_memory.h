// Large zeroed buffers that fill slowly while the program runs (the history
// rings): mapped on huge-page boundaries and offered to the system for huge
// pages, so the first write through them takes one page fault per 2 MB
// instead of one per 4 kB. Where the system keeps small pages the memory is
// the same, zeroed and page aligned.
#pragma once

#include <cstddef>

namespace platform {

// `bytes` zero bytes (at least one), aligned to at least 4096; null when the
// system has no memory for them.
void* map_zeroed_pages(std::size_t bytes);

// Unmaps a block from map_zeroed_pages; `bytes` is the size it was mapped
// with. Null is allowed.
void unmap_pages(void* block, std::size_t bytes);

}  // namespace platform
