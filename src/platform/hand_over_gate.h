// Hands one object (the engine) back and forth between the thread that runs
// it (audio) and a thread that now and then needs it alone (the web server).
// The audio thread holds it only for each call into it, so whatever it waits
// for in between (input, output) never holds up the other side; a waiting
// other side goes before the audio thread's next call.
//
// While the audio thread is busy, the other side gets a bounded share of the
// time: after holding the object for a while it waits, before it holds it
// again, until the audio thread has had `audio_turns` times as long. While
// the audio thread waits for its input, nothing holds the other side back.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace platform {

class HandOverGate {
public:
    // The audio thread's time for each unit the other side held the object:
    // the other side takes at most 1 / (1 + audio_turns) of a busy audio
    // thread's time.
    static constexpr int audio_turns = 49;

    // ---- Audio side ----
    // Around every use of the object.
    void audio_enter();
    void audio_leave();

    // ---- Other side ----
    // Waits for its turn (see above) and until the audio thread is between
    // calls, then holds the object alone.
    void acquire();
    void release();

    // Holds the gate for one scope on the other side; a null gate holds nothing.
    class Hold {
    public:
        explicit Hold(HandOverGate* gate) : gate_(gate) { if (gate_) gate_->acquire(); }
        ~Hold() { if (gate_) gate_->release(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        HandOverGate* gate_;
    };

private:
    // Until the audio thread is idle or the other side's turn has come.
    void wait_for_turn();

    std::mutex object_;
    std::atomic<int> waiting_{0};
    // The audio thread is in a call or on its way in.
    std::atomic<bool> audio_busy_{false};
    // Steady-clock nanoseconds.
    std::atomic<int64_t> audio_left_at_{0};
    std::atomic<int64_t> other_turn_at_{0};
    int64_t other_held_since_ = 0;  // written under the object's lock
};

}  // namespace platform
