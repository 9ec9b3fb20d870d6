// A thread that runs one job at a time for its owner: the block chain's back
// half (or the groups of stages before it), while the owner's thread takes
// the next hop's input and runs the next front half. One start and one done
// signal per job; the owner waits for a job before it reads or changes
// anything the job touches.
#pragma once

#include <atomic>

#include "platform/threads.h"

class ChainPipeline {
public:
    using Job = void (*)(void* owner);
    // How long the worker watches for its next job before it sleeps: the
    // owner's side of a hop (input, front half) takes longer, so the start
    // signal usually wakes it through a rouse.
    static constexpr int start_watch_microseconds = 20;
    // How long the owner watches for the job's end before it sleeps: the two
    // sides of a hop take about as long, so the end is usually near.
    static constexpr int done_watch_microseconds = 2000;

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
    // The next launch comes within about `microseconds`: the worker wakes
    // now and watches for it.
    void rouse(int microseconds) { start_event_.rouse(microseconds); }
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
