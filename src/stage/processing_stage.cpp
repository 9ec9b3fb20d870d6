/*
 * Shared machinery of processing stages: frame sizing and layout, a history ring filled at each
 * block's end, sqrt-sine crossfade tables built once, and an overlap-add driver.
 * process_overlapped cuts an interleaved stereo block into frames of 2 × 2^order floats
 * overlapping by half. It windows each with a crossfade table, runs the virtual process_block on
 * it, adds the results back through the same table, then blends the block's ends with the source.
 * The order must be set first (set_frame_order or set_overlapped_order); outside 1 to
 * min(max_overlapped_order, block order) the source is copied through.
 */
#include "stage/processing_stage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "stage/assert_log.h"

std::atomic<bool> crossfade_tables_pending{false};

namespace {

constexpr int crossfade_table_count = 11;

// Table i starts at 2^i - 2: the tables of sizes 2, 4, ... 2048 back to back.
struct CrossfadeTables {
    // (2 << 11) - 2 = 4094 floats, the sum of all eleven table sizes.
    float values[(2 << crossfade_table_count) - 2];

    CrossfadeTables() {
        for (int i = 1; i <= crossfade_table_count; ++i) {
            float* table = values + (1 << i) - 2;
            const int size = 1 << i;
            // Each value fills a stereo pair, so a table of `size` floats rises over size/2 frames
            // from 0 towards 1 without reaching it: size 4 holds 0, 0, 0.707, 0.707.
            for (int j = 0; j < size / 2; ++j) {
                const double x = 2.0 * j / size;
                // sqrt(0.5 + 0.5 sin(pi x - pi/2)) = sin(pi j / size)
                const float v = std::sqrt(static_cast<float>(0.5 + 0.5 * std::sin(M_PI * x - M_PI / 2)));
                table[2 * j] = v;
                table[2 * j + 1] = v;
            }
        }
    }
};

const CrossfadeTables& crossfade_tables() {
    static const CrossfadeTables tables;  // built once, on first use, thread-safe
    return tables;
}

}  // namespace

const float* crossfade_table(int i) {
    // Orders outside 1..11 get the nearest table.
    i = std::clamp(i, 1, crossfade_table_count);
    return crossfade_tables().values + (1 << i) - 2;
}

ProcessingStage::ProcessingStage() {
    crossfade_tables_pending.store(true);
    // A stage made with `new` already reads zero; clearing its 32 KB of frame
    // buffers again would only fault their pages in. Anywhere else (the
    // stack, a member of another object) they start undefined.
    if (!in_zero_filled_storage(this)) {
        std::fill(std::begin(frame_buffer_a), std::end(frame_buffer_a), 0.0f);
        std::fill(std::begin(frame_buffer_b), std::end(frame_buffer_b), 0.0f);
    }
}

ProcessingStage::~ProcessingStage() = default;

void ProcessingStage::load_defaults() { reset_base(); }

void ProcessingStage::process_block(ScratchPool*, float*, float*, float*, float*, int, FrameForm, SecondInput) {}

void ProcessingStage::end_of_block() {
    // Copies history_floats of the block into the ring two floats at a time, wrapping after each
    // float; an odd last float is not copied.
    if (!block_buffer || !history_ring || ring_length < 2) return;
    for (int i = 0; i + 1 < history_floats; i += 2) {
        history_ring[ring_write] = block_buffer[i];
        if (++ring_write >= ring_length) ring_write = 0;
        history_ring[ring_write] = block_buffer[i + 1];
        if (++ring_write >= ring_length) ring_write = 0;
    }
}

void ProcessingStage::reset_base() {
    run_flag = 0;
    overlap_count = 0;
    block_multiple = 0;
    run_count = 0;
}

void ProcessingStage::attach_bus(const BusBuffer& bus) {
    bus_frame = bus.buffer;
    bus_left_spectrum = bus.buffer ? bus.buffer + BusBuffer::left_spectrum_offset : nullptr;
    bus_right_spectrum = bus.buffer ? bus.buffer + BusBuffer::right_spectrum_offset : nullptr;
    fft_work = bus.fft_work;
}

void ProcessingStage::set_frame_size(int k) {
    order = k;
    frame_size = 1 << k;
    frame_mask = frame_size - 1;
    half_size = frame_size / 2;
    half_mask = half_size - 1;
}

void ProcessingStage::set_frame_order(int k) {
    // Clearing overlap_count first sends layout_frames down its first branch.
    overlap_count = 0;
    block_multiple = 8;
    set_frame_size(k);
    layout_frames(hop_shift);
}

void ProcessingStage::layout_frames(int s) {
    const int n = frame_size;
    hop = (n / 2) >> s;
    // Example with n = 1024 and s = 1: hop 256, input_offset 2048, history_floats 1536,
    // ring_length 1538, tail_floats 1024.
    if (overlap_count == 0) {
        input_offset = 2 * n;
        history_floats = 2 * n - 2 * hop;
        ring_length = history_floats + 2;
        tail_floats = history_floats - 2 * hop;
    } else {
        // With overlap_count 4 and n = 1024: a = 128, history and tail 256, ring_length 258, and
        // with block_multiple 8, input_offset 528.
        const int a = (n / overlap_count) / 2;
        segment_length = a;
        history_floats = 2 * a;
        tail_floats = 2 * a;
        input_offset = 2 * block_multiple + 4 * a;
        ring_length = 2 * a + 2;
    }
    frame_pos = 0;
    ring_write = 0;
    ring_read_step = 0;
    ring_end = ring_length - 1;
}

void ProcessingStage::build_crossfade_ramp() {
    if (!ramp_table) return;
    const float h = static_cast<float>(hop);
    // A raised cosine from 0 to 1 within the hop. Steep, it rises between 0.25 and 0.75 of the hop
    // (64 to 192 of 256); otherwise it rises between 0.1 and 0.9.
    const float start = ramp_steep ? 0.25f * h : 0.1f * h;
    const float width = ramp_steep ? 0.5f * h : 0.8f * h;
    for (int i = 0; i < hop; ++i) {
        const float t = std::clamp((static_cast<float>(i) - start) / width, 0.0f, 1.0f);
        ramp_table[i] = 0.5f - 0.5f * std::cos(3.14159265358979f * t);
    }
}

void ProcessingStage::set_overlapped_order(int k, int block_order) {
    // Example: k = 12 with block order 10 gives 10. Only a change re-lays out the frames, which
    // also clears overlap_count and the positions.
    const int limited = std::clamp(std::min(k, block_order), 1, max_overlapped_order);
    if (limited != order) set_frame_order(limited);
}

void ProcessingStage::process_overlapped(ScratchPool* pool, float* work, float* src, float* src2,
                                         int block_order, float* dst, int* lead, int* tail, int, int,
                                         int fade_in, int fade_out) {
    crossfade_tables_pending.store(false);  // the tables are built once, on first use
    if (!src || !dst || block_order < 0 || block_order > 24) return;
    if (!src2) src2 = src;
    const int k = order;
    const int block_floats = 2 << block_order;
    if (k < 1 || k > max_overlapped_order || k > block_order) {
        assert_log(false, "process_overlapped: 1 <= order <= min(11, block order)");
        // The source passes through unchanged; memmove allows dst and src to overlap.
        if (dst != src) std::memmove(dst, src, sizeof(float) * block_floats);
        return;
    }
    const int frame = 2 << k;  // F floats: 2^k stereo frames
    const int half = frame / 2;
    const float* table = crossfade_table(k);

    // The framed span: [lead, block - tail) widened to whole hops, kept inside.
    const int lead_in = lead ? *lead : 0;
    const int tail_in = tail ? *tail : 0;
    // Example: block order 10 (2048 floats) and k = 8 (frame 512, half 256) with lead 10 and tail
    // 0 give last_start 1536, span 1526, rounded 1536, extra 5, start 5 and end 1541. The shift
    // below then brings these back to 0 and 1536.
    const int last_start = block_floats - frame;
    const int span = last_start - tail_in - lead_in;
    const int rounded = half * ((span + half - 2) / half);
    const int extra = (rounded - span) / 2;
    int start = lead_in - extra;
    // The end takes what the halving drops, so the span stays whole hops
    // (an odd lead or tail would otherwise lose the last frame).
    int end = last_start - tail_in + (rounded - span - extra);
    if (start < 0) {
        end -= start;
        start = 0;
    }
    if (end > last_start) {
        start += last_start - end;
        end = last_start;
    }
    if (lead) *lead = start;
    if (tail) *tail = last_start - end;
    // Frames must start inside the block; an empty or inverted span runs none.
    const int frames = start >= 0 && end >= start ? (end - start) / half : -1;

    float* a = frame_buffer_a;
    float* b = frame_buffer_b;
    // frames counts hops, so frames + 1 frames run: 1536 / 256 = 6 hops gives seven frames, at 0,
    // 256, ... 1536.
    for (int i = 0; i <= frames; ++i) {
        const int pos = start + i * half;
        std::memcpy(a, src + pos, sizeof(float) * frame);
        std::memcpy(b, src2 + pos, sizeof(float) * frame);
        // Analysis and synthesis both multiply by the table, so where two frames overlap, their
        // weights are sin² and cos² of the same angle and sum to 1. The first frame's head and the
        // last frame's tail have no partner and stay unweighted.
        if (i != 0) {
            for (int j = 0; j < half; ++j) {
                a[j] *= table[j];
                b[j] *= table[j];
            }
        }
        if (i != frames) {
            for (int j = half + 2; j < frame; ++j) {
                // frame + 1 - j runs from half - 1 down to 2, a falling copy of the rising table;
                // the frame at offset half keeps weight 1.
                a[j] *= table[frame + 1 - j];
                b[j] *= table[frame + 1 - j];
            }
        }
        process_block(pool, work, a, a, b, frame, FrameForm::Samples, SecondInput::Samples);
        // The first frame's head is copied; later heads are added onto the previous frame's faded
        // tail.
        if (i == 0) {
            std::memcpy(dst + pos, a, sizeof(float) * half);
        } else {
            for (int j = 0; j < half; ++j) dst[pos + j] += a[j] * table[j];
        }
        if (i == frames) {
            std::memcpy(dst + pos + half, a + half, sizeof(float) * half);
        } else {
            // Other tails are written, not added: the next frame adds its head onto them.
            dst[pos + half] = a[half];
            dst[pos + half + 1] = a[half + 1];
            for (int j = half + 2; j < frame; ++j) dst[pos + j] = a[j] * table[frame + 1 - j];
        }
    }

    // Crossfades from the source at both ends: the first and last frames are
    // pure source.
    const int block_frames = 1 << block_order;
    auto fade_length = [&](int tenths) {
        // fade_in and fade_out are in tenths: 250 gives 25 frames, capped at 128 and at the
        // block's length.
        const int c = std::clamp(tenths / 10, 1, 128);
        return std::min(c, block_frames);
    };
    const int in_frames = fade_length(fade_in);
    float w = 0.0f;
    for (int p = 0; p < in_frames; ++p) {
        for (int c = 0; c < 2; ++c) dst[2 * p + c] = src[2 * p + c] * (1.0f - w) + dst[2 * p + c] * w;
        // w rises by 1/n per frame, so over 4 frames dst keeps 0, 0.25, 0.5 and 0.75 of its own
        // value.
        w += 1.0f / static_cast<float>(in_frames);
    }
    const int out_frames = fade_length(fade_out);
    w = 0.0f;
    for (int p = 0; p < out_frames; ++p) {
        const int q = block_frames - 1 - p;
        for (int c = 0; c < 2; ++c) dst[2 * q + c] = src[2 * q + c] * (1.0f - w) + dst[2 * q + c] * w;
        w += 1.0f / static_cast<float>(out_frames);
    }
}
