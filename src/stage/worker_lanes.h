// Worker lanes: one block's work split over up to eight lanes.
//
// The owner (the clipper, a declipper lane container, the FFT multiband
// compressor, the clipper's coordinator) creates its workers once, at
// construction, and stops them at destruction. Per block the master thread
// (the one running the chain) writes everything the lanes need, signals each
// worker lane's start event, runs lane 0 itself and waits for every done
// event. Two auto-reset events per lane carry every hand-over; there are no
// queues, no locks on the audio data and no time-outs. A waiting thread
// watches its event for at most a few microseconds, then sleeps.
#pragma once

#include <atomic>

#include "platform/threads.h"

class WorkerLanes {
public:
    static constexpr int max_lanes = 8;
    // The hand-over is the owner's last of the block.
    static constexpr int none_next = 0;
    // The owner's unit of work for one lane of the current block.
    using LaneUnit = void (*)(void* owner, int lane);

    // What each worker thread is started with.
    struct LaneStartRecord {
        WorkerLanes* lanes = nullptr;
        int lane = 0;
    };

    WorkerLanes() = default;
    ~WorkerLanes();
    WorkerLanes(const WorkerLanes&) = delete;
    WorkerLanes& operator=(const WorkerLanes&) = delete;

    // Creates a worker for each lane in [first_lane, last_lane], in ascending
    // order: its start event, its done event, its start record, its thread.
    // A lane whose thread cannot be started runs on the master instead.
    void start(void* owner, LaneUnit unit, int first_lane, int last_lane);

    // Runs lanes 0 .. lanes_in_use - 1 of the current block and returns when
    // all are finished. Without `use_multicore` (or with one lane) they run in
    // ascending order on the calling thread and no event is touched;
    // otherwise each worker gets the caller's thread priority and its start
    // signal, lane 0 runs here, and the done events are awaited in order.
    // `lanes_next`: the lanes the owner's next hand-over uses when it
    // follows soon (within the block); the other workers sleep as soon as
    // they are done, where they would watch for work a block away.
    void hand_over(int lanes_in_use, bool use_multicore, int lanes_next = max_lanes);

    // Ends every worker: the stop request, one start signal and one done wait
    // per worker, then each thread is joined. Safe to call twice.
    void stop();

    bool has_worker(int lane) const;
    int worker_count() const;
    const platform::Thread& thread(int lane) const { return lane_threads[lane]; }

    std::atomic<bool> stop_requested{false};
    platform::Thread lane_threads[max_lanes];
    platform::AutoResetEvent lane_start_events[max_lanes];
    platform::AutoResetEvent lane_done_events[max_lanes];
    LaneStartRecord lane_records[max_lanes];

private:
    void lane_worker_loop(int lane);
    void run_unit(int lane) { unit_(owner_, lane); }

    void* owner_ = nullptr;
    LaneUnit unit_ = nullptr;
    bool has_worker_[max_lanes] = {};
};
