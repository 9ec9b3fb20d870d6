// The carriers of the FM stereo multiplex, locked to one pilot phase p: the
// 19 kHz pilot sin p, the 38 kHz stereo subcarrier sin 2p (and its
// quadrature cos 2p) and the 57 kHz RDS carrier sin 3p.
//
// The phase lives in the RDS encoder, whose bit clock runs on the pilot's
// periods.
#pragma once

class RdsEncoder;

// The carrier values of one composite sample.
struct CarrierValues {
    float sin_pilot = 0.0f;       // sin p
    float sin_subcarrier = 0.0f;  // sin 2p
    float cos_subcarrier = 0.0f;  // cos 2p
    float sin_rds = 0.0f;         // sin 3p, 0 without RDS
    float rds_symbol = 0.0f;      // the RDS symbol, 0 without RDS
};

// One composite sample: steps the pilot phase of `rds` by 2 pi x 19000 /
// its rate (and its bit clock) and returns the carriers of the new phase;
// while RDS is off its carrier and symbol are 0 and the symbol stands. Each
// argument is formed in single precision and its sine taken in double
// precision, then rounded to float.
CarrierValues next_carriers(RdsEncoder& rds);
