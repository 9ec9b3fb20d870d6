// A music-like test programme: a bass line, a kick drum, chords in the mid
// range, hi-hats of noise and a melody, at 120 beats a minute, in stereo
// (chords and melody spread apart, bass and kick in the centre). Made
// deterministically so that runs compare.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

// `frames` interleaved stereo frames at 44100 Hz. The programme as a whole
// has an RMS of 1 (both channels) before second s is scaled by `rms_at(s)`,
// so a stretch's RMS is about its `rms_at`; the programme breathes around
// it.
template <class RmsAt>
std::vector<float> music_programme(long frames, RmsAt rms_at) {
    constexpr double rate = 44100.0;
    constexpr double beat = 0.5;  // seconds
    std::vector<float> x(2 * frames, 0.0f);
    const double bass_notes[8] = {55.0, 55.0, 65.41, 73.42, 49.0, 49.0, 58.27, 65.41};
    const double chord_roots[4] = {220.0, 261.63, 196.0, 246.94};
    const double melody[16] = {659.3, 587.3, 523.3, 587.3, 659.3, 659.3, 659.3, 0.0,
                               587.3, 587.3, 587.3, 0.0,   659.3, 784.0, 784.0, 0.0};
    uint32_t noise_state = 2024;
    double hat_hp = 0.0, last_noise = 0.0;
    for (long i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const long beat_index = static_cast<long>(t / beat);
        const double in_beat = t - static_cast<double>(beat_index) * beat;
        // Bass: a few harmonics, plucked every beat.
        const double fb = bass_notes[(beat_index / 2) % 8];
        const double bass_env = std::exp(-3.0 * in_beat) * 0.8 + 0.2;
        double bass = 0.0;
        for (int h = 1; h <= 5; ++h) bass += std::sin(2 * M_PI * fb * h * t) / h;
        bass *= 0.5 * bass_env;
        // Kick on beats 1 and 3: a falling sine.
        double kick = 0.0;
        if (beat_index % 2 == 0 && in_beat < 0.25) {
            const double f = 50.0 + 70.0 * std::exp(-in_beat * 30.0);
            kick = 0.9 * std::exp(-in_beat * 14.0) * std::sin(2 * M_PI * f * in_beat);
        }
        // Chords: root, third and fifth with six harmonics, a bar each.
        const double root = chord_roots[(beat_index / 4) % 4];
        const double chord_env = 0.6 + 0.4 * std::exp(-2.0 * std::fmod(t, 4 * beat));
        double chord_l = 0.0, chord_r = 0.0;
        const double ratios[3] = {1.0, 1.2599, 1.4983};
        for (int n = 0; n < 3; ++n)
            for (int h = 1; h <= 6; ++h) {
                const double v = std::sin(2 * M_PI * root * ratios[n] * h * t + n) / (h * h);
                chord_l += v * (n == 0 ? 0.7 : n == 1 ? 0.3 : 0.5);
                chord_r += v * (n == 0 ? 0.3 : n == 1 ? 0.7 : 0.5);
            }
        chord_l *= 0.22 * chord_env;
        chord_r *= 0.22 * chord_env;
        // Hi-hats on every half beat: high-passed noise, short.
        noise_state = noise_state * 1664525u + 1013904223u;
        const double white = static_cast<double>(noise_state >> 8) / 8388608.0 - 1.0;
        hat_hp = 0.6 * (hat_hp + white - last_noise);
        last_noise = white;
        const double in_half = std::fmod(t, beat / 2);
        const double hat = 0.25 * std::exp(-in_half * 60.0) * hat_hp;
        // Melody: a sine with two harmonics, an eighth note each.
        const double fm = melody[static_cast<long>(t / (beat / 2)) % 16];
        const double mel_env = fm > 0.0 ? std::exp(-4.0 * in_half) : 0.0;
        const double mel = 0.25 * mel_env *
                           (std::sin(2 * M_PI * fm * t) + 0.3 * std::sin(4 * M_PI * fm * t) +
                            0.1 * std::sin(6 * M_PI * fm * t));
        x[2 * i] = static_cast<float>(bass + kick + chord_l + 0.8 * hat + 1.2 * mel);
        x[2 * i + 1] = static_cast<float>(bass + kick + chord_r + 1.2 * hat + 0.8 * mel);
    }
    // Scale: the whole programme's RMS to 1, then each second by its level.
    double sum = 0.0;
    for (float v : x) sum += double(v) * v;
    const double rms = std::sqrt(sum / static_cast<double>(x.size()));
    for (long i = 0; i < frames; ++i) {
        const double g = rms > 0.0 ? rms_at(i / 44100) / rms : 0.0;
        x[2 * i] = static_cast<float>(x[2 * i] * g);
        x[2 * i + 1] = static_cast<float>(x[2 * i + 1] * g);
    }
    return x;
}
