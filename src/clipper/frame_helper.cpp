#include "clipper/frame_helper.h"

#include <algorithm>

#include "stage/worker_lanes.h"

namespace {

// What the parts of the analysis cost, in 256-point frames (measured): a
// 1024-point frame about five, the block grid about 18 at 4096 samples and
// in proportion below.
constexpr int long_frame_cost = 5;
constexpr int block_cost_per_4096 = 18;

// A helper's clip share, in frames per 16 of a part's even share: it starts
// a little later and fetches its rows from another core's cache.
constexpr int helper_clip_sixteenths = 14;

}  // namespace

void FrameHelper::attach(WorkerLanes* workers, const HelperLane* helpers, int count) {
    workers_ = workers;
    count_ = workers ? std::clamp(count, 0, max_helpers) : 0;
    for (int i = 0; i < count_; ++i) {
        tasks_[i].owner = this;
        tasks_[i].lane = helpers[i];
    }
}

void FrameHelper::rouse(int microseconds) {
    for (int i = 0; i < count_; ++i) workers_->rouse_lane(tasks_[i].lane.lane, microseconds);
}

void FrameHelper::run(void* task, int) {
    const Task& t = *static_cast<const Task*>(task);
    const FrameHelper& h = *t.owner;
    if (h.job_ == Job::clip)
        AllowedDistortion::clip_frame_range(t.lane.frame, h.grid_, h.src_, h.dst_, h.scale_, h.k_, t.lane.work, t.first,
                                            t.last, t.lane.head);
    else
        h.analysis_->analyse_frames(t.lane.frame, h.k_, t.lane.work, t.share, *t.lane.scratch);
}

void FrameHelper::launch_all(int count) {
    for (int i = 0; i < count; ++i) {
        Task& t = tasks_[i];
        t.launched = workers_->launch_lane(t.lane.lane, &t, &FrameHelper::run);
        if (!t.launched) run(&t, t.lane.lane);
    }
}

void FrameHelper::await_all(int count) {
    for (int i = 0; i < count; ++i)
        if (tasks_[i].launched) workers_->await_lane(tasks_[i].lane.lane);
}

void FrameHelper::clip_frames(float* frame, const FrameGrid& grid, const float* src, float* dst, float scale, int k,
                              void* work) {
    const int frames = AllowedDistortion::frames_of(grid, k);
    // Only neighbours may overlap: ramps up to half the frame.
    const bool splits = grid.ramp > 0 && 2 * grid.ramp <= grid.length();
    const int parts = splits ? std::min(count_ + 1, frames) : 1;
    if (parts < 2) {
        AllowedDistortion::clip_frame_range(frame, grid, src, dst, scale, k, work, 0, frames, nullptr);
        return;
    }
    const int helpers = parts - 1;
    job_ = Job::clip;
    grid_ = grid;
    src_ = src;
    dst_ = dst;
    scale_ = scale;
    k_ = k;
    // The helpers take the last frames, each a little less than an even share.
    const int helper_frames = std::max(frames * helper_clip_sixteenths / (16 * parts), 1);
    int last = frames;
    for (int i = helpers - 1; i >= 0; --i) {
        tasks_[i].last = last;
        tasks_[i].first = last - helper_frames;
        last = tasks_[i].first;
    }
    launch_all(helpers);
    AllowedDistortion::clip_frame_range(frame, grid, src, dst, scale, k, work, 0, last, nullptr);
    await_all(helpers);
    // Each helper's first head onto the tail of the frame before it.
    const int hop = grid.length() - grid.ramp;
    for (int i = 0; i < helpers; ++i) {
        float* d = dst + tasks_[i].first * hop;
        const float* head = tasks_[i].lane.head;
        for (int j = 0; j < grid.ramp; ++j) d[j] += head[j];
    }
}

void FrameHelper::analysis_shares(int k, int shorts, int longs, int parts, FrameShare* shares) {
    // The frames as one run of work items, longs ascending then shorts
    // descending; helper i takes the i-th stretch of even cost, the caller
    // the rest with the block grid.
    const int block = block_cost_per_4096 * (1 << k) / 4096;
    const int total = block + shorts + long_frame_cost * longs;
    const int even = total / std::max(parts, 1);
    int item = 0;  // next item: longs 0 .. longs - 1, then shorts from the last down
    const int items = longs + shorts;
    for (int p = 0; p < parts; ++p) {
        FrameShare& s = shares[p];
        const int start = item;
        int cost = 0;
        if (p < parts - 1) {
            while (item < items) {
                const int c = item < longs ? long_frame_cost : 1;
                if (cost + c > even) break;
                cost += c;
                ++item;
            }
        } else {
            item = items;
        }
        s.long_first = std::min(start, longs);
        s.long_last = std::min(item, longs);
        // Items longs + j are shorts (shorts - 1 - j).
        s.short_last = shorts - std::max(start - longs, 0);
        s.short_first = shorts - std::max(item - longs, 0);
    }
}

void FrameHelper::analyse(AllowedDistortion& analysis, float* scratch, float* working, int k, void* work) {
    const int shorts = analysis.short_frames(k);
    const int longs = analysis.long_frames(k);
    FrameShare shares[max_helpers + 1];
    const int parts = count_ + 1;
    analysis_shares(k, shorts, longs, parts, shares);
    // Helpers with a share come first: one without leaves every later one
    // none too.
    int helpers = 0;
    for (int i = 0; i < count_; ++i) {
        const FrameShare& s = shares[i];
        if (s.short_first >= s.short_last && s.long_first >= s.long_last) break;
        tasks_[i].share = s;
        helpers = i + 1;
    }
    job_ = Job::analyse;
    analysis_ = &analysis;
    k_ = k;
    launch_all(helpers);
    analysis.analyse_block(scratch, working, k, work);
    analysis.analyse_frames(scratch, k, work, shares[parts - 1], analysis.own_scratch());
    await_all(helpers);
}
