// The store of large temporary buffers for one block of processing.
//
// The chain and the stages claim buffers by a label that documents their use
// and give them back before the block ends; the chain empties the pool at the
// start of every block, so a buffer a step forgot costs nothing beyond its
// block. The pool never allocates after construction. Not locked: claims and
// releases happen on the thread that runs the chain.
#pragma once

#include <cstdint>

class ScratchPool {
public:
    static constexpr int max_ss = 32;
    // 16 planar rows of 4128 floats, or an interleaved stereo block of up to
    // 33,024 frames; a multiple of 16 floats keeps every buffer 64-byte aligned.
    static constexpr int buffer_floats = 66048;

    ScratchPool();
    ~ScratchPool();
    ScratchPool(const ScratchPool&) = delete;
    ScratchPool& operator=(const ScratchPool&) = delete;

    // Hands out the most recently released buffer, else the lowest-numbered
    // free one, and marks it in use. With every buffer claimed it logs
    // "claim_ss: result != NULL" and returns null: the caller skips its step.
    float* claim(const char* label);

    // Takes back a claimed buffer. An address that is no buffer of this pool,
    // a buffer that is not claimed, or a full free stack is logged and
    // changes nothing.
    void release(float* buffer);

    // Makes every buffer free and the free stack empty (each block start).
    void empty();

    float* buffer(int slot) const { return buffers_ + static_cast<long>(slot) * buffer_floats; }
    int claimed_count() const;

    uint8_t ss_inuse[max_ss] = {};
    int ss_free_stack[max_ss] = {};
    int ss_last_freed_index = -1;

private:
    float* buffers_ = nullptr;
};
