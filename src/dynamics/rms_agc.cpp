#include "dynamics/rms_agc.h"

#include <cstring>

RmsAgc::RmsAgc(const BusBuffer& bus) {
    attach_bus(bus);
    load_defaults();
}

void RmsAgc::load_defaults() {
    target_level[0] = target_level[1] = 32767;
    up_speed = 0.00015f;
    down_speed = 0.015f;
    peak_factor[0] = peak_factor[1] = 2.0f;
    main_gain[0] = main_gain[1] = 1.0f;
    block_gain[0] = block_gain[1] = 1.0f;
    gate_level = 0.0f;
    channel_separation = 1.0f;
    soft_target = 1;
    percent_mode = 0;
}

void RmsAgc::run_block(BlockContext*, float*, const float*, const float* audio, float* out, int frames) {
    if (out && audio && out != audio && frames > 0) std::memmove(out, audio, sizeof(float) * 2 * frames);
}
