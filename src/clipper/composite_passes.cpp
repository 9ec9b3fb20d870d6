#include "clipper/composite_passes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "clipper/clip_scale.h"
#include "clipper/processing_lane.h"
#include "composite/composite_block_generator.h"
#include "composite/spectrum_analyser.h"
#include "stage/memory.h"

namespace {

constexpr int table_floats = 4 * clip_max_frames + 32;
// The multipath step limiter is off at a level of 1.99 and above.
constexpr float multipath_off_level = 1.99f;
using clip_scale::full_scale;

float clamp_to(float x, float lo, float hi) { return std::max(lo, std::min(hi, x)); }

bool is_half(BlockPart part) { return part == BlockPart::first_half || part == BlockPart::second_half; }

// The geometry of a part: N' and its order, where its channel samples,
// its four-times samples and its spectra start.
struct PartGeometry {
    int size;            // N'
    int order;           // log2 N'
    int channel_offset;  // 0 or N/2
    int wide_offset;     // 0 or 2N
    int spectrum_offset; // 0 or the second half's area
};

PartGeometry geometry(BlockPart part, int k) {
    const int n = 1 << k;
    const bool half = is_half(part);
    const bool second = part == BlockPart::second_half;
    return {half ? n / 2 : n, half ? k - 1 : k, second ? n / 2 : 0, second ? 2 * n : 0,
            second ? CompositePasses::second_half_spectrum : 0};
}

}  // namespace

CompositePasses::CompositePasses() {
    for (float*& p : composite) p = aligned_array<float>(pair_floats);
    oversampled = aligned_array<float>(oversampled_floats);
    residual = aligned_array<float>(residual_floats);
    for (float*& s : spectra) s = aligned_array<float>(spectrum_floats);
    zero_table = aligned_array<float>(table_floats);
    unit_table = aligned_array<float>(table_floats);
    std::fill(unit_table, unit_table + table_floats, 1.0f);
}

CompositePasses::~CompositePasses() {
    for (float*& p : composite) release_array(p);
    release_array(oversampled);
    release_array(residual);
    for (float*& s : spectra) release_array(s);
    release_array(zero_table);
    release_array(unit_table);
}

void CompositePasses::set_block(int k, float block_rate, CompositeBlockGenerator* g) {
    order = std::clamp(k, 1, clip_max_order);
    frames = 1 << order;
    rate = block_rate;
    generator = g;
}

CompositePasses::Carriers CompositePasses::carriers(BlockPart part) const {
    const CompositeBlockGenerator* g = generator;
    if (!g || !g->analysis_window_ptr || !g->blended_window_ptr)
        return {zero_table, zero_table, zero_table, unit_table};
    if (part == BlockPart::whole)
        return {g->subcarrier_sin, g->subcarrier_cos, g->pilot_rds_windowed, g->analysis_window_ptr};
    return {g->subcarrier_sin_clip, g->subcarrier_cos_clip, g->pilot_rds_clip, g->blended_window_ptr};
}

// Step 1: both channels of the part to four times the rate by zero-padding
// their spectra.
void CompositePasses::raise_pair(BlockPart part, ChannelPair pair) {
    const PartGeometry p = geometry(part, order);
    void* w = work_for(part);
    for (int c = 0; c < 2; ++c) {
        float* s = spectra[c] + p.spectrum_offset;
        fft_forward_real(pair.channel(c) + p.channel_offset, s, fft_plan(p.order), w);
        std::fill(s + p.size + 2, s + 4 * p.size + 8, 0.0f);
        fft_inverse_real(s, composite[c] + p.wide_offset, fft_plan(p.order + 2), w);
    }
}

// Step 2: the multiplex in the first buffer over the part's segment.
void CompositePasses::form_multiplex(BlockPart part, bool multipath) {
    const PartGeometry p = geometry(part, order);
    const int a = p.wide_offset;
    const int b = a + 4 * p.size;
    const Carriers t = carriers(part);
    float* s0 = composite[0];
    const float* s1 = composite[1];
    const CompositeBlockGenerator* g = generator;
    const bool ssb = g && g->ssb_enabled;
    if (ssb && g->ssb_type == CompositeBlockGenerator::hilbert) {
        form_hilbert(part, t, a, b);
    } else {
        for (int i = a; i < b; ++i) s0[i] = s0[i] + s1[i] + (s0[i] - s1[i]) * t.subcarrier[i];
        // One sideband of the difference signal removed by a spectral mask.
        if (ssb) generator->ssb_mask(static_cast<int>(part), s0, 4 * frames);
        for (int i = a; i < b; ++i) s0[i] += t.pilot_rds[i];
    }
    if (multipath && g && g->multipath_enabled && g->multipath_level < multipath_off_level)
        limit_multipath_steps(part, t, a, b);
}

// Single sideband by the Hilbert transforms H0, H1 of both channels: the
// quadrature term cancels the upper sideband of the difference signal.
void CompositePasses::form_hilbert(BlockPart part, const Carriers& t, int a, int b) {
    const PartGeometry p = geometry(part, order);
    void* w = work_for(part);
    const int size = b - a;
    float* h[2] = {spectra[0] + p.spectrum_offset, spectra[1] + p.spectrum_offset};
    for (int c = 0; c < 2; ++c) {
        fft_forward_real(composite[c] + a, h[c], fft_plan(p.order + 2), w);
        // Multiply by -j; the Nyquist bin is left as it is.
        for (int j = 0; j < size / 2; ++j) {
            const float re = h[c][2 * j];
            h[c][2 * j] = h[c][2 * j + 1];
            h[c][2 * j + 1] = -re;
        }
        inverse_fft(h[c], p.order + 2, w);
    }
    float* s0 = composite[0];
    const float* s1 = composite[1];
    for (int i = a; i < b; ++i)
        s0[i] = s0[i] + s1[i] + (s0[i] - s1[i]) * t.subcarrier[i] - (h[0][i - a] - h[1][i - a]) * t.quadrature[i] +
                t.pilot_rds[i];
}

// The multipath step limiter: the multiplex moves by at most
// window x 16384 x "COMPMp" per four-times sample. Part 2 starts from the
// block's last sample, which part 1 never writes.
void CompositePasses::limit_multipath_steps(BlockPart part, const Carriers& t, int a, int b) {
    float* s0 = composite[0];
    const float level = generator->multipath_level;
    float g = part == BlockPart::second_half ? s0[4 * frames - 1] : s0[a];
    for (int i = a; i < b; ++i) {
        const float m = t.step_weight[i] * full_scale * 0.5f * level;
        g = g + clamp_to(s0[i] - g, -m, m);
        s0[i] = g;
    }
}

void CompositePasses::clip_to_envelope(int step, BlockPart part, float* x, const float* lim, float level, int mode,
                                       float knee) {
    const PartGeometry p = geometry(part, order);
    const int first = p.channel_offset;
    const int end = first + p.size;
    if (mode == static_cast<int>(EnvelopeClip::hard)) {
        for (int i = first; i < end; ++i) {
            const float l = lim[i] * level;
            for (int s = step * i; s < step * i + step; ++s) {
                const float c = clamp_to(x[s], -l, l);
                residual[s] = std::fabs(x[s] - c);
                x[s] = c;
            }
        }
        return;
    }
    // The soft form keeps part of the overshoot where the residual at the
    // same position was large; the allowance grows with the knee.
    const float kmax = std::min(0.5f + knee, 0.875f);
    for (int i = first; i < end; ++i) {
        const float l = lim[i] * level;
        for (int s = step * i; s < step * i + step; ++s) {
            const float c = clamp_to(x[s], -l, l);
            const float d = x[s] - c;
            const float t = std::min(std::fabs(d) / (residual[s] + 1.0f), kmax);
            const float q = clamp_to(d * (1.0f / (1.0f - t) - 1.0f), -std::fabs(c), std::fabs(c));
            x[s] = c - q;
            residual[s] = std::fabs(d + q);
        }
    }
}

void CompositePasses::clamp_multiplex(int step, BlockPart part, float* x, const float* lim, float level) {
    const PartGeometry p = geometry(part, order);
    for (int i = p.channel_offset; i < p.channel_offset + p.size; ++i) {
        const float l = lim[i] * level;
        for (int s = step * i; s < step * i + step; ++s) x[s] = clamp_to(x[s], -l, l);
    }
}

// Step 4: with d = (L + R) + (L - R) s and s^2 = 1/2 - 1/2 cos(2 x the
// subcarrier phase), 0.5 d + d s = L and 0.5 d - d s = R plus terms around
// 38 and 76 kHz, which the low-pass on the way down removes.
void CompositePasses::demodulate(BlockPart part) {
    const PartGeometry p = geometry(part, order);
    const Carriers t = carriers(part);
    float* first = composite[0];
    float* second = composite[1];
    for (int i = p.wide_offset; i < p.wide_offset + 4 * p.size; ++i) {
        const float d = first[i] - t.pilot_rds[i];
        first[i] = 0.5f * d + d * t.subcarrier[i];
        second[i] = 0.5f * d - d * t.subcarrier[i];
    }
}

namespace {

// The low-pass of both spectra: from float c1 a linear fall over the bins
// up to c2, zero from c2 to `top` inclusive.
void low_pass_spectra(float* a, float* b, int c1, int c2, int top) {
    const int width = c2 - c1 + 1;
    for (int u = 0; u < width / 2; ++u) {
        const float g = 1.0f - 2.0f * static_cast<float>(u) / static_cast<float>(width);
        for (float* s : {a, b}) {
            s[c1 + 2 * u] *= g;
            s[c1 + 2 * u + 1] *= g;
        }
    }
    for (float* s : {a, b}) std::fill(s + c2, s + top + 1, 0.0f);
}

}  // namespace

void CompositePasses::to_channels(BlockPart part, ChannelPair pair, PassOutput out) {
    const PartGeometry p = geometry(part, order);
    void* w = work_for(part);
    const float r = std::max(rate, 1.0f);
    const int n = frames;
    // Float indices of the two edge bins, multiples of 4, kept below the
    // channel's Nyquist bin (a low rate puts 18.7 kHz above it).
    const int f1 = static_cast<int>(std::min(lowpass_start_hz * static_cast<float>(n) / r, static_cast<float>(n)));
    const int f2 = static_cast<int>(std::min(lowpass_stop_hz * static_cast<float>(n) / r, static_cast<float>(n)));
    int c1 = 2 * f1 / 4 * 4;
    int c2 = 2 * f2 / 4 * 4;
    const int nyquist = p.size;
    if (is_half(part)) {
        c1 /= 2;
        c2 /= 2;
    }
    c2 = std::min(c2, nyquist);
    c1 = std::min(c1, c2);
    float* a = spectra[0] + p.spectrum_offset;
    float* b = spectra[1] + p.spectrum_offset;
    fft_forward_real(composite[0] + p.wide_offset, a, fft_plan(p.order + 2), w);
    fft_forward_real(composite[1] + p.wide_offset, b, fft_plan(p.order + 2), w);
    low_pass_spectra(a, b, c1, c2, nyquist);
    if (out == PassOutput::spectra && part == BlockPart::whole) {
        std::memcpy(pair.left, a, sizeof(float) * (n + 1));
        std::memcpy(pair.right, b, sizeof(float) * (n + 1));
        // The Nyquist bin's imaginary part is zero; a stale value there would
        // count in that bin's magnitude.
        pair.left[n + 1] = 0.0f;
        pair.right[n + 1] = 0.0f;
        return;
    }
    // The smaller inverse drops the bins above the channel's Nyquist bin.
    fft_inverse_real(a, pair.left + p.channel_offset, fft_plan(p.order), w);
    fft_inverse_real(b, pair.right + p.channel_offset, fft_plan(p.order), w);
}

void CompositePasses::low_pass_pair(BlockPart part) {
    const PartGeometry p = geometry(part, order);
    void* w = work_for(part);
    const float r = std::max(rate, 1.0f);
    const int n = frames;
    const int f1 = static_cast<int>(std::min(lowpass_start_hz * static_cast<float>(n) / r, static_cast<float>(n)));
    const int f2 = static_cast<int>(std::min(lowpass_stop_hz * static_cast<float>(n) / r, static_cast<float>(n)));
    int c1 = 2 * f1 / 4 * 4;
    int c2 = 2 * f2 / 4 * 4;
    if (is_half(part)) {
        c1 /= 2;
        c2 /= 2;
    }
    const int top = 4 * p.size;
    c2 = std::min(c2, top);
    c1 = std::min(c1, c2);
    float* a = spectra[0] + p.spectrum_offset;
    float* b = spectra[1] + p.spectrum_offset;
    fft_forward_real(composite[0] + p.wide_offset, a, fft_plan(p.order + 2), w);
    fft_forward_real(composite[1] + p.wide_offset, b, fft_plan(p.order + 2), w);
    low_pass_spectra(a, b, c1, c2, top);
    fft_inverse_real(a, composite[0] + p.wide_offset, fft_plan(p.order + 2), w);
    fft_inverse_real(b, composite[1] + p.wide_offset, fft_plan(p.order + 2), w);
}

namespace {

int factor_shift(int factor) { return factor == 16 ? 2 : 1; }

}  // namespace

void CompositePasses::raise_multiplex(BlockPart part, int factor) {
    const PartGeometry p = geometry(part, order);
    void* w = work_for(part);
    const int shift = factor_shift(factor);
    float* s = spectra[0] + p.spectrum_offset;
    fft_forward_real(composite[0] + p.wide_offset, s, fft_plan(p.order + 2), w);
    std::fill(s + 4 * p.size + 2, s + (4 * p.size << shift) + 8, 0.0f);
    const int offset = part == BlockPart::second_half ? factor / 2 * frames : 0;
    fft_inverse_real(s, oversampled + offset, fft_plan(p.order + 2 + shift), w);
}

void CompositePasses::lower_multiplex(BlockPart part, int factor) {
    const PartGeometry p = geometry(part, order);
    void* w = work_for(part);
    const int shift = factor_shift(factor);
    float* s = spectra[0] + p.spectrum_offset;
    const int offset = part == BlockPart::second_half ? factor / 2 * frames : 0;
    fft_forward_real(oversampled + offset, s, fft_plan(p.order + 2 + shift), w);
    fft_inverse_real(s, composite[0] + p.wide_offset, fft_plan(p.order + 2), w);
}

void CompositePasses::back_to_channels(BlockPart part, PassOutput out, ChannelPair pair) {
    demodulate(part);
    to_channels(part, pair, out);
}

void CompositePasses::pass_17(BlockPart part, ChannelPair pair, const float* lim, float x, bool multipath) {
    raise_pair(part, pair);
    form_multiplex(part, multipath);
    clamp_multiplex(4, part, composite[0], lim, x / 2.0f);
    back_to_channels(part, PassOutput::time, pair);
}

void CompositePasses::pass_20(BlockPart part, PassOutput out, ChannelPair pair, const float* lim, float x,
                              bool multipath) {
    raise_pair(part, pair);
    form_multiplex(part, multipath);
    raise_multiplex(part, 16);
    clamp_multiplex(16, part, oversampled, lim, x / 2.0f);
    lower_multiplex(part, 16);
    back_to_channels(part, out, pair);
}

void CompositePasses::pass_33(BlockPart part, ChannelPair pair, const float* lim, const EnvelopePass& e) {
    raise_pair(part, pair);
    form_multiplex(part, e.multipath);
    clip_to_envelope(4, part, composite[0], lim, e.level / 2.0f, e.mode, e.knee);
    back_to_channels(part, PassOutput::time, pair);
}

void CompositePasses::pass_34(BlockPart part, PassOutput out, ChannelPair pair, const float* lim,
                              const EnvelopePass& e) {
    raise_pair(part, pair);
    form_multiplex(part, e.multipath);
    raise_multiplex(part, 8);
    clip_to_envelope(8, part, oversampled, lim, e.level / 2.0f, e.mode, e.knee);
    lower_multiplex(part, 8);
    back_to_channels(part, out, pair);
}

int CompositePasses::rf_measure_call(int count) { return std::min(count / 2, count / 6 + 2); }

void CompositePasses::prepare_rf_check(const EnvelopePass& e) {
    if (!e.rf_check || !analyser || e.mode != rf_measure_call(e.count)) return;
    excess_meter.prepare(*analyser, rate);
    const CompositeBlockGenerator* g = generator;
    step_limiter.prepare(step_shape, g && g->ssb_enabled, g ? g->ssb_type : 0, e.count - rf_measure_call(e.count),
                         rate);
}

// The measurement at the run's measuring call, the step limiter from then
// on; the tables come from `prepare_rf_check`.
void CompositePasses::rf_check(BlockPart part, const float* lim, const EnvelopePass& e) {
    if (!analyser) return;
    const int at = rf_measure_call(e.count);
    const float* w = part == BlockPart::whole ? inverse_window : inverse_window_split;
    if (e.mode == at && w) excess_meter.measure(*analyser, part, oversampled, w, step_limiter.excess, frames, rate);
    if (e.mode >= at) step_limiter.limit(part, oversampled, lim, frames, e.mode - at);
}

// Each demodulated channel held to `demod_peak_level` of channel full scale
// by its lane's envelope clipper, at four times the rate.
void CompositePasses::clip_demodulated_peaks(BlockPart part, const float* lim, const EnvelopePass& e) {
    if (!lanes[0] || !lanes[1]) return;
    low_pass_pair(part);
    const ClipForm form = e.mode == static_cast<int>(EnvelopeClip::hard) ? ClipForm::hard : ClipForm::soft;
    const float level = demod_peak_level * e.level;
    for (int c = 0; c < 2; ++c)
        lanes[c]->clipper.clip_4x(part, composite[c], lim, frames, level, 1.0f, form, true, e.knee);
}

void CompositePasses::pass_36(BlockPart part, PassOutput out, ChannelPair pair, const float* lim,
                              const EnvelopePass& e) {
    raise_pair(part, pair);
    form_multiplex(part, e.multipath);
    raise_multiplex(part, 16);
    clip_to_envelope(16, part, oversampled, lim, e.level / 2.0f, e.mode, e.knee);
    // A half reads the tables its caller prepared before the halves started.
    if (e.rf_check && part == BlockPart::whole) prepare_rf_check(e);
    if (e.rf_check) rf_check(part, lim, e);
    lower_multiplex(part, 16);
    demodulate(part);
    if (demod_peak_clip) clip_demodulated_peaks(part, lim, e);
    to_channels(part, pair, out);
}
