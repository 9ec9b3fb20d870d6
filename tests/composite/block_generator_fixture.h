// A block composite generator on its own buses, with a composite context of
// its own (flat analysis windows) and an RDS encoder for its carriers.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "../filters/filter_fixture.h"
#include "composite/composite_block_generator.h"
#include "composite/rds_encoder.h"
#include "stage/block_context.h"
#include "stage/window_masks.h"

struct BlockGeneratorFixture {
    TestBus bus;
    TestBus second_bus;
    std::unique_ptr<CompositeBlockGenerator> generator;
    RdsEncoder rds;
    WindowMasks masks;
    BlockContext context{&masks, nullptr};
    std::vector<float> window = std::vector<float>(16416, 1.0f);

    BlockGeneratorFixture(int order, float rate) {
        generator = std::make_unique<CompositeBlockGenerator>(bus.bus, bus.shared.data(), second_bus.bus);
        generator->pilot_level = 9.0f;
        generator->rds_level = 4.5f;
        masks.analysis_frames = window.data();
        masks.edge_analysis_frames = window.data();
        context.order = order;
        context.frames = 1 << order;
        context.length = 0;
        context.rate = rate;
        rds.set_rate(rate);
    }
};

// Amplitude of the `hz` component of `x` at `rate` under a four-term
// Blackman-Harris window (sidelobes below -92 dB).
inline double windowed_amplitude(const std::vector<float>& x, double hz, double rate) {
    const double n = static_cast<double>(x.size());
    double re = 0.0;
    double im = 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double p = 2.0 * M_PI * static_cast<double>(i) / n;
        const double w = 0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2 * p) - 0.01168 * std::cos(3 * p);
        const double a = 2.0 * M_PI * hz * static_cast<double>(i) / rate;
        re += w * x[i] * std::cos(a);
        im += w * x[i] * std::sin(a);
        sum += w;
    }
    return 2.0 * std::hypot(re, im) / sum;
}
