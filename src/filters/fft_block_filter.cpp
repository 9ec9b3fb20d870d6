/*
 * Applies the FFT block filter's cut in several spectrum layouts. cut_for_frame turns the
 * frequencies, rate and frame size into a Cut of bin ranges and gains. for_each_cut_gain and
 * for_each_complement_gain walk that Cut and pass each bin's gain to a callback, so packed stereo
 * bins, mono lanes and the 2N-point interleaved spectrum share one cut. process tries fast_path, a
 * single real transform of the interleaved block; otherwise process_general transforms per
 * channel, builds the low part in shared_output and derives the outputs and io from it.
 */
#include "filters/fft_block_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "stage/assert_log.h"
#include "stage/fft_plans.h"
#include "stage/sample_blocks.h"
#include "fft/fft.h"
#include "filters/packed_spectrum.h"
#include "filters/stereo_stft.h"

namespace {

// Calls scale(bin, gain) for every bin the cut changes. The two high-pass
// and ramp passes may meet on a bin; their gains then multiply.
template <class Cut, class Scale>
void for_each_cut_gain(const Cut& c, int half, Scale scale) {
    if (c.edge >= 0) {
        float g = c.edge_gain;
        // Gains fall geometrically from the edge down to bin 0: edge gain 0.75 and step 0.1 give
        // 0.75, 0.075, 0.0075.
        for (int b = c.edge; b >= 0; --b) {
            scale(b, g);
            g *= c.edge_step;
        }
    }
    float g = c.ramp_gain;
    // With lo 380 and top 390 the step is about 0.1, so bin 380 gets 1 and bin 389 about 0.1; bin
    // 390 is cleared below.
    for (int b = c.lo; b < c.top; ++b) {
        scale(b, g);
        g -= c.ramp_step;
    }
    // When called with top - 1 as half, this loop runs no bins.
    for (int b = c.top; b <= half; ++b) scale(b, 0.0f);
}

// The complement's gains without a high-pass fade: bins below the ramp
// cleared, the ramp bins 1 - g, bins from the cutoff up unchanged.
template <class Cut, class Scale>
void for_each_complement_gain(const Cut& c, Scale scale) {
    // A ramp start above the cutoff leaves lo past top: the min keeps the clearing below top, and
    // the ramp loop then runs no bins.
    const int cleared = std::min(c.lo, c.top);
    for (int b = 0; b < cleared; ++b) scale(b, 0.0f);
    float g = c.ramp_gain;
    for (int b = c.lo; b < c.top; ++b) {
        scale(b, 1.0f - g);
        g -= c.ramp_step;
    }
}

// Bins first..last of the 2N-point interleaved spectrum (N = n) and their
// partners N - j times 0: bin N/2 is its own partner and is taken once.
void zero_gain_bins(float* spectrum, int n, int first, int last) {
    const int half = n / 2;
    first = std::max(first, 0);
    last = std::min(last, half);
    if (first > last) return;
    for (int k = 2 * first; k < 2 * last + 2; ++k) spectrum[k] *= 0.0f;
    // Partners start above half so that bin N/2 is scaled only once: N 8, first 2 and last 4 clear
    // bins 2 to 4, then partners 5 and 6.
    const int partner_first = std::max(n - last, half + 1);
    const int partner_last = n - first;
    for (int k = 2 * partner_first; k < 2 * partner_last + 2; ++k) spectrum[k] *= 0.0f;
}

}  // namespace

FftBlockFilter::FftBlockFilter(const BusBuffer& bus, int stft_order_in, float* shared, uint8_t stash) {
    attach_bus(bus);
    hop_shift = 0;
    short_latency = 0;
    shared_output = shared;
    stft_order = stft_order_in > 0 && stft_order_in <= 16 ? stft_order_in : 0;
    if (stft_order > 0) {
        const size_t n = size_t(1) << stft_order;
        spectrum_buffer = aligned_array<float>(4 * n + 8);
        analysis_tail = aligned_array<float>(n);
        synthesis_tail = aligned_array<float>(2 * n);
        block_buffer = aligned_array<float>(2 * n);
        history_ring = aligned_array<float>(2 * n + 2);
        complex_work = aligned_array<float>(4 * n);
        ramp_table = aligned_array<float>(n / 2);
    }
    if (stash) spectrum_stash = aligned_array<float>(stash_floats);
    // This comes after the allocations because set_order calls layout_frames, which builds the
    // crossfade ramp in the STFT buffers when they exist.
    set_order(11);
    load_defaults();
    ramp_steep = 0;
}

FftBlockFilter::~FftBlockFilter() {
    release_array(spectrum_buffer);
    release_array(analysis_tail);
    release_array(synthesis_tail);
    release_array(block_buffer);
    release_array(history_ring);
    release_array(complex_work);
    release_array(ramp_table);
    release_array(spectrum_stash);
}

void FftBlockFilter::load_defaults() {
    lowpass_frequency = 15000.0f;
    ramp_start_frequency = -1.0f;
    no_ramp = 0;
    highpass_frequency = 20.0f;
    highpass_on = 0;
    exact_edge = 0;
    lower_edge = 1;
    analysis_shift = 0;
    synthesis_shift = 0;
    measure_mode = 0;
    channel_spread = 1.0f;
    overlap_count = 0;
    block_multiple = 0;
}

void FftBlockFilter::set_order(int k) {
    overlap_count = 0;
    block_multiple = 8;
    set_frame_size(k);
    layout_frames(hop_shift, short_latency);
}

void FftBlockFilter::layout_frames(int s, uint8_t short_latency_flag) {
    short_latency = short_latency_flag;
    ProcessingStage::layout_frames(s);
    if (short_latency) {
        input_offset = 2 * frame_size - 64;
        ring_length = history_floats;
        ring_end = 0;
    }
    if (stft_order > 0 && frame_size <= (1 << stft_order)) build_crossfade_ramp();
}

FftBlockFilter::Cut FftBlockFilter::cut_for_frame() const {
    Cut c;
    const int n = frame_size;
    const int half = n / 2;
    const float rate = usable_rate(sample_rate);
    const float bins_per_hz = static_cast<float>(n) * (1.0f / rate);

    if (highpass_on) {
        const float position = highpass_frequency * bins_per_hz;
        int e = bin_index(position);
        // N 2048 at 44.1 kHz puts 20 Hz at position 0.93; with e 0, g, the share of bin e above
        // the position, is 0.07.
        float g = 1.0f - position + static_cast<float>(e);
        if (!exact_edge) {
            g = std::min(g, 0.7f);
            // Shaded edge: an edge bin keeping under a quarter moves up one bin with gain 4 g, but
            // at least 0.75, so 0.07 becomes 0.75 on bin 1.
            if (g < 0.25f) {
                g = std::min(std::max(4.0f * g, 0.75f), 1.0f);
                e += 1;
            }
        } else if (lower_edge) {
            e -= 1;
        }
        c.edge = std::min(e, half);
        c.edge_gain = g;
        // 0.1 at a hop of 1024: the fade below the edge is steeper on
        // shorter frames' coarser bins.
        c.edge_step = std::min(0.5f, (1.0f / static_cast<float>(hop)) * 2048.0f * 0.05f);
    }

    int top = bin_index(lowpass_frequency * bins_per_hz);
    int lo;
    if (ramp_start_frequency >= 0.0f) {
        lo = bin_index(ramp_start_frequency * bins_per_hz);
    } else {
        // About 215 Hz at any size and rate, at least two bins.
        const int width = std::max(2, 10 * n / 2048);
        // The width is scaled by 44100 / rate so it spans the same hertz: 10 bins at N 2048 and
        // 44.1 kHz, about 9.2 at 48 kHz.
        lo = bin_index(static_cast<float>(top) - static_cast<float>(width) * (44100.0f * (1.0f / rate)));
    }
    if (no_ramp) lo = top;
    // The per-bin decrease is 1 / (top - lo), computed in double; 0.00001 keeps an empty ramp from
    // dividing by zero.
    const float d = static_cast<float>(1.0 / (static_cast<double>(top) - lo + 0.00001));
    float g = 1.0f;
    // A ramp that reaches 0 Hz scales the frame means by its bin-0 gain 1 + lo d: lo -2 and top 8
    // give 0.8.
    if (lo <= 0) c.mean_factor = 1.0f + static_cast<float>(lo) * d;
    // Negative bins don't exist, so the ramp starts at bin 0 with the gain it has there.
    if (lo < 0) {
        g = 1.0f + static_cast<float>(lo) * d;
        lo = 0;
    }
    c.lo = lo;
    c.top = std::clamp(top, 0, half);
    c.ramp_gain = g;
    c.ramp_step = d;
    return c;
}

void FftBlockFilter::cut_stereo_bins(float* packed) {
    const int half = frame_size / 2;
    if (measure_mode) {
        float smallest = 100.0f, largest = 0.0f;
        // Over bins 0 to 7/8 of N/2, with each magnitude floored at 0.01, the largest left/right
        // ratio is divided by the smallest; ratios 0.5 and 2 give a spread of 4, and the spectrum
        // is not cut.
        const int last = 7 * half / 8;
        for (int b = 0; b <= last; ++b) {
            const float left = std::max(std::hypot(packed[4 * b], packed[4 * b + 1]), 0.01f);
            const float right = std::max(std::hypot(packed[4 * b + 2], packed[4 * b + 3]), 0.01f);
            const float ratio = left / right;
            smallest = std::min(smallest, ratio);
            largest = std::max(largest, ratio);
        }
        channel_spread = largest / smallest;
        return;
    }
    const Cut c = cut_for_frame();
    frame_mean_left *= c.mean_factor;
    frame_mean_right *= c.mean_factor;
    // All four floats of a packed bin, both channels' re and im, take the bin's gain.
    for_each_cut_gain(c, half, [packed](int b, float g) {
        for (int i = 0; i < 4; ++i) packed[4 * b + i] *= g;
    });
}

void FftBlockFilter::interleaved_spectrum_gains(float* spectrum, bool complement_gains) const {
    // Bins j and N - j of the 2N-point spectrum hold the two channels'
    // frequency j; the channel Nyquist bin N/2 is its own pair.
    const int n = frame_size;
    // For j 0 the partner is bin N, the top bin of the 2N-point spectrum, which work holds as
    // floats 2N and 2N + 1.
    auto scale = [spectrum, n](int j, float g) {
        spectrum[2 * j] *= g;
        spectrum[2 * j + 1] *= g;
        if (2 * j != n) {
            spectrum[2 * (n - j)] *= g;
            spectrum[2 * (n - j) + 1] *= g;
        }
    };
    const Cut c = cut_for_frame();
    if (complement_gains) {
        for_each_complement_gain(c, scale);
    } else {
        // The bins above the cutoff go last, as before, but as two runs of
        // floats: each float is multiplied by 0 once either way.
        for_each_cut_gain(c, c.top - 1, scale);
        zero_gain_bins(spectrum, n, c.top, n / 2);
    }
}

void FftBlockFilter::filter_interleaved(float* work, const float* in, float* out, bool complement_gains) {
    const FftPlan* plan = fft_plan(order + 1);
    fft_forward_real(in, work, plan, fft_work);
    interleaved_spectrum_gains(work, complement_gains);
    fft_inverse_real(work, out, plan, fft_work);
}

bool FftBlockFilter::fast_path(float* work, float* io, float* out1, int in_mode, int out1_mode) {
    if (!fft_plan(order + 1)) return false;
    // Each accepted combination needs one transform; the complement-gain cases require the
    // high-pass off, because for_each_complement_gain has no edge fade.
    if (in_mode == low_part && out1_mode == keep) {
        filter_interleaved(work, io, io, false);
    } else if (in_mode == complement && out1_mode == keep && !highpass_on) {
        filter_interleaved(work, io, io, true);
    } else if (in_mode == complement && out1_mode == low_part && out1) {
        filter_interleaved(work, io, out1, false);
        // io becomes the complement of out1's low part over all 2N floats, not only the first
        // frames.
        for (int i = 0; i < 2 * frame_size; ++i) io[i] -= out1[i];
    } else if (in_mode == 0 && out1_mode == complement && !highpass_on && out1) {
        filter_interleaved(work, io, out1, true);
    } else if (in_mode == 0 && out1_mode == low_part && out1) {
        filter_interleaved(work, io, out1, false);
    } else {
        return false;
    }
    return true;
}

void FftBlockFilter::process(float* work, float* io, float* out1, float* out2, int frames, int in_mode,
                             int out1_mode, int out2_mode) {
    if (!work || !io || !fft_plan(order)) return;
    // Measure mode and any out2 output go through process_general, because the fast paths neither
    // measure nor write out2.
    if (!measure_mode && out2_mode == keep && fast_path(work, io, out1, in_mode, out1_mode)) return;
    process_general(work, io, out1, out2, frames, in_mode, out1_mode, out2_mode);
}

void FftBlockFilter::process_general(float* work, float* io, float* out1, float* out2, int frames,
                                     int in_mode, int out1_mode, int out2_mode) {
    if (!work || !io || !fft_plan(order)) return;
    const int n = frame_size;
    const int spectrum_floats = 2 * n;  // N/2 packed bins
    const int count = 2 * std::clamp(frames, 0, n);
    const bool analysis_only = in_mode == 0 && out1_mode == to_spectrum && out2_mode == keep;
    const bool complement_wanted = (out1_mode == complement && out1) || (out2_mode == complement && out2);
    float* low = shared_output;
    // Everything except pure analysis builds the low part in shared_output, so without that buffer
    // the call logs and stops.
    if (!low && !analysis_only) {
        assert_log(false, "FftBlockFilter::process: shared output buffer");
        return;
    }

    // 1. The input's spectrum into work.
    bool stash_used = false;
    bool spectrum_after = false;  // in_mode 7 with a complement but no stash
    // A spectrum input is copied to work, and the four floats after it (bin N/2) are zeroed, since
    // io holds only N/2 bins.
    if (in_mode == from_spectrum || in_mode == to_time) {
        std::memmove(work, io, sizeof(float) * spectrum_floats);
        std::fill(work + spectrum_floats, work + spectrum_floats + 4, 0.0f);
        // With to_time, io takes the time signal now, and a complement output is then taken
        // against it.
        if (in_mode == to_time) stereo_inverse(*this, work, io);
    } else {
        stereo_forward(*this, io, work);
        if (in_mode == to_spectrum) {
            if (!complement_wanted) {
                std::memcpy(io, work, sizeof(float) * spectrum_floats);
            } else if (spectrum_stash && n <= 8192) {
                std::memcpy(spectrum_stash, work, sizeof(float) * spectrum_floats);
                stash_used = true;
            } else {
                // No stash: the spectrum is taken again once the outputs
                // have used the time block.
                spectrum_after = true;
            }
        }
        if (out1_mode == to_spectrum && out1) std::memcpy(out1, work, sizeof(float) * spectrum_floats);
    }

    // 2. The low part.
    if (!analysis_only) {
        // In measure mode cut_stereo_bins only measures, so low is built from the uncut spectrum.
        cut_stereo_bins(work);
        stereo_inverse(*this, work, low);
    }

    // 3. The outputs.
    auto output = [&](float* out, int mode) {
        if (!out) return;
        if (mode == low_part) {
            std::memcpy(out, low, sizeof(float) * count);
        } else if (mode == complement) {
            for (int i = 0; i < count; ++i) out[i] = io[i] - low[i];
        }
    };
    if (!analysis_only) {
        output(out1, out1_mode);
        output(out2, out2_mode);
    }

    // 4. io.
    if (in_mode == low_part) {
        std::memcpy(io, low, sizeof(float) * 2 * n);
    } else if (in_mode == complement) {
        for (int i = 0; i < 2 * n; ++i) io[i] -= low[i];
    } else if (stash_used) {
        std::memcpy(io, spectrum_stash, sizeof(float) * spectrum_floats);
    } else if (spectrum_after) {
        stereo_forward(*this, io, work);
        std::memcpy(io, work, sizeof(float) * spectrum_floats);
    }
}

void FftBlockFilter::lowpass_blocks(float* lanes, int count) {
    const FftPlan* plan = fft_plan(order);
    // An in-place transform needs N + 2 floats per row (bins 0 to N/2), so the row stride must
    // hold them.
    if (!lanes || !plan || frame_size + 2 > planar_row_stride) return;
    const Cut c = cut_for_frame();
    const int half = frame_size / 2;
    count = std::clamp(count, 0, max_planar_rows);
    for (int lane = 0; lane < count; ++lane) {
        float* x = lanes + lane * planar_row_stride;
        fft_forward_real_inplace(x, plan, fft_work);
        for_each_cut_gain(c, half, [x](int b, float g) {
            x[2 * b] *= g;
            x[2 * b + 1] *= g;
        });
        fft_inverse_real_inplace(x, plan, fft_work);
    }
}

void FftBlockFilter::end_of_block() {
    // This needs STFT buffers sized for a frame of at least N; the order is analysis into
    // spectrum_buffer, then the cut or measurement, then synthesis into synthesis_tail.
    if (stft_order <= 0 || frame_size > (1 << stft_order)) return;
    stft_analyze_stereo(*this, analysis_tail, spectrum_buffer, analysis_shift);
    cut_stereo_bins(spectrum_buffer);
    stft_synthesize_stereo(*this, spectrum_buffer, synthesis_tail, 1, synthesis_shift);
}
