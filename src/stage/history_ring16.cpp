#include "stage/history_ring16.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "platform/page_memory.h"
#include "stage/fft_plans.h"
#include "fft/fft.h"

HistoryRing16::HistoryRing16(const BusBuffer& bus, int length) {
    attach_bus(bus);
    for (int i = 0; i < 2; ++i) {
        frame_buffers[i] = aligned_array<float>(frame_buffer_length);
        spectrum_buffers[i] = aligned_array<float>(spectrum_buffer_length);
    }
    ring_slots = length > 0 ? length : 0;
    // Rings of megabytes fill slowly while audio passes: whole huge pages
    // keep the first pass from faulting every 4 kB on the per-sample path.
    ring_bytes = sizeof(int16_t) * static_cast<size_t>(ring_slots > 0 ? ring_slots : 1);
    if (ring_bytes >= large_ring_bytes)
        ring = static_cast<int16_t*>(platform::map_huge_aligned_pages(ring_bytes));
    if (ring) {
        ring_mapped = true;
    } else {
        ring = aligned_array<int16_t>(static_cast<size_t>(ring_slots > 0 ? ring_slots : 1));
    }
}

HistoryRing16::~HistoryRing16() {
    for (int i = 0; i < 2; ++i) {
        release_array(frame_buffers[i]);
        release_array(spectrum_buffers[i]);
    }
    if (ring_mapped) platform::unmap_huge_aligned_pages(ring, ring_bytes);
    else release_array(ring);
}

namespace {

using std::numbers::pi;
constexpr int frame_length = 256;
constexpr int frame_overlap = 32;
constexpr int upsampled_length = 1024;
constexpr int stored_per_frame = 896;  // (256 - 32) x 4
constexpr int crossfade_length = 128;

// The upsampler's weights never change: built once, shared by every ring,
// so a frame costs no trigonometry.
struct UpsamplerWeights {
    float edge[frame_overlap];           // sqrt of a raised cosine over the overlap
    float fade_in[crossfade_length];     // sqrt(v): the new frame's share
    float fade_out[crossfade_length];    // sqrt(1 - v): the previous frame's share

    UpsamplerWeights() {
        for (int i = 0; i < frame_overlap; ++i)
            edge[i] = std::sqrt(static_cast<float>(0.5 - 0.5 * std::cos((i + 0.5) * pi / frame_overlap)));
        for (int i = 0; i < crossfade_length; ++i) {
            const float v = static_cast<float>(0.5 - 0.5 * std::cos((i + 0.5) * pi * 0.0078125));
            fade_in[i] = std::sqrt(v);
            fade_out[i] = std::sqrt(1.0f - v);
        }
    }
};

const UpsamplerWeights& upsampler_weights() {
    static const UpsamplerWeights weights;  // built on first use, thread-safe
    return weights;
}

}  // namespace

void HistoryRing16::push_upsampled(float x) {
    if (upsample_factor <= 1) {
        push(x);
        return;
    }
    if (ring_slots <= 0) return;
    if (x > -32769.0f && x < 32768.0f) ++in_range_run;
    else in_range_run = 1;

    float* frame = frame_buffers[current_frame];
    frame[frame_fill++] = x;
    if (frame_fill >= frame_length) upsample_frame();
}

void HistoryRing16::push_run(const float* values, int count) {
    if (ring_slots <= 0) return;
    // In runs that stop at the ring's end.
    for (int done = 0; done < count;) {
        const int run = std::min(count - done, ring_slots - write_pos);
        store_halved(values + done, ring + write_pos, run);
        done += run;
        write_pos += run;
        if (write_pos >= ring_slots) write_pos = 0;
    }
}

void HistoryRing16::push_upsampled_run(const float* values, int count) {
    if (upsample_factor <= 1) {
        push_run(values, count);
        return;
    }
    if (ring_slots <= 0) return;
    // Up to the end of the current frame at a time: the frame is upsampled
    // as soon as it is full, as one push at a time does.
    for (int done = 0; done < count;) {
        const int run = std::min(count - done, frame_length - frame_fill);
        const float* x = values + done;
        float* frame = frame_buffers[current_frame] + frame_fill;
        for (int i = 0; i < run; ++i) {
            if (x[i] > -32769.0f && x[i] < 32768.0f) ++in_range_run;
            else in_range_run = 1;
            frame[i] = x[i];
        }
        frame_fill += run;
        done += run;
        if (frame_fill >= frame_length) upsample_frame();
    }
}

void HistoryRing16::upsample_frame() {
    float* frame = frame_buffers[current_frame];
    // Consecutive frames overlap by 32 samples.
    float* next = frame_buffers[1 - current_frame];
    for (int i = 0; i < frame_overlap; ++i) next[i] = frame[frame_length - frame_overlap + i];
    const UpsamplerWeights& weights = upsampler_weights();
    for (int i = 0; i < frame_overlap; ++i) {
        frame[i] *= weights.edge[i];
        frame[frame_length - 1 - i] *= weights.edge[i];
    }

    float* spectrum = spectrum_buffers[current_frame];
    const float* previous = spectrum_buffers[1 - current_frame];
    const FftPlan* forward = fft_plan(8);
    const FftPlan* inverse = fft_plan(10);
    if (forward && inverse && fft_work) {
        fft_forward_real(frame, spectrum, forward, fft_work);
        // Drop bins 127 and up and pad to the 1024-point half spectrum.
        for (int i = 254; i <= upsampled_length; ++i) spectrum[i] = 0.0f;
        fft_inverse_real_inplace(spectrum, inverse, fft_work);
    } else {
        for (int i = 0; i <= upsampled_length; ++i) spectrum[i] = 0.0f;
    }
    // The transform leaves a quarter of the amplitude; the ring stores half
    // of that: an eighth in all.
    // The crossfade in place (the spectrum buffer's head is not read again:
    // the next frame crossfades with its tail), then the whole frame into
    // the ring.
    for (int i = 0; i < crossfade_length; ++i)
        spectrum[i] = spectrum[i] * weights.fade_in[i] + previous[stored_per_frame + i] * weights.fade_out[i];
    push_run(spectrum, stored_per_frame);
    frame_fill = frame_overlap;
    current_frame = 1 - current_frame;
}

float HistoryRing16::peak_over_window(int count, float rate) const {
    if (ring_slots <= 0 || count <= 0) return 0.0f;
    const int stride = upsample_factor > 1 ? upsample_factor : 1;
    const float per_sample = ring_rate / std::max(1.0f, rate) + 0.5f;
    const long d = per_sample > 0.0f && per_sample < 1.0e6f ? static_cast<long>(per_sample) : 0;
    long start = static_cast<long>(anchor_pos) - static_cast<long>(stride) * 256 - d * count;
    start &= -static_cast<long>(stride);
    while (start < 0) start += ring_slots;
    start %= ring_slots;
    long age = static_cast<long>(write_pos) - start;
    while (age < 0) age += ring_slots;
    age /= stride;
    const bool clamped = age <= in_range_run && stride != 1;
    // The window in runs that end at the ring's end, so the inner loops have
    // no wrap test (and a plain ring's loop runs on contiguous slots).
    // The largest magnitude is the larger of the highest value and minus the
    // lowest: both are found in 16 bits, which vectorises, and the sign is
    // taken once in int (where -(-32768) fits).
    int16_t highest = 0;
    int16_t lowest = 0;
    long slot = start;
    for (long left = count; left > 0;) {
        const long run = std::min(left, (ring_slots - slot + stride - 1) / stride);
        const int16_t* s = ring + slot;
        if (stride == 1) {
            for (long i = 0; i < run; ++i) {
                highest = std::max(highest, s[i]);
                lowest = std::min(lowest, s[i]);
            }
        } else {
            for (long i = 0; i < run; ++i) {
                highest = std::max(highest, s[i * stride]);
                lowest = std::min(lowest, s[i * stride]);
            }
        }
        left -= run;
        slot = (slot + run * stride) % ring_slots;
    }
    const int largest = std::max(static_cast<int>(highest), -static_cast<int>(lowest));
    // Slots hold half the value.
    float result = static_cast<float>(2 * largest) * static_cast<float>(stride);
    if (clamped) result = std::clamp(result, -32768.0f, 32767.0f);
    return result;
}
