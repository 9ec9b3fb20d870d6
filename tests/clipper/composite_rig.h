// The composite passes on their own: a block composite generator with real
// carriers for one frame of 2^k channel samples (stereo subcarrier and a 9 %
// pilot, flat composite windows), two FFT work areas, the RF spectrum
// analyser, and flat frame tables (lim = 1: the frame is not windowed, so
// the passes clip at the 100 % level itself).
//
// The test-side multiplex is formed here from the channels, independently
// of the passes: both channels raised by zero-padding their spectra, then
// (L + R) + (L - R) x subcarrier + pilot, at four times the rate and
// interpolated further for its true peak.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "../composite/block_generator_fixture.h"
#include "clipper/composite_passes.h"
#include "composite/spectrum_analyser.h"
#include "fft/fft.h"
#include "stage/fft_plans.h"

struct CompositeRig {
    int k;
    int n;
    TestBus bus0;
    TestBus bus1;
    BlockGeneratorFixture gen;
    std::unique_ptr<SpectrumAnalyser> analyser;
    CompositePasses passes;
    std::vector<float> flat = std::vector<float>(4128, 1.0f);
    std::vector<float> left = std::vector<float>(4128 + 8, 0.0f);
    std::vector<float> right = std::vector<float>(4128 + 8, 0.0f);

    explicit CompositeRig(int order, bool stereo = true)
        : k(order), n(1 << order), gen(order + 2, 4.0f * 44100.0f) {
        gen.generator->generate_carriers(gen.context, stereo ? 1 : 0, 0, &gen.rds);
        analyser = std::make_unique<SpectrumAnalyser>(bus0.bus, bus1.bus.fft_work);
        passes.set_block(order, 44100.0f, gen.generator.get());
        passes.work = bus0.bus.fft_work;
        passes.helper_work = bus1.bus.fft_work;
        passes.analyser = analyser.get();
        passes.inverse_window = flat.data();
        passes.inverse_window_split = flat.data();
    }

    ChannelPair pair() { return {left.data(), right.data()}; }

    void load(const std::vector<float>& interleaved, long from, float gain) {
        for (int i = 0; i < n; ++i) {
            left[i] = gain * interleaved[2 * (from + i)];
            right[i] = gain * interleaved[2 * (from + i) + 1];
        }
    }

    // x (n samples) raised `factor` times by zero-padding its spectrum, at
    // the same amplitude.
    std::vector<float> raised(const std::vector<float>& x, int factor) const {
        const int m = static_cast<int>(x.size());
        int order = 0;
        while ((1 << order) < m * factor) ++order;
        std::vector<float> s(static_cast<size_t>(m) * factor + 8, 0.0f);
        std::vector<float> work(static_cast<size_t>(fft_work_max()) / sizeof(float) + 16);
        std::copy(x.begin(), x.end(), s.begin());
        int m_order = order;
        while ((1 << m_order) > m) --m_order;
        fft_forward_real_inplace(s.data(), fft_plan(m_order), work.data());
        std::fill(s.begin() + m + 2, s.end(), 0.0f);
        fft_inverse_real_inplace(s.data(), fft_plan(order), work.data());
        for (float& v : s) v *= static_cast<float>(factor);
        s.resize(static_cast<size_t>(m) * factor);
        return s;
    }

    // The multiplex of the current channels at four times the rate, on the
    // passes' scale (100 % = 16384).
    std::vector<float> multiplex_4x() const {
        const std::vector<float> l = raised(std::vector<float>(left.begin(), left.begin() + n), 4);
        const std::vector<float> r = raised(std::vector<float>(right.begin(), right.begin() + n), 4);
        const CompositeBlockGenerator& g = *gen.generator;
        std::vector<float> m(4 * n);
        for (int i = 0; i < 4 * n; ++i) {
            const double l4 = l[i] / 4.0, r4 = r[i] / 4.0;
            m[i] = static_cast<float>(l4 + r4 + (l4 - r4) * g.subcarrier_sin[i] + g.pilot_rds_windowed[i]);
        }
        return m;
    }

    // Its peak at `factor` times the channel rate (4, 8 or 16: interpolated
    // from four times) in percent of full modulation, over the middle of
    // the frame: its ends wrap around (the passes transform the frame as a
    // circular block, and the carriers do not join there).
    double peak_percent(int factor = 16) const {
        const std::vector<float> m = factor == 4 ? multiplex_4x() : raised(multiplex_4x(), factor / 4);
        double peak = 0.0;
        for (size_t i = m.size() / 16; i < m.size() - m.size() / 16; ++i)
            peak = std::max(peak, std::fabs(double(m[i])));
        return 100.0 * peak / 16384.0;
    }
};
