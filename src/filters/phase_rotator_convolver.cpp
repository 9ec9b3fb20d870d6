/*
 * Sets the rotator up at construction and rotates a stereo block through its spectrum: a forward
 * transform into `work`, each bin inside the tables multiplied by the designed rotation, then an
 * inverse transform back into the block.
 */
#include "filters/phase_rotator_convolver.h"

#include <algorithm>

#include "filters/packed_spectrum.h"

// A stored_rate of -1 differs from the rate 0 set here, so the design_phase call below sees a
// change and builds the tables.
PhaseRotatorConvolver::PhaseRotatorConvolver(const BusBuffer& bus) {
    attach_bus(bus);
    sample_rate = 0.0f;
    stored_rate = -1.0f;
    hop_shift = 0;
    set_order(max_order);
    load_defaults();
    rotation_ready = 0;
    design_phase();
}

void PhaseRotatorConvolver::load_defaults() {
    PrFrq = 700.0f;
    PrSpd = 1400.0f;
    PrRot = 4.0f;
    PrSmoot = 0.98f;
}

void PhaseRotatorConvolver::process(float* work, float* block, int, int, int, int, int, int) {
    if (!work || !block || order > max_order) return;
    stereo_forward(*this, block, work);
    // The tables cover bins 0 .. N/2 - 1; the top bin keeps its phase.
    const int bins = std::min(half_size, max_bins);
    for (int j = 0; j < bins; ++j) {
        const float c = rotation_cos[j], s = rotation_sin[j];
        float* bin = work + 4 * j;
        for (int ch = 0; ch < 2; ++ch) {
            const float re = bin[2 * ch], im = bin[2 * ch + 1];
            // Each bin holds four floats: left re, im, then right re, im. These two lines compute
            // (re + i im)(c - i s).
            bin[2 * ch] = re * c + im * s;
            bin[2 * ch + 1] = im * c - re * s;
        }
    }
    stereo_inverse(*this, work, block);
}
