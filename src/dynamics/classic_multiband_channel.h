// One channel of the classic multiband compressor on its own: what its
// per-sample steps read and keep through a block, with the ten bands side by
// side in vector lanes (band b is lane b; the lanes past band 10 idle). The
// steps come in a four-lane form and, for processors with AVX, an eight-lane
// form; both do in every lane what the two-channel steps do, in the same
// order, so each band's results are the same to the bit.
#pragma once

#include <cstdint>

struct ClassicChannelBlock {
    static constexpr int bands = 10;
    static constexpr int lanes = 16;  // room for two eight-lane vectors or one of sixteen
    using Lanes = float[lanes];
    // Stands in for the neighbour that the lowest and the highest band lack.
    static constexpr float missing_neighbour = 2.2875f * (1.0f / 3.0f);
    // The steepness targets are renewed every 16 samples and reached in 16.
    static constexpr int steep_period = 16;

    // Band b's rows lie b row strides after band 1's (the steps reach them
    // from the first band's row): the longest frame, 4096 frames, and the
    // padding the band stage's own rows have.
    static constexpr int row_stride = 4096 + 48;
    // The rows of frames of both channels (left, right, left, ...), where
    // the channels run together: a channel's samples lie two floats apart.
    static constexpr int frame_stride = 2 * 4096 + 48;

    // ---- Read: the block ----
    const float* signal[bands] = {};           // the channel's band signals, one row each
    const float* previous_signal[bands] = {};  // the previous block's
    float* output[bands] = {};                 // the channel's processed bands, one row each
    int n = 0, overlap = 0, save_at = 0;
    const float* aw = nullptr;  // analysis window
    const float* ow = nullptr;  // overlap weights
    bool steepness = false, voice = false, lock = false, total = false, eq = false;
    int voice_first = 0, voice_last = 0;
    float lock_share = 0.0f, share = 0.0f, protection = 1.0f, total_limit = 0.0f;
    const float* band_eq = nullptr;        // per band
    const float* ratio_limit = nullptr;    // per band
    const float* ratio_inverse = nullptr;  // per band
    // Per lane, from the band's settings; the idle lanes hold a harmless band.
    alignas(32) Lanes limit = {};
    alignas(32) Lanes up = {}, up4 = {};
    alignas(32) Lanes down = {}, keep = {};
    alignas(32) Lanes weight = {};
    alignas(32) Lanes clip_on = {};
    alignas(32) Lanes clip_limit = {};

    // ---- Kept: the channel's state, per lane ----
    struct State {
        alignas(32) Lanes gain = {}, ramp = {}, applied = {};
        alignas(32) Lanes steep_gain = {}, steep_step = {};
        alignas(32) Lanes env_up_min = {}, env_up_max = {}, env_down_min = {}, env_down_max = {};
        int32_t steep_counter = -1;
    };
    State state;
    State saved;  // as it stood after frame `save_at`
    alignas(32) Lanes voice_level = {};
    alignas(32) Lanes clip_meter = {}, clip_peak = {};
    int32_t clip_count[lanes] = {};  // clip events of the block
    float lock_gain[2] = {1.0f, 1.0f};
};

// The embedded stereo boost, between the two channels' blocks run
// together: per band lane, the mid signal's gain and the side signal's gain
// with their release ramps, and the band's level envelope. Bands 1 and 2
// are not boosted; their lanes and the idle ones compute and are not used.
// The meter sums add band by band (3 to 10) and sample by sample.
struct ClassicStereoBoost {
    using Lanes = ClassicChannelBlock::Lanes;
    bool on = false;            // off: the channels run one after the other
    const float* sw = nullptr;  // inverse of the soft window
    float strength = 1.0f;      // the detector's scale, at least 0.001
    float max_amplification = 0.0f, multiplier = 1.0f;
    bool cap = false;           // the boost is held at `max_amplification`
    bool never_below = false;   // the side never comes out below its input
    struct State {
        alignas(32) Lanes envelope = {};
        alignas(32) Lanes mid_gain = {}, mid_ramp = {}, side_gain = {}, side_ramp = {};
    };
    State state;
    State saved;  // as it stood after the channels' frame `save_at`
    float level_sum = 0.0f, side_sum = 0.0f, boosted_side_sum = 0.0f;
    int32_t sample_count = 0;
    bool restart_level = false, restart_boosted = false;  // the meter has read the sums: they start again
};

// One block of the channel in four-lane vectors, in eight-lane vectors (only
// where `classic_channel_avx_runs`) and in sixteen-lane vectors (only where
// `classic_channel_avx512_runs`).
void classic_channel_block_4(ClassicChannelBlock& block);
void classic_channel_block_8(ClassicChannelBlock& block);
void classic_channel_block_16(ClassicChannelBlock& block);
// One block of both channels together with the stereo boost between them,
// in the same three widths; the band rows are those of frames of both.
void classic_stereo_block_4(ClassicChannelBlock& left, ClassicChannelBlock& right, ClassicStereoBoost& boost);
void classic_stereo_block_8(ClassicChannelBlock& left, ClassicChannelBlock& right, ClassicStereoBoost& boost);
void classic_stereo_block_16(ClassicChannelBlock& left, ClassicChannelBlock& right, ClassicStereoBoost& boost);
bool classic_channel_avx_runs();
bool classic_channel_avx512_runs();
