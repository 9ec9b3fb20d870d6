#include "dynamics/output_peak_limiter.h"

#include <algorithm>

#include "dynamics/peak_detector.h"
#include "stage/block_context.h"

OutputPeakLimiter::OutputPeakLimiter(const BusBuffer& bus, int, int) {
    attach_bus(bus);
    load_defaults();
    limiter_gains = aligned_array<float>(static_cast<size_t>(max_channels) * row_floats);
    std::fill(limiter_gains, limiter_gains + max_channels * row_floats, 1.0f);
    for (int c = 0; c < max_channels; ++c) {
        sample_detectors[c] = new PeakDetector();
        oversampled_detectors[c] = new PeakDetector();
    }
}

OutputPeakLimiter::~OutputPeakLimiter() {
    for (int c = 0; c < max_channels; ++c) {
        delete sample_detectors[c];
        sample_detectors[c] = nullptr;
        delete oversampled_detectors[c];
        oversampled_detectors[c] = nullptr;
    }
    release_array(limiter_gains);
}

void OutputPeakLimiter::load_defaults() {
    pilot_rds_fraction = 0.0f;
    positive_limit = 1.0f;
    negative_limit = 1.0f;
}

void OutputPeakLimiter::process(BlockContext* context, float*, float*, FftBlockFilter*, int channels, uint8_t,
                                CompositeBlockGenerator*) {
    if (!context) return;
    const int n = std::clamp(context->frames, 0, row_floats);
    const int rows = std::clamp(channels, 0, max_channels);
    for (int c = 0; c < rows; ++c) std::fill(limiter_gains + c * row_floats, limiter_gains + c * row_floats + n, 1.0f);
}
