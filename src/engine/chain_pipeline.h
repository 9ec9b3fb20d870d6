// The chain's second thread. It runs the groups of stages that the thread
// plan gives it, one block at a time, while the owner's thread takes the
// next hop's input and runs the next block's first groups. Once a hop the two
// threads meet: whichever arrives last does the meeting's work for both (the
// hop's output side, a refresh, passing the block over in a single-slot
// hand-over) while the other waits, so the thread that holds the hops up
// never waits for the other one to wake; then the second thread runs its job
// on the block passed over.
#pragma once

#include <atomic>

#include "platform/threads.h"

class ChainPipeline {
public:
    using Work = void (*)(void* owner);

    ChainPipeline() = default;
    ~ChainPipeline();
    ChainPipeline(const ChainPipeline&) = delete;
    ChainPipeline& operator=(const ChainPipeline&) = delete;

    // Starts the second thread once; false when the system refuses it (the
    // owner then runs everything itself). `meeting` is the work of a meeting,
    // `job` what the second thread runs after a meeting that handed it one.
    bool start(void* owner, Work meeting, Work job);
    bool started() const { return thread_.started(); }
    // The owner's side of a meeting: returns once the meeting's work is done,
    // by whichever thread came last; the job handed over at the meeting
    // before has then ended. With `hand_job` the second thread runs its job
    // next.
    void meet(bool hand_job);
    // Waits for the job in flight, if any: a meeting without work.
    void settle();
    bool in_flight() const { return in_flight_; }
    long launches() const { return launches_; }
    // Ends the second thread after its job; safe to call twice.
    void stop();

private:
    enum Side { owner_side, second_side };
    // Arrives at a meeting from `side`: the last to arrive does the work and
    // releases the other.
    void arrive(Side side);
    void worker_loop();

    void* owner_ = nullptr;
    Work meeting_ = nullptr;
    Work job_ = nullptr;
    // Written by the owner before it arrives; read by whichever thread works
    // or by the second thread after the meeting.
    bool with_work_ = false;
    bool hand_job_ = false;
    bool stop_requested_ = false;
    // What the second thread does after the meeting: set by the last to
    // arrive, read by the second thread before it arrives again.
    enum class Next { wait, job, end };
    Next next_ = Next::wait;
    bool in_flight_ = false;
    long launches_ = 0;
    std::atomic<int> arrived_{0};
    platform::AutoResetEvent released_[2];
    platform::Thread thread_;
};
