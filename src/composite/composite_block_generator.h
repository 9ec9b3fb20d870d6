// The block composite generator: forms the FM stereo multiplex a whole block
// at a time, for composite clipping at four times the audio rate. At the
// start of a block `generate_carriers` fills per-position tables of the
// composite frame (the pilot-plus-RDS injection, the 38 kHz subcarrier and
// its quadrature, the previous block's tables and edge-blended copies for
// the composite clipper); at the end of the block `multiplex_block` turns
// the upsampled left and right rows into the multiplex, in double sideband,
// single sideband by a spectral mask (`ssb_mask`) or single sideband by a
// Hilbert transform.
//
// The record also holds what the per-sample encoder uses in every mode: its
// rate and levels, its carrier cells and its RDS symbol low-pass; and the
// composite clipper's single-sideband and multipath settings.
//
// The console program never selects a composite rate above the audio rate,
// so the block path never runs there.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"

struct BlockContext;
class RdsEncoder;
class FftBlockFilter;

class CompositeBlockGenerator : public ProcessingStage {
public:
    static constexpr int max_order = 14;             // frames of up to 16384 positions
    static constexpr int table_floats = 16416;
    static constexpr int full_mask_floats = 16384;
    static constexpr int half_mask_floats = 8192;
    static constexpr int hilbert_floats = 16448;
    // The second half of `ssb_mask` keeps its spectrum this many complex
    // values into `spectrum_work`.
    static constexpr int second_spectrum_offset = 4112;
    // Until a block sets it: the block composite rate (4 x 44100).
    static constexpr float initial_rate = 176400.0f;
    // The RDS symbol low-passes: order 13, hop shift 2, corner 2430 Hz.
    static constexpr int rds_filter_order = 13;
    static constexpr int rds_filter_hop_shift = 2;
    static constexpr float rds_filter_corner_hz = 2430.0f;

    // Values of `ssb_type`.
    enum SidebandType : int32_t { standard = 1, optimal = 2, steep_optimal = 3, hilbert = 4 };
    // Values of the `part` argument of `ssb_mask`.
    enum MaskPart : int { first_half = 1, second_half = 2, whole_block = 3 };

    // The record and `sample_rds_filter` on `bus`; `block_rds_filter` and
    // the second FFT work area on `second_bus`. `shared` is handed on to the
    // two filters.
    CompositeBlockGenerator(const BusBuffer& bus, float* shared, const BusBuffer& second_bus);
    ~CompositeBlockGenerator() override;
    void load_defaults() override {}
    // Clears the tables and the carrier states; with `full` also the
    // settings.
    void reset_state(bool full);
    // Order k, N and masks; no layout. Orders above 14 are held at 14.
    void set_order(int k);

    // Fills the carrier tables for the frame of `context` (its order, length,
    // rate and windows) and advances the carriers on `rds` once per new position while
    // `stereo` or `rds`.
    void generate_carriers(const BlockContext& context, uint8_t stereo, uint8_t rds, RdsEncoder* rds_encoder);
    // Replaces the first frame x factor values of `left` by the multiplex of
    // `left` and `right` (both read first): (L + R) + (L - R) x subcarrier
    // + half the pilot and RDS injection, its last crossfade x factor values
    // crossfaded into the previous block's carriers. The way follows
    // `ssb_enabled` and `ssb_type`.
    void multiplex_block(float* left, const float* right, int frame, int crossfade, int factor);
    // The single-sideband mask (lower sideband doubled, upper removed) on
    // the whole block of `size` values (part 3) or on one half of it (part 1
    // or 2, each on its own thread with its own FFT work area). Part 1 builds
    // the half mask when it is stale; a caller that runs the halves on two
    // threads calls `prepare_half_mask` first, so that the second half never
    // reads a mask that is being built. Returns the inverse transform's
    // status, or -1 (and leaves `data` as it is) for a size that is not a
    // power of two up to 16384 (at least 8) or a rate that is not positive.
    int ssb_mask(int part, float* data, int size);
    // Builds the half mask for blocks of `size` values when it is stale.
    void prepare_half_mask(int size);

    // Steps of `generate_carriers`, in order.
    void carry_over(int overlap);
    void fill_new_positions(int overlap, bool stereo, bool rds, RdsEncoder* rds_encoder);
    void blend_clip_edges();

    float carrier_rate = 0.0f;       // composite rate; written by the per-sample encoder
    float pilot_level = 0.0f;        // copy of "FmPilVol", percent
    float rds_level = 0.0f;          // copy of "FmRdsVol", percent
    uint8_t ssb_enabled = 0;         // "COMPOSSB"
    uint8_t multipath_enabled = 0;   // "COMPMpOn"
    float multipath_level = 2.0f;    // "COMPMp"
    int32_t ssb_type = steep_optimal;  // "COMPSSBT"
    uint8_t pellarmask_active = 0;   // "FmEnab" and "LdPellar", written by the engine

    // Carrier tables, one value per position of the composite frame.
    float* pilot_rds_windowed = nullptr;   // pilot_rds x analysis window x 0.5
    float* pilot_rds_clip = nullptr;       // pilot_rds_windowed with the edge blend
    float* subcarrier_sin = nullptr;       // sin 2p
    float* subcarrier_sin_clip = nullptr;
    float* subcarrier_sin_prev = nullptr;  // as before the current block
    float* subcarrier_cos = nullptr;       // cos 2p
    float* subcarrier_cos_clip = nullptr;
    float* subcarrier_cos_prev = nullptr;
    float* pilot_rds = nullptr;            // pilot plus RDS injection
    float* pilot_rds_prev = nullptr;
    float* ssb_mask_full = nullptr;        // one gain per bin, whole-block calls
    float* ssb_mask_half = nullptr;        // one gain per bin, half-block calls
    float* hilbert_left = nullptr;
    float* hilbert_right = nullptr;
    float* spectrum_work = nullptr;        // half spectra of `ssb_mask`

    // What a mask was built for; (-1, -1, -1) builds at the first use.
    struct MaskKey {
        float rate = -1.0f;
        int32_t type = -1;
        int32_t size = -1;
    };
    MaskKey mask_key_full;
    MaskKey mask_key_half;

    // The per-sample encoder's carrier cells and RDS symbol low-pass.
    float sample_sin_pilot = 0.0f;
    float sample_sin_subcarrier = 0.0f;
    float sample_sin_rds = 0.0f;
    float sample_rds_symbol = 0.0f;
    float sample_rds_value = 0.0f;
    FftBlockFilter* sample_rds_filter = nullptr;

    // `generate_carriers`' carrier state: the values of the next position.
    float block_sin_pilot = 0.0f;
    float block_sin_subcarrier = 0.0f;
    float block_cos_subcarrier = 0.0f;
    float block_sin_rds = 0.0f;
    float block_rds_symbol = 0.0f;
    float block_rds_value = 0.0f;
    FftBlockFilter* block_rds_filter = nullptr;

    void* second_fft_work = nullptr;
    const float* analysis_window_ptr = nullptr;  // the composite frame's analysis window
    const float* blended_window_ptr = nullptr;   // the same with both ends crossfaded

private:
    float* table_storage = nullptr;
    // The carrier states of `reset_state`, and with `full` its settings.
    void reset_carriers(bool full);
    bool mask_stale(const MaskKey& key, int size) const;
    void build_mask(float* mask, MaskKey& key, int size);
    void multiplex_hilbert(float* left, const float* right, int n, int m, int c, float d);
};

// The RDS injection of one position: sin 3p x the low-passed symbol x
// 0.97 % of full scale x the level in percent.
float rds_injection(float sin_rds, float symbol, float level_percent);
// The pilot injection: `level_percent` of 32767 x sin p.
float pilot_injection(float sin_pilot, float level_percent);
