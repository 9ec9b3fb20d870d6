// The carriers of the FM stereo multiplex, locked to one pilot phase p: the
// 19 kHz pilot sin p, the 38 kHz stereo subcarrier sin 2p (and its
// quadrature cos 2p) and the 57 kHz RDS carrier sin 3p.
//
// The phase runs in a `CarrierClock`. The RDS modulator is one: it clocks
// its data bits on the pilot's periods and supplies the RDS symbol. Until a
// clock with RDS is plugged in, `PilotOscillator` serves the pilot alone.
#pragma once

// What the multiplex takes from its clock once per composite sample.
class CarrierClock {
public:
    virtual ~CarrierClock() = default;
    // Steps the pilot phase by one composite sample (and any bit clock that
    // runs on it) and returns the new phase in radians, within 0..2 pi.
    virtual float advance_pilot() = 0;
    // Whether the RDS carrier and symbol are sent.
    virtual bool rds_enabled() const = 0;
    // The current RDS symbol sample (-1..1); advances the symbol position.
    virtual float next_symbol() = 0;
};

// The carrier values of one composite sample.
struct CarrierValues {
    float sin_pilot = 0.0f;       // sin p
    float sin_subcarrier = 0.0f;  // sin 2p
    float cos_subcarrier = 0.0f;  // cos 2p
    float sin_rds = 0.0f;         // sin 3p, 0 without RDS
    float rds_symbol = 0.0f;      // the RDS symbol, 0 without RDS
};

// One composite sample: steps the clock and returns the carriers of its new
// phase. Each argument is formed in single precision and its sine taken in
// double precision, then rounded to float.
CarrierValues next_carriers(CarrierClock& clock);

// The pilot phase alone: no RDS.
class PilotOscillator : public CarrierClock {
public:
    // The composite rate in Hz; a rate that is not positive leaves the step.
    void set_rate(float rate);
    float advance_pilot() override;
    bool rds_enabled() const override { return false; }
    float next_symbol() override { return 0.0f; }

    float phase = 0.0f;         // radians, 0..2 pi
    float rate_inverse = 0.0f;  // 1 / the composite rate
};

// 2 pi x 19000 and 2 pi as the nearest floats: the pilot's phase step per
// second and the wrap.
inline constexpr float pilot_radians_per_second = 119380.5234375f;
inline constexpr float two_pi_float = 6.2831855f;
