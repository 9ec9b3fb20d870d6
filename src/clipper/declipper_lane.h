// One channel's lane of the declipper: finds the clipped samples of the
// channel's frame (declipper_detection.cpp), decides which samples cannot be
// trusted (the reliability mask) and rebuilds those from the rest
// (declipper_reconstruction.cpp).
//
// Frames are N = 2^order samples (order 9 to 12). The detection works on the
// un-windowed frame; the restoration on the windowed one, so its limits
// follow the window. Levels are on the 16-bit scale (full scale 32768).
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"

// What a detected sample is.
enum ClipMark : int32_t { not_clipped = 0, clipped_positive = 1, clipped_negative = 2 };

// Which clip level the detection trusts ("DcIfType").
enum class DeclipIf : int32_t { short_term = 1, long_term = 2, either = 3, both = 4 };

// The settings a lane works with, copied from the container before every
// block (everything but "DcQual"). Tilts are in half turns (0.25 = 45
// degrees); the margins are linear factors.
struct DeclipperLaneSettings {
    uint8_t DcAnalog = 0;      // an unreliable sample also makes its neighbours unreliable
    float DcMaxPk = 4.0f;      // largest restored peak, times full scale
    float DcStepRd = 0.87f;    // threshold factor from one iteration to the next (below 1)
    float DcMaxDis = 0.11f;    // first threshold, share of the largest bin (0.01 to below 1)
    uint8_t DcForHi = 0;       // no restored sample nearer zero than its clipped value
    float DcIncStr = 1.0f;     // acceptance: how much the peaks must grow
    float DcIncTxt = 1.0f;     // acceptance: how much more the restored runs must move
    float DcMarDef = 0.97f;    // definitely clipped above this share of the level
    float DcMarLik = 0.8f;     // probably clipped above
    float DcMarMay = 0.67f;    // possibly clipped above
    float DcNotBel = 4090.0f;  // never clipped below (sample scale)
    uint8_t DcChkTil = 1;      // mark nothing when the tilt is not clear
    float DcStrMar = 0.45f;    // largest deviation of a run from its straight line
    float DcShoMar = 0.27f;    // surrounding higher peaks margin
    uint8_t DcShoMOn = 1;      // unmark samples between higher peaks
    float DcLMIgnL = 0.31f;    // percent of the loudest samples ignored, long term
    float DcLMIgnS = 0.62f;    // the same, short term
    float DcTilDef = 0.0f;     // default tilt
    float DcTilMov = 0.027777778f;  // largest tilt change per block
    uint8_t DcTiltOn = 1;      // search the tilt
    float DcTilMin = -0.25f;
    float DcTilMax = 0.25f;
    uint8_t DcChkSym = 0;      // use the refined (symmetrical) histogram spike
    int32_t DcIfType = 3;      // a DeclipIf
    float DcIfMar = 0.92f;     // long against short term margin
    uint8_t DcDynLik = 1;      // raise the probable level to the found spikes
    uint8_t DcDynMay = 1;      // raise the possible level to the found spikes
    float DcVeiNDw = 0.44f;    // veil fall, dB per millisecond
    float DcVeiSDw = 1.16f;    // veil fall after a spike, dB per millisecond
    float DcVeiS2N = 1.62f;    // milliseconds from the spike fall back to the normal one
    float DcVeiMar = 0.9f;     // a sample this far inside the veil is not clipped
    uint8_t DcMp3 = 1;         // compressed input: distrust samples near a run's level
    float DcMp3Mar = 0.925f;   // how near
    int32_t DcMp3Smp = 1;      // how many samples on each side of a run
};

class DeclipperLane : public ProcessingStage {
public:
    static constexpr int min_order = 9;
    static constexpr int max_order = 12;
    static constexpr int max_frame = 1 << max_order;
    static constexpr int row_floats = 4128;     // a planar row: N plus room for a transform
    static constexpr int level_bins = 640;      // per side
    static constexpr int long_term_bins = 2 * level_bins;
    static constexpr int long_term_unit = 64;   // sample units per long-term bin
    static constexpr int max_slots = 128;       // frames of the long-term history
    static constexpr int max_tilt_records = 59; // 2 x 28 search steps + 3
    static constexpr int short_frame = 256;     // the short-frame spectral limit's frame

    struct TiltRecord {
        float tilt = 0.0f;
        float peak_to_peak = 0.0f;
        float max = 0.0f;
        float min = 0.0f;
    };

    explicit DeclipperLane(const BusBuffer& bus);

    // Order k; the level histories and the tilt start again.
    void set_order(int k);

    // Marks the clipped samples of the un-windowed frame `x` (N samples) in
    // `clip_marks`; `peak` is the frame's largest magnitude. Also writes
    // `tilt_corrected` and the two veils, and follows the tilt and the level
    // histories from block to block.
    void detect_clipping(const float* x, int peak);
    // `reliable` from `clip_marks`: the marked samples and, around each run,
    // the "MP3 dirty area" of samples near the run's level.
    void build_reliability_mask(const float* x);
    // Detection, then the mask: the lane's first half of work.
    void prepare_segment(const float* x, int peak) {
        detect_clipping(x, peak);
        build_reliability_mask(x);
    }

    // Rebuilds the unreliable samples of the windowed frame `src` into `out`
    // with `iterations` + 1 rounds of sparse-spectrum restoration, then holds
    // the result to the input's spectrum. `live` is the block's row (the same
    // values as `src`), `orig` the frame with the analysis window, `keep` and
    // `scratch` work rows (4128 floats). `gain_cap` receives each round's
    // gain limit. `length` and `overlap` are the block's. Returns 1 when the
    // restoration is worth using, 0 when the input should pass; with
    // `Rejected::unfinished` a restoration not worth using is left in `out`
    // without its last spectral limit (the meters are complete either way).
    enum class Rejected : uint8_t { finished, unfinished };
    uint8_t reconstruct(const float* live, const float* src, float* out, int iterations, float* gain_cap,
                        const float* orig, float* keep, float* scratch, int length, int overlap,
                        Rejected rejected = Rejected::finished);

    DeclipperLaneSettings settings;
    // The block's window tables, one entry per interleaved pair (frame sample
    // i at entry 2i): the window the frames carry, its soft inverse and its
    // inverse.
    const float* window_pairs = nullptr;
    const float* soft_inverse_pairs = nullptr;
    const float* inverse_pairs = nullptr;

    // Lanes are only created with `new`, whose storage comes zero-filled:
    // the large arrays below carry no initialiser, so no page is cleared twice.
    [[no_unique_address]] ZeroFilledStorageCheck zero_filled_check{this};
    // Results of the detection, the mask and the restoration.
    int32_t clip_marks[max_frame];   // ClipMark per sample
    uint8_t reliable[max_frame];     // 1 = trusted, 0 = restored
    float veil_upper[max_frame];
    float veil_lower[max_frame];
    float tilt_corrected[max_frame]; // the frame rotated by the tilt
    int densest_gap_count = 0;  // most unreliable samples in any 256 consecutive ones
    float input_peak = 0.0f;    // meters over the block's new samples
    float restored_peak = 0.0f;

    // Work space of one block.
    alignas(64) float spectrum_work[max_frame + 4];
    alignas(64) float rotated_spectrum[max_frame + 4];
    uint16_t gap_lengths[max_frame];  // at the first sample of each unreliable run: its length
    uint16_t gap_starts[max_frame / 2];    // the first sample of each unreliable run, in order
    int gap_count = 0;
    float restore_weights[max_frame];
    int32_t spike_residual[level_bins];
    int32_t level_hist_pos[level_bins];
    int32_t level_hist_neg[level_bins];

    // Detection state carried from block to block.
    int32_t slot_histograms[max_slots][long_term_bins];
    int32_t long_term_histogram[long_term_bins];
    int slot_count = max_slots;
    int slot_index = 0;
    int slots_full = 0;
    float tilt_state = 0.0f;
    uint8_t tilt_reset = 1;
    TiltRecord tilt_records[max_tilt_records] = {};

    float sine_window_256[short_frame];
    alignas(64) float limited_output[row_floats];

private:
    // Detection steps (declipper_detection.cpp).
    struct SideLevels;
    struct Levels;
    TiltRecord rotate(float tilt);
    TiltRecord rotated_record(float tilt, int known);
    float follow_tilt(bool& accept);
    float search_tilt(bool& tilt_found, float& definiteness, bool& accept);
    void count_levels(int scale);
    Levels measure_levels(int scale);
    void find_clip_levels(Levels& levels, int scale);
    void mark_clipped_samples(const Levels& levels);
    void validate_runs(const Levels& levels);
    void validate_run(int start, int end, float sign, float likely, bool positive);
    void mark_definite_samples(const Levels& levels);
    void clear_inside_veil();

    // Restoration steps (declipper_reconstruction.cpp).
    int prepare_gaps();
    void measure_input_spectrum(const float* src, float& peak, float& strength, float& largest_bin);
    void soft_threshold(float theta, float largest_bin, float gain_limit);
    float project(const float* src, float* out);
    void limit_to_input_spectrum(float* out, const float* orig, float* keep, float* scratch, float gain_limit);
    void measure_peaks(const float* orig, int length, int overlap);
};
