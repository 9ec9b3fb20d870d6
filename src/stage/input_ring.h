// The newest N frames of input per channel, gathered once per block.
#pragma once

#include "stage/processing_stage.h"

struct BlockContext;

class InputRing : public ProcessingStage {
public:
    static constexpr int max_channels = 8;
    static constexpr int row_floats = 16512;

    InputRing();
    ~InputRing() override;

    // Oversampling factor 1, write position 0.
    void load_defaults() override;
    // Takes the context's FFT order (and N) when it differs, and its
    // analysis window in any case.
    void set_block_context(const BlockContext& context);
    // When N x the oversampling factor or the channel count changed since the
    // last clearing: stores them, restarts writing at 0 and zeroes the rows.
    void reset_if_resized();
    // Stores one sample; the write position advances after the last channel.
    void write(float x, int channel) {
        if (ring_frames <= 0 || static_cast<unsigned>(channel) >= static_cast<unsigned>(channels)) return;
        ring_rows[channel * row_floats + ring_write_pos] = x;
        if (channel == channels - 1) ring_write_pos = (ring_write_pos + 1) & (ring_frames - 1);
    }
    // `write` for `count` samples, the first of channel `first_channel` and
    // the channels alternating 0, 1 (a stereo ring).
    void write_stereo_run(const float* x, int count, int first_channel) {
        if (ring_frames <= 0 || channels != 2) {
            for (int j = 0; j < count; ++j) write(x[j], (first_channel + j) & 1);
            return;
        }
        const int mask = ring_frames - 1;
        int pos = ring_write_pos;
        for (int j = 0; j < count; ++j) {
            const int c = (first_channel + j) & 1;
            ring_rows[c * row_floats + pos] = x[j];
            if (c == 1) pos = (pos + 1) & mask;
        }
        ring_write_pos = pos;
    }
    // Planar row c (rows 4128 floats apart), entry i = the ring's frame i
    // counted from the oldest, times the analysis window: entry 0 is the
    // oldest sample, entry N - 1 the newest.
    void gather_block(float* planar) const;

    int ring_order = 0;
    int ring_frames = 0;             // N
    int oversampling_factor = 0;     // 1 after load_defaults
    int channels = 2;
    float* ring_rows = nullptr;      // max_channels rows of row_floats
    int ring_write_pos = 0;
    const float* window = nullptr;   // analysis window, one entry per interleaved sample
    int stored_length = 0;
    int stored_channels = 0;
    uint8_t hard_limit = 0;
};
