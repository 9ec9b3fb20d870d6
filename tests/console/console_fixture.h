// Helpers for the console tests: the shared audio and file helpers, captured
// text, and a stand-in engine that only delays and amplifies.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "console/console_backend.h"
#include "support/audio_files.h"

namespace console_test {

using namespace test_support;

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

// Everything that comes out of the pipe end `fd` until its writer closes it,
// appended to `into`; then closes it.
inline void read_pipe(int fd, Bytes& into) {
    unsigned char chunk[8192];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0) into.insert(into.end(), chunk, chunk + n);
    ::close(fd);
}

// A stand-in engine: output = input of `delay` calls earlier times `gain`.
// Records what the front end asked of it.
class DelayEngine : public console::ConsoleBackend {
public:
    explicit DelayEngine(int delay = 1000, float gain = 4.0f) : delay_(delay), gain_(gain), ring_(delay, 0.0f) {}

    void build() override { ++builds; }
    void apply_preset(int category, int entry) override { applied.push_back({category, entry}); }
    bool load_settings(const std::string& path, bool echo) override {
        loaded.push_back(path);
        if (echo) echoed = true;
        return load_succeeds;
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
    float display_refresh() const override { return refresh_step; }
    LevelReading take_level_reading() override { return {}; }

    int builds = 0, copies = 0, refreshes = 0, alternation_breaks = 0;
    std::int64_t calls = 0;
    std::vector<std::pair<int, int>> applied;
    std::vector<std::string> loaded, exported;
    bool echoed = false;
    bool export_succeeds = true;
    bool load_succeeds = true;
    float refresh_step = 1.0f;  // the display refresh setting

private:
    int delay_;
    float gain_;
    std::vector<float> ring_;
    int position_ = 0;
    int expected_channel_ = 0;
    std::uint32_t seed_ = 1;
    float accumulator_ = 0.0f;
};

// The counts the level lines in `console_text` begin with (the input
// processed, in units of 1024 bytes), in the order written: every line
// after the header line ends in a carriage return.
inline std::vector<std::int64_t> level_line_counts(const std::string& console_text) {
    std::vector<std::int64_t> counts;
    std::size_t from = console_text.find("output\n");
    if (from == std::string::npos) return counts;
    for (from += 7; console_text.find('\r', from) != std::string::npos; from = console_text.find('\r', from) + 1)
        counts.push_back(std::strtoll(console_text.substr(from, 10).c_str(), nullptr, 10));
    return counts;
}

// The level lines' counts for `samples` input samples (two bytes each) at the
// display refresh `step`, by the rule: a tick at every 4096th sample from the
// first on; at a tick, a line when the accumulator (0 at first) has reached
// 1, which then loses 1, and then the step is added to it, both held in
// single precision as the engine holds them; and after the input one more
// line, with the whole input's count.
inline std::vector<std::int64_t> expected_level_line_counts(float step, std::int64_t samples) {
    constexpr std::int64_t tick = 4096;
    std::vector<std::int64_t> counts;
    float accumulator = 0.0f;
    for (std::int64_t i = 0; i < samples; i += tick) {
        if (accumulator >= 1.0f) {
            counts.push_back(2 * i / 1024);
            accumulator = accumulator - 1.0f;
        }
        accumulator = accumulator + step;
    }
    counts.push_back(2 * samples / 1024);
    return counts;
}

}  // namespace console_test
