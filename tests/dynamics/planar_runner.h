// Helpers for the stages that work on planar rows (the FFT compressors): a
// block runner that hands each block over as planar rows, the gain
// computer run alone on level signals, and the static curve of the band
// compressor written out from its definition.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "dynamics/block_runner.h"
#include "dynamics/fft_band_compressor.h"
#include "stage/bus_buffer.h"
#include "stage/fft_plans.h"
#include "stage/memory.h"
#include "stage/sample_blocks.h"

// `count` lane buses whose FFT work areas serve every plan, as the engine's.
struct PlanLaneBuses {
    explicit PlanLaneBuses(int count) {
        setup_fft_plans();
        lanes.count = count;
        for (int i = 0; i < count; ++i) lanes.bus[i].allocate(fft_work_max());
    }
    ~PlanLaneBuses() {
        for (int i = 0; i < lanes.count; ++i) {
            lanes.bus[i].free_work();
            lanes.bus[i].free_buffer();
        }
    }
    PlanLaneBuses(const PlanLaneBuses&) = delete;
    PlanLaneBuses& operator=(const PlanLaneBuses&) = delete;

    LaneBusArray lanes;
};

// Runs `stage` over interleaved stereo `in` with the chain's blocks; each
// block reaches it as planar rows 0 (left) and 1 (right).
class PlanarRunner {
public:
    explicit PlanarRunner(int order = 12) : runner(order) {}
    ~PlanarRunner() { release_array(rows); }
    PlanarRunner(const PlanarRunner&) = delete;
    PlanarRunner& operator=(const PlanarRunner&) = delete;

    std::vector<float> run(const std::vector<float>& in, const std::function<void(BlockContext*, float*)>& stage) {
        const int n = runner.frames();
        return runner.run(in, [&](float* block) {
            deinterleave_to_planar(block, rows, 2, n);
            stage(&runner.context, rows);
            interleave_planar(rows, block, 2, n);
            return block;
        });
    }

    BlockRunner runner;
    float* rows = aligned_array<float>(max_planar_rows * planar_row_stride);
};

// The gain computer of `c` alone: the level signal level(t) as both its main
// and its fast level, block by block as the chain runs it, one channel,
// stored only. Returns the gain per frame: the part of each block before its
// hop point, which the next block continues.
inline std::vector<float> gain_trajectory(FftBandCompressor& c, BlockRunner& r, long frames,
                                          const std::function<float(long)>& level) {
    const int n = r.frames();
    const int hop = r.hop();
    std::vector<float> gain(frames, 1.0f);
    float* rows = aligned_array<float>(max_planar_rows * planar_row_stride);
    for (long start = 0; start < frames; start += hop) {
        r.pool.empty();
        if (!c.prepare_block(&r.context, rows, 1, nullptr)) break;
        for (int i = 0; i < n; ++i) c.main_levels(0)[i] = c.fast_levels(0)[i] = level(start + i);
        c.compute_gain(0, FftBandCompressor::GainOutput::StoreOnly);
        for (int i = 0; i < hop && start + i < frames; ++i) gain[start + i] = c.gain_row(0)[i];
        c.release_block();
    }
    release_array(rows);
    return gain;
}

// The static gain of a level x by the curve's definition, in double
// precision: (T / x)^h above the knee (h = 1 - 1/ratio), 1 below it, and
// across it the knee's blend of the two.
inline double curve_gain(double x, double threshold, double ratio, double knee_db) {
    const double h = 1.0 - 1.0 / std::max(ratio, 1.0);
    const double e = std::pow(10.0, knee_db / 20.0);
    if (x >= threshold * e) return std::pow(threshold / x, h);
    if (x <= threshold / e) return 1.0;
    const double k = 1.0 / e;
    const double y = x / (threshold * e);  // relative to the top of the knee
    const double s = 0.5 * std::clamp(1.0 + std::log(y / k) / std::log(k), 0.0, 2.0);
    const double v = std::pow(s, 1.0 - 0.70710677 * s);
    return std::pow(std::min(v + k * (1.0 - v), k / y), h);
}

// The gain a steady level x settles at when the share `feedback` of the
// gain is fed back into the detector: g = curve(x (1 - fb + fb g)), found
// by bisection (the right side falls as g rises).
inline double settled_gain(double x, double threshold, double ratio, double knee_db, double feedback) {
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 100; ++i) {
        const double g = 0.5 * (lo + hi);
        if (curve_gain(x * (1.0 - feedback + feedback * g), threshold, ratio, knee_db) > g)
            lo = g;
        else
            hi = g;
    }
    return 0.5 * (lo + hi);
}
