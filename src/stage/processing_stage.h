// The base of every signal-processing stage.
//
// A stage works in frames of N = 2^order stereo frames. The base keeps that
// geometry, the pointers into the bus the stage works on, the history ring
// that `end_of_block` appends to, and four virtual operations, in this order:
//   destroy        the virtual destructor: a stage releases its own buffers
//                  and children; `delete` then frees the object;
//   load_defaults  the stage's settings and state to their defaults;
//   process_block  one frame (the overlapped runner calls it); nothing here;
//   end_of_block   appends the block's stereo pairs to the history ring.
// A new stage fills these and its own non-virtual entry points, nothing else.
//
// Stage objects are allocated zero-filled and 64-byte aligned; every field
// also has its own initial value, so no stage relies on the fill.
#pragma once

#include <atomic>
#include <cstdint>

#include "stage/bus_buffer.h"
#include "stage/memory.h"

class ScratchPool;

// What a frame call of `process_block` writes, and what its second input
// holds: time samples or a packed half spectrum.
enum class FrameForm : int { Samples = 2, Spectrum = 6 };
enum class SecondInput : int { Samples = 0, Spectrum = 1 };

// Set by every stage constructor: the overlapped runner rebuilds its
// crossfade tables on its next run.
extern std::atomic<bool> crossfade_tables_pending;

// The overlapped runner's crossfade tables, process-wide: table i (1 to 11)
// holds 2^i floats, entries 2j and 2j + 1 (left and right) both
// sin(pi j / 2^i) for j below 2^(i-1): the rising half of a sine window over
// 2^i frames. The values never change, so they are computed once.
const float* crossfade_table(int i);

class ProcessingStage : public AlignedObject {
public:
    static constexpr int frame_buffer_floats = 4096;

    ProcessingStage();
    virtual ~ProcessingStage();
    ProcessingStage(const ProcessingStage&) = delete;
    ProcessingStage& operator=(const ProcessingStage&) = delete;

    virtual void load_defaults();
    // One frame: `count` floats of `in` into `out` in the form `out_form`,
    // with `in2` beside it in the form `in2_form`; the base does nothing.
    virtual void process_block(ScratchPool* pool, float* work, float* in, float* out, float* in2, int count,
                               FrameForm out_form, SecondInput in2_form);
    virtual void end_of_block();

    // Clears `run_flag`, `overlap_count`, `block_multiple` and `run_count`.
    void reset_base();
    // The three regions of the bus and its FFT work area.
    void attach_bus(const BusBuffer& bus);
    // Order k, `overlap_count` 0, `block_multiple` 8, N and masks, then the
    // frame layout with the stage's `hop_shift`.
    void set_frame_order(int k);
    // Order k, N and masks only; no layout.
    void set_frame_size(int k);
    // The frame layout for hop shift `s` (see the fields below).
    void layout_frames(int s);
    // Fills `ramp_table` (`hop` floats) with the crossfade ramp; does nothing
    // without a ramp table.
    void build_crossfade_ramp();
    // Streams one value through the stage: `*value` goes into the input ring
    // (`block_buffer`), `end_of_block` runs whenever a block's worth of input
    // has arrived, and `*value` receives the next value of the output ring
    // (`history_ring`). Until the first block has run every call returns the
    // same slot; the first block is processed as silence.
    void push_pull(float* value);

    // The largest frame order the overlapped runner takes: its two frame
    // buffers hold 2^(k+1) floats.
    static constexpr int max_overlapped_order = 11;
    // Sets the frame order for runs of `process_overlapped` over blocks of
    // order `block_order`: k, but never above the block order (a frame must
    // fit the block) nor above `max_overlapped_order`, and at least 1. Lays
    // out the frames only when the order changes. Owners that run a stage
    // through the overlapped runner set its order here.
    void set_overlapped_order(int k, int block_order);

    // Runs `process_block` over a long stereo block of 2^block_order frames in
    // frames of the stage's own 2^order frames, each hop half a frame, with
    // sine analysis and synthesis windows (the two weights of frames one hop
    // apart add up to 1 in power), then crossfades the block's first and
    // last frames from `src` into the result: fade_in / 10 and
    // fade_out / 10 frames (1 to 128). process_block is called as
    // (pool, work, A, A, B, frame floats, FrameForm::Samples,
    // SecondInput::Samples), in place on the frame A
    // of `src` with the frame B of `src2` beside it (`src` again when
    // `src2` is null). `lead` and `tail` are the floats at the block's
    // start and end that need no frames; the span between them is widened
    // to whole hops, moved back inside the block, and the values used are
    // written back. Floats of `dst` outside the framed span are written only
    // by the fades. A stage order outside 1 to 11 or above the block order
    // is logged and the block copied from `src` unchanged.
    void process_overlapped(ScratchPool* pool, float* work, float* src, float* src2, int block_order,
                            float* dst, int* lead, int* tail, int, int, int fade_in, int fade_out);

    // Frame geometry. With zero overlap: hop = (N/2) >> hop_shift,
    // input_offset = 2N, history_floats = 2N - 2 hop (the new floats each
    // frame consumes), ring_length = history_floats + 2,
    // tail_floats = history_floats - 2 hop, ring_end = ring_length - 1.
    int input_offset = 14272;
    float sample_rate = 0.0f;
    int hop_shift = 0;
    int tail_floats = 12288;
    int history_floats = 14336;
    int frame_pos = 0;            // input-ring write position
    float frame_mean_left = 0.0f;
    float frame_mean_right = 0.0f;
    uint8_t buffers_cleared = 0;
    uint8_t ramp_steep = 0;       // crossfade ramp shape (edge-taper flag)
    int overlap_count = 0;        // 0 selects the plain layout
    int block_multiple = 0;
    int order = 13;
    void* fft_work = nullptr;
    float* bus_left_spectrum = nullptr;   // the bus's left spectrum region
    float* bus_right_spectrum = nullptr;  // the bus's right spectrum region
    float* bus_frame = nullptr;           // the bus's interleaved frame region
    int frame_size = 8192;
    int hop = 1024;
    int frame_mask = 8191;
    int half_size = 4096;
    int half_mask = 4095;
    int ring_length = 14338;
    uint8_t run_flag = 0;         // primed flag of the sample-ring runner
    int segment_length = 0;
    int run_count = 0;
    float* block_buffer = nullptr;   // what end_of_block appends (input ring)
    float* history_ring = nullptr;   // output ring, ring_length floats
    float* complex_work = nullptr;
    float* ramp_table = nullptr;     // hop floats
    int ring_write = 0;              // output-ring write position
    int ring_end = 14337;            // output-ring read position
    int ring_read_step = 0;          // output-ring read step
    // The overlapped runner's two frame buffers: the constructor clears them
    // only when the stage does not sit in fresh zero-filled storage.
    float frame_buffer_a[frame_buffer_floats];
    float frame_buffer_b[frame_buffer_floats];
    // Lane owners run their lanes on worker threads when this is set.
    uint8_t use_multicore = 0;
};

// Destroys a stage through its virtual destructor and clears the pointer.
template <class T>
void destroy_stage(T*& stage) {
    delete stage;
    stage = nullptr;
}
