/*
 * Runs one block's lane units on up to eight threads, each paired by index with a start and a done
 * auto-reset event. start stores the owner's unit and launches one looping thread per lane.
 * hand_over wakes the workers, runs the remaining lanes on the calling thread and waits for them.
 * stop raises stop_requested and drains each worker once before joining it.
 */
#include "stage/worker_lanes.h"

WorkerLanes::~WorkerLanes() { stop(); }

void WorkerLanes::start(void* owner, LaneUnit unit, int first_lane, int last_lane) {
    owner_ = owner;
    unit_ = unit;
    // Cleared here because stop leaves it set, and workers started after an earlier stop would
    // otherwise end at once.
    stop_requested.store(false);
    if (first_lane < 0) first_lane = 0;
    if (last_lane >= max_lanes) last_lane = max_lanes - 1;
    for (int i = first_lane; i <= last_lane; ++i) {
        if (has_worker_[i]) continue;
        lane_start_events[i].reset();
        lane_done_events[i].reset();
        lane_records[i] = LaneStartRecord{this, i};
        LaneStartRecord* record = &lane_records[i];
        // The record lives in the member array rather than on the stack, so the pointer the lambda
        // captures stays valid for the thread's whole life.
        has_worker_[i] = lane_threads[i].start([record] { record->lanes->lane_worker_loop(record->lane); });
    }
}

void WorkerLanes::lane_worker_loop(int lane) {
    if (!stop_requested.load()) {
        for (;;) {
            lane_start_events[lane].wait();
            if (!stop_requested.load()) {
                run_unit(lane);
                // Each start signal yields exactly one done signal: when a stop arrives during the
                // unit, this set is skipped and the set after the loop takes its place, so stop's
                // single wait per worker is matched.
                if (!stop_requested.load()) lane_done_events[lane].set();
            }
            if (stop_requested.load()) break;
        }
    }
    lane_done_events[lane].set();
}

void WorkerLanes::hand_over(int lanes_in_use, bool use_multicore, int lanes_next) {
    if (!unit_) return;
    if (lanes_in_use > max_lanes) lanes_in_use = max_lanes;
    if (lanes_in_use < 1) return;
    if (!use_multicore || lanes_in_use == 1) {
        for (int i = 0; i < lanes_in_use; ++i) run_unit(i);
        return;
    }
    const int priority = platform::current_thread_priority();
    for (int i = 1; i < lanes_in_use; ++i) {
        if (!has_worker_[i]) continue;
        lane_threads[i].set_priority(priority);
        // The watch of the worker's next wait, which begins when it is done.
        lane_start_events[i].set_watch_microseconds(i < lanes_next ? platform::AutoResetEvent::max_watch_microseconds : 0);
        lane_start_events[i].set();
    }
    run_unit(0);
    // A lane without a worker runs here, after the master's own share.
    for (int i = 1; i < lanes_in_use; ++i)
        if (!has_worker_[i]) run_unit(i);
    // Waited for only after every locally run lane has finished, so the master's own work overlaps
    // the workers'.
    for (int i = 1; i < lanes_in_use; ++i)
        if (has_worker_[i]) lane_done_events[i].wait();
}

void WorkerLanes::stop() {
    bool any = false;
    for (int i = 0; i < max_lanes; ++i) any = any || has_worker_[i];
    if (!any) return;
    stop_requested.store(true);
    for (int i = 0; i < max_lanes; ++i) {
        if (!has_worker_[i]) continue;
        lane_start_events[i].set();
        lane_done_events[i].wait();
    }
    for (int i = 0; i < max_lanes; ++i) {
        if (!has_worker_[i]) continue;
        lane_threads[i].join();
        has_worker_[i] = false;
    }
}

bool WorkerLanes::has_worker(int lane) const {
    return lane >= 0 && lane < max_lanes && has_worker_[lane];
}

int WorkerLanes::worker_count() const {
    int n = 0;
    for (bool w : has_worker_) n += w ? 1 : 0;
    return n;
}
