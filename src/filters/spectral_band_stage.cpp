/*
 * Holds the band splitter's shared machinery: a packed stereo spectrum of the block in the result
 * buffer, per-band bin edges with linear slopes, and cached edge shapes. A band is cut out by
 * weighting bins with the split factor (the gain on the flat part, a raised-cosine slope at each
 * edge) and inverse-transforming the result. Band outputs are transformed again, weighted by the
 * join curve and summed into per-channel sum spectra, whose inverse gives the recombined signal.
 * The stereo paths go through the bus's spectrum buffers; the channel paths use caller buffers and
 * need prepare_edge_shapes first. Tables and shapes rebuild only when the rate, frame size,
 * settings or edges change.
 */
#include "filters/spectral_band_stage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "stage/assert_log.h"
#include "stage/block_context.h"
#include "stage/fft_plans.h"
#include "stage/window_masks.h"
#include "fft/fft.h"
#include "filters/packed_spectrum.h"

namespace {


// The edge ramp's base curve: 0 at x = 0, 0.5 at x = 0.5 and 1 at x = 1.
float raised_cosine(float x) { return 0.5f * (1.0f - std::cos(std::numbers::pi_v<float> * x)); }

// The split's edge shape at x before the gain: the raised cosine, or its
// fourth root.
float split_shape(float x, bool fourth_root) {
    const float r = raised_cosine(x);
    // At x = 0.5 the fourth root lifts 0.5 to about 0.84, and the join weight is 0.5^0.75, about
    // 0.59. Split times join is r^(1/4) x r^(3/4) = r, the plain raised cosine.
    return fourth_root ? std::sqrt(std::sqrt(std::max(r, 0.0f))) : r;
}

// The join's edge weight at x: the raised cosine to the power 0.75.
float join_weight(float x) { return std::pow(std::max(raised_cosine(x), 0.0f), 0.75f); }

}  // namespace

// A given static buffer holds two max_frames-long difference buffers, one per channel. Without it
// both stay null and the inverse sums fall back to the bus spectrum buffers. A table_rate of -1
// makes the first band_table_due rebuild.
SpectralBandStage::SpectralBandStage(const BusBuffer& bus, float* static_buffer, int bands) {
    difference_buffers[0] = static_buffer;
    difference_buffers[1] = static_buffer ? static_buffer + max_frames : nullptr;
    attach_bus(bus);
    // Each result entry is four floats: in process, a frame's left and right samples at 4f and 4f
    // + 2; in analyze, one bin's left re, im and right re, im.
    own_result_buffer = aligned_array<float>(4 * static_cast<size_t>(result_entries));
    result_buffer = own_result_buffer;
    sample_rate = 0.0f;
    table_rate = -1.0f;
    hop_shift = 0;
    frame_parity = 0;
    set_order(11);
    ramp_steep = 0;
    // Each spectrum has max_frames + 2 floats, enough for bins 0 .. N/2 as re, im pairs.
    for (float*& s : band_output_spectrum) s = aligned_array<float>(max_frames + 2);
    for (float*& s : sum_spectrum) s = aligned_array<float>(max_frames + 2);
    for (float*& s : direct_sum) s = aligned_array<float>(max_frames);
    edge_split_pool = aligned_array<float>(edge_pool_floats);
    edge_join_pool = aligned_array<float>(edge_pool_floats);
    // A band count at or below 0 leaves the band buffers unallocated here.
    if (bands > 0) allocate_bands(bands);
}

SpectralBandStage::~SpectralBandStage() {
    // Only own_result_buffer is freed, because run_block swaps a caller's buffer in just for one
    // call. band_outputs points into band_signals, so it is only cleared.
    release_array(own_result_buffer);
    release_array(band_signals);
    band_outputs = nullptr;
    for (float*& s : band_output_spectrum) release_array(s);
    for (float*& s : sum_spectrum) release_array(s);
    for (float*& s : direct_sum) release_array(s);
    release_array(edge_split_pool);
    release_array(edge_join_pool);
}

// Uses one allocation of 3 x band_count x band_stride floats: the first two thirds are the band
// signals and the last third is band_outputs. band_count is clamped to 0 .. max_bands, and the
// written flag is reset for the fresh array.
void SpectralBandStage::allocate_bands(int bands) {
    release_array(band_signals);
    band_count = std::clamp(bands, 0, max_bands);
    const size_t signal_floats = 2 * static_cast<size_t>(band_count) * band_stride;
    band_signals = aligned_array<float>(signal_floats + static_cast<size_t>(band_count) * band_stride);
    band_outputs = band_signals + signal_floats;
    band_signals_written = false;
}

// Clears the signals and the outputs together, the whole allocation.
void SpectralBandStage::clear_band_signals() {
    clear_if_written(band_signals, sizeof(float) * 3 * static_cast<size_t>(band_count) * band_stride,
                     band_signals_written);
}

// Resetting table_rate makes the next band_table_due rebuild the edges for the new N. The history
// ring restarts at position 0 with its full length.
void SpectralBandStage::set_order(int k) {
    table_rate = -1.0f;
    set_frame_size(k);
    layout_frames(hop_shift);
    ring_length = history_floats;
    ring_end = 0;
}

// Runs process on the input, then copies the result out. Mode 2 writes the result's left and right
// samples as interleaved frames, mode 3 writes the input minus them, and any other mode writes
// nothing. Nothing runs without window tables and an order in 1 .. max_order.
void SpectralBandStage::run_block(const BlockContext& context, float* result, const float* in, float* out,
                                  int frames, int mode) {
    const WindowMasks* w = context.windows;
    const bool usable = w && w->analysis_frames && context.order >= 1 && context.order <= max_order;
    assert_log(usable, "SpectralBandStage::run_block: window tables and order");
    if (!usable || !in) return;
    analysis_window = w->analysis_frames;
    overlap_weights = w->synthesis_frames;
    soft_inverse_window = w->soft_inverse_frames;
    block_length = context.length;
    sample_rate = context.rate;
    // The layout is rebuilt only on an order change, so the ring and the tables carry across
    // blocks of the same order.
    if (context.order != order) set_order(context.order);

    float* own = result_buffer;
    // A caller's result buffer replaces the own one only for the process call; the own one is put
    // back right after.
    if (result) result_buffer = result;
    process(in);
    const float* entries = result_buffer;
    result_buffer = own;

    if (!out) return;
    // At most frame_size frames are copied, even when the caller asks for more.
    const int n = std::min(frames, frame_size);
    if (mode == 2) {
        for (int f = 0; f < n; ++f) {
            out[2 * f] = entries[4 * f];
            out[2 * f + 1] = entries[4 * f + 2];
        }
    } else if (mode == 3) {
        for (int f = 0; f < n; ++f) {
            out[2 * f] = in[2 * f] - entries[4 * f];
            out[2 * f + 1] = in[2 * f + 1] - entries[4 * f + 2];
        }
    }
}

// This version stores the block's samples at 4f and 4f + 2 of each entry, leaves the other two
// floats untouched, and marks the block processed.
void SpectralBandStage::process(const float* block) {
    if (!result_buffer || !block) return;
    for (int f = 0; f < frame_size; ++f) {
        result_buffer[4 * f] = block[2 * f];
        result_buffer[4 * f + 2] = block[2 * f + 1];
    }
    processed = 1;
}

// Every setting is copied while comparing, with no early exit, so the next call compares against
// these values. A change in any setting or in the rate makes the table stale. A stale table with a
// rate not above 0 is cleared to empty bands and reports false; true tells the caller to rebuild.
bool SpectralBandStage::band_table_due(const float* settings, float* copies, int count) {
    bool stale = sample_rate != table_rate;
    for (int s = 0; s < count; ++s) {
        if (settings[s] != copies[s]) stale = true;
        copies[s] = settings[s];
    }
    if (!stale) return false;
    table_rate = sample_rate;
    if (sample_rate > 0.0f) return true;
    clear_band_table();
    return false;
}

bool SpectralBandStage::ready_for(const float* block, const char* message) const {
    const bool tables = analysis_window && overlap_weights && soft_inverse_window;
    assert_log(tables, message);
    return result_buffer && block && tables;
}

// The bin is frequency x N / rate, truncated. At 48000 Hz with N = 2048, 1000 Hz gives 42.67,
// which becomes bin 42. Values at or above N/2 + 1 are held there, one past the last bin.
int SpectralBandStage::edge_bin(double frequency) const {
    const int top = half_size + 1;
    const double bin = frequency * (1.0 / static_cast<double>(sample_rate)) * frame_size;
    // A bin that is not a number (a frequency setting gone wrong) counts as
    // the bottom of the spectrum; everything else is kept inside it.
    if (!(bin > 0.0)) return 0;
    if (bin >= top) return top;
    return static_cast<int>(bin);
}

// Edges of all 0 give first >= last, so every band loop skips the band, and the slopes go back to
// their unit values.
void SpectralBandStage::clear_band_table() {
    for (auto& e : band_edges) e[0] = e[1] = e[2] = e[3] = 0;
    for (auto& s : edge_slopes) {
        s[0] = 1.0f;
        s[1] = -1.0f;
    }
}

void SpectralBandStage::set_band(int k, int rise_start, int rise_end, int fall_start, int fall_end) {
    int32_t* e = band_edges[k];
    e[0] = rise_start;
    e[1] = rise_end;
    e[2] = fall_start;
    e[3] = fall_end;
    const int rise = rise_end - rise_start;
    const int fall = fall_end - fall_start;
    edge_slopes[k][0] = 1.0f / static_cast<float>(rise != 0 ? rise : 1);
    edge_slopes[k][1] = -1.0f / static_cast<float>(fall != 0 ? fall : 1);
}

// Builds count bands from count - 1 transitions. Band 1 is flat from bin 0 and falls over
// transition 0. Band k rises over transition k - 2 and falls over k - 1. The last band rises over
// the final transition and stays flat to the top. Neighbours share a transition, and count must be
// at least 2 for from[count - 2] to exist.
void SpectralBandStage::chain_bands(const int* from, const int* to, int count) {
    const int top = half_size + 1;
    set_band(1, 0, 0, from[0], to[0]);
    for (int k = 2; k < count; ++k) set_band(k, from[k - 2], to[k - 2], from[k - 1], to[k - 1]);
    set_band(count, from[count - 2], to[count - 2], top, top);
}

// Each transition starts 10% of the gap above the lower frequency and ends 20% below the upper
// one: 1000 and 2000 Hz give 1100 .. 1800 Hz, before edge_bin turns both into bins.
void SpectralBandStage::band_transitions(const float* frequency, int count, int* from, int* to) const {
    for (int j = 0; j + 1 < count; ++j) {
        const float d = frequency[j + 1] - frequency[j];
        from[j] = edge_bin(frequency[j] + 0.1f * d);
        to[j] = edge_bin(frequency[j + 1] - 0.2f * d);
    }
}

void SpectralBandStage::analyze(const float* block) {
    stereo_forward(*this, block, result_buffer);
}

namespace {

// The split's factor of bin b (`index` bins into the band): the gain on the
// flat top, the gain times the edge shape on the slopes.
// `shape` is the band's cached split shape, or null to compute it here.
inline float split_factor(const int32_t* e, int index, int b, float gain, float up, float down, bool fourth_root,
                          const float* shape) {
    // index counts from the band's clamped first bin, which is the layout build_edge_shapes gives
    // the cache.
    if (b >= e[1] && b < e[2]) return gain;
    if (shape) return gain * shape[index];
    if (b < e[1]) return gain * split_shape(static_cast<float>(b - e[0]) * up, fourth_root);
    return gain * split_shape(1.0f + static_cast<float>(b - e[2]) * down, fourth_root);
}

}  // namespace

// Weights both channels' bins into the bus spectrum buffers and inverse-transforms each in place.
// It then interleaves them into the band's signal slot for the current frame parity. Bins outside
// the band stay 0, and an empty band writes silence without touching the bus buffers.
void SpectralBandStage::split_band(int k, float gain, bool fourth_root) {
    const int top = half_size;  // the last bin
    float* left = bus_left_spectrum;
    float* right = bus_right_spectrum;
    float* signal = band_signal(frame_parity, k);
    const int32_t* e = band_edges[k];
    const float up = edge_slopes[k][0];
    const float down = edge_slopes[k][1];
    const int first = std::max(e[0], 0);
    const int last = std::min(e[3], top + 1);  // one past the band's last bin
    if (first >= last) {
        std::memset(signal, 0, sizeof(float) * 2 * frame_size);
        return;
    }
    std::memset(left, 0, sizeof(float) * (frame_size + 2));
    std::memset(right, 0, sizeof(float) * (frame_size + 2));
    const float* packed = result_buffer;
    // This call may rebuild every band's shapes. A null result means the band did not fit the
    // pool, and the factor is then computed per bin.
    const EdgeShapes* cached = edge_shapes(k, fourth_root);
    for (int b = first; b < last; ++b) {
        const float factor =
            split_factor(e, b - first, b, gain, up, down, fourth_root, cached ? cached->split : nullptr);
        left[2 * b] = packed[4 * b] * factor;
        left[2 * b + 1] = packed[4 * b + 1] * factor;
        right[2 * b] = packed[4 * b + 2] * factor;
        right[2 * b + 1] = packed[4 * b + 3] * factor;
    }
    const FftPlan* plan = fft_plan(order);
    fft_inverse_real_inplace(left, plan, fft_work);
    fft_inverse_real_inplace(right, plan, fft_work);
    join_stereo(left, right, signal, frame_size);
}

// Brings the cache up to date for every band so the const channel paths can read edge_shape
// directly. After the first rebuild, the remaining calls only compare.
void SpectralBandStage::prepare_edge_shapes(bool fourth_root) {
    for (int k = 1; k <= band_count; ++k) edge_shapes(k, fourth_root);
}

// Changes no member, only `spectrum`, `signal` and `work`. Cached shapes are used whatever
// fourth_root says, so prepare_edge_shapes must have run with the same choice.
void SpectralBandStage::split_band_channel(int k, float gain, bool fourth_root, int c, float* spectrum,
                                           float* signal, void* work) const {
    const int top = half_size;  // the last bin
    const int32_t* e = band_edges[k];
    const float up = edge_slopes[k][0];
    const float down = edge_slopes[k][1];
    const int first = std::max(e[0], 0);
    const int last = std::min(e[3], top + 1);  // one past the band's last bin
    if (first >= last) {
        std::memset(signal, 0, sizeof(float) * frame_size);
        return;
    }
    // The loop below writes the band's bins: only the others need clearing.
    std::memset(spectrum, 0, sizeof(float) * 2 * first);
    // The spectrum holds frame_size + 2 floats in all, bins 0 .. N/2 as pairs.
    std::memset(spectrum + 2 * last, 0, sizeof(float) * (frame_size + 2 - 2 * last));
    // The offset 2c picks channel c's re and im within each four-float bin.
    const float* packed = result_buffer + 2 * c;
    // Made current by `prepare_edge_shapes`, as `edge_shapes` would find them.
    const EdgeShapes* cached = edge_shape[k].split ? &edge_shape[k] : nullptr;
    for (int b = first; b < last; ++b) {
        const float factor =
            split_factor(e, b - first, b, gain, up, down, fourth_root, cached ? cached->split : nullptr);
        spectrum[2 * b] = packed[4 * b] * factor;
        spectrum[2 * b + 1] = packed[4 * b + 1] * factor;
    }
    fft_inverse_real(spectrum, signal, fft_plan(order), work);
}

void SpectralBandStage::clear_sum_spectrum(int c) { std::memset(sum_spectrum[c], 0, sizeof(float) * (frame_size + 2)); }

// Holds channel c's band output as a spectrum, for add_band_edges_channel to weight and sum.
void SpectralBandStage::transform_band_channel(const float* signal, int c, void* work) {
    fft_forward_real(signal, band_output_spectrum[c], fft_plan(order), work);
}

// fall_start takes the largest of e[2], e[1] and first, so the three runs never overlap. With
// edges 10, 14, 20, 24, bins 10 .. 13 are weighted, 14 .. 19 are added plainly, and 20 .. 23 are
// weighted.
void SpectralBandStage::add_band_edges_channel(int k, int c) {
    const int32_t* e = band_edges[k];
    const float up = edge_slopes[k][0];
    const float down = edge_slopes[k][1];
    const int first = std::max(e[0], 0);
    const int last = std::min(e[3], half_size + 1);
    const EdgeShapes* cached = edge_shape[k].split ? &edge_shape[k] : nullptr;
    // The rising edge, the flat middle (weight 1, a plain run the compiler
    // can take several bins at a time) and the falling edge; each bin is
    // added once, as in one pass.
    const int rise_end = std::min(e[1], last);
    const int fall_start = std::max({e[2], e[1], first});
    for (int b = first; b < rise_end; ++b)
        add_band_bin_channel(b, cached ? cached->join[b - first] : join_weight(static_cast<float>(b - e[0]) * up), c);
    float* sum = sum_spectrum[c];
    const float* band = band_output_spectrum[c];
    // The float index covers re and im of every flat bin, twice the bin count.
    for (int i = 2 * std::max(first, e[1]); i < 2 * std::min(fall_start, last); ++i) sum[i] += band[i] * 1.0f;
    for (int b = fall_start; b < last; ++b)
        add_band_bin_channel(
            b, cached ? cached->join[b - first] : join_weight(1.0f + static_cast<float>(b - e[2]) * down), c);
}

// Channel c's time signal goes to its difference buffer or, without one, to that side's bus
// spectrum buffer; the returned pointer tells which.
float* SpectralBandStage::inverse_sum_spectrum(int c, void* work) {
    float* out = difference_buffers[c] ? difference_buffers[c] : c == 0 ? bus_left_spectrum : bus_right_spectrum;
    fft_inverse_real(sum_spectrum[c], out, fft_plan(order), work);
    return out;
}

void SpectralBandStage::clear_sum_spectra() {
    for (float* s : sum_spectrum) std::memset(s, 0, sizeof(float) * (frame_size + 2));
}

// Deinterleaves a band's stereo signal into the bus spectrum buffers and transforms each side into
// band_output_spectrum.
void SpectralBandStage::transform_band(const float* band) {
    float* left = bus_left_spectrum;
    float* right = bus_right_spectrum;
    split_stereo(band, left, right, frame_size);
    const FftPlan* plan = fft_plan(order);
    fft_forward_real(left, band_output_spectrum[0], plan, fft_work);
    fft_forward_real(right, band_output_spectrum[1], plan, fft_work);
}

// Passes edge_shapes_fourth_root, so the cache rebuilds here only for changed edges or a changed
// N, and keeps the root choice of the last split.
void SpectralBandStage::add_band_edges(int k) {
    const int32_t* e = band_edges[k];
    const float up = edge_slopes[k][0];
    const float down = edge_slopes[k][1];
    const int first = std::max(e[0], 0);
    const int last = std::min(e[3], half_size + 1);
    const EdgeShapes* cached = edge_shapes(k, edge_shapes_fourth_root);
    for (int b = first; b < last; ++b) {
        float weight = 1.0f;
        if (b < e[1] || b >= e[2]) {
            if (cached) weight = cached->join[b - first];
            else if (b < e[1]) weight = join_weight(static_cast<float>(b - e[0]) * up);
            else weight = join_weight(1.0f + static_cast<float>(b - e[2]) * down);
        }
        add_band_bin(b, weight);
    }
}

// A change in any band's edges, slopes, N or root choice rebuilds the shapes of every band, since
// the pool offsets depend on all of them.
const SpectralBandStage::EdgeShapes* SpectralBandStage::edge_shapes(int k, bool fourth_root) {
    const EdgeShapes& s = edge_shape[k];
    const int32_t* e = band_edges[k];
    const bool current = edge_shapes_size == frame_size && edge_shapes_fourth_root == fourth_root &&
                         s.edges[0] == e[0] && s.edges[1] == e[1] && s.edges[2] == e[2] && s.edges[3] == e[3] &&
                         s.up == edge_slopes[k][0] && s.down == edge_slopes[k][1];
    if (!current) build_edge_shapes(fourth_root);
    return s.split ? &s : nullptr;
}

// Packs each band's edge values back to back in the two pools from band 1 up, so widths 40 and 60
// take 0 .. 39 and 40 .. 99. Band 0 and bands above band_count get none. A band that no longer
// fits keeps null pointers, while later bands are still tried.
void SpectralBandStage::build_edge_shapes(bool fourth_root) {
    edge_shapes_size = frame_size;
    edge_shapes_fourth_root = fourth_root;
    int used = 0;
    for (int k = 0; k <= max_bands; ++k) {
        EdgeShapes& s = edge_shape[k];
        const int32_t* e = band_edges[k];
        std::copy(e, e + 4, s.edges);
        s.up = edge_slopes[k][0];
        s.down = edge_slopes[k][1];
        s.first = std::max(e[0], 0);
        s.last = std::min(e[3], half_size + 1);
        s.split = s.join = nullptr;
        const int count = std::max(s.last - s.first, 0);
        if (k == 0 || k > band_count || used + count > edge_pool_floats) continue;
        s.split = edge_split_pool + used;
        s.join = edge_join_pool + used;
        used += count;
        // The same positions as the per-bin loops form; the flat part is
        // never read.
        for (int b = s.first; b < s.last; ++b) {
            // Flat bins store the shape at x = 1; the split and join loops never read it, since
            // they use the gain or weight 1 there.
            float x = 1.0f;
            if (b < e[1]) x = static_cast<float>(b - e[0]) * s.up;
            else if (b >= e[2]) x = 1.0f + static_cast<float>(b - e[2]) * s.down;
            s.split[b - s.first] = split_shape(x, fourth_root);
            s.join[b - s.first] = join_weight(x);
        }
    }
}

// Both channels' time signals are handed back through `left` and `right`.
void SpectralBandStage::inverse_sum_spectra(float** left, float** right) {
    // The difference buffers take the two signals; without them the bus's
    // spectrum buffers, free again once every band is transformed.
    float* l = difference_buffers[0] ? difference_buffers[0] : bus_left_spectrum;
    float* r = difference_buffers[1] ? difference_buffers[1] : bus_right_spectrum;
    const FftPlan* plan = fft_plan(order);
    fft_inverse_real(sum_spectrum[0], l, plan, fft_work);
    fft_inverse_real(sum_spectrum[1], r, plan, fft_work);
    *left = l;
    *right = r;
}

// Stores the two signals at 4i and 4i + 2 of each entry, the same layout process uses.
void SpectralBandStage::write_result(const float* left, const float* right) {
    for (int i = 0; i < frame_size; ++i) {
        result_buffer[4 * i] = left[i];
        result_buffer[4 * i + 2] = right[i];
    }
}
