// A clipper lane's helpers for its frame work. The frames of a grid are
// independent but for the overlap of neighbours, so other lanes' workers
// analyse or clip the later frames while the lane runs the block grid or the
// earlier frames; an overlap two shares meet at is added once both are in.
// Every frame goes through the same code on the same data, so the result is
// the same to the bit.
#pragma once

#include "clipper/allowed_distortion.h"

class WorkerLanes;

class FrameHelper {
public:
    static constexpr int max_helpers = 2;

    // What one helper lane brings: its own frame buffer (1024 + 2 floats),
    // head buffer (512 floats), FFT work area and analysis scratch.
    struct HelperLane {
        int lane = 0;
        float* frame = nullptr;
        float* head = nullptr;
        void* work = nullptr;
        AllowedDistortion::Scratch* scratch = nullptr;
    };

    // Helpers from now on: lanes of `workers` (none when `count` is 0).
    void attach(WorkerLanes* workers, const HelperLane* helpers, int count);
    void detach() { count_ = 0; }
    int helpers() const { return count_; }
    // Frames are coming within about `microseconds`: the helpers stay awake.
    void rouse(int microseconds);

    // As AllowedDistortion::clip_frames, shared with the helpers when the
    // grid splits.
    void clip_frames(float* frame, const FrameGrid& grid, const float* src, float* dst, float scale, int k,
                     void* work);
    // As AllowedDistortion::analyse from `begin` on: the helpers analyse the
    // long frames and the later short ones while the caller runs the block
    // grid and the earlier short frames.
    void analyse(AllowedDistortion& analysis, float* scratch, float* working, int k, void* work);

    // The shares of an analysis of `shorts` and `longs` frames at order k
    // among `parts` (the caller last, with the block grid): about even in
    // cost, each a run of long frames followed by a run of short ones.
    static void analysis_shares(int k, int shorts, int longs, int parts, FrameShare* shares);

private:
    enum class Job { clip, analyse };
    struct Task {
        FrameHelper* owner = nullptr;
        HelperLane lane;
        int first = 0;  // frames of the clip job
        int last = 0;
        FrameShare share;  // frames of the analysis job
        bool launched = false;
    };
    static void run(void* task, int lane);
    // Launches helpers 0 .. count - 1 on their tasks; returns how many run
    // apart (the others have run here).
    void launch_all(int count);
    void await_all(int count);

    WorkerLanes* workers_ = nullptr;
    int count_ = 0;
    Task tasks_[max_helpers];
    // The job in flight, read by every task.
    Job job_ = Job::clip;
    FrameGrid grid_;
    const float* src_ = nullptr;
    float* dst_ = nullptr;
    float scale_ = 1.0f;
    int k_ = 0;
    const AllowedDistortion* analysis_ = nullptr;
};
