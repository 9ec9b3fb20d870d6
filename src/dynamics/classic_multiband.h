// The classic multiband compressor: ten bands, each riding a gain on its
// soft limit sample by sample, with the gains smoothed across neighbouring
// bands, optional band lock, voice protection, band equaliser and an
// embedded stereo boost; the bands may be clipped, their sum limited and the
// steps between neighbouring bands' gains kept gentle, before the bands are
// added up again (in the time domain, or through the spectrum so that a
// clipped band's distortion stays inside its own frequencies).
//
// Every per-band array is indexed from 0 for band 1 (index 9 is band 10);
// the band table of the common layout counts bands from 1.
#pragma once

#include <cstdint>

#include "dynamics/classic_multiband_channel.h"
#include "filters/spectral_band_stage.h"
#include "stage/float4.h"
#include "stage/worker_lanes.h"

class ClassicMultiband : public SpectralBandStage {
public:
    static constexpr int bands = 10;

    ClassicMultiband(const BusBuffer& bus, float* static_buffer, int unused = 0);
    ~ClassicMultiband() override;
    // Starts the worker lane that runs the right channel when nothing couples
    // the channels (no embedded stereo boost) and `use_multicore` is set;
    // without it every block runs both channels together on the caller.
    void start_lanes();
    bool has_channel_lane() const { return channel_workers.has_worker(1); }
    int worker_thread_count() const { return channel_workers.worker_count(); }
    // The widest vectors the channels apart may take: sixteen lanes where
    // the processor has AVX-512, eight where it has AVX, else four (tests
    // hold the forms against each other).
    int channel_vector_lanes = 16;
    // The channels together in the older form of the per-sample steps, four
    // lanes to a vector and both channels of two bands in each: slower, kept
    // as the tests' reference for the per-channel vectors.
    bool pair_lanes = false;
    // The settings' defaults (with `limit_compress` 0, where construction
    // leaves 1) and a fresh state, except that the band gains and the stereo
    // boost gains are only kept at or below 1.
    void load_defaults() override;
    // Run by the reconfiguration: the next block starts from the current
    // gains with the release ramps closed.
    void clear();
    // Writes the processed interleaved block into `result_buffer` (left at
    // float 0, right at float 2 of each frame).
    void process(const float* block) override;

    // ---- Settings ----
    float band_soft_limit[bands] = {};   // "MbMaxB%02d", sample units
    float band_upspeed[bands] = {};      // "MbUp_B%02d", release speed per sample
    float band_downspeed[bands] = {};    // "MbDowB%02d", attack speed per sample
    float band_clip_factor[bands] = {};  // "MbClpB%02d", clip level / soft limit; 20 or more: no clipping
    float band_frequency[bands] = {};    // "MbFrqB%02d", Hz
    float band_eq[bands] = {};           // "MbEquB%02d", linear
    // Slot 0 in front of band 1 of three band arrays: no setting holds it,
    // factory presets store into it with the ten bands, nothing reads it.
    float upspeed_slot0 = 0.00005f;
    float downspeed_slot0 = 0.0004f;
    float clip_factor_slot0 = 0.0f;
    uint8_t eq_enabled = 0;              // "MbEnEq"
    uint8_t eq_after = 0;                // "MbEnEqBf": the equaliser also scales the soft limits
    uint8_t clip_bands = 1;              // "MbEnClip"
    float limit_compress = 1.0f;         // "MbComLim": 0 limits to the soft limit, 1 compresses towards it
    uint8_t flat_response = 1;           // "MbFlat"
    float voice_protection = 1.0f;       // "MbVoicPr", linear; above 1.05 it acts
    int32_t voice_first_band = 4;        // "MbVoicB1", band number 1..10
    int32_t voice_last_band = 7;         // "MbVoicB2"
    float lock_bands_12 = 0.0f;          // "MbLckB12"
    uint8_t post_filter = 0;             // "MbPost"
    float total_soft_limit = 1.0f;       // "MbFiMax": below 0.991 the band sum is limited
    float total_down_speed = 0.0007f;    // "MbFiDow" (kept and saved, not used)
    float total_clip_level = 2.5f;       // "MbFiClp" (kept and saved, not used)
    uint8_t steepness_on = 1;            // "MbSteeOn"
    float max_steepness = 0.3f;          // "MbSteep"
    float sb_strength = 1.0f;            // "StBoStr"
    float sb_max_amplification = 3.0f;   // "StBoMxIn" (maximum amplification)
    float sb_multiplier = 1.0f;          // "StBoMxIn" (stereo multiplier)
    uint8_t sb_never_below = 1;          // "StBoAbov"

    // ---- Written by the reconfiguration ----
    uint8_t lowpass_active = 0;
    float lowpass_edge = 0.0f;           // Hz
    uint8_t stereo_boost_inside = 0;

    // ---- Derived per block ----
    float table_frequency[bands] = {};   // the frequencies the band table was built for
    float transition_weight[bands] = {}; // [j]: transition between bands j + 1 and j + 2; [9] = 2 x [8]
    float effective_limit[bands] = {};
    float total_limit = 0.0f;

    // ---- State, per band and channel (L 0, R 1) ----
    // The band gain: 1 is no reduction. The console's level line shows it.
    float band_gain[bands][2] = {};
    float gain_ramp[bands][2] = {};          // how far the release has opened (0..1)
    float sb_gain[bands][2] = {};            // stereo boost: mid and side gains
    float sb_ramp[bands][2] = {};
    float sb_envelope[bands] = {};
    float band_applied_gain[bands][2] = {};  // the gain applied to the band in the last sample
    float steep_gain[bands][2] = {};         // steepness correction of the band's output
    float steep_step[bands][2] = {};
    int32_t steep_counter = -1;
    float env_up_min[bands][2] = {}, env_up_max[bands][2] = {};
    float env_down_min[bands][2] = {}, env_down_max[bands][2] = {};
    float lock_gain[2][2] = {};              // bands 1 and 2 while locked
    float voice_level[bands][2] = {};

    // The state at the frame where the next block begins.
    struct SavedState {
        float band_gain[bands][2];
        float gain_ramp[bands][2];
        float sb_gain[bands][2];
        float sb_ramp[bands][2];
        float sb_envelope[bands];
        float band_applied_gain[bands][2];
        float steep_gain[bands][2];
        float steep_step[bands][2];
        int32_t steep_counter;
        float env_up_min[bands][2], env_up_max[bands][2];
        float env_down_min[bands][2], env_down_max[bands][2];
    } saved = {};

    // ---- Meters ----
    float clip_meter[bands][2] = {};     // largest clip amount since the meter read it
    float clip_peak[bands][2] = {};      // largest clip amount since the defaults
    int32_t clip_count[bands] = {};      // clip events of the current block
    uint8_t band_meter_read[bands][2] = {};
    float sb_level_sum = 0.0f, sb_side_sum = 0.0f, sb_boosted_side_sum = 0.0f;
    int32_t sb_sample_count = 0;
    uint8_t sb_meter_read[2] = {};

private:
    // The per-sample steps work on all bands and both channels at once, in
    // lanes: band b's channel c is lane 2 b + c, the layout of the [bands][2]
    // state arrays. Every lane sees the same operations in the same order as
    // a band on its own would, so the loops vectorise and the results stay
    // those of one band at a time.
    // Stands in for the neighbour that the lowest and the highest band lack.
    static constexpr float missing_neighbour = ClassicChannelBlock::missing_neighbour;
    // The steepness targets are renewed every 16 samples and reached in 16.
    static constexpr int steep_period = ClassicChannelBlock::steep_period;

    static constexpr int lanes = 2 * bands;
    static_assert(lanes % 4 == 0, "the lane loops take four lanes at a time");
    using Lanes = float[lanes];

    // What the per-sample steps of one block read.
    struct BlockPlan {
        int n = 0, overlap = 0;
        const float* signal[bands] = {};
        const float* previous_signal[bands] = {};
        float* output[bands] = {};
        bool voice = false, lock = false, total = false;
        int voice_first = 0, voice_last = 0;
        float lock_share = 0.0f, share = 0.0f;
        const float* aw = nullptr;  // analysis window
        const float* ow = nullptr;  // overlap weights
        const float* sw = nullptr;  // inverse of the soft window
        // Per lane, from the band's settings.
        alignas(16) Lanes limit = {};         // effective soft limit
        alignas(16) Lanes up = {}, up4 = {};  // release speed, and four times it (the ramp's step)
        alignas(16) Lanes down = {}, keep = {};  // attack speed, and 1 - it
        alignas(16) Lanes weight = {};        // the detector's weight of the three-band sum
        alignas(16) Lanes clip_on = {};       // 1 where the band clips, else 0
        alignas(16) Lanes clip_limit = {};    // limit x clip factor
    };
    // One sample of every band, four lanes to a vector (two bands): the band
    // samples and detector values after the embedded stereo boost, and the
    // detector values before it, which the neighbours hear. Kept in
    // registers: lanes stored one by one and read back four at a time would
    // stall the processor.
    static constexpr int chunks = lanes / 4;
    using Chunks = f4::Float4[chunks];
    struct SampleLanes {
        Chunks s, x, raw;
    };
    void split_into_bands(const float* block);
    void plan_block(BlockPlan& p);
    void take_meter_reads();
    // The per-sample steps run every sample: kept inline.
    [[gnu::always_inline]] inline void process_sample(const BlockPlan& p, int i);
    [[gnu::always_inline]] inline void advance_steepness();
    [[gnu::always_inline]] inline void protect_voices(const BlockPlan& p);
    [[gnu::always_inline]] inline void lock_low_bands(const BlockPlan& p);
    [[gnu::always_inline]] inline void read_band_samples(const BlockPlan& p, int i, SampleLanes& v);
    [[gnu::always_inline]] inline void boost_stereo(int b, SampleLanes& v, float wb, float wc);
    [[gnu::always_inline]] inline void follow_band_gains(const BlockPlan& p, const SampleLanes& v, float wb,
                                                         Chunks& gain);
    [[gnu::always_inline]] inline void apply_band_gains(const BlockPlan& p, const Chunks& before, const Chunks& gain,
                                                        const SampleLanes& v, Chunks& out);
    [[gnu::always_inline]] inline void clip_band_lanes(const BlockPlan& p, int i, const Chunks& out, Chunks& clipped,
                                                       f4::Mask4 (&over)[chunks]);
    [[gnu::always_inline]] inline void add_band_sums(const BlockPlan& p, const Chunks& out, const Chunks& clipped,
                                                     const f4::Mask4 (&over)[chunks], float (&sum)[2]);
    [[gnu::always_inline]] inline void limit_total(const BlockPlan& p, int i, const float (&sum)[2]);
    // ---- The channels apart ----
    // Without the embedded stereo boost no step couples the two channels, so
    // each runs on a worker lane of its own (classic_multiband_channel.h).
    // Each lane writes only its own column of the [bands][2] state and its
    // own output rows; the master adds up the clip counts after the
    // hand-over.
    static constexpr int channel_row_stride = ClassicChannelBlock::row_stride;  // rows apart as `band_stride`
    static_assert(channel_row_stride >= max_frames, "a row holds a whole frame");
    static_assert(ClassicChannelBlock::frame_stride == band_stride, "the channel steps reach the bands' rows of frames");
    bool channels_apart() const;
    void process_channels_together(const float* block);
    void run_pair_lanes(const BlockPlan& p);
    void run_channels_together(const BlockPlan& p);
    void gather_stereo_boost(const BlockPlan& p);
    void scatter_stereo_boost();
    void process_channels_apart(const float* block);
    static void channel_lane_main(void* owner, int lane);
    void plan_channels(const BlockPlan& p);
    void point_channels_at_rows();
    void point_channels_at_frames();
    void run_channel(int c);
    void gather_channel(ClassicChannelBlock& k, int c) const;
    void scatter_channel(const ClassicChannelBlock& k, int c);
    // The band signals of both blocks, as rows per channel or as frames of
    // both: converted whole when the path changes, so each path finds what
    // it left (or the other path left) in its own layout.
    float* channel_signal(int parity, int c, int b) const {
        return channel_rows + ((2 * parity + c) * bands + b + 2 * bands) * static_cast<long>(channel_row_stride);
    }
    void signals_to_channels();
    void signals_to_frames();
    // The synthesis needs the clip counts of both channels unless every
    // band goes through the spectrum or none does.
    bool synthesis_on_lanes() const { return flat_response || (!clip_bands && !post_filter); }
    void split_channel(int c, void* work);
    void synthesize_channel(int c, void* work);

    void reset_state(bool keep_gains);
    void save_state();
    void restore_state();
    void check_band_table();
    void update_limits();
    void spectral_lowpass();
    void update_steepness_targets();
    void sweep_gain_envelopes(int c);
    void synthesize();
    // The bins band k (1-based) adds whole, [lo, hi), and the taper beside
    // them: `taper` bins on each side fading in steps of `step`. A band that
    // clipped more, or settles more slowly, gets a shorter taper.
    struct SynthesisSpan {
        int lo, hi, taper;
        float step;
    };
    SynthesisSpan synthesis_span(int k) const;

    f4::Mask4 clip_lane_count[chunks] = {};  // clip events of the block, per lane
    float ratio_limit[bands] = {};       // 1 + max_steepness x transition weight
    float ratio_inverse[bands] = {};
    int lowpass_bin = 0;                 // bins from here up are cut by the low-pass

    WorkerLanes channel_workers;
    // One per channel, on cache lines of their own (their lanes write them
    // every sample).
    struct alignas(64) ChannelSlot {
        ClassicChannelBlock block;
        char apart[64] = {};
    };
    ChannelSlot channel[2];
    ClassicStereoBoost stereo_boost;  // with the channels together
    // [2 channels][bands] output rows, then [2 parities][2 channels][bands]
    // signal rows, each channel_row_stride floats.
    float* channel_rows = nullptr;
    void* channel_fft_work = nullptr;  // lane 1's (lane 0 takes the bus's)
    uint8_t signals_apart = 0;         // the band signals are in the channel rows
};
