// Worker lanes: one block's work split over up to eight lanes.
//
// The owner (the clipper, a declipper lane container, the FFT multiband
// compressor, the clipper's coordinator) creates its workers once, at
// construction, and stops them at destruction. Per block the master thread
// (the one running the chain) writes everything the lanes need, signals each
// worker lane's start event, runs lane 0 itself and waits for every done
// event. Two auto-reset events per lane carry every hand-over; there are no
// queues, no locks on the audio data and no time-outs.
#pragma once

#include <atomic>

#include "platform/threads.h"

class WorkerLanes {
public:
    static constexpr int max_lanes = 8;
    // How long a worker watches for its next start before it sleeps: long
    // enough to catch the next phase of the same block, short enough not to
    // hold a core through the gap between blocks.
    static constexpr int start_watch_microseconds = 20;
    // How long the master watches for a lane's end before it sleeps: it has
    // nothing else to do, and a lane's share of a block is short.
    static constexpr int done_watch_microseconds = 200;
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
    void hand_over(int lanes_in_use, bool use_multicore);
    // The same with another owner's unit for this one hand-over: a stage
    // whose lanes are awake lends them to the next stage of the block.
    void hand_over_unit(int lanes_in_use, bool use_multicore, void* owner, LaneUnit unit);

    // The next hand-over of lanes 1 .. lanes_in_use - 1 comes within about
    // `microseconds`: their workers wake now and watch for it, so that the
    // hand-over finds them awake. Nothing runs.
    void rouse(int lanes_in_use, bool use_multicore, int microseconds);

    // One lane on its own, for a lane that shares its work with a helper:
    // the helper lane (idle, outside any hand-over in flight) runs `unit`
    // for `owner` on its worker, launched from whichever thread calls.
    // False when the lane has no worker: the caller runs the unit itself.
    bool launch_lane(int lane, void* owner, LaneUnit unit);
    // Waits for the unit launched on `lane`.
    void await_lane(int lane) { lane_done_events[lane].wait(); }
    // The next launch on `lane` comes within about `microseconds`.
    void rouse_lane(int lane, int microseconds) { lane_start_events[lane].rouse(microseconds); }

    // Ends every worker: the stop request, one start signal and one done wait
    // per worker, then each thread is joined. Safe to call twice.
    void stop();

    // The lanes' watchers give way to threads waiting for their cores (see
    // AutoResetEvent::set_yield_while_watching); before `start`.
    void set_yield_while_watching(bool yield) {
        for (int i = 0; i < max_lanes; ++i) {
            lane_start_events[i].set_yield_while_watching(yield);
            lane_done_events[i].set_yield_while_watching(yield);
        }
    }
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
    void run_unit(int lane) { job_units_[lane](job_owners_[lane], lane); }

    void* owner_ = nullptr;
    LaneUnit unit_ = nullptr;
    // Each lane's current unit: the owner's, a borrower's or a helper's
    // job. Written before the lane's start signal, read by its worker after it.
    void* job_owners_[max_lanes] = {};
    LaneUnit job_units_[max_lanes] = {};
    bool has_worker_[max_lanes] = {};
};
