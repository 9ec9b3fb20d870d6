/*
 * Tapers both ends of a stereo frame with a raised-cosine window, transforms both channels and
 * leaves the packed spectrum in the frame buffer, with two ready flags raised until load_defaults
 * clears them.
 */
#include "filters/windowed_spectrum_stage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "filters/packed_spectrum.h"

WindowedSpectrumStage::WindowedSpectrumStage(const BusBuffer& bus, int k) {
    attach_bus(bus);
    set_frame_order(std::clamp(k, 1, max_order));
    frame_buffer = aligned_array<float>(4 * static_cast<size_t>(frame_size));
    output_buffer = aligned_array<float>(2 * static_cast<size_t>(frame_size));
    // The table gets at least one entry even when hop is 0. Each entry samples the cosine half a
    // step in, so hop = 4 gives about 0.038, 0.309, 0.691 and 0.962, and no entry is exactly 0 or
    // 1.
    window_table = aligned_array<float>(static_cast<size_t>(std::max(hop, 1)));
    // A raised-cosine rise over the edge frames, reaching 1 where the
    // untapered middle begins.
    for (int i = 0; i < hop; ++i)
        window_table[i] = static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * (i + 0.5) / hop));
    load_defaults();
}

WindowedSpectrumStage::~WindowedSpectrumStage() {
    release_array(frame_buffer);
    release_array(window_table);
    release_array(output_buffer);
}

void WindowedSpectrumStage::load_defaults() {
    spectrum_ready = 0;
    second_ready = 0;
}

void WindowedSpectrumStage::end_of_block() {
    const int n = frame_size;
    // Both ends tapered: at most half the frame each.
    const int edge = std::min(hop, n / 2);
    const float* f = frame_buffer;
    float* o = output_buffer;
    // The back end uses window[i] at position N - 1 - i, mirroring the rise; because edge <= N/2,
    // the two ends never overlap.
    for (int i = 0; i < edge; ++i) {
        const int back = n - 1 - i;
        o[2 * i] = f[4 * i] * window_table[i];
        o[2 * i + 1] = f[4 * i + 2] * window_table[i];
        o[2 * back] = f[4 * back] * window_table[i];
        o[2 * back + 1] = f[4 * back + 2] * window_table[i];
    }
    for (int i = edge; i < n - edge; ++i) {
        o[2 * i] = f[4 * i];
        o[2 * i + 1] = f[4 * i + 2];
    }
    // The spectrum is written over the frame buffer the samples came from, which is why they were
    // first copied into output_buffer.
    stereo_forward(*this, output_buffer, frame_buffer);
    spectrum_ready = 1;
    second_ready = 1;
}
