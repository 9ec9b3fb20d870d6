// The chain's second thread: it runs the groups of stages that the thread
// plan gives it, one block at a time, while the owner's thread takes the next
// hop's input and runs the next block's first groups. The block passes over
// in a single-producer, single-consumer hand-over of one slot: one start and
// one done signal per job, and the owner waits for a job before it reads or
// changes anything the job touches.
#pragma once

#include <atomic>

#include "platform/threads.h"

class ChainPipeline {
public:
    using Job = void (*)(void* owner);

    ChainPipeline() = default;
    ~ChainPipeline();
    ChainPipeline(const ChainPipeline&) = delete;
    ChainPipeline& operator=(const ChainPipeline&) = delete;

    // Starts the worker thread once; false when the system refuses it (the
    // owner then runs its jobs itself).
    bool start(void* owner, Job job);
    bool started() const { return thread_.started(); }
    // Hands the job to the worker; the owner has settled the previous one.
    void launch();
    // Waits for the job in flight, if any.
    void settle();
    bool in_flight() const { return in_flight_; }
    long launches() const { return launches_; }
    // How long the two sides watch for each other before they sleep (see
    // AutoResetEvent::set_watch_microseconds).
    void set_watch_microseconds(int microseconds) {
        start_event_.set_watch_microseconds(microseconds);
        done_event_.set_watch_microseconds(microseconds);
    }
    // Ends the worker after its job; safe to call twice.
    void stop();

private:
    void worker_loop();

    void* owner_ = nullptr;
    Job job_ = nullptr;
    bool in_flight_ = false;
    long launches_ = 0;
    std::atomic<bool> stop_requested_{false};
    platform::AutoResetEvent start_event_;
    platform::AutoResetEvent done_event_;
    platform::Thread thread_;
};
