// Hands one object (the engine) back and forth between the thread that runs
// it (audio) and a thread that now and then needs it alone (the web server).
// The audio thread holds it only for each call into it, so whatever it waits
// for in between (input, output) never holds up the other side; a waiting
// other side goes before the audio thread's next call.
#pragma once

#include <atomic>
#include <mutex>

namespace platform {

class HandOverGate {
public:
    // ---- Audio side ----
    // Around every use of the object.
    void audio_enter();
    void audio_leave() { object_.unlock(); }

    // ---- Other side ----
    // Waits until the audio thread is between calls, then holds the object alone.
    void acquire();
    void release() { object_.unlock(); }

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
    std::mutex object_;
    std::atomic<int> waiting_{0};
};

}  // namespace platform
