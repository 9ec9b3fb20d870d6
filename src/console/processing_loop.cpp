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
// The engine may leave the calls after its last block for the next run:
// fewer than its longest hop (4096 stereo frames).
constexpr int hop_allowance = 8192;
// The calls waiting for the engine: a block of the input and what the last
// run left.
constexpr int staging_capacity = AudioInput::block_samples + hop_allowance;
constexpr int most_lines_per_run = staging_capacity / level_interval + 1;

void write_text(std::FILE* console, const std::string& text) {
    if (console) std::fputs(text.c_str(), console);
}

// Engine outputs and their dither draws, conditioned and written as a block.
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

// The loop's calls go to the engine in runs of what the input has delivered,
// and each run may leave its last calls short of a block for the next one:
// the engine's threads then meet only where something must see all outputs
// written (a read that would wait, the end of the input).
class ProcessingLoop {
public:
    ProcessingLoop(AudioInput& input, AudioOutput& output, ConsoleBackend& engine, const LoopOptions& options)
        : input_(input), output_(output), engine_(engine), options_(options),
          console_(options.quiet ? nullptr : options.console), samples_(staging_capacity),
          dithers_(staging_capacity), line_calls_(most_lines_per_run), readings_(most_lines_per_run),
          batch_(AudioOutput::block_samples) {
        level_line_.reserve(256);
    }

    bool run(LoopTotals* totals);

private:
    enum class Read { more, ended, failed };
    // What becomes of the outputs of silence: written in the tail's form,
    // or dropped (an input shorter than the delay).
    enum class Outputs { tail, dropped };

    void prime();
    bool process_input();
    Read read_input();
    bool run_staged(bool whole);
    bool drain();
    std::int64_t next_tick() const;
    bool silence(std::int64_t calls, Outputs outputs);
    // The main loop's calls refresh every refresh interval; the tail's never.
    enum class Refresh { periodic, none };
    int make_calls(bool whole, int dither_from, int lines, Refresh refresh);
    int plan_lines();
    bool put_outputs(int from, int to);
    bool deliver(int made, int dither_from, int lines);
    void consume(int made);
    bool complete_stopped_frame();
    bool copy_after_audio(LoopTotals* totals);
    bool stop_requested() const { return options_.stop_requested && options_.stop_requested(); }

    AudioInput& input_;
    AudioOutput& output_;
    ConsoleBackend& engine_;
    const LoopOptions& options_;
    std::FILE* console_;
    int delay_ = 0;
    std::optional<std::int64_t> total_;
    bool rewind_ = false;
    // The staged calls: samples_[0 .. staged_) are calls made_ on.
    std::vector<float> samples_;
    std::vector<int> dithers_;
    int staged_ = 0;
    std::int64_t made_ = 0;
    std::vector<int> line_calls_;
    std::vector<LevelReading> readings_;
    float line_step_ = 1.0f;
    ConditioningBatch batch_;
    std::string level_line_;
};

bool ProcessingLoop::run(LoopTotals* totals) {
    prime();
    rewind_ = options_.raw_input;
    total_ = input_.sample_total();
    if (console_) {
        std::fprintf(console_, "DELAY: %d samples (%d stereo samples)\n", delay_, delay_ / 2);
        write_text(console_, format_level_header(static_cast<std::uint64_t>(total_.value_or(0)) * 2));
    }
    if (!process_input() || !batch_.flush(output_)) return false;

    const std::int64_t fed = made_;
    if (totals) totals->samples = fed;
    if (stop_requested()) {
        if (!complete_stopped_frame()) return false;
        if (totals) totals->stopped = true;
        input_.close();
        return true;
    }

    // Tail: silence in until the delayed rest of the input has come out. An
    // input shorter than the delay first needs the rest of the delay, with
    // the dropped outputs; channels keep alternating from where the input
    // stopped.
    const std::int64_t input_samples = total_.value_or(fed);
    if (!silence(delay_ - fed, Outputs::dropped) || !silence(std::min<std::int64_t>(delay_, fed), Outputs::tail))
        return false;
    if (!copy_after_audio(totals)) return false;
    // A request that came while the copy waited for more of the input ended
    // the copy there: the run stopped, the input did not fail.
    if (input_.read_failed() && stop_requested()) {
        if (totals) totals->stopped = true;
        input_.close();
        return true;
    }
    const bool written = output_.finish();
    if (console_) {
        format_level_line(level_line_, static_cast<std::uint64_t>(2 * input_samples), engine_.take_level_reading());
        write_text(console_, level_line_);
    }
    input_.close();
    if (!written) return false;
    write_text(console_, erase_text(0, 77) + "Done.\n");
    return true;
}

// Priming: one sample variable for every call, so each call after the first
// receives the previous call's output.
void ProcessingLoop::prime() {
    write_text(console_, "Determining delay...");
    float sample = 0.0f;
    for (int k = 0; k < priming_samples; ++k) engine_.process_sample(sample, k == 0, k % 2);
    write_text(console_, erase_text(20, 20));
    delay_ = std::max(0, engine_.delay());
}

// The main loop: the input's samples through the engine, run after run,
// until the input ends or a stop request comes between two runs (what was
// read and not yet made is dropped).
bool ProcessingLoop::process_input() {
    for (;;) {
        if (stop_requested()) return true;
        const Read read = read_input();
        if (read == Read::failed || !run_staged(read == Read::ended)) return false;
        if (read == Read::ended) return true;
    }
}

// One run of the staged input; with `whole`, all of it is made.
bool ProcessingLoop::run_staged(bool whole) {
    const int dither_from = static_cast<int>(std::clamp<std::int64_t>(delay_ - made_, 0, staged_));
    const int lines = plan_lines();
    return deliver(make_calls(whole, dither_from, lines, Refresh::periodic), dither_from, lines);
}

// Tops the staged calls up with what the input has at hand, or else with its
// next block. Before a read that may wait, every staged call is made and
// every output written: a live stream keeps its lag.
ProcessingLoop::Read ProcessingLoop::read_input() {
    std::int64_t room = staging_capacity - staged_;
    if (total_) room = std::min(room, *total_ - made_ - staged_);
    if (room <= 0) return Read::ended;
    const int at_hand = input_.samples_at_hand(rewind_);
    if (at_hand == 0 && input_.next_read_may_wait() && !drain()) return Read::failed;
    const int wanted = static_cast<int>(std::min<std::int64_t>(room, at_hand > 0 ? at_hand : AudioInput::block_samples));
    const int count = input_.read_samples(samples_.data() + staged_, wanted, rewind_);
    if (count > 0) rewind_ = false;
    staged_ += count;
    return count < wanted ? Read::ended : Read::more;
}

bool ProcessingLoop::drain() { return run_staged(true) && batch_.flush(output_) && output_.flush(); }

// The first level-line tick from the next call to be made on.
std::int64_t ProcessingLoop::next_tick() const { return (made_ + level_interval - 1) / level_interval * level_interval; }

// The level-line ticks among the staged calls whose line is due, in
// line_calls_; the accumulator itself moves on only for the calls made.
int ProcessingLoop::plan_lines() {
    line_step_ = engine_.display_refresh();
    float accumulator = engine_.meter_accumulator();
    int lines = 0;
    for (std::int64_t m = next_tick(); m < made_ + staged_; m += level_interval)
        if (level_line_due(accumulator, line_step_, options_.quiet)) line_calls_[lines++] = static_cast<int>(m - made_);
    return lines;
}

// One run of the staged calls; returns the calls made (all of them with
// `whole`).
int ProcessingLoop::make_calls(bool whole, int dither_from, int lines, Refresh refresh) {
    if (staged_ == 0) return 0;
    SampleRun run;
    run.samples = samples_.data();
    run.count = staged_;
    run.first_channel = static_cast<int>(made_ % 2);
    if (refresh == Refresh::periodic) {
        run.refresh = made_ % refresh_interval == 0;
        run.refresh_period = refresh_interval;
        run.refresh_offset = static_cast<int>(made_ % refresh_interval);
    }
    run.dither = dithers_.data();
    run.dither_from = dither_from;
    run.reading_calls = line_calls_.data();
    run.readings = readings_.data();
    run.reading_count = lines;
    run.whole = whole;
    return engine_.process_samples(run);
}

// The conditioned outputs of staged calls [from, to) go into the batch.
// Outputs before the engine's delay were made without a draw and are dropped.
bool ProcessingLoop::put_outputs(int from, int to) {
    for (int k = from; k < to; ++k) {
        if (batch_.full() && !batch_.flush(output_)) return false;
        batch_.add(samples_[k], dithers_[k]);
    }
    return true;
}

// The main loop's outputs and level lines of a run that made `made` calls,
// in the order of the calls: the outputs up to a line's call are written
// before the line, so a failed write ends the run before the next line.
bool ProcessingLoop::deliver(int made, int dither_from, int lines) {
    for (std::int64_t m = next_tick(); m < made_ + made; m += level_interval)
        level_line_due(engine_.meter_accumulator(), line_step_, options_.quiet);
    int from = dither_from;
    for (int r = 0; r < lines && line_calls_[r] < made; ++r) {
        const int to = std::max(from, line_calls_[r] + 1);
        if (!put_outputs(from, to) || !batch_.flush(output_)) return false;
        from = to;
        format_level_line(level_line_, static_cast<std::uint64_t>(2 * (made_ + line_calls_[r])), readings_[r]);
        write_text(console_, level_line_);
    }
    if (!put_outputs(from, made)) return false;
    consume(made);
    return true;
}

// The staged calls after the `made` ones move to the front.
void ProcessingLoop::consume(int made) {
    std::copy(samples_.begin() + made, samples_.begin() + staged_, samples_.begin());
    staged_ -= made;
    made_ += made;
}

// `calls` calls of silence, in runs as the input's were.
bool ProcessingLoop::silence(std::int64_t calls, Outputs outputs) {
    while (calls > 0 || staged_ > 0) {
        const int more = static_cast<int>(std::min<std::int64_t>(calls, staging_capacity - staged_));
        std::fill_n(samples_.begin() + staged_, more, 0.0f);
        staged_ += more;
        calls -= more;
        const bool tail = outputs == Outputs::tail;
        const int made = make_calls(calls == 0, tail ? 0 : staged_, 0, Refresh::none);
        if (tail)
            for (int k = 0; k < made; ++k)
                if (!output_.put_sample(condition_tail_sample(samples_[k], dithers_[k]))) return false;
        consume(made);
    }
    return true;
}

// A run may end inside a frame: the engine's next output completes it.
bool ProcessingLoop::complete_stopped_frame() {
    if (made_ <= delay_ || (made_ - delay_) % 2 == 0) return true;
    samples_[0] = 0.0f;
    staged_ = 1;
    make_calls(true, 0, 0, Refresh::none);
    return output_.put_sample(condition_tail_sample(samples_[0], dithers_[0]));
}

// What follows the audio goes out as it came: what a "data" chunk's stated
// length leaves (further chunks), or an odd last byte, which belongs to no
// sample.
bool ProcessingLoop::copy_after_audio(LoopTotals* totals) {
    std::int64_t after = 0;
    const unsigned char* piece = nullptr;
    for (std::size_t n; (n = input_.read_past_audio(piece)) > 0; after += static_cast<std::int64_t>(n))
        if (!output_.put_bytes(piece, n)) return false;
    if (after == 0) {
        if (const std::optional<unsigned char> odd_byte = input_.trailing_odd_byte()) {
            if (!output_.put_bytes(&*odd_byte, 1)) return false;
            after = 1;
        }
    }
    if (totals) totals->bytes_after = after;
    return true;
}

}  // namespace

bool run_processing_loop(AudioInput& input, AudioOutput& output, ConsoleBackend& engine, const LoopOptions& options,
                         LoopTotals* totals) {
    ProcessingLoop loop(input, output, engine, options);
    return loop.run(totals);
}

}  // namespace console
