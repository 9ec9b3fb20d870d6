// A long history of one signal as 16-bit values, for level meters and
// displays. A plain ring stores half the sample value; an upsampled ring
// (factor 4) is filled four times oversampled by the composite stage.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"

class HistoryRing16 : public ProcessingStage {
public:
    static constexpr int frame_buffer_length = 288;
    static constexpr int spectrum_buffer_length = 1056;
    // From this size on the ring is mapped in huge pages.
    static constexpr size_t large_ring_bytes = size_t{1} << 20;

    // A ring of `length` samples on `bus`, zeroed, upsampling factor 1.
    HistoryRing16(const BusBuffer& bus, int length);
    ~HistoryRing16() override;

    // Stores trunc(clamp(x / 2, -32768, 32767)) and advances.
    void push(float x) {
        if (ring_slots <= 0) return;
        ring[write_pos] = to_slot(x * 0.5f);
        if (++write_pos >= ring_slots) write_pos = 0;
    }

    // On a plain ring the same as `push`. On an upsampled ring (factor 4)
    // the samples are collected in frames of 256 that overlap by 32, each
    // frame is interpolated to 1024 samples by FFT zero padding and 896 of
    // them are stored (one eighth of the value, crossfaded with the previous
    // frame over 128), so inter-sample peaks become visible; the latency is
    // up to one frame.
    void push_upsampled(float x);
    // `push` and `push_upsampled` for `count` values in order: the same slots,
    // positions and counters as one call per value.
    void push_run(const float* values, int count);
    void push_upsampled_run(const float* values, int count);
    // The peak of `count` samples that end 256 samples (of the pushed signal)
    // before `anchor_pos`, on the 16-bit scale whatever the ring's factor;
    // `rate` is the rate the count is measured in. An upsampled peak above
    // full scale is reported only when a pushed sample was itself out of
    // range within the measured age.
    float peak_over_window(int count, float rate) const;

    // A slot value: clamped to the 16-bit range (NaN to the bottom) and
    // truncated.
    static int16_t to_slot(float v) {
        if (!(v >= -32768.0f)) return -32768;
        if (v > 32767.0f) return 32767;
        return static_cast<int16_t>(v);
    }

    // to_slot(values[i] * 0.5) for `count` values, in a form the compiler
    // vectorises (the same clamps and truncation, NaN to the bottom).
    static void store_halved(const float* values, int16_t* slots, int count) {
        for (int i = 0; i < count; ++i) {
            float v = values[i] * 0.5f;
            v = v >= -32768.0f ? v : -32768.0f;
            v = v > 32767.0f ? 32767.0f : v;
            slots[i] = static_cast<int16_t>(static_cast<int>(v));
        }
    }

    float* frame_buffers[2] = {};      // input frames of the upsampler
    float* spectrum_buffers[2] = {};   // their spectra and upsampled output
    int ring_slots = 0;             // slots of `ring`
    int16_t* ring = nullptr;
    size_t ring_bytes = 0;
    bool ring_mapped = false;          // from platform::map_huge_aligned_pages, else aligned_array
    int write_pos = 0;
    int anchor_pos = 0;
    float ring_rate = 0.0f;            // slots per second: upsample_factor x the rate of the pushed samples
    int upsample_factor = 1;
    int frame_fill = 0;
    int current_frame = 0;
    int in_range_run = 0;

private:
    // The upsampled ring's full frame: interpolated, crossfaded, stored.
    void upsample_frame();
};
