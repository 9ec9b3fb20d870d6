#include "dynamics/dual_band_agc.h"

#include <cstring>

#include "engine/block_context.h"

DualBandAgc::DualBandAgc(const BusBuffer& bus, float* static_buffer_in) {
    attach_bus(bus);
    static_buffer = static_buffer_in;
    load_defaults();
}

void DualBandAgc::load_defaults() {
    agc_target = 35000.0f;
    prepare_bs412 = 1;
    remove_peaks_band1 = 1.3f;
    band_count = 2;
    agc_separation = 0.3f;
    startup_level = 0.0f;
    preamp_gain = 1.0f;
}

void DualBandAgc::process(BlockContext* context, float*, const float*, const float* audio, float* out, int) {
    if (context && out && audio && out != audio && context->frames > 0)
        std::memmove(out, audio, sizeof(float) * 2 * context->frames);
}
