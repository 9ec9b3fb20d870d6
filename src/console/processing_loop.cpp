#include "console/processing_loop.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/level_line.h"
#include "console/output_conditioning.h"
#include "console/usage_text.h"

namespace console {

namespace {

constexpr int priming_samples = 16384;
constexpr int refresh_interval = 2048;
constexpr int level_interval = 4096;
// A quiet run of a file hands the engine this many samples at a time, with
// the refreshes inside: the engine can then overlap the parts of its block
// chain over many hops, and the end of each run, which waits for the last
// of them, comes seldom (about every three seconds of audio). A multiple of
// the refresh interval; on a stream the short runs keep the latency down.
constexpr int long_run_samples = 128 * refresh_interval;
// The conditioned outputs go out in batches of at most this many samples.
constexpr int batch_samples = 32 * refresh_interval;

void write_text(std::FILE* console, const std::string& text) {
    if (console) std::fputs(text.c_str(), console);
}

// Engine outputs and their dither draws, conditioned and written as a block.
// Holds at most one level interval (the loop flushes it at every multiple)
// or a part of a long run (flushed whenever full).
class ConditioningBatch {
public:
    explicit ConditioningBatch(int capacity) : values_(capacity), dithers_(capacity), samples_(capacity) {}
    bool full() const { return count_ == static_cast<int>(values_.size()); }
    void add(float value, int dither) {
        values_[count_] = value;
        dithers_[count_] = dither;
        ++count_;
    }
    // False when writing failed (now or before).
    bool flush(AudioOutput& output) {
        condition_samples(values_.data(), dithers_.data(), samples_.data(), count_);
        const int count = count_;
        count_ = 0;
        return output.put_samples(samples_.data(), count);
    }

private:
    std::vector<float> values_;
    std::vector<int> dithers_;
    std::vector<std::int16_t> samples_;
    int count_ = 0;
};

}  // namespace

bool run_processing_loop(AudioInput& input, AudioOutput& output, ConsoleBackend& engine, const LoopOptions& options,
                         LoopTotals* totals) {
    const bool quiet = options.quiet;
    std::FILE* console = quiet ? nullptr : options.console;
    std::string level_line;
    level_line.reserve(256);

    // Priming: one sample variable for every call, so each call after the
    // first receives the previous call's output.
    write_text(console, "Determining delay...");
    float sample = 0.0f;
    for (int k = 0; k < priming_samples; ++k) engine.process_sample(sample, k == 0, k % 2);
    write_text(console, erase_text(20, 20));

    const int delay = std::max(0, engine.delay());
    const std::optional<std::int64_t> total = input.sample_total();
    if (console) {
        std::fprintf(console, "DELAY: %d samples (%d stereo samples)\n", delay, delay / 2);
        write_text(console, format_level_header(static_cast<std::uint64_t>(total.value_or(0)) * 2));
    }

    // The outputs wait in a short batch (the sample and its dither draw) and
    // are conditioned and written together; the batch goes out before every
    // level line, so a failed write still ends the run before the next line.
    // The input goes to the engine in runs that start at a refresh or right
    // after a level line's sample and end before the next refresh; a sample
    // at a multiple of the level interval is a run of its own, followed by
    // its level line, as one call at a time would have it. Without level
    // lines, a file goes in long runs.
    const bool long_runs = quiet && total.has_value();
    const int run_limit = long_runs ? long_run_samples : refresh_interval;
    ConditioningBatch batch(std::max(std::min(run_limit, batch_samples), level_interval));
    std::vector<float> run_samples(run_limit);
    std::vector<int> run_dither(run_limit);
    std::int64_t i = 0;
    bool rewind = options.raw_input;
    const auto stop_requested = [&] { return options.stop_requested && options.stop_requested(); };
    for (;;) {
        if (i % 2 == 0 && stop_requested()) break;
        std::int64_t end = long_runs                  ? i + long_run_samples
                           : i % level_interval == 0 ? i + 1
                                                     : (i / refresh_interval + 1) * refresh_interval;
        if (total) end = std::min(end, *total);
        const int wanted = static_cast<int>(std::max<std::int64_t>(end - i, 0));
        const int count = input.read_samples(run_samples.data(), wanted, rewind);
        if (count > 0) rewind = false;
        if (count == 0) break;
        // Outputs before the engine's delay are dropped, without a draw.
        const int dither_from = static_cast<int>(std::clamp<std::int64_t>(delay - i, 0, count));
        engine.process_samples(run_samples.data(), count, static_cast<int>(i % 2), i % refresh_interval == 0,
                               run_dither.data(), dither_from, long_runs ? refresh_interval : 0);
        for (int k = dither_from; k < count; ++k) {
            if (batch.full() && !batch.flush(output)) return false;
            batch.add(run_samples[k], run_dither[k]);
        }
        const std::int64_t first = i;
        i += count;
        const std::int64_t last = i - 1;
        if (long_runs) {
            if (!batch.flush(output)) return false;
            // The level lines' count moves on at every multiple the run passed.
            for (std::int64_t m = (first + level_interval - 1) / level_interval * level_interval; m <= last;
                 m += level_interval)
                level_line_due(engine.meter_accumulator(), engine.display_refresh(), quiet);
        } else if (last % level_interval == 0) {
            if (!batch.flush(output)) return false;
            if (level_line_due(engine.meter_accumulator(), engine.display_refresh(), quiet)) {
                format_level_line(level_line, static_cast<std::uint64_t>(2 * last), engine.take_level_readings());
                write_text(console, level_line);
            }
        }
        if (count < wanted) break;
    }

    if (!batch.flush(output)) return false;

    const std::int64_t fed = i;
    if (totals) totals->samples = fed;
    if (stop_requested()) {
        // A read that a request cut short may end inside a frame: the
        // engine's next output completes it.
        if (fed > delay && (fed - delay) % 2 != 0) {
            float last = 0.0f;
            int dither = 0;
            engine.process_samples(&last, 1, static_cast<int>(fed % 2), false, &dither, 0);
            if (!output.put_sample(condition_tail_sample(last, dither))) return false;
        }
        if (totals) totals->stopped = true;
        input.close();
        return true;
    }

    // Tail: silence in until the delayed rest of the input has come out.
    const std::int64_t input_samples = total.value_or(fed);
    // An input shorter than the delay first needs the rest of the delay, with
    // the dropped outputs; channels keep alternating from where the input
    // stopped.
    // Both go in runs of silence, as the input did.
    for (std::int64_t k = fed; k < delay;) {
        const int count = static_cast<int>(std::min<std::int64_t>(delay - k, run_limit));
        std::fill_n(run_samples.begin(), count, 0.0f);
        engine.process_samples(run_samples.data(), count, static_cast<int>(k % 2), false, run_dither.data(), count);
        k += count;
    }
    const std::int64_t tail = std::min<std::int64_t>(delay, fed);
    const std::int64_t tail_start = std::max<std::int64_t>(fed, delay);
    for (std::int64_t k = 0; k < tail;) {
        const int count = static_cast<int>(std::min<std::int64_t>(tail - k, run_limit));
        std::fill_n(run_samples.begin(), count, 0.0f);
        engine.process_samples(run_samples.data(), count, static_cast<int>((tail_start + k) % 2), false,
                               run_dither.data(), 0);
        for (int j = 0; j < count; ++j)
            if (!output.put_sample(condition_tail_sample(run_samples[j], run_dither[j]))) return false;
        k += count;
    }
    // What follows the audio goes out as it came: what a "data" chunk's
    // stated length leaves (further chunks), or an odd last byte, which
    // belongs to no sample.
    std::int64_t after = 0;
    const unsigned char* piece = nullptr;
    for (std::size_t n; (n = input.read_past_audio(piece)) > 0; after += static_cast<std::int64_t>(n))
        if (!output.put_bytes(piece, n)) return false;
    if (after == 0) {
        if (const std::optional<unsigned char> odd_byte = input.trailing_odd_byte()) {
            if (!output.put_bytes(&*odd_byte, 1)) return false;
            after = 1;
        }
    }
    if (totals) totals->bytes_after = after;
    const bool written = output.finish();
    if (console) {
        format_level_line(level_line, static_cast<std::uint64_t>(2 * input_samples), engine.take_level_readings());
        write_text(console, level_line);
    }
    input.close();
    if (!written) return false;
    write_text(console, erase_text(0, 77) + "Done.\n");
    return true;
}

}  // namespace console
