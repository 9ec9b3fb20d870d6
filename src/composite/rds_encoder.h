// The RDS modulator: keeps the phase p of the 19 kHz pilot, from which the
// 38 kHz subcarrier (2p) and the 57 kHz RDS carrier (3p) are derived so all
// three stay locked; clocks one data bit from the group source every 16
// pilot periods (1187.5 bit/s), codes the bits differentially and shapes
// each as a biphase symbol of one sine period.
//
// The station settings pass through accessors: a getter reads the PS channel
// (the channels always agree) or the group source, a setter writes every
// channel that carries the field and returns what it stored.
#pragma once

#include <cstdint>

class RdsGroupSource;

class RdsEncoder {
public:
    RdsEncoder();
    ~RdsEncoder();
    RdsEncoder(const RdsEncoder&) = delete;
    RdsEncoder& operator=(const RdsEncoder&) = delete;

    // Phase, bit clock and rate, then the station defaults: PI 0xFFFF, TP,
    // PTY and every alternative frequency 0, stereo, artificial head, dynamic
    // PTY and TA off, compressed and music on.
    void reset();
    // The schedule texts into an 8192-byte buffer (at most 8191 characters).
    bool get_ps_text(char* out) const;
    bool get_radiotext(char* out) const;
    bool set_ps_text(const char* text, int unused = 0);
    bool set_radiotext(const char* text, int unused = 0);

    int32_t get_pi() const;
    int32_t set_pi(int32_t pi);
    int32_t get_pty() const;
    int32_t set_pty(int32_t pty);
    uint8_t get_dynamic_pty() const;
    uint8_t set_dynamic_pty(uint8_t on);
    uint8_t get_tp() const;
    uint8_t set_tp(uint8_t on);
    uint8_t get_ta() const;
    uint8_t set_ta(uint8_t on);
    uint8_t get_music() const;
    uint8_t set_music(uint8_t on);
    uint8_t get_artificial_head() const;
    uint8_t set_artificial_head(uint8_t on);
    uint8_t get_compressed() const;
    uint8_t set_compressed(uint8_t on);
    // Windows-1252 input: the clock-time channel keeps its own flag.
    uint8_t get_cp1252() const;
    uint8_t set_cp1252(uint8_t on);
    uint8_t get_radiotext_on() const;
    uint8_t set_radiotext_on(uint8_t on);
    uint8_t get_clock_time() const;
    uint8_t set_clock_time(uint8_t on);
    // Alternative frequency entry 0..24; any other index reads 0 and writes nothing.
    int32_t get_af(int index) const;
    int32_t set_af(int index, int32_t key);
    // The stereo DI bit of the three channels.
    void set_stereo(uint8_t stereo);
    // The composite rate in Hz; phase, bit clock and symbol position stay.
    void set_rate(float rate);

    // Steps the pilot phase by one composite sample, taking the next data
    // bit at every 16th wrap; returns the new phase (0..2 pi). The carriers
    // of the phase come from next_carriers (carrier_clock.h).
    float advance_pilot();
    bool rds_enabled() const { return enabled != 0; }
    // The current symbol sample (-1..1), then advances the symbol position.
    float symbol_value();
    float next_symbol() { return symbol_value(); }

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
