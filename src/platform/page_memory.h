// Memory taken straight from the operating system in whole pages.
//
// Fresh pages read as zero and cost nothing until they are first touched, so
// large buffers that start zeroed need no clearing pass, and a buffer that a
// configuration never uses never becomes resident.
#pragma once

#include <cstddef>

namespace platform {

// The size of one page.
size_t page_size();

// Maps `bytes` (rounded up to whole pages) of zero-filled, readable and
// writable memory; null when the system refuses. Blocks of at least
// `huge_page_threshold` bytes are marked as candidates for huge pages, which
// cut the page faults of large buffers that are used whole.
void* map_zero_pages(size_t bytes);

// Lets the system take back the pages of a block from `map_zero_pages`; the
// block stays mapped and reads as zero again.
void drop_pages(void* block, size_t bytes);

// Returns a block from `map_zero_pages` with the same `bytes`.
void unmap_pages(void* block, size_t bytes);

constexpr size_t huge_page_threshold = size_t(4) << 20;

// Large zeroed buffers that fill slowly while the program runs (the history
// rings): `bytes` (at least one) mapped on huge-page boundaries and offered
// to the system for huge pages, so the first write through them takes one
// page fault per 2 MB instead of one per 4 kB. Where the system keeps small
// pages the memory is the same, zeroed and page aligned. Null when the
// system has no memory for them.
void* map_huge_aligned_pages(size_t bytes);

// Unmaps a block from map_huge_aligned_pages; `bytes` is the size it was
// mapped with. Null is allowed.
void unmap_huge_aligned_pages(void* block, size_t bytes);

}  // namespace platform
