// The calibration generator of the composite stage: a test waveform that
// replaces the multiplex when switched on (no setting of this program does).
// Modes 3 to 8 play fixed sines, 400 Hz and the five modulating frequencies
// at which an FM carrier at 75 kHz deviation vanishes (75 kHz over the
// first five zeros of the Bessel function J0); mode 1 plays a square wave
// with sine-shaped edges (band-limited from 0.2 % of the rate up), mode 2 a
// band-limited square; every other mode a sine of the set frequency.
#pragma once

// One calibration sample on the 16-bit scale. `phase` (0..1) advances on
// left calls only, by the frequency over `rate`.
float calibration_sample(int mode, float frequency, float rate, float& phase, bool left_call);

// The band-limited square wave at phase p (0..1) for `harmonic_limit`
// (half the samples per period, at most 5000) and a phase step `step`:
// odd harmonics up to that limit with linearly falling weights (squared at
// 50 and below); the flat parts where the series has settled are not summed.
float band_limited_square(float p, int harmonic_limit, float step);
