// The FFT block filter: cuts a block above a low-pass edge (with a linear
// ramp down to it) and optionally fades in a high-pass edge, with the
// complement available as a second output. Most filtering and dynamics
// stages use it. Processing is not built yet: blocks pass unchanged.
#pragma once

#include <cstdint>

#include "engine/processing_stage.h"

class FftBlockFilter : public ProcessingStage {
public:
    // `stft_order` above 0 allocates the frame buffers of the STFT path for
    // N = 2^stft_order at once; `stash` adds the spectrum stash.
    FftBlockFilter(const BusBuffer& bus, int stft_order, float* shared_output, uint8_t stash);
    ~FftBlockFilter() override;

    void load_defaults() override;
    // Order k, overlap count 0, block multiple 8, N and masks, then the
    // filter's own frame layout.
    void set_order(int k);
    // The base layout with the short-latency differences; rebuilds the ramp
    // when the filter owns STFT buffers large enough for the new hop.
    void layout_frames(int s, uint8_t short_latency_flag);

    // One block of `frames` frames; the modes select what io, out1 and out2
    // receive. Not built yet: io is left unchanged.
    void process(float* work, float* io, float* out1, float* out2, int frames, int in_mode,
                 int out1_mode, int out2_mode);
    // The cut on `count` mono lanes of N samples, 4128 floats apart, in
    // place. Not built yet: the lanes are left unchanged.
    void lowpass_blocks(float* lanes, int count);

    float lowpass_frequency = 15000.0f;   // Hz; bins from its bin upward are cut ("BpLowFrq" of the output filter)
    float ramp_start_frequency = -1.0f;   // Hz; negative: derived below the low-pass frequency
    uint8_t no_ramp = 0;                  // steep low-pass: the cut starts at the low-pass bin
    float highpass_frequency = 20.0f;     // Hz ("BpHigFrq" of the output filter)
    uint8_t highpass_on = 0;
    uint8_t exact_edge = 0;               // the high-pass edge bin is not shaded
    uint8_t lower_edge = 1;               // with the exact edge: the high-pass starts one bin lower
    int analysis_shift = 0;
    int synthesis_shift = 0;
    uint8_t measure_mode = 0;
    float channel_spread = 1.0f;
    int order_offset = 0;                 // added to the block order by owners at a higher rate
    float* spectrum_buffer = nullptr;
    float* analysis_tail = nullptr;
    float* synthesis_tail = nullptr;
    float* spectrum_stash = nullptr;
    uint8_t short_latency = 0;
    float* shared_output = nullptr;
    int stft_order = 0;
};
