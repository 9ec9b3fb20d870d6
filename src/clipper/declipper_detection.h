// The parts of the declipper's clipping detection that stand alone: the
// histogram spike that clipping leaves just below the clip level, the peak
// level that ignores the loudest few samples, and the veil, an envelope that
// falls at a limited speed after each peak.
#pragma once

#include <cstdint>

// The clip level a histogram spike gives: `raw` at its lower edge, `refined`
// moved up towards the middle of the spike's mass (for symmetrical spikes).
struct SpikeLevel {
    int raw = 0;
    int refined = 0;
};

// Finds the spike in `histogram` (640 bins of `unit` sample units, bin 0 at
// zero). `residual` (640 counts) receives what stands above the histogram's
// running floor. Without a spike the level is 639 bins, above full scale for
// every unit the detection uses.
SpikeLevel analyse_spike(const int32_t* histogram, int unit, int32_t* residual);

// The level of the loudest samples of a 1280-bin histogram of 64-unit bins
// (bin 640 around zero) once the `ignore` loudest are left out: the positive
// side counting down from the top bin, the negative side counting up from the
// bottom one. 0 when the histogram holds no more than `ignore` samples on
// that side.
int positive_level(const int32_t* histogram, long ignore);
int negative_level(const int32_t* histogram, long ignore);

// The veil's per-sample fall factors: `normal` and, right after a peak,
// `spike`, climbing back to `normal` by `step` per sample.
struct VeilSpeeds {
    float normal = 1.0f;
    float spike = 1.0f;
    float step = 0.0f;
};
// From falls in dB per millisecond (6 dB taken as a factor of 2) and the
// time in milliseconds from the spike fall back to the normal one.
VeilSpeeds veil_speeds(float normal_db_per_ms, float spike_db_per_ms, float spike_to_normal_ms, float rate);

// The upper (or lower) veil of `y` into `veil`: forward, then backward over
// the forward result, so that it falls away from every peak on both sides.
void build_veil(const float* y, float* veil, int n, const VeilSpeeds& speeds, bool upper);
// Both veils at once, each exactly as build_veil gives it.
void build_veils(const float* y, float* upper, float* lower, int n, const VeilSpeeds& speeds);

// The frame's spectrum turned by an angle with cosine c and sine s: `count`
// interleaved bins (re, im) of `x` into `y` as (re c + im s, im c - re s).
void turn_bins(const float* x, float* y, int count, float c, float s);

// The largest and smallest of `count` values, each at least (at most) 0.
void centre_extremes(const float* y, int count, float& max, float& min);
