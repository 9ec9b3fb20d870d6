#include "composite/output_synth.h"

OutputSynth::OutputSynth() {
    set_frame_size(12);
    output = aligned_array<float>(static_cast<size_t>(max_channels) * row_floats);
    channels = 2;
    overlap = 1024;
    load_defaults();
}

OutputSynth::~OutputSynth() { release_array(output); }

void OutputSynth::load_defaults() {
    oversampling = 1;
    for (float& g : gain_state) g = 0.0f;
}

void OutputSynth::process(BlockContext*, const float*, const float*, FftBlockFilter*, uint8_t,
                          CompositeBlockGenerator*, int, int) {}
