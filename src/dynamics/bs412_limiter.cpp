#include "dynamics/bs412_limiter.h"

Bs412Limiter::Bs412Limiter(const BusBuffer& bus, float*) {
    attach_bus(bus);
    mpx_meter.meter_rate = -1.0f;
    load_defaults();
}

void Bs412Limiter::load_defaults() {
    reference_level = 32768.0f;
    clip_search = 0;
    main_engine_flag = 0;
    B412Head = 0.15f;
    B412Dev = 75.0f;
    B412Amp = 1.0f;
    B412Tar = 0.0f;
    B412Dyn = 2.75f;
    B412DeE = 1.0f;
    B412DeB = 1.0f;
    B412DeBP = 0.0f;
    B412Dow = 3.0f;
    attack_speed = 2.2565e-05f;
    decay_speed = 0.000252777f;
    remove_peaks_above = 1.5f;
    control_gain = 1.0f;
    target_rms = dyn_target = plain_target = 1.0f;
}

void Bs412Limiter::process(BlockContext*, float*, float*, FftEmphasisFilter*, FftEmphasisFilter*) {}

void Bs412Limiter::control_mpx_power(BlockContext*, float*, int, int) {}
