// Zero-filled, 64-byte aligned memory for stage objects and their buffers.
//
// Stages use four-float vector loads on their buffers, so every block starts
// on a 64-byte boundary. Large blocks are fresh pages from the system: they
// read as zero without being cleared and cost nothing until touched, which
// is what lets stage objects skip zeroing their large member arrays. Running on without memory would only move the crash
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

// Clears `bytes` at `block` only when `written` says something may have been
// stored there since its last clear (a block from `aligned_calloc` starts
// clean), and marks it clean. The owner sets `written` wherever it hands out
// the block for writing. Resetting a new object thus leaves pages nothing
// has touched yet as they are, instead of faulting them in to write zeros.
void clear_if_written(void* block, size_t bytes, bool& written);

// Notes a block that AlignedObject's operator new hands out, for
// `check_zero_filled_storage`.
void note_zero_filled_object(void* block, size_t bytes);
// Forgets a noted block that is being freed: its storage may come back
// through another allocator, no longer zero.
void forget_zero_filled_object(void* block);

// True when `object` lies in one of the blocks that AlignedObject's operator
// new handed out last on this thread: storage that started zero-filled.
bool in_zero_filled_storage(const void* object);

// Ends the program with a message unless `in_zero_filled_storage(object)`.
void check_zero_filled_storage(const void* object);

// Base for objects that are always created zero-filled and 64-byte aligned
// (stage objects and the records they own).
struct AlignedObject {
    static void* operator new(size_t bytes) {
        void* block = aligned_calloc(bytes);
        note_zero_filled_object(block, bytes);
        return block;
    }
    static void operator delete(void* block) {
        forget_zero_filled_object(block);
        aligned_release(block);
    }
};

// A class whose large arrays carry no initialiser, because `new` hands it
// zero-filled storage, declares one of these (it takes no room):
//     [[no_unique_address]] ZeroFilledStorageCheck zero_filled_check{this};
// An instance made anywhere else (on the stack, by value inside another
// object) would start with garbage, so its construction stops the program
// at once, whatever the build.
struct ZeroFilledStorageCheck {
    explicit ZeroFilledStorageCheck(const void* object) { check_zero_filled_storage(object); }
};
