// The clipper in composite mode, driven the way the chain drives it: the
// block composite generator fills the carriers of each block (stereo
// subcarrier, 9 % pilot), then the clipper clips the block with its second
// stage. The test forms the multiplex of each clipped block itself.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "../composite/block_generator_fixture.h"
#include "clip_rig.h"
#include "clipper/clip_coordinator.h"
#include "fft/fft.h"

struct CompositeClipRig {
    explicit CompositeClipRig(int order) : rig(order), gen(order + 2, 4.0f * 44100.0f) {
        // The composite frame's windows, as the chain builds them: four
        // times the frame and its overlap.
        const BlockContext& main = rig.runner.context;
        side.frames = 4 * main.frames;
        side.length = 4 * main.length;
        side.overlap = 4 * main.overlap;
        side.quality = main.quality;
        side.order = main.order + 2;
        side.rate = 4.0f * main.rate;
        side_windows.build(side, 0, 0);
        gen.masks.analysis_frames = side_windows.analysis_frames;
        gen.masks.edge_analysis_frames = side_windows.edge_analysis_frames;
    }

    std::vector<float> run(const std::vector<float>& in, uint8_t lane_flag,
                           const std::function<void(const float*)>& each_block = nullptr) {
        const int n = rig.runner.frames();
        return rig.runner.run(in, [&](float* block) {
            deinterleave_to_planar(block, rig.rows.data(), 2, n);
            gen.generator->generate_carriers(gen.context, 1, 0, &gen.rds);
            rig.clip->process(&rig.runner.context, rig.frame_rows, rig.rows.data(), rig.rows.data(), rig.rows.data(),
                              lane_flag, 2, 1, gen.generator.get());
            if (each_block) each_block(rig.rows.data());
            interleave_planar(rig.rows.data(), block, 2, n);
            return block;
        });
    }

    // The largest ratio of the clipped block's multiplex (true peak, at
    // sixteen times the rate) to full modulation times the frame window,
    // where the window is at least `from`.
    double peak_over_window(const float* rows, double from, int factor = 16) const {
        const int n = rig.runner.frames();
        const float* a = rig.runner.masks.analysis_frames;
        const CompositeBlockGenerator& g = *gen.generator;
        std::vector<float> l4 = raise(rows, n, 4);
        std::vector<float> r4 = raise(rows + planar_row_stride, n, 4);
        std::vector<float> m(4 * n);
        for (int i = 0; i < 4 * n; ++i)
            m[i] = (l4[i] + r4[i]) + (l4[i] - r4[i]) * g.subcarrier_sin[i] + g.pilot_rds_windowed[i];
        const int up = factor / 4;
        const std::vector<float> mx = up > 1 ? raise(m.data(), 4 * n, up) : m;
        double worst = 0.0;
        for (int i = 0; i < factor * n; ++i)
            if (a[i / factor] >= from)
                worst = std::max(worst, std::fabs(double(mx[i])) * up / (16384.0 * a[i / factor]));
        return worst;
    }

    // x (m samples) raised `factor` times by zero-padding its spectrum; the
    // amplitude falls by the factor, as in the passes.
    static std::vector<float> raise(const float* x, int m, int factor) {
        int k = 0;
        while ((1 << k) < m) ++k;
        int shift = 0;
        while ((1 << shift) < factor) ++shift;
        std::vector<float> s(static_cast<size_t>(m) * factor + 8, 0.0f);
        std::vector<float> work(fft_work_max() / sizeof(float) + 16);
        std::copy(x, x + m, s.begin());
        fft_forward_real_inplace(s.data(), fft_plan(k), work.data());
        std::fill(s.begin() + m + 2, s.end(), 0.0f);
        fft_inverse_real_inplace(s.data(), fft_plan(k + shift), work.data());
        s.resize(static_cast<size_t>(m) * factor);
        return s;
    }

    ClipRig rig;
    BlockGeneratorFixture gen;
    ScratchPool side_pool;
    WindowMasks side_windows;
    BlockContext side{&side_windows, &side_pool};
};
