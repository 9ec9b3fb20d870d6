#include "platform/hand_over_gate.h"

#include <thread>

namespace platform {

void HandOverGate::audio_enter() {
    // A waiting other side goes first: the audio thread comes back at once
    // after every call and would otherwise take the object again before the
    // waiter has woken.
    while (waiting_.load(std::memory_order_acquire) > 0) std::this_thread::yield();
    object_.lock();
}

void HandOverGate::acquire() {
    waiting_.fetch_add(1, std::memory_order_acq_rel);
    object_.lock();
    waiting_.fetch_sub(1, std::memory_order_acq_rel);
}

}  // namespace platform
