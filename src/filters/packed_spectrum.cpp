/*
 * Moves stereo audio between interleaved frames and the packed four-floats-per-bin spectrum. The
 * forward direction splits the frames into the stage's two bus buffers, transforms each in place
 * and packs their bins. The inverse direction unpacks into the same buffers, transforms back and
 * interleaves. Both overwrite bus_left_spectrum, bus_right_spectrum and fft_work, losing what
 * those held.
 */
#include "filters/packed_spectrum.h"

#include "stage/fft_plans.h"
#include "stage/processing_stage.h"
#include "fft/fft.h"

void split_stereo(const float* interleaved, float* left, float* right, int frames) {
    for (int i = 0; i < frames; ++i) {
        left[i] = interleaved[2 * i];
        right[i] = interleaved[2 * i + 1];
    }
}

void join_stereo(const float* left, const float* right, float* interleaved, int frames) {
    for (int i = 0; i < frames; ++i) {
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
    }
}

void pack_stereo(const float* left, const float* right, float* packed, int bins) {
    for (int b = 0; b < bins; ++b) {
        // Bin b's real and imaginary parts sit at 2b and 2b + 1 of each half spectrum and fill 4b
        // to 4b + 3 of the packed record.
        packed[4 * b] = left[2 * b];
        packed[4 * b + 1] = left[2 * b + 1];
        packed[4 * b + 2] = right[2 * b];
        packed[4 * b + 3] = right[2 * b + 1];
    }
}

void unpack_stereo(const float* packed, float* left, float* right, int bins) {
    for (int b = 0; b < bins; ++b) {
        left[2 * b] = packed[4 * b];
        left[2 * b + 1] = packed[4 * b + 1];
        right[2 * b] = packed[4 * b + 2];
        right[2 * b + 1] = packed[4 * b + 3];
    }
}

void stereo_forward(ProcessingStage& stage, const float* interleaved, float* packed) {
    stereo_forward(stage, interleaved, packed, stage.order);
}

void stereo_forward(ProcessingStage& stage, const float* interleaved, float* packed, int order) {
    const FftPlan* plan = fft_plan(order);
    // At order 12: 4096 frames and 2049 bins, so each row uses 4098 floats and the packed spectrum
    // 8196.
    const int frames = 1 << order;
    float* left = stage.bus_left_spectrum;
    float* right = stage.bus_right_spectrum;
    split_stereo(interleaved, left, right, frames);
    fft_forward_real_inplace(left, plan, stage.fft_work);
    fft_forward_real_inplace(right, plan, stage.fft_work);
    pack_stereo(left, right, packed, frames / 2 + 1);
}

void stereo_inverse(ProcessingStage& stage, const float* packed, float* interleaved) {
    const FftPlan* plan = fft_plan(stage.order);
    float* left = stage.bus_left_spectrum;
    float* right = stage.bus_right_spectrum;
    // The bin and frame counts come from the stage's half_size and frame_size, the plan from its
    // order.
    unpack_stereo(packed, left, right, stage.half_size + 1);
    fft_inverse_real_inplace(left, plan, stage.fft_work);
    fft_inverse_real_inplace(right, plan, stage.fft_work);
    join_stereo(left, right, interleaved, stage.frame_size);
}
