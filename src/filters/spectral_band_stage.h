// The layout shared by the band stages (noise gate, classic multiband,
// natural dynamics, the stereo boost's band processor): every chain block is
// one FFT frame of its own size N, split into overlapping spectral bands
// whose time signals a class processes sample by sample; the processed bands
// are added up again into a result buffer of four floats per frame (left at
// 0, right at 2).
//
// The band table is a list of trapezoids in bins: band k (1..B) rises from
// rise start to rise end, is flat to fall start and falls to fall end; the
// fall of band k covers the bins of the rise of band k + 1, and the two edge
// shapes add up to one there. Entry 0 holds only a lower reference edge.
//
// Chain blocks overlap by L frames (`block_length`): the first L frames of a
// block repeat the last L of the previous one, so a class that follows levels
// sample by sample saves its state at frame N - L and starts the next block
// from it. Blocks carry frames multiplied by the analysis window; the band
// signals of the previous block give the overlap frames their unwindowed
// value.
#pragma once

#include <algorithm>
#include <cstdint>

#include "stage/processing_stage.h"

struct BlockContext;

class SpectralBandStage : public ProcessingStage {
public:
    static constexpr int result_entries = 4127;
    static constexpr int max_order = 12;          // the largest block: 4096 frames
    static constexpr int max_frames = 1 << max_order;
    static constexpr int max_bands = 18;
    static constexpr int band_floats = 2 * max_frames;  // one band signal, interleaved
    // Band signals lie this far apart: a whole number of 32 KB would put the
    // same frame of every band in one set of the processor's first-level
    // cache, and the per-sample loops that read all bands at once would evict
    // their own lines. Three cache lines more shift each band's lines to
    // other sets.
    static constexpr int band_stride = band_floats + 48;

    // Difference buffers from `static_buffer` (and 4096 floats on), the bus,
    // an own zeroed result buffer, frame order 11, and the signal buffers of
    // `bands` bands (none for 0; `allocate_bands` can add them later).
    SpectralBandStage(const BusBuffer& bus, float* static_buffer, int bands = 0);
    ~SpectralBandStage() override;

    // Marks the band table stale; order k, N and masks; the band stages'
    // frame layout (ring length equal to the input length, read position 0).
    void set_order(int k);

    // The block entry: takes the band window tables and the overlap length of
    // `context`'s block, its rate and its order (`set_order` when it
    // differs), runs `process` on `in` with `result` in place of the result
    // buffer (own buffer when null), then writes `frames` frames of `out`:
    // mode 2 the result, mode 3 `in` minus the result, any other mode
    // nothing. `in` and `out` may be the same block. A context without window
    // tables or with an order above `max_order` leaves `out` unwritten.
    void run_block(const BlockContext& context, float* result, const float* in, float* out, int frames, int mode);
    // Values of `run_block`'s mode: out = the result, or out = in - the result.
    enum Output : int { copy_result = 2, subtract_result = 3 };

    // The class kernel: one block of N interleaved frames into the result
    // entries. A stage without its own kernel passes the block.
    virtual void process(const float* block);

    float* difference_buffers[2] = {};
    int band_count = 0;
    // Per band k = 1..B: rise start, rise end, fall start, fall end (bins).
    int32_t band_edges[max_bands + 1][4] = {};
    // Per band: rise step and fall step (negative) of the edge position.
    float edge_slopes[max_bands + 1][2] = {};
    float table_rate = -1.0f;           // -1 marks the band table stale
    int frame_parity = 0;               // which half of `band_signals` is the current block
    float* result_buffer = nullptr;     // the chain points it at its work area for a call
    float* own_result_buffer = nullptr;
    // Written by the block entry before every block.
    const float* analysis_window = nullptr;
    const float* overlap_weights = nullptr;
    const float* soft_inverse_window = nullptr;
    int block_length = 0;
    uint8_t processed = 0;

    // Band k's time signal of block `parity` (1 current, or the previous
    // one), N interleaved frames; and its processed output.
    float* band_signal(int parity, int k) {
        band_signals_written = true;
        return band_signals + (static_cast<long>(parity) * band_count + (k - 1)) * band_stride;
    }
    float* band_output(int k) {
        band_signals_written = true;
        return band_outputs + static_cast<long>(k - 1) * band_stride;
    }

protected:
    void allocate_bands(int bands);
    void clear_band_signals();

    // The band table check: compares the rate with `table_rate` and the
    // `count` band-shaping `settings` with their `copies`, and stores the new
    // copies. True when the class must build its table anew (`table_rate`
    // then holds the rate); a table for a rate of 0 or below is cleared here
    // (every band empty) and false returned.
    bool band_table_due(const float* settings, float* copies, int count);
    // min(N/2 + 1, trunc(x / rate * N)) in double precision, never below 0;
    // the rate is the stage's (above 0).
    int edge_bin(double frequency) const;
    // All edges 0 (every band empty), slopes of zero spans.
    void clear_band_table();
    // Band k's edges, and its slopes: 1 / span, a span of 0 counting as 1.
    void set_band(int k, int rise_start, int rise_end, int fall_start, int fall_end);
    // Bands 1 .. count joined by their count - 1 transitions: transition j
    // (0-based, between bands j + 1 and j + 2) spans the bins [from[j],
    // to[j]); band 1 is flat from bin 0, the last band flat beyond N/2.
    void chain_bands(const int* from, const int* to, int count);
    // The transitions between `count` band frequencies in rising order: from
    // a tenth of the step above the lower frequency to a fifth of it below
    // the upper, as edge bins.
    void band_transitions(const float* frequency, int count, int* from, int* to) const;

    // Whether a kernel can run: `block` and the result buffer are there, and
    // so are the block entry's window tables (their absence logged with
    // `message`).
    bool ready_for(const float* block, const char* message) const;
    // The overlap L in frames (0 .. N), and the frame after whose work the
    // state is saved for the next block (N - L, at most N - 1).
    int overlap_frames() const { return std::clamp(block_length, 0, frame_size); }
    int save_frame() const { return std::clamp(frame_size - overlap_frames(), 0, frame_size - 1); }

    // The packed spectrum of the N interleaved frames of `block` into result
    // entries 0 .. N/2 (left re, left im, right re, right im).
    void analyze(const float* block);
    // Band k of the packed spectrum in the result entries, every bin times
    // the edge shape times `gain`, back into the time domain as
    // `band_signal(frame_parity, k)`. The shape is the raised cosine
    // 0.5 (1 - cos(pi x)), or its fourth root with `fourth_root`.
    void split_band(int k, float gain, bool fourth_root);

    // The spectral output path: the sum spectra cleared; a band's time
    // signal transformed into `band_output_spectrum`; the sums transformed
    // back into the difference buffers (left, right; N floats each).
    void clear_sum_spectra();
    void transform_band(const float* band);
    // Adds band k's transformed signal to the sums: the edges weighted by
    // (0.5 (1 - cos(pi x)))^0.75, the flat part by 1, no other bins. With
    // the fourth-root split the band then sees the raised cosine in total.
    void add_band_edges(int k);
    // Adds bin b of the transformed band signal to the sums, times `weight`.
    void add_band_bin(int b, float weight) {
        for (int c = 0; c < 2; ++c) {
            sum_spectrum[c][2 * b] += band_output_spectrum[c][2 * b] * weight;
            sum_spectrum[c][2 * b + 1] += band_output_spectrum[c][2 * b + 1] * weight;
        }
    }
    // Returns the two time signals.
    void inverse_sum_spectra(float** left, float** right);

    // The same steps for channel c (0 left, 1 right) alone, for a class that
    // runs its channels on two lanes at once: each touches only channel c's
    // spectra, the given work area (`fft_work_max` bytes) and the given
    // signals, so the two channels may run side by side once
    // `prepare_edge_shapes` has made the shapes current (they are then only
    // read). Each gives channel c's values of its two-channel step, to the
    // bit.
    void prepare_edge_shapes(bool fourth_root);
    // As `split_band`, into `signal` (N floats, one channel); `spectrum`
    // takes N + 2 floats of scratch.
    void split_band_channel(int k, float gain, bool fourth_root, int c, float* spectrum, float* signal,
                            void* work) const;
    void clear_sum_spectrum(int c);
    // As `transform_band` for one channel's time signal (N floats).
    void transform_band_channel(const float* signal, int c, void* work);
    void add_band_edges_channel(int k, int c);
    void add_band_bin_channel(int b, float weight, int c) {
        sum_spectrum[c][2 * b] += band_output_spectrum[c][2 * b] * weight;
        sum_spectrum[c][2 * b + 1] += band_output_spectrum[c][2 * b + 1] * weight;
    }
    // As `inverse_sum_spectra` for one channel; returns its time signal.
    float* inverse_sum_spectrum(int c, void* work);
    // Result entries 0 .. N - 1 from the left and right signals (N floats
    // each).
    void write_result(const float* left, const float* right);

    // One allocation: the signals [2][B], then the outputs [B], each band
    // `band_stride` floats (max_frames interleaved frames and the padding).
    float* band_signals = nullptr;
    float* band_outputs = nullptr;
    // Set whenever a band signal or output is handed out: only then has the
    // allocation anything for `clear_band_signals` to clear.
    bool band_signals_written = false;
    float* band_output_spectrum[2] = {};    // half spectra, N + 2 floats
    float* sum_spectrum[2] = {};
    float* direct_sum[2] = {};              // max_frames each

private:
    // The edge shapes of the split (raised cosine or its fourth root, before
    // the gain) and the join weights of every band, per bin from the band's
    // first to one past its last: computed again only when the band table,
    // the frame size or the split's shape change, not every block. A band
    // whose bins no longer fit the pool has none and is computed as it goes.
    struct EdgeShapes {
        int32_t edges[4] = {};
        float up = 0.0f, down = 0.0f;
        int first = 0, last = 0;
        float* split = nullptr;  // at bin b: split[b - first]
        float* join = nullptr;
    };
    static constexpr int edge_pool_floats = 2 * (max_frames / 2 + 1);
    // The shapes of band k, built anew first when they are stale; null when
    // band k has none.
    const EdgeShapes* edge_shapes(int k, bool fourth_root);
    void build_edge_shapes(bool fourth_root);
    EdgeShapes edge_shape[max_bands + 1] = {};
    int edge_shapes_size = -1;              // frame size the shapes were built for; -1: none built
    bool edge_shapes_fourth_root = false;
    float* edge_split_pool = nullptr;       // edge_pool_floats each
    float* edge_join_pool = nullptr;
};
