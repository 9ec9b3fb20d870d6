/*
 * Feeds stereo blocks to the spectral kernel `process_spectrum` in one of two ways. The direct
 * path transforms the whole block as one frame, runs the kernel and transforms it back. The ring
 * path streams the block through `stream_float`, which runs `end_of_block` (analysis, kernel,
 * synthesis) each time the input ring fills, and `run_ring` lines the delayed output up with the
 * input. `set_order` sets the frame geometry that both paths read, so it must come first.
 */
#include "filters/split_filter_runner.h"

#include <algorithm>
#include <cstring>

#include "stage/assert_log.h"
#include "stage/fft_plans.h"
#include "stage/scratch_pool.h"
#include "filters/packed_spectrum.h"
#include "filters/stereo_stft.h"

// Every buffer is sized for the largest frame, 2^max_ring_order frames, so a later `set_order` up
// to that order needs no new allocation; a larger frame makes `run_ring` refuse the block.
SplitFilterRunner::SplitFilterRunner(const BusBuffer& bus, float* difference, int max_ring_order) {
    hop_shift = 0;
    difference_buffer = difference;
    attach_bus(bus);
    max_ring_frames = 1 << max_ring_order;
    const size_t n = static_cast<size_t>(max_ring_frames);
    block_buffer = aligned_array<float>(2 * n);
    history_ring = aligned_array<float>(2 * n);
    complex_work = aligned_array<float>(4 * n);
    ramp_table = aligned_array<float>(n / 2);
    packed_work = aligned_array<float>(4 * n);
    saved_hop = aligned_array<float>(n);
    synthesis_tail = aligned_array<float>(2 * n);
    ramp_steep = 0;
}

SplitFilterRunner::~SplitFilterRunner() {
    release_array(block_buffer);
    release_array(history_ring);
    release_array(complex_work);
    release_array(ramp_table);
    release_array(packed_work);
    release_array(saved_hop);
    release_array(synthesis_tail);
}

void SplitFilterRunner::set_order(int k) {
    set_frame_order(k);
    if (frame_size <= max_ring_frames) build_ramp();
    order_changed();
}

void SplitFilterRunner::build_ramp() {
    const float h = static_cast<float>(hop);
    // With hop 512: i = 0 gives -0.1, clamped to 0; i = 256 gives 0.5; from i = 470 (1.2 * 470 /
    // 512 - 0.1 ≈ 1.0016) the value is clamped to 1.
    for (int i = 0; i < hop; ++i) ramp_table[i] = std::clamp(static_cast<float>(i) / h * 1.2f - 0.1f, 0.0f, 1.0f);
}

void SplitFilterRunner::run_direct(float* spectrum_scratch, float* block, int frames, Output output) {
    if (!block || !spectrum_scratch || order < 1 || order > max_direct_order || !fft_plan(order)) return;
    stereo_forward(*this, block, spectrum_scratch);
    process_spectrum(spectrum_scratch);
    if (output == Output::Processed) {
        stereo_inverse(*this, spectrum_scratch, block);
    } else if (output == Output::Difference && difference_buffer) {
        stereo_inverse(*this, spectrum_scratch, difference_buffer);
        // The inverse fills all N frames of the difference buffer, but only `frames` frames are
        // subtracted, two floats each: 5000 frames at N 4096 subtract 8192 floats.
        const int n = 2 * std::clamp(frames, 0, frame_size);
        for (int i = 0; i < n; ++i) block[i] -= difference_buffer[i];
    }
}

void SplitFilterRunner::end_of_block() {
    stft_analyze_stereo(*this, saved_hop, packed_work, 0);
    process_spectrum(packed_work);
    stft_synthesize_stereo(*this, packed_work, synthesis_tail, 1, 0);
}

void SplitFilterRunner::clear_rings_once() {
    if (buffers_cleared) return;
    // The first frame starts from silence, not from the priming copies.
    const size_t n = static_cast<size_t>(frame_size);
    // Only the current frame's extent is cleared (2N, 2N and 4N floats), not the whole allocation.
    std::memset(block_buffer, 0, sizeof(float) * 2 * n);
    std::memset(history_ring, 0, sizeof(float) * 2 * n);
    std::memset(complex_work, 0, sizeof(float) * 4 * n);
    buffers_cleared = 1;
}

float SplitFilterRunner::stream_float(float x) {
    const int length = history_floats;  // R
    block_buffer[frame_pos] = x;
    // Position frame_pos + tail_floats (mod R) was last written R - tail_floats floats earlier, so
    // the priming copy runs that far behind the input.
    const int d = (frame_pos + tail_floats) % length;
    ++frame_pos;
    if (!run_flag) {
        // Priming: the input goes straight to the output ring, one hop late.
        history_ring[ring_write] = block_buffer[d];
        if (++ring_write >= ring_length) ring_write = 0;
        if (frame_pos == length) {
            frame_pos = 0;
            run_flag = 1;
            ring_read_step = 1;
        }
    } else if (frame_pos == length) {
        clear_rings_once();
        end_of_block();
        frame_pos = 0;
        ring_read_step = 1;
    }
    // The slot is read before the position moves; while `ring_read_step` is 0 the same slot is
    // returned on every call, until the next full input ring sets the step to 1.
    const float y = history_ring[ring_end];
    ring_end += ring_read_step;
    if (ring_end >= ring_length) ring_end = 0;
    return y;
}

void SplitFilterRunner::run_ring(ScratchPool* pool, float** block, int block_order, bool difference,
                                 const float* input_weights, const float* output_weights) {
    if (!pool || !block || !*block) return;
    const int block_floats = 2 << std::clamp(block_order, 0, 30);
    const bool fits = block_order >= order && block_floats <= ScratchPool::buffer_floats &&
                      frame_size <= max_ring_frames && history_floats > 0;
    assert_log(fits, "SplitFilterRunner::run_ring: stage order <= block order, frame within the rings");
    if (!fits) return;
    float* result = pool->claim("in_between_result");
    if (!result) return;

    // Positions left out of range by an earlier geometry restart at 0.
    if (frame_pos < 0 || frame_pos >= history_floats) frame_pos = 0;
    if (ring_write < 0 || ring_write >= ring_length) ring_write = 0;
    if (ring_end < 0 || ring_end >= ring_length) ring_end = 0;

    // The block, then its first F floats once more: the output of float j is
    // the processed float j - F, so the second pass of the first F floats
    // pushes the block's last F floats out, and what the first F steps read
    // (the previous block's end) lands where those overwrite it.
    const float* in = *block;
    // Example: N 1024 gives F 2048, and an 8192-float block gives 10240 steps. The outputs of j =
    // 0..2047 land in result[6144..8191], and the outputs of j = 8192..10239 overwrite them there.
    // The outputs of j = 2048..8191 fill result[0..6143].
    const int latency = 2 * frame_size;  // F
    for (int j = 0; j < block_floats + latency; ++j) {
        const int at = j % block_floats;
        const float x = input_weights ? in[at] * input_weights[at] : in[at];
        const int to = ((j - latency) % block_floats + block_floats) % block_floats;
        const float y = stream_float(x);
        result[to] = output_weights ? y * output_weights[to] : y;
    }

    if (difference) {
        // In Difference mode the caller keeps its buffer. Otherwise the old block returns to the
        // pool and the caller's pointer now names the result.
        for (int i = 0; i < block_floats; ++i) (*block)[i] -= result[i];
        pool->release(result);
    } else {
        pool->release(*block);
        *block = result;
    }
}
