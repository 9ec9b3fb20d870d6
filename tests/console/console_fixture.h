// Helpers for the console tests: temporary folders, files, WAVE images, a
// stand-in engine that only delays and amplifies, and captured text.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/console_backend.h"

namespace console_test {

using Bytes = std::vector<unsigned char>;

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "aurivox-console-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Everything written to a stdio stream, read back from the start.
inline std::string read_back(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    return text;
}

inline void put_u16(Bytes& b, unsigned v) {
    b.push_back(static_cast<unsigned char>(v & 0xFF));
    b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}
inline void put_u32(Bytes& b, std::uint32_t v) {
    put_u16(b, v & 0xFFFF);
    put_u16(b, v >> 16);
}
inline void put_id(Bytes& b, const char* id) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<unsigned char>(id[k]));
}

inline void put_samples(Bytes& b, const std::vector<std::int16_t>& samples) {
    for (std::int16_t s : samples) put_u16(b, static_cast<std::uint16_t>(s));
}

// A chunk: identifier, size (the body's, unless given) and body with its pad byte.
inline void put_chunk(Bytes& b, const char* id, const Bytes& body, std::int64_t size = -1) {
    put_id(b, id);
    put_u32(b, size < 0 ? static_cast<std::uint32_t>(body.size()) : static_cast<std::uint32_t>(size));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2) b.push_back(0);
}

// A "fmt " body of 16, 18 or 40 bytes for 44.1 kHz 16-bit stereo.
inline Bytes fmt_body(int size) {
    Bytes f;
    put_u16(f, size == 40 ? 0xFFFE : 1);
    put_u16(f, 2);
    put_u32(f, 44100);
    put_u32(f, 44100 * 4);
    put_u16(f, 4);
    put_u16(f, 16);
    if (size >= 18) put_u16(f, size == 40 ? 22 : 0);
    while (static_cast<int>(f.size()) < size) f.push_back(static_cast<unsigned char>(f.size()));
    return f;
}

inline std::vector<std::int16_t> ramp(std::size_t count, int scale = 7) {
    std::vector<std::int16_t> v(count);
    for (std::size_t k = 0; k < count; ++k) v[k] = static_cast<std::int16_t>(((k * scale) % 2001) - 1000);
    return v;
}

inline std::vector<std::int16_t> samples_of(const Bytes& b, std::size_t from = 0) {
    std::vector<std::int16_t> v;
    for (std::size_t k = from; k + 1 < b.size(); k += 2) {
        v.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(b[k] | (b[k + 1] << 8))));
    }
    return v;
}

// A stand-in engine: output = input of `delay` calls earlier times `gain`.
// Records what the front end asked of it.
class DelayEngine : public console::ConsoleBackend {
public:
    explicit DelayEngine(int delay = 1000, float gain = 4.0f) : delay_(delay), gain_(gain), ring_(delay, 0.0f) {}

    void build() override { ++builds; }
    void apply_preset(int category, int entry) override { applied.push_back({category, entry}); }
    void load_settings(const std::string& path, bool echo) override {
        loaded.push_back(path);
        if (echo) echoed = true;
    }
    void copy_engine_to_items() override { ++copies; }
    console::SettingsSummary settings_summary() override { return {}; }
    bool export_settings(const std::string& path) override {
        exported.push_back(path);
        return export_succeeds;
    }

    void process_sample(float& sample, bool refresh, int channel) override {
        if (channel != expected_channel_) ++alternation_breaks;
        expected_channel_ = 1 - channel;
        if (refresh) ++refreshes;
        ++calls;
        const float in = sample * gain_;
        if (delay_ == 0) {
            sample = in;
            return;
        }
        sample = ring_[position_];
        ring_[position_] = in;
        position_ = (position_ + 1) % delay_;
    }
    int delay() const override { return delay_; }
    int draw_dither() override {
        seed_ = seed_ * 1103515245u + 12345u;
        return static_cast<int>((seed_ >> 16) & 0x7FFF);
    }
    float& meter_accumulator() override { return accumulator_; }
    float display_refresh() const override { return 1.0f; }
    console::LevelReadings take_level_readings() override { return {}; }

    int builds = 0, copies = 0, refreshes = 0, alternation_breaks = 0;
    std::int64_t calls = 0;
    std::vector<std::pair<int, int>> applied;
    std::vector<std::string> loaded, exported;
    bool echoed = false;
    bool export_succeeds = true;

private:
    int delay_;
    float gain_;
    std::vector<float> ring_;
    int position_ = 0;
    int expected_channel_ = 0;
    std::uint32_t seed_ = 1;
    float accumulator_ = 0.0f;
};

}  // namespace console_test
