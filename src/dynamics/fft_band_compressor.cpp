#include "dynamics/fft_band_compressor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dynamics/band_level_detector.h"
#include "fft/fft.h"
#include "stage/assert_log.h"
#include "stage/block_context.h"
#include "stage/fft_plans.h"
#include "stage/memory.h"
#include "stage/scratch_pool.h"
#include "stage/window_masks.h"

namespace {

// Keeps a level ratio finite where a level is zero.
constexpr float level_floor = 1e-8f;

// The release target's pull at its fullest: the target is then 1.
constexpr float most_target_pull = 1.0f;

// The make-up's share of the density in dB: the part of the density that
// comes back out of the compressor at ratio R, grown with the feedback
// (a fed-back compressor compresses less) by a share y(R) that runs from 0
// at R = 1 towards 1/2.
float feedback_share(float r) {
    if (r < 2.0f) return (r - 1.0f) / 6.0f;
    if (r < 4.0f) return (r - 2.0f) * 0.5f / 6.0f + 1.0f / 6.0f;
    if (r < 8.0f) return (r - 4.0f) * 0.25f * 0.1f + 1.0f / 3.0f;
    return 0.5f - 0.5f / r;
}

bool power_of_two(int n) { return n > 0 && (n & (n - 1)) == 0; }

}  // namespace

FftBandCompressor::FftBandCompressor(const BusBuffer& bus, int kind_in) {
    attach_bus(bus);
    kind = kind_in;
    sample_rate = 0.0f;
    detector_history = aligned_array<float>(static_cast<size_t>(max_channels) * history_floats);
    gain_rows = aligned_array<float>(static_cast<size_t>(max_channels) * row_floats);
    burst_amount_rows = aligned_array<float>(static_cast<size_t>(max_channels) * row_floats);
    // The bands of the multiband compressor measure in their lane's work.
    if (kind != band_kind) own_work_ = new LevelWork;
    for (int c = 0; c < max_channels; ++c) histogram_random[c].seed(static_cast<uint32_t>(c + 1));
    load_defaults();
}

FftBandCompressor::~FftBandCompressor() {
    release_array(detector_history);
    release_array(gain_rows);
    release_array(burst_amount_rows);
    delete own_work_;
    own_work_ = nullptr;
}

void FftBandCompressor::load_defaults() {
    band_drive = 1.0f;
    band_output = 1.0f;
    density = 1.0f;
    threshold = kind == post_agc_kind ? 1.5f : (kind == band_kind ? 8192.0f : 16384.0f);
    threshold_scale = 1.0f;
    for (int c = 0; c < max_channels; ++c) {
        gain_at_hop[c] = 1.0f;
        blended_gain_at_hop[c] = 1.0f;
        limiter_min[c] = 1.0f;
        coupled_gain_at_hop[c] = 0.0f;
        follower[c] = GainFollowerState{};
    }
    for (float& a : aggressiveness) a = 1.0f;
    feedback = kind == post_agc_kind ? 0.0f : 1.0f;
    release_hold_ms = 25.0f;
    detection_type = kind == post_agc_kind ? 1 : 0;
    limit_level = 2097152.0f;
    ratio = kind == singleband_kind ? 6.0f : 3.0f;
    knee_db = kind == post_agc_kind ? 1.0f : 10.0f;
    band_gate = 512.0f;
    release_ms = kind == post_agc_kind ? 50.0f : 250.0f;
    attack_ms = 4.0f;
    dynamic_release = 1.0f;
    release_target_pull = 0.0f;
    band_separation = 0.0f;
    head_flag = bass_flag = peq_flag = 0;
    for (float& p : peq_curve.values) p = 0.0f;
    ++peq_curve.change_counter;
    burst_protect = 0;
    burst_level_diff = 2.0f;
    burst_attack_ms = 1.5f;
    burst_release_speedup = 1.0f;
    burst_min_drop = 4.0f;
    lookahead_ms = 0.0f;
    for (int c = 0; c < max_channels; ++c)
        clear_if_written(detector_history + c * history_floats, sizeof(float) * history_floats,
                         detector_history_written[c]);
    clear_histogram();
    weighting.invalidate();
    law.built_knee = law.built_slope = law.built_threshold = -1.0f;
}

void FftBandCompressor::clear_histogram() {
    std::memset(gain_histogram, 0, sizeof gain_histogram);
    for (int c = 0; c < max_channels; ++c) {
        histogram_reads[c] = 0;
        histogram_median[c] = 0.0f;
    }
}

void FftBandCompressor::build_weighting(const CurveRecord* curve) {
    weighting.update(sample_rate, frame_size, bass_flag, head_flag, peq_flag, curve ? curve : &peq_curve);
}

void FftBandCompressor::update_gain_law() { law.update(knee_db, ratio, threshold * threshold_scale); }

void FftBandCompressor::update_makeup() {
    // A ratio below 1 compresses as 1 does (not at all), and the fed-back
    // share is a share: beyond them the make-up's exponent would run away
    // (a make-up of 10^500 at a ratio of -9989 and a density of 2).
    const float r = std::max(ratio, 1.0f);
    const float fed_back = std::clamp(feedback, 0.0f, 1.0f);
    const float density_db = 20.0f * std::log10(std::max(density, least_makeup_density));
    const float share = 1.0f / r + feedback_share(r) * fed_back * fed_back;
    makeup_gain = 1.0f / std::pow(10.0f, share * density_db / 20.0f);
}

void FftBandCompressor::update_gain_setup() {
    const float rate = sample_rate;
    const float* aggr = aggressiveness;
    GainComputerSetup& s = gain_setup;
    const float release_factor = 1.0f / std::max(aggr[0], least_aggressiveness);
    const float release_time = release_ms * aggr[3] * release_factor;
    const float burst_release_time = release_time / burst_release_speedup;
    const float hold_time = release_hold_ms * aggr[4] * release_factor;
    s.hold_step = hold_step(hold_time, rate);
    const float attack_samples = attack_ms * aggr[2] / std::max(aggr[1], least_aggressiveness) * 0.001f * rate;
    s.attack = attack_coefficient(attack_samples);
    s.burst_attack = attack_coefficient(burst_attack_ms * 0.001f * rate);
    s.release = release_coefficient(release_time, rate);
    s.burst_release = release_coefficient(burst_release_time, rate);
    s.output_factor = density_in_use() * band_drive * band_output * makeup_gain;
    s.gate_factor = band_gate >= least_gate_level ? 1.0f / band_gate : 0.0f;
    s.limit = output_limit(limit_level, makeup_gain);
    s.lookahead = lookahead_samples(lookahead_ms, rate);
    s.feedback = feedback;
    // The release's level-dependent share blends two rates: beyond 0 .. 1
    // one of them turns negative, and after a deep cut the gain runs away
    // below 0 (an inverted lift) to infinity. The pull moves the release's
    // target from the curve's gain towards 1; beyond 1 the target passes
    // infinity to below 0, and the gain follows it. Below 0 the target
    // stays between 0 and the curve's gain: a slower release, kept.
    s.dynamic_release = std::clamp(dynamic_release, 0.0f, 1.0f);
    s.target_pull = std::min(release_target_pull, most_target_pull);
    s.simplified_release = s.dynamic_release >= 0.98f && s.target_pull <= 0.02f;
    s.burst_protect = burst_protect != 0;
    // The burst follower's gain times the level difference: at 0 the blend
    // falls to nothing, the deepest it goes; below 0 it would turn into an
    // inverted lift that the output limiter does not see.
    s.burst_level_diff = std::max(burst_level_diff, 0.0f);
    s.burst_min_drop = burst_min_drop;
}

bool FftBandCompressor::prepare_block(BlockContext* context, float* planar, int channels, const CurveRecord* curve) {
    const int n = context ? context->frames : 0;
    const int l = context ? context->length : 0;
    if (!context || !context->windows || !context->scratch || !planar || channels < 1 || channels > max_channels ||
        !power_of_two(n) || n < 16 || n > max_frames || l < 0 || l > n / 2) {
        assert_log(false, "FftBandCompressor::prepare_block: block geometry");
        return false;
    }
    // The block's geometry and window tables.
    const WindowMasks& w = *context->windows;
    analysis_window = w.analysis_frames;
    overlap_weights = w.synthesis_frames;
    soft_inverse_window = w.soft_inverse_frames;
    block_overlap = l;
    block_frames = n;
    sample_rate = context->rate;
    if (frame_size != n) {
        int k = 0;
        while ((1 << k) < n) ++k;
        set_frame_size(k);
    }

    // The detector weighting.
    build_weighting(curve);

    // The block and the level rows.
    rms_detection = detection_type == 1 ? 1 : 0;
    peak_detection = detection_type == 0 ? 1 : 0;
    planar_block = planar;
    block_channels = channels;
    block_pool = context->scratch;
    rms_rows = block_pool->claim("rms_per_sample");
    fast_rows = block_pool->claim("rms_per_sample_traditional");
    peak_rows = block_pool->claim("peak_per_sample");
    if (!rms_rows || !fast_rows || !peak_rows) {
        release_block();
        return false;
    }

    // The gain-law tables and the make-up, then the gain computer's constants.
    update_gain_law();
    update_makeup();
    update_gain_setup();
    return true;
}

void FftBandCompressor::release_block() {
    for (float** row : {&rms_rows, &fast_rows, &peak_rows}) {
        if (*row && block_pool) block_pool->release(*row);
        *row = nullptr;
    }
}

bool FftBandCompressor::weighted_detector(const float* x, float* d, void* fft_work) const {
    const FftPlan* plan = fft_plan(order);
    if (!plan || !fft_work) return false;
    const int half = block_frames / 2;
    fft_forward_real(x, d, plan, fft_work);
    for (int i = 0; i <= half; ++i) {
        d[2 * i] *= weighting.weights[i];
        d[2 * i + 1] *= weighting.weights[i];
    }
    fft_inverse_real_inplace(d, plan, fft_work);
    return true;
}

// The detector values v of channel c: the block undone from its window,
// with the previous block's tail added where the two overlap, times the
// drive into the compressor. Leaves v in work.values and |v| in the fast
// row; returns the block energy 1 + sum d^2.
double FftBandCompressor::detector_values(int c, const float* d, LevelWork& work) {
    const int n = block_frames;
    const int l = block_overlap;
    const int tail = n - l;
    const float drive = band_drive * density_in_use();
    float* history = detector_history + c * history_floats;
    detector_history_written[c] = true;
    float* magnitude = fast_levels(c);
    double energy = 1.0;
    for (int i = 0; i < n; ++i) energy += static_cast<double>(d[i]) * d[i];
    // Three spans, each a loop that runs in vectors: the overlap with the
    // previous block's tail, the middle, and the tail kept for the next
    // block (tail >= l, as l <= n / 2).
    float* v = work.values;
    for (int i = 0; i < l; ++i) v[i] = (d[i] * overlap_weights[i] + history[i]) * drive;
    for (int i = l; i < tail; ++i) v[i] = d[i] * drive;
    for (int i = tail; i < n; ++i) {
        history[i - tail] = overlap_weights[i] * d[i];
        v[i] = d[i] * soft_inverse_window[i] * drive;
    }
    for (int i = 0; i < n; ++i) magnitude[i] = std::fabs(v[i]);
    return energy;
}

void FftBandCompressor::measure_levels(int c, LevelWork& work, void* fft_work) {
    if (!rms_rows || c < 0 || c >= block_channels) return;
    const int n = block_frames;
    const float* x = block_row(c);
    float* rms = rms_rows + c * row_floats;
    float* peak = peak_rows + c * row_floats;
    float* fast = fast_levels(c);

    // The weighted detector (in the peak row until the peaks are known) and
    // its values.
    const float* d = x;
    if ((head_flag || bass_flag || peq_flag) && weighted_detector(x, peak, fft_work)) d = peak;
    const double energy = detector_values(c, d, work);

    // The multi-resolution RMS.
    measure_deviation_levels(work, n);
    combine_deviation_levels(work);
    per_sample_rms(work, n, rms);
    match_block_energy(rms, n, analysis_window, energy, band_drive * density_in_use());

    // The peak envelope.
    peak_envelope(fast, rms, n, peak);

    // With RMS detection the fast level follows the RMS at the peaks.
    if (rms_detection)
        for (int i = 0; i < n; ++i) fast[i] *= (rms[i] + level_floor) / (peak[i] + level_floor);
}

void link_levels(float* rows, int row_stride, int channels, int n, float s, bool peak) {
    // Chunks of samples, each taking the channels' common level first and
    // then every channel's share, so that the loops run in vectors across
    // samples; each sample sees the same operations in the same order as
    // one sample at a time.
    constexpr int chunk = 256;
    float common[chunk];
    for (int start = 0; start < n; start += chunk) {
        const int m = std::min(chunk, n - start);
        float* first = rows + start;
        if (peak) {
            for (int i = 0; i < m; ++i) common[i] = first[i];
            for (int c = 1; c < channels; ++c) {
                const float* other = first + c * row_stride;
                for (int i = 0; i < m; ++i) common[i] = std::max(common[i], other[i]);
            }
            for (int c = 0; c < channels; ++c) {
                float* own = first + c * row_stride;
                for (int i = 0; i < m; ++i) own[i] = std::max(s * own[i] + (1.0f - s) * common[i], own[i]);
            }
        } else {
            for (int i = 0; i < m; ++i) common[i] = 0.0f;
            for (int c = 0; c < channels; ++c) {
                const float* own = first + c * row_stride;
                for (int i = 0; i < m; ++i) common[i] += own[i] * own[i];
            }
            for (int i = 0; i < m; ++i) common[i] = std::sqrt(common[i] / static_cast<float>(channels));
            for (int c = 0; c < channels; ++c) {
                float* own = first + c * row_stride;
                for (int i = 0; i < m; ++i) own[i] = s * own[i] + (1.0f - s) * common[i];
            }
        }
    }
}

void FftBandCompressor::link_channel_levels() {
    const float s = band_separation;
    const int channels = block_channels;
    if (s >= 1.0f || channels < 2 || !rms_rows) return;
    for (float* rows : {peak_detection ? peak_rows : rms_rows, fast_rows})
        link_levels(rows, row_floats, channels, block_frames, s, peak_detection != 0);
}

GainChannel FftBandCompressor::gain_channel(int c, GainOutput output) {
    // The level row the gain does not read (the RMS row with peak detection,
    // the peak row with RMS detection) is free by now: the main follower's
    // scratch.
    float* spare_levels = (peak_detection ? rms_rows : peak_rows) + c * row_floats;
    GainChannel ch;
    ch.setup = &gain_setup;
    ch.law = &law;
    ch.state = &follower[c];
    ch.rows = GainChannelRows{main_levels(c), fast_levels(c), block_row(c), gain_row(c), burst_amount_row(c),
                              spare_levels};
    ch.meters = GainChannelMeters{&gain_at_hop[c], &blended_gain_at_hop[c], &limiter_min[c], gain_histogram[c],
                                  &histogram_random[c]};
    ch.store_only = output == GainOutput::StoreOnly;
    return ch;
}

void FftBandCompressor::compute_gain(int c, GainOutput output) {
    if (!rms_rows || c < 0 || c >= block_channels) return;
    const GainChannel ch = gain_channel(c, output);
    compute_channel_gain(*ch.setup, *ch.law, *ch.state, ch.rows, ch.meters, block_frames, block_overlap,
                         ch.store_only);
}

void FftBandCompressor::process_single(BlockContext* context, float* planar, int channels, int) {
    if (!own_work_) {
        assert_log(false, "FftBandCompressor::process_single: a band of the multiband compressor");
        return;
    }
    if (!prepare_block(context, planar, channels, nullptr)) return;
    for (int c = 0; c < channels; ++c) measure_levels(c, *own_work_, fft_work);
    link_channel_levels();
    GainChannel gains[max_channels];
    for (int c = 0; c < channels; ++c) gains[c] = gain_channel(c, GainOutput::ApplyToBlock);
    compute_channel_gains(gains, channels, block_frames, block_overlap);
    release_block();
}
