// Values that reconfiguration derives inside stages of other subsystems from
// their settings: the first-order filter coefficients, the phase rotator's
// rotation tables, the BS.412 target levels and the singleband compressor's
// carried gains. They live here, beside the reconfiguration that calls them;
// the stages' own processing reads the results.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "dynamics/bs412_limiter.h"
#include "dynamics/singleband_compressor.h"
#include "filters/first_order_filter_pair.h"
#include "filters/phase_rotator_convolver.h"

namespace {

using std::numbers::pi;

// A time of 4.5 s or more (in size) switches a section off.
constexpr float off_time = 4.5f;

}  // namespace

void FirstOrderFilterPair::update_time_factor() {
    const float r1 = std::fabs(first_time) < off_time ? 1.0f / first_time : 0.0f;
    const float r2 = std::fabs(second_time) < off_time ? 1.0f / second_time : 0.0f;
    float t = r2 >= r1 ? -1.0f / std::max(r2 - r1, 1e-5f) : 1.0f / std::max(r1 - r2, 1e-5f);
    combined_time = std::min(t, 5.0f);
}

void FirstOrderFilterPair::update_coefficients() {
    update_time_factor();
    const double period = sample_rate > 0.0f ? 1.0 / sample_rate : 0.0;
    const double s = strength;
    auto section = [&](double x, double& pole, double& gain) {
        if (!(std::fabs(x) <= off_time)) {
            pole = 0.0;
            gain = 0.0;
            return;
        }
        double t = std::fabs(x);
        if (s > 0.99) t *= 2.0;
        // 1 / (1 + T R), written so that a zero rate gives 0 instead of NaN.
        const double k = period > 0.0 ? period / (period + t) : 0.0;
        pole = 1.0 - s * k;
        gain = x >= 0.0 ? k : -k;
    };
    section(combined_time, c1, c2);
    section(second_time, c3, c4);
}

void PhaseRotatorConvolver::design_phase() {
    PrFrq = std::max(PrFrq, 1.0f);
    PrSpd = std::max(PrSpd, 1.0f);
    const int n = frame_size;
    if (sample_rate == stored_rate && n == stored_n && PrFrq == stored_start && PrSpd == stored_speed &&
        PrSmoot == stored_smooth && PrRot == stored_rotations)
        return;
    stored_rate = sample_rate;
    stored_n = n;
    stored_start = PrFrq;
    stored_speed = PrSpd;
    stored_smooth = PrSmoot;
    stored_rotations = PrRot;

    const float rate = sample_rate != 0.0f ? sample_rate : 44100.0f;
    const int half = std::min(n / 2, max_bins);
    const float start = PrFrq;
    const float speed = PrSpd;
    // The smoothing weight must stay a weight: outside 0..1 the smoothed
    // frequency could fall below the start and the speed term divide by 0.
    const float smooth = std::clamp(PrSmoot, 0.0f, 1.0f);
    const float rotations = PrRot;
    float e = start;
    float acc = 0.0f;
    for (int i = 0; i < half; ++i) {
        const float f = static_cast<float>(i) * (1.0f / static_cast<float>(half)) * rate * 0.5f;
        e = e * smooth + std::max(start, f) * (1.0f - smooth);
        float phase = 2.0f * (rotations - rotations * speed / (speed - start + e));
        if (order >= 11) {
            const float x = std::max(f - 200.0f, 0.0f);
            const float amplitude = std::min(1.75f * x * 0.00005f, 1.0f);
            acc += (0.01f * 4096.0f / static_cast<float>(n)) / (0.0005f * x + 0.2f);
            phase += amplitude * std::sin(static_cast<float>(2.0 * pi) * acc);
        }
        if (!std::isfinite(phase)) phase = 0.0f;
        rotation_sin[i] = std::sin(phase * static_cast<float>(pi));
        rotation_cos[i] = std::cos(phase * static_cast<float>(pi));
        float v = phase * static_cast<float>(n) / 4096.0f;
        if (std::fabs(v) > 3.0f) v = std::remainder(v, 2.0f);
        while (v < -1.0f) v += 2.0f;
        while (v > 1.0f) v -= 2.0f;
        rotation_phase[i] = v;
    }
    rotation_ready = 1;
    rotation_bins = std::min(static_cast<int>(static_cast<float>(n) * 10000.0f / rate), n / 2);
}

void SinglebandCompressor::reset_gain() {
    gain_state[0] = gain_state[1] = 1.0f;
    release_weight[0] = release_weight[1] = 0.0f;
    saved_state[0] = saved_state[1] = 1.0f;
    saved_state[2] = saved_state[3] = 0.0f;
}

void Bs412Limiter::set_fm_levels(bool fm, bool stereo, float pilot, bool rds, float rds_level, float share,
                                 bool preemphasis) {
    auto db = [](float x) { return std::pow(2.0f, x * 0.16666667f); };
    const float t = db(B412Tar);
    // The dynamics level divides the two threshold ratios.
    const float d = std::max(db(B412Dyn), 1e-6f);
    const float e = db(B412DeE);
    const float b = db(B412DeB);
    target_rms = t * 5869.854f;
    float a = target_rms;
    if (fm && (stereo || rds)) {
        a = a * a;
        if (rds) {
            const float r = 327.68f * rds_level * 0.70710677f;
            a -= r * r;
        }
        if (stereo) {
            const float p = 327.68f * pilot * 0.70710677f;
            a -= p * p;
        }
        // Pilot and RDS alone can exceed the target: nothing is left for
        // the audio then, never a negative square.
        a = std::sqrt(std::max(a, 0.0f));
        if (!preemphasis) a /= std::max(share, 1e-3f);
    }
    const float g = std::sqrt(std::max(1.0f - 0.1f * B412Head, 0.0f));
    plain_target = a * g;
    dyn_target = a * g * d;
    deesser_ratio = e / d * g;
    debasser_ratio = b / d * g;
}
