#include "stage/memory.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The block is taken from calloc with room to move its start to the next
// 64-byte boundary; the original pointer is kept just before that start.
// calloc hands out large blocks as fresh, already-zero pages, so buffers of
// many megabytes cost nothing until they are used.
void* aligned_calloc(size_t bytes, int) {
    constexpr size_t align = 64;
    if (bytes == 0) bytes = 1;
    if (bytes > SIZE_MAX - 2 * align) fatal_out_of_memory(bytes);
    void* raw = std::calloc(1, bytes + align);
    if (!raw) fatal_out_of_memory(bytes);
    uintptr_t start = (reinterpret_cast<uintptr_t>(raw) + align) & ~uintptr_t(align - 1);
    void** slot = reinterpret_cast<void**>(start) - 1;
    *slot = raw;
    return reinterpret_cast<void*>(start);
}

void aligned_release(void* block) {
    if (!block) return;
    void* raw = *(static_cast<void**>(block) - 1);
    std::free(raw);
}

void fatal_out_of_memory(size_t bytes) {
    std::fprintf(stderr, "Aurivox: out of memory (%zu bytes)\n", bytes);
    std::fflush(stderr);
    std::_Exit(1);
}
