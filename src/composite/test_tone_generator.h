// The composite side's test-signal source: a sine oscillator that plays one
// of twenty fixed test frequencies, the routing mode that says which
// channels carry the tone, and a gain and phase response of the multiplex at
// the same frequencies that the stage's frame step applies when the
// multiplex is streamed through it. No setting of this program writes the
// mode, the index or the response: the stage is complete but silent.
#pragma once

#include "stage/processing_stage.h"

// The frequency in Hz of test-tone `index` (0 to 19); any other index gives
// 192000 Hz, above every rate, which plays a constant level.
float test_tone_frequency(int index);

class TestToneGenerator : public ProcessingStage {
public:
    static constexpr int max_order = 13;
    static constexpr int response_points = 19;
    // Routing modes (`tone_mode`); every other value sends the tone on the
    // left and the programme on the right.
    enum ToneMode : int {
        mute_right = -1,     // no tone; the right channel is muted
        off = 0,             // programme on both channels
        both_channels = 1,   // the same tone on both, no stereo encoding, frequencies not folded
        left_only = 2,
        anti_phase = 3,      // left +tone, right -tone: the difference signal only
        lower_sideband = 4,  // left only; the response keeps the lower sideband of 38 kHz
        upper_sideband = 5,  // left only; the response keeps the upper sideband
    };

    // On `bus`; two further arguments are accepted and ignored. Allocates the
    // stage's rings and work buffers, sets order 13 and the defaults.
    explicit TestToneGenerator(const BusBuffer& bus, int unused_a = 0, int unused_b = 0);
    ~TestToneGenerator() override;
    // Tones off, flat response, phase 0; the rate and the buffers stay.
    void load_defaults() override;
    // Order k (at most 13), N and masks, then the frame layout with the
    // stage's hop shift (0: the hop is N/2) and a fresh crossfade ramp.
    void set_order(int k);
    // One tone sample of `frequency` Hz on the 16-bit scale; advances the
    // phase. Outside `both_channels` mode the band 23 to 53 kHz plays at its
    // image around 38 kHz (|38000 - f|); a frequency at or above half the
    // rate parks the phase and gives a constant level.
    float next_sample(float frequency);
    // The response on one analysed stereo frame (the multiplex streamed
    // through the stage).
    void end_of_block() override;
    // The response on a packed spectrum of both channels (bins 0 to N/2,
    // four floats a bin): gain and phase interpolated linearly between the
    // test frequencies, shaped by the mode; bin N/2 cleared. Also scales the
    // frame means by the first gain.
    void apply_response(float* packed);

    float phase_points[response_points] = {};  // phase at indices 1..19, in units of pi
    float gain_points[response_points] = {};   // linear gain at indices 1..19
    int tone_index = 0;
    int tone_mode = off;
    float* spectrum_buffer = nullptr;    // interleaved half spectra of both channels
    float* analysis_scratch = nullptr;
    float* synthesis_scratch = nullptr;
    double tone_phase = 0.0;             // radians, 0..2 pi

    // Sizes of the stage's buffers, in floats.
    static constexpr int input_ring_floats = 16384;
    static constexpr int output_ring_floats = 16384;
    static constexpr int overlap_floats = 32768;
    static constexpr int spectrum_floats = 32768;
    static constexpr int analysis_floats = 8192;
    static constexpr int synthesis_floats = 16384;
};
