// Stereo image processing and azimuth correction. The engine runs two
// instances: the first may correct the azimuth and shape the image, the
// second shapes the image after the stereo boost. Processing is not built
// yet: blocks pass unchanged.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"

class ScratchPool;

class StereoImage : public ProcessingStage {
public:
    static constexpr int max_ramp = 2048;

    StereoImage(const BusBuffer& bus, float* static_buffer);
    ~StereoImage() override;
    void load_defaults() override;

    // The stage's frame order (hop N/2); builds the ramp when N <= 4096.
    void set_order(int k);
    using ProcessingStage::process_block;
    // The ring path at the stage's own order; may put the result into a new
    // pool buffer and release the old one. Not built yet.
    void process_block(float* work, ScratchPool* pool, float** block, int block_order, int overlap,
                       int overlap_again, uint8_t difference);
    // The direct path, in place. Not built yet.
    void push_pull(float* work, float* block, int, int, int frames, int mode, int, int);
    // `push_pull`'s mode; its other ints are not read.
    enum Output : int { imaged = 2, input_minus_imaged = 3 };
    static constexpr int not_read = 0;

    float* difference_buffer = nullptr;
    float phase_amount = 1.0f;        // "StImPhas" image phase amplifier
    float width_amount = 1.0f;        // "StImWidt"
    float phase_shift = 0.0f;         // "StImPhas" phase shift (a second item, same key)
    float max_angle = 1.0f;           // "StImLim"
    float max_separation = 1.0f;      // "StImMxPh"
    float mono_stereo = 0.0f;         // "StImStSt"
    uint8_t center_bass = 0;          // "StImCBas"
    uint8_t azimuth_enabled = 1;      // copy of "StAzimEn", written by reconfiguration
    float azimuth_limit = 0.0f;       // "StAzLim", micrometres
    float azimuth_speed = 0.0f;       // "StAzSpd", micrometres per second
    uint8_t azimuth_allowed = 1;      // this instance may correct the azimuth
    uint8_t image_allowed = 1;        // this instance may shape the image
    float search_step_factor = 3.0f;  // frame factor, written by the chain
    float separation_sum = 0.0f;
    float level_sum = 0.0f;
    float separation_gain = 1.0f;
    float azimuth_offset = 0.0f;
    uint8_t display_updated = 0;      // one-shot: new azimuth display data
};
