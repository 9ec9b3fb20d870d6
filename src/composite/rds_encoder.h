// The RDS encoder: pilot phase, bit clock and the group source with the
// schedule texts. Modulation is not built yet.
#pragma once

#include <cstdint>

class RdsGroupSource;

class RdsEncoder {
public:
    RdsEncoder();
    ~RdsEncoder();
    RdsEncoder(const RdsEncoder&) = delete;
    RdsEncoder& operator=(const RdsEncoder&) = delete;

    void reset();
    void set_ps_text(const char* text, int unused = 0);
    void set_radiotext(const char* text, int unused = 0);
    // The stereo DI bit of the three channels.
    void set_stereo(uint8_t stereo);
    void set_rate(float rate);

    RdsGroupSource* group_source = nullptr;
    uint8_t enabled = 0;          // copy of "FmEncRds"
    float pilot_phase = 0.0f;
    float sample_rate = 0.0f;
    float rate_inverse = 0.0f;
    int32_t pilot_wraps = 0;
    uint8_t diff_bit = 0;
    int32_t symbol_index = 0;
};

// The schedule texts the engine starts with: the product name over two
// static items, a scrolled caption and three clock items; and two RadioText
// items.
extern const char* const default_rds_ps_text;
extern const char* const default_rds_radiotext;
