// The multicore look-ahead clipper ("Advanced Clipper", keys "Ld..."): limits
// the peaks of the processed stereo signal while keeping the clipping
// distortion where it is least audible. Every channel is clipped by its own
// lane (lanes 1 to 7 on worker threads); a spectral pre-pass earlier in the
// chain keeps the block under the spectrum of the clean input, and for FM
// output a stereo difference pass keeps L - R under its ceiling against the
// mono level. In composite mode the second stage (the coordinator) clips the
// multiplex of the two channels instead of each channel on its own.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/worker_lanes.h"

struct BlockContext;
class ClipCoordinator;
class CompositeBlockGenerator;
class ProcessingLane;

class Clip : public ProcessingStage {
public:
    static constexpr int max_lanes = WorkerLanes::max_lanes;
    // The clipper's block orders: 256 to 4096 samples per channel.
    static constexpr int min_order = 8;
    static constexpr int max_order = 12;

    // Lane i on bus i of the array, the coordinator on buses 0 and 1, the
    // clipper itself on bus 0; workers for lanes 1 to 7.
    explicit Clip(const LaneBusArray& buses);
    ~Clip() override;
    // Settings survive it; they are reset only by `set_defaults`.
    void load_defaults() override {}
    // Every default; the composite strictness and "COMPOST" only with `full`.
    void set_defaults(uint8_t full);

    // Keeps each channel of the interleaved `block` (processed in place)
    // under the spectrum of `clean`, the chain's copy of the incoming block,
    // from order 10 on. `work` is the engine's frame buffer. The drives are
    // fixed (1.0, 1.125, 1.25): the arguments are not read.
    void prepare(BlockContext* context, float* work, float* block, float* clean, float drive_a, float drive_b,
                 float drive_c);
    // Clips the rows of `in` (4128 floats apart) into `out` (which may be
    // `in`), lane i on channel i; `clean` holds the clean rows, `frame_rows_in`
    // one scratch row of 2^k + 32 floats per lane. `lane_flag_in` lets the
    // lanes clip oversampled. A block the clipper cannot take (no window
    // tables or scratch, an order outside 8 to 12) passes unchanged.
    void process(BlockContext* context, float* frame_rows_in, float* in, float* clean, float* out, uint8_t lane_flag_in,
                 int channels, uint8_t composite_mode, CompositeBlockGenerator* generator);
    int worker_thread_count() const;

    // The highs gap protection's repetitions (0 to 2) for the current
    // settings and output.
    int highs_gap_mode() const;

    float strictness = 6.0f;            // "LdQual"
    float composite_strictness = 15.0f; // "LdQualCo"
    uint8_t COMPOST = 0;                // also composite clip low frequencies
    // Written by the chain before every block.
    uint8_t remove_dc = 0;              // "LdBsDc"
    // Settings written by the parameter table (set_defaults gives these values).
    float softness = 0.1f;             // "LdRefl": stronger clipping
    uint8_t shortcuts = 1;             // "LdOverLq" (item 389): take some shortcuts
    uint8_t oversampling_shortcuts = 1; // "LdOverLq" (item 404): take oversampling shortcuts
    float dirty_mids = 0.0f;           // "LdDisMi"
    float dirty_bass = 0.0f;           // "LdDisBs"
    float dirty_highs = 0.0f;          // "LdDisHi"
    uint8_t protect_tones = 1;         // "LdDisPr"
    uint8_t bass_protection = 1;       // "LdBsEnab": advanced bass distortion protection
    float deep_bass_lowest = 0.71f;    // "LdBsClDy", linear factor
    float deep_bass_boost_edge = 80.0f; // "LdBsClF1", Hz (whole number)
    float deep_bass_end_edge = 220.0f; // "LdBsClF2", Hz (whole number)
    float deep_bass_highest = 0.91f;   // "LdBsClSt" (item 311), linear factor
    float lane_value = 2.4f;           // no setting: factory presets store it; every lane gets a copy
    float mids_sensitivity = 1.5f;     // "LdSensMi"
    float highs_sensitivity = 1.0f;    // "LdSensHi"
    float tone_width_limit = 4.0f;     // "LdSmooW" (whole number)
    float tone_peak_steepness = 0.3f;  // "LdSmooSt"
    float allowed_highs_distortion = 0.01f; // "LdHiDiAl"
    uint8_t reduce_asymmetric_bass = 1; // "LdAsymBs"
    float bass_delay_time = 0.033f;    // "LdBsDely", seconds
    float bass_delay_level = 1.0f;     // "LdBsDeMx", linear factor
    float bass_release_speed = 20.0f;  // "LdBsDeRs", Hz
    float bass_relative_sensitivity = 0.5f; // "LdBsDeSt"
    float tone_hold = 0.0f;            // "LdBsShSt"
    float tone_hold_edge = 160.0f;     // "LdBsShFr", Hz
    float highs_priority = 0.05f;      // "LdHiPrio"
    float time_spread_short = 0.2f;    // "LdTimeSh"
    float time_spread_medium = 0.2f;   // "LdTimeMi"
    float frame_fill = 2.0f;           // "LdAirSho"
    float block_fill = 0.0f;           // "LdAirLon"
    float fill_peak_cut = 0.5f;        // "LdAirSen"
    int32_t bass_clip_strictness = 4;  // "LdBsClSt" (item 409)
    int32_t highs_clip_strictness = 3; // "LdBsClSt" (item 410)
    uint8_t highs_gap_always = 0;      // "LdGapAlw"
    uint8_t highs_gap_always_hq = 0;   // "LdGapAHq"
    uint8_t highs_gap_preemphasized = 1; // "LdGapPre"
    uint8_t highs_gap_preemphasized_hq = 1; // "LdGapPHq"
    uint8_t pellar_enabled = 0;         // run the stereo difference pass
    float pellar_level = 1.0f;
    uint8_t preemphasized_output = 0;
    float composite_reduction = 0.0f;   // share of the composite taken by pilot and RDS
    float positive_peak_factor = 1.0f;  // AM asymmetry
    float negative_peak_factor = 1.0f;
    // Meters: per channel the smallest masking floor and the largest masking
    // top since the reader last set `meter_reset`, and the last block's
    // output-to-clean energy ratio.
    float masking_floor_min[2] = {1.0f, 1.0f};
    float masking_top_max[2] = {};
    float energy_ratio_last[2] = {1.0f, 1.0f};
    uint8_t meter_reset[2] = {1, 1};
    int window_params[2] = {-1, -1};
    ProcessingLane* lanes[max_lanes] = {};
    ClipCoordinator* coordinator = nullptr;
    WorkerLanes workers;

private:
    static void clip_lane_main(void* owner, int lane);
    // Sets the order on the lanes, the coordinator and the clipper itself.
    void apply_order(int k);
    // Builds the frame clipper's window into every lane when it is not there.
    void ensure_frame_window();
    // Copies the settings into lane c for this block.
    void copy_lane_settings(ProcessingLane& lane, const BlockContext& context, int gap_mode, bool composite);
    void update_meters(int channels);
    // Step 7 of `process` in composite mode: the coordinator's inputs, then
    // the coordinator.
    void run_second_stage(const BlockContext& context, int gap_mode, const float* input_rows, const float* clean_rows,
                          float* output_rows, CompositeBlockGenerator* generator);

    // The current block, for the lanes.
    float* rows_in = nullptr;
    float* rows_clean = nullptr;
    float* rows_out = nullptr;
    float* frame_rows = nullptr;
    uint8_t lane_flag = 0;
};
