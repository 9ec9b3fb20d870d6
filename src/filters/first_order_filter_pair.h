// Two first-order shelving sections with signed time constants, used on the
// input and on the composite side. A section with the coefficients (a, b)
// has the response (1 + a(b - 1)z^-1) / (1 - a z^-1): with a = 1 - m and
// b = m a shelf of 1 + a at 0 Hz (about +6 dB), with b = -m a low cut to
// 1 - a; both tend to 1 at high frequencies. With the strength above 0.99
// each section runs twice.
#pragma once

#include "stage/processing_stage.h"

class FirstOrderFilterPair : public ProcessingStage {
public:
    FirstOrderFilterPair();
    void load_defaults() override;

    // The combined time from the first and second times (reconfiguration).
    void update_time_factor();
    // The combined time, then both coefficient pairs from the times, the
    // strength and the sample rate (reconfiguration).
    void update_coefficients();
    // One sample of channel 0 or 1 through both sections.
    float process_sample(float x, int channel);

    float first_time = 5.0f;      // seconds, signed; 4.5 or more in size: off
    float combined_time = 5.0f;   // derived from both times
    float second_time = 5.0f;
    float strength = 1.0f;        // above 0.99 each section runs twice
    double state[4][2] = {};
    double c1 = 1.0, c2 = 0.0;    // first section: pole, signed gain
    double c3 = 0.0, c4 = 0.0;    // second section: pole, signed gain
};
