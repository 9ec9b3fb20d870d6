#include "filters/stereo_image.h"

StereoImage::StereoImage(const BusBuffer& bus, float* static_buffer) {
    hop_shift = 0;
    difference_buffer = static_buffer;
    attach_bus(bus);
    ramp_table = aligned_array<float>(max_ramp);
    set_order(11);
    separation_sum = level_sum = 0.0f;
    separation_gain = 1.0f;
    azimuth_offset = 0.0f;
    load_defaults();
    phase_amount = 2.0f;
    max_separation = 1.0f;
    ramp_steep = 0;
}

StereoImage::~StereoImage() { release_array(ramp_table); }

void StereoImage::load_defaults() {
    phase_amount = 1.0f;
    width_amount = 1.0f;
    phase_shift = 0.0f;
    max_angle = 1.0f;
    max_separation = 1.0f;
    mono_stereo = 0.0f;
    center_bass = 0;
    search_step_factor = 3.0f;
    azimuth_limit = 0.0f;
    azimuth_speed = 0.0f;
    azimuth_enabled = 1;
    azimuth_allowed = 1;
    image_allowed = 1;
}

void StereoImage::set_order(int k) {
    set_frame_order(k);
    if (frame_size <= 4096) build_crossfade_ramp();
}

void StereoImage::process_block(float*, ScratchPool*, float**, int, int, int, uint8_t) {}

void StereoImage::push_pull(float*, float*, int, int, int, int, int, int) {}
