// Delays one of the two channels of an output signal by up to 0.4 s to widen
// mono material ("Fake Stereo"). Calls alternate left and right; the parity
// counts this stage's own calls, and the first call after construction is
// odd, so a positive delay time delays the left channel and a negative one
// the right.
#pragma once

#include "stage/processing_stage.h"

class ChannelDelay : public ProcessingStage {
public:
    static constexpr int line_length = 17640;

    ChannelDelay();
    // Delay time 0 and output 0; the line, its position and the parity keep
    // their values.
    void load_defaults() override { clear(); }
    void clear();
    // One sample; the result is left in `delay_output`.
    void process(float x);

    float delay_time = 0.0f;        // seconds, the "StAzChan" setting; its sign picks the channel
    float delay_line[line_length];  // cleared by the constructor unless the storage is zero-filled
    int delay_write_pos = 0;
    uint8_t call_parity = 0;
    float delay_output = 0.0f;
};
