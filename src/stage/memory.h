// Zero-filled, 64-byte aligned memory for stage objects and their buffers.
//
// Stages use four-float vector loads on their buffers, so every block starts
// on a 64-byte boundary. Running on without memory would only move the crash
// somewhere later, so a failed allocation ends the program with a message.
#pragma once

#include <cstddef>

// Returns `bytes` zero bytes (at least one) aligned to 64; `alignment` is
// accepted for callers that name one and is always treated as 64. Never
// returns null: when memory runs out the program ends with a message.
void* aligned_calloc(size_t bytes, int alignment = 64);

// Frees a block from `aligned_calloc`; null is allowed.
void aligned_release(void* block);

// Prints "Aurivox: out of memory (... bytes)" on standard error and ends the
// program with exit code 1.
[[noreturn]] void fatal_out_of_memory(size_t bytes);

// Typed helpers for arrays.
template <class T>
T* aligned_array(size_t count) {
    return static_cast<T*>(aligned_calloc(count * sizeof(T)));
}

template <class T>
void release_array(T*& array) {
    aligned_release(array);
    array = nullptr;
}

// Base for objects that are always created zero-filled and 64-byte aligned
// (stage objects and the records they own).
struct AlignedObject {
    static void* operator new(size_t bytes) { return aligned_calloc(bytes); }
    static void operator delete(void* block) { aligned_release(block); }
};
