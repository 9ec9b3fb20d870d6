/*
 * Keeps one aligned allocation of max_ss equal buffers. It tracks which are claimed with a flag
 * per slot plus a stack of released slot numbers, so a release followed by a claim hands back the
 * same buffer.
 */
#include "stage/scratch_pool.h"

#include <cstring>

#include "stage/assert_log.h"
#include "stage/memory.h"

ScratchPool::ScratchPool() {
    buffers_ = aligned_array<float>(static_cast<size_t>(max_ss) * buffer_floats);
}

ScratchPool::~ScratchPool() { release_array(buffers_); }

float* ScratchPool::claim(const char*) {
    int slot = -1;
    // A non-empty free stack is always used first; the scan runs only when the stack is empty, for
    // example after empty() or before any release.
    if (ss_last_freed_index >= 0) {
        slot = ss_free_stack[ss_last_freed_index--];
    } else {
        for (int i = 0; i < max_ss; ++i) {
            if (!ss_inuse[i]) {
                slot = i;
                break;
            }
        }
    }
    if (slot < 0) {
        assert_log(false, "claim_ss: result != NULL");
        return nullptr;
    }
    ss_inuse[slot] = 1;
    return buffer(slot);
}

void ScratchPool::release(float* released) {
    int index = -1;
    // The slot is found by address, so only the exact start of a buffer is accepted.
    for (int i = 0; i < max_ss; ++i) {
        if (buffer(i) == released) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        assert_log(false, "release_ss: index >= 0");
        return;
    }
    if (!ss_inuse[index]) {
        assert_log(false, "release_ss: ss_inuse[index]");
        return;
    }
    ss_inuse[index] = 0;
    if (ss_last_freed_index + 1 >= max_ss) {
        assert_log(false, "release_ss: ss_last_freed_index < max_ss");
        return;
    }
    ss_free_stack[++ss_last_freed_index] = index;
}

void ScratchPool::empty() {
    std::memset(ss_inuse, 0, sizeof ss_inuse);
    ss_last_freed_index = -1;
}

int ScratchPool::claimed_count() const {
    int n = 0;
    for (int i = 0; i < max_ss; ++i) n += ss_inuse[i] ? 1 : 0;
    return n;
}
