// The FFT multiband compressor: splits every channel into up to nine
// overlapping bands with spectral masks (MultibandMasks), compresses each
// band with its own band compressor, optionally couples the band gains
// across frequency (band_coupling.h) and sums the bands back.
//
// The work runs on the worker lanes in phases, each a hand-over whose units
// (one per channel, or one per band and channel) are dealt out over the
// lanes:
//   spectrum  per channel: its spectrum;
//   split     per band and channel: the masked copy back in the time domain
//             and the band's levels;
//   gain      per sixteen band-channel pairs side by side: the gain (applied,
//             or stored for the coupling or the flat response);
//   couple    per band and channel, with coupling: the flat response's
//             synthesis mask, then the coupled gain applied;
//   apply     per band and channel, without coupling but with the flat
//             response: the stored gain applied, then the synthesis mask;
//   sum       per channel: the bands summed.
// Between split and gain the caller links the channels' levels in every
// band. A unit writes only its own band's and channel's rows, and transforms
// and measures in its lane's own FFT work area, level work arrays and
// product row.
#pragma once

#include <atomic>
#include <algorithm>
#include <cstdint>

#include "dynamics/band_coupling.h"
#include "dynamics/multiband_masks.h"
#include "stage/processing_stage.h"
#include "stage/worker_lanes.h"

struct BlockContext;
struct LevelWork;
class FftBandCompressor;

class FftMultiband : public ProcessingStage {
public:
    static constexpr int max_bands = 9;
    static constexpr int row_floats = 4128;
    static constexpr int max_frames = 4096;

    // One lane per bus of the array (lane 0 on the caller, workers for the
    // others); the bands work on the first bus.
    explicit FftMultiband(const LaneBusArray& buses);
    ~FftMultiband() override;
    void load_defaults() override;
    // Compresses rows 0 .. channels - 1 of the planar block in place. Rows
    // beyond the lanes that exist, blocks whose geometry does not fit, and
    // blocks for which the pool has too few buffers pass unchanged.
    void process(BlockContext* context, float* planar, int channels, int unused = 0);
    // Rebuilds the masks when one of their inputs changed.
    void setup_crossovers();

    // The FFT work areas of the lane buses, one per lane.
    void copy_lane_work_areas(const LaneBusArray& buses);
    int lane_count() const { return lanes_available; }
    int worker_thread_count() const { return lanes.worker_count(); }
    // The most lanes a phase runs on (written by the chain before every
    // block, from the thread plan).
    int lane_limit = WorkerLanes::max_lanes;
    // Row c of band b's block.
    float* band_row(int b, int c) const { return band_blocks + (b * max_planar_channels + c) * row_floats; }

    int32_t mb_band_count = 5;       // "Mb3Bands"
    float mb_drive = 1.0f;           // "Mb3Drive"
    float mb_density = 1.0f;         // "Mb3Dens"
    float mb_output = 1.0f;          // "Mb3Amp"
    FftBandCompressor* mb_bands[max_bands] = {};
    float flat_response = 0.33f;     // "Mb3Flat"
    float flat_in_use = -1.0f;       // the flat response the masks were built with
    float slope_from[max_bands] = {32, 32, 32, 32, 32, 32, 32, 32, 32};  // "Mb3Steep" (left flank)
    float slope_to[max_bands] = {32, 32, 32, 32, 32, 32, 32, 32, 32};    // "Mb3Steep" (right flank)
    float band_frequency[max_bands] = {60, 150, 500, 2000, 10000, 12000, 15000, 20000, 22000};  // "Mb3Frq%02d", Hz
    uint8_t band_monitor[max_bands] = {};  // "MbMonito": the band is heard alone
    float mb_aggressiveness = 1.0f;  // "Mb3Aggr"
    float mb_attack_aggr = 1.0f;
    float mb_attack_mult = 1.0f;     // "Mb3AttM"
    float mb_release_mult = 1.0f;    // "Mb3RelM"
    float mb_hold_mult = 1.0f;       // "Mb3ReHM"
    float band_coupling = 0.4f;      // "Mb3Coup"; 0 switches coupling off
    float low_freedom = 0.71f;       // "Mb3LoLo"
    float high_freedom = 0.71f;      // "Mb3LoHi"
    uint8_t hide_median = 0;         // "Mb3HiMed"
    uint8_t masks_rebuilt = 0;       // one-shot: the band masks were rebuilt (the graph display takes it)
    MultibandMasks masks;
    float coupling_weights[max_bands][max_bands] = {};

    // What the masks were last built from (-1: never).
    struct BuiltFor {
        int bands = -1;
        int frames = -1;
        float drive = -1.0f;
        float rate = -1.0f;
        float frequency[max_bands] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
        float slope_from[max_bands] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
        float slope_to[max_bands] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    } built_for;
    // Builds in progress: above 1 when a build overlapped another.
    std::atomic<int> build_counter{0};

    // ---- The current block, written before each hand-over ----
    void* lane_work_areas[WorkerLanes::max_lanes] = {};
    int lane_phase = 0;              // 1 spectrum, 2 split, 3 gain, 4 couple, 5 sum, 6 apply
    int phase_units = 0;             // units of the current phase
    int phase_lanes = 0;             // lanes it runs on
    int channels_in_use = 0;
    float* planar_block = nullptr;
    float* spectrum_rows = nullptr;  // "fft"
    float* product_rows = nullptr;   // "fft_mull"
    int bands_in_use = 0;            // M
    float coupling_in_use = 0.0f;    // K
    uint8_t monitor_any = 0;
    int block_overlap = 0;
    int lane_passes = 0;             // units run (a count for tests)
    WorkerLanes lanes;

private:
    static constexpr int max_planar_channels = 8;
    // A unit of the gain phase: whole bands, at most eight band-channel
    // followers (one vector of the gain computer's) unless one band has
    // more channels. The recursions bound the time, so two units on two
    // lanes finish sooner than sixteen followers on one; whole bands let a
    // unit link its bands' channel levels itself.
    static constexpr int gains_per_unit = 8;
    static void multiband_lane_main(void* owner, int lane);
    int per_channel_units() const { return channels_in_use; }
    int per_band_units() const { return bands_in_use * channels_in_use; }
    int bands_per_gain_unit() const { return std::max(1, gains_per_unit / std::max(channels_in_use, 1)); }
    int gain_units() const { return (bands_in_use + bands_per_gain_unit() - 1) / bands_per_gain_unit(); }
    // Runs a phase's units over the lanes; `next_units`: those of the
    // block's next phase (0: none follows).
    void run_phase(int phase, int units, int next_units);
    int lanes_for(int units) const;
    void run_unit(int lane, int unit);
    void transform_channel(int lane, int channel);
    void split_band(int lane, int band, int channel);
    void gain_bands(int unit);
    void apply_band(int lane, int band, int channel);
    void filter_flat_response(int lane, int band, int channel);
    void couple_band(int lane, int band, int channel);
    void sum_bands(int channel);
    bool prepare_bands(BlockContext* context, int channels);
    void release_bands();

    float* band_blocks = nullptr;    // max_bands x 8 rows
    LevelWork* lane_work_[WorkerLanes::max_lanes] = {};
    int lanes_available = 0;
    // Frames of block per lane in use: a 512-frame block runs on one lane,
    // 4096 frames on eight.
    static constexpr int min_frames_per_lane = 512;
};
