#include "platform/hand_over_gate.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace platform {

namespace {

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// An audio thread out of the object this long waits for its input or
// output: nobody needs the other side to wait for its turn.
constexpr int64_t audio_idle_ns = 5'000'000;
// The longest wait for a turn, whatever the other side held: a page written
// in one piece must not keep the next request waiting for long.
constexpr int64_t longest_turn_wait_ns = 500'000'000;
// The step of the wait for a turn.
constexpr auto turn_poll = std::chrono::microseconds(500);

}  // namespace

void HandOverGate::audio_enter() {
    // A waiting other side goes first: the audio thread comes back at once
    // after every call and would otherwise take the object again before the
    // waiter has woken.
    audio_busy_.store(true, std::memory_order_relaxed);
    while (waiting_.load(std::memory_order_acquire) > 0) std::this_thread::yield();
    object_.lock();
}

void HandOverGate::audio_leave() {
    audio_left_at_.store(now_ns(), std::memory_order_relaxed);
    audio_busy_.store(false, std::memory_order_relaxed);
    object_.unlock();
}

void HandOverGate::wait_for_turn() {
    for (;;) {
        const int64_t now = now_ns();
        if (now >= other_turn_at_.load(std::memory_order_relaxed)) return;
        const bool audio_idle = !audio_busy_.load(std::memory_order_relaxed) &&
                                now - audio_left_at_.load(std::memory_order_relaxed) > audio_idle_ns;
        if (audio_idle) return;
        std::this_thread::sleep_for(turn_poll);
    }
}

void HandOverGate::acquire() {
    wait_for_turn();
    waiting_.fetch_add(1, std::memory_order_acq_rel);
    object_.lock();
    waiting_.fetch_sub(1, std::memory_order_acq_rel);
    other_held_since_ = now_ns();
}

void HandOverGate::release() {
    const int64_t now = now_ns();
    const int64_t wait = std::min((now - other_held_since_) * audio_turns, longest_turn_wait_ns);
    other_turn_at_.store(now + wait, std::memory_order_relaxed);
    object_.unlock();
}

}  // namespace platform
