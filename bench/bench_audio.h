// The programme the program benchmarks process: 16-bit stereo WAVE audio of
// a slow sweep on the left and noise on the right, both well below full
// scale even after the x4 pre-amplifier of the console defaults.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace bench_audio {

constexpr int rate = 44100;

// The whole stream, header included.
inline std::vector<unsigned char> sweep_and_noise_wave(int seconds) {
    const std::uint32_t frames = static_cast<std::uint32_t>(seconds) * rate;
    const std::uint32_t data_bytes = frames * 4;
    std::vector<unsigned char> b;
    b.reserve(44 + data_bytes);
    auto u16 = [&b](unsigned v) {
        b.push_back(static_cast<unsigned char>(v & 0xFF));
        b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
    };
    auto u32 = [&u16](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    auto id = [&b](const char* s) {
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<unsigned char>(s[k]));
    };
    id("RIFF");
    u32(36 + data_bytes);
    id("WAVE");
    id("fmt ");
    u32(16);
    u16(1);
    u16(2);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(16);
    id("data");
    u32(data_bytes);
    std::uint32_t state = 1;
    double phase = 0.0;
    for (std::uint32_t f = 0; f < frames; ++f) {
        phase += 2 * M_PI * (50.0 + 15000.0 * f / frames) / rate;
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(7000.0 * std::sin(phase)))));
        state = state * 1664525u + 1013904223u;
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<int>((state >> 16) % 14001) - 7000)));
    }
    return b;
}

}  // namespace bench_audio
