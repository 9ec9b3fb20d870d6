/*
 * Runs the RMS-style singleband compressor through an RMS gain engine. Defaults put the engine in
 * percent mode with no gate or soft target. Each block copies this stage's speeds, target and peak
 * factor into the engine, then runs it.
 */
#include "dynamics/singleband_rms_compressor.h"

#include "dynamics/rms_agc.h"

SinglebandRmsCompressor::SinglebandRmsCompressor(const BusBuffer& bus) {
    attach_bus(bus);
    rms_engine = new RmsAgc(bus);
    load_defaults();
}

SinglebandRmsCompressor::~SinglebandRmsCompressor() { destroy_stage(rms_engine); }

void SinglebandRmsCompressor::load_defaults() {
    rms_engine->load_defaults();
    rms_engine->gate_level = 0.0f;
    rms_engine->channel_separation = 1.0f;
    rms_engine->soft_target = 0;
    rms_engine->percent_mode = 1;
    rms_target = 25000.0f;
    rms_peak_factor = 1.5f;
}

void SinglebandRmsCompressor::process(BlockContext* context, float* work, const float* detector,
                                      const float* audio, float* out, int frames) {
    RmsAgc& e = *rms_engine;
    e.up_speed = rms_up_speed;
    e.down_speed = rms_down_speed;
    // Both channels get one integer target, truncated toward zero: 25000.7 gives 25000.
    e.target_level[0] = e.target_level[1] = truncate_level(rms_target);
    e.peak_factor[0] = e.peak_factor[1] = rms_peak_factor;
    e.run_block(context, work, detector, audio, out, frames);
}
