// The batch entry (process_samples) against the per-sample entry: the same
// outputs, random draws, level peaks, history rings and meter histories,
// whatever the runs' lengths and wherever the settings change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine_harness.h"
#include "filters/fft_block_filter.h"
#include "stage/channel_delay.h"
#include "stage/history_ring16.h"
#include "stage/meter_history.h"

namespace {

constexpr int refresh_interval = 2048;

// Settings changed from outside before a call (as the web interface may).
struct SettingsChange {
    std::vector<int> calls;  // before these calls
    std::function<void(Engine&, int)> apply;
    bool due(int i) const { return std::find(calls.begin(), calls.end(), i) != calls.end(); }
    int next(int i) const {
        int n = 1 << 30;
        for (int c : calls)
            if (c > i) n = std::min(n, c);
        return n;
    }
};

// Runs that end before every multiple of the refresh interval, so the
// refresh falls on a run's first call, and before every settings change;
// `cut` picks the other ends.
std::vector<int> run_lengths(int calls, const std::function<int(int)>& cut, const SettingsChange& change) {
    std::vector<int> lengths;
    for (int i = 0; i < calls;) {
        const int to_refresh = refresh_interval - i % refresh_interval;
        int n = std::min({cut(i), to_refresh, calls - i, change.next(i) - i});
        if (n < 1) n = 1;
        lengths.push_back(n);
        i += n;
    }
    return lengths;
}

// The level line's readings: at every level-line tick, and besides at calls
// that end a hop (4095 after the priming, at the console defaults) and at
// odd calls.
bool reading_due(int i) { return i % 4096 == 0 || i % 12288 == 4095 || i % 3001 == 17; }

struct Driven {
    std::vector<float> out;
    std::vector<int> dither;
    std::vector<LevelReading> readings;
};

// The front end's way one call at a time: a draw after each call from `delay`
// on, and the level readings after theirs.
Driven drive_single(EngineHarness& h, const std::vector<float>& in, int delay, const SettingsChange& change) {
    Driven d;
    for (size_t i = 0; i < in.size(); ++i) {
        if (change.due(static_cast<int>(i))) change.apply(*h, static_cast<int>(i));
        d.out.push_back(h.call(in[i]));
        if (static_cast<int>(i) >= delay) d.dither.push_back(h->random.next());
        if (reading_due(static_cast<int>(i))) d.readings.push_back(h->take_level_reading());
    }
    return d;
}

// Runs of the calls: `next_length(i)` gives the length of the run from call
// i. With `leave_rest` the engine may leave a run's calls after its last
// block, which then start the next run (a run that ends before a settings
// change or at the end is made whole); `refresh_period` puts the refreshes
// inside the runs.
Driven drive_runs(EngineHarness& h, const std::vector<float>& in, int delay, const std::function<int(int)>& next_length,
                  const SettingsChange& change, int refresh_period = 0, bool leave_rest = false) {
    Driven d;
    std::vector<float> samples(in);
    std::vector<int> draws(in.size(), -1);
    const int calls = static_cast<int>(in.size());
    std::vector<int> reading_calls;
    std::vector<LevelReading> readings(in.size());
    for (int i = 0; i < calls;) {
        if (change.due(i)) change.apply(*h, i);
        const int n = next_length(i);
        reading_calls.clear();
        for (int k = 0; k < n; ++k)
            if (reading_due(i + k)) reading_calls.push_back(k);
        SampleRun run;
        run.samples = samples.data() + i;
        run.count = n;
        run.first_channel = static_cast<int>((h.calls + i) % 2);
        run.refresh = (h.calls + i) % refresh_interval == 0;
        run.refresh_period = refresh_period;
        run.refresh_offset = static_cast<int>((h.calls + i) % refresh_interval);
        run.dither = draws.data() + i;
        run.dither_from = std::clamp(delay - i, 0, n);
        run.reading_calls = reading_calls.data();
        run.readings = readings.data() + d.readings.size();
        run.reading_count = static_cast<int>(reading_calls.size());
        run.whole = !leave_rest || i + n == calls || i + n == change.next(i);
        const int made = h->process_samples(run);
        EXPECT_TRUE(made == n || !run.whole);
        if (made == 0) {
            ADD_FAILURE() << "no call made from call " << i;
            break;
        }
        for (int r = 0; r < run.reading_count && reading_calls[r] < made; ++r)
            d.readings.push_back(readings[d.readings.size()]);
        i += made;
    }
    h.calls += calls;
    d.out = samples;
    for (size_t k = static_cast<size_t>(delay); k < draws.size(); ++k) d.dither.push_back(draws[k]);
    return d;
}

// The runs of `lengths`, one after the other.
std::function<int(int)> runs_of(const std::vector<int>& lengths) {
    auto starts = std::make_shared<std::map<int, int>>();
    int at = 0;
    for (int n : lengths) {
        (*starts)[at] = n;
        at += n;
    }
    return [starts](int i) { return starts->at(i); };
}

void expect_same_readings(const std::vector<LevelReading>& a, const std::vector<LevelReading>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t r = 0; r < a.size(); ++r)
        EXPECT_EQ(std::memcmp(&a[r], &b[r], sizeof(LevelReading)), 0) << "reading " << r;
}

void expect_same_ring(const HistoryRing16* a, const HistoryRing16* b, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (!a) return;
    EXPECT_EQ(a->write_pos, b->write_pos);
    EXPECT_EQ(a->frame_fill, b->frame_fill);
    EXPECT_EQ(a->current_frame, b->current_frame);
    EXPECT_EQ(a->in_range_run, b->in_range_run);
    EXPECT_EQ(std::memcmp(a->ring, b->ring, sizeof(int16_t) * static_cast<size_t>(a->ring_slots)), 0);
}

// With `meters`, the meter histories too: a pipelined run records the front
// half's meters a hop later.
void expect_same_state(const Engine& a, const Engine& b, bool meters = true) {
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(a.input_peak[c], b.input_peak[c]);
        EXPECT_EQ(a.output_peak[c], b.output_peak[c]);
        expect_same_ring(a.input_trace_raw[c], b.input_trace_raw[c], "input_trace_raw");
        expect_same_ring(a.input_trace[c], b.input_trace[c], "input_trace");
        expect_same_ring(a.output_trace_a[c], b.output_trace_a[c], "output_trace_a");
        expect_same_ring(a.output_trace_b[c], b.output_trace_b[c], "output_trace_b");
    }
    expect_same_ring(a.mpx_trace, b.mpx_trace, "mpx_trace");
    EXPECT_EQ(a.hop_counter, b.hop_counter);
    EXPECT_EQ(a.delay_ring_pos, b.delay_ring_pos);
    EXPECT_EQ(a.denormal_offset, b.denormal_offset);
    EXPECT_EQ(a.composite_encoder.composite_channel, b.composite_encoder.composite_channel);
    EXPECT_EQ(a.composite_encoder.meter_tick_count, b.composite_encoder.meter_tick_count);
    EXPECT_EQ(a.composite_encoder.bs412_left, b.composite_encoder.bs412_left);
    Random15 next_a = a.random;
    Random15 next_b = b.random;
    EXPECT_EQ(next_a.next(), next_b.next()) << "the random generators' states";
    // Pipelined, some histories see their stages a hop early or late, but
    // every tick reaches every history: those whose ticks wait for the
    // second thread included.
    const MeterHistories& m = *a.meters;
    const MeterHistories& n = *b.meters;
    const std::pair<const MeterHistory*, const MeterHistory*> histories[] = {
        {m.input_levels, n.input_levels},        {m.agc_bands, n.agc_bands},
        {m.post_agc_compressor, n.post_agc_compressor}, {m.classic_multiband, n.classic_multiband},
        {m.stereo_boost, n.stereo_boost},        {m.fft_multiband, n.fft_multiband},
        {m.singleband_compressor, n.singleband_compressor},
        {m.singleband_compressor_2, n.singleband_compressor_2}, {m.clipper, n.clipper},
        {m.composite_limiter, n.composite_limiter}};
    for (const auto& [ha, hb] : histories) EXPECT_EQ(ha->write_index, hb->write_index);
    if (!meters) return;
    EXPECT_EQ(std::memcmp(a.meters, b.meters, sizeof(MeterHistories)), 0) << "meter histories";
}

struct Placement {
    const char* what;
    bool pipelined;
    int8_t split;        // the engine's chain_split
    int8_t rejoin = -1;  // the engine's chain_rejoin: the first group back on this thread
};

struct RunCase {
    const char* what;
    std::function<void(Engine&)> set;  // before priming
    SettingsChange change = {};
    // The long runs' calls at most.
    int long_run = 3 * refresh_interval;
};

// Drives one engine call by call and others in runs cut two ways, and
// compares them.
void check_runs(const RunCase& c) {
    // Runs as the console cuts them, and awkward ones (single calls, odd
    // lengths, runs across hops and meter ticks).
    const std::function<int(int)> cuts[] = {
        [](int i) { return i % 4096 == 0 ? 1 : refresh_interval; },
        [](int i) { return 1 + (i * 7919 + 13) % 1500; },
    };
    SCOPED_TRACE(c.what);
    std::vector<float> in = stereo_test_signal(13000, 20000.0f);
    in[5001] = 32767.0f;  // out-of-range interpolated peaks
    in[5003] = -32768.0f;
    EngineHarness single(7);
    c.set(*single);
    const int delay = single.prime();
    const Driven a = drive_single(single, in, delay, c.change);
    auto compare = [&](EngineHarness& batched, const Driven& b, bool pipelined) {
        ASSERT_EQ(a.out.size(), b.out.size());
        for (size_t i = 0; i < a.out.size(); ++i)
            ASSERT_EQ(std::memcmp(&a.out[i], &b.out[i], sizeof(float)), 0) << "call " << i;
        EXPECT_EQ(a.dither, b.dither);
        expect_same_readings(a.readings, b.readings);
        batched->settle_pipeline();
        expect_same_state(*single, *batched, !pipelined);
        // The back half ran apart (the settings change stops it for a while).
        if (pipelined) {
            EXPECT_GT(batched->pipeline_launches(), 0);
        }
    };
    // In one thread, and pipelined split at each point.
    constexpr int8_t feed = static_cast<int8_t>(ChainGroup::feed);
    constexpr int8_t back = static_cast<int8_t>(ChainGroup::back);
    const Placement placements[] = {{"in one thread", false, -1},
                                    {"pipelined, split after the front half", true, 0},
                                    {"pipelined, split after the planar stages", true, 1},
                                    {"pipelined, split ahead of the clipper", true, 2},
                                    {"pipelined, the planar stages apart", true, 0, feed},
                                    {"pipelined, the planar stages and the feed apart", true, 0, back}};
    for (const Placement& placement : placements) {
        const bool pipelined = placement.pipelined;
        SCOPED_TRACE(placement.what);
        for (const auto& cut : cuts) {
            EngineHarness batched(7);
            batched->pipelining_allowed = pipelined;
            batched->chain_split = placement.split;
            batched->chain_rejoin = placement.rejoin;
            c.set(*batched);
            ASSERT_EQ(batched.prime(), delay);
            compare(batched,
                    drive_runs(batched, in, delay, runs_of(run_lengths(static_cast<int>(in.size()), cut, c.change)),
                               c.change),
                    pipelined);
        }
    }
    // Long runs with their refreshes inside, as the console makes them: they
    // start anywhere, and the engine may leave the calls after a run's last
    // block for the next; a settings change still ends a run.
    for (const Placement& placement : placements) {
        const bool pipelined = placement.pipelined;
        SCOPED_TRACE(placement.what);
        SCOPED_TRACE("long runs");
        EngineHarness batched(7);
        batched->pipelining_allowed = pipelined;
        batched->chain_split = placement.split;
        batched->chain_rejoin = placement.rejoin;
        c.set(*batched);
        ASSERT_EQ(batched.prime(), delay);
        const int calls = static_cast<int>(in.size());
        const auto long_run = [&](int i) { return std::min({c.long_run, calls - i, c.change.next(i) - i}); };
        compare(batched, drive_runs(batched, in, delay, long_run, c.change, refresh_interval, true), pipelined);
    }
}

const RunCase run_cases[] = {
    {"console defaults", [](Engine& e) { e.apply_console_defaults(); }},
    {"short blocks, low quality", [](Engine& e) {
         e.apply_console_defaults();
         e.GlobLate = 9;
         e.GlobQual = 0.3f;
     }},
    // Hops longer than a meter tick: in runs of several hops two ticks may
    // fall between meetings.
    {"low quality, large blocks", [](Engine& e) {
         e.apply_console_defaults();
         e.GlobQual = 0.3f;
     }, {}, 8 * refresh_interval},
    {"fake stereo", [](Engine& e) {
         e.apply_console_defaults();
         e.StAzFake = 1;
         e.channel_delay->delay_time = -0.01f;
     }},
    {"multiplex power on the stereo output, post amplifier", [](Engine& e) {
         e.apply_console_defaults();
         e.B412On = 1;
         e.MainPosA = 1.7f;
     }},
    {"de-emphasised output", [](Engine& e) {
         e.apply_console_defaults();
         e.LoEnab = 1;
     }},
    {"clipper fed by the singleband compressor and the bass protection", [](Engine& e) {
         e.apply_console_defaults();
         e.LdEnab = e.LdBsPrEn = e.SiEnab = 1;
     }},
    {"post high-pass among the middle stages, ahead of the singleband compressor", [](Engine& e) {
         e.apply_console_defaults();
         e.BpEnable = e.SiEnab = e.LdEnab = 1;
         e.output_filter->highpass_frequency = 50.0f;
     }},
    {"FM on (the general path)", [](Engine& e) {
         e.apply_console_defaults();
         e.FmEnab = e.FmEncSte = 1;
     }},
    {"settings changed between runs",
     [](Engine& e) { e.apply_console_defaults(); },
     {{9001, 9002, 9500, 12289},
      [](Engine& e, int i) {
          e.MainPosA = 0.8f + 0.001f * static_cast<float>(i % 7);
          e.settings_changed = 1;
      }}},
};

}  // namespace

// The console's usual path.
TEST(EngineSampleRun, RunsMatchSingleCallsBitForBit) { check_runs(run_cases[0]); }

// Every other path of the runs.
TEST(EngineSampleRun, SlowRunsMatchSingleCallsInEveryConfiguration) {
    for (size_t k = 1; k < std::size(run_cases); ++k) check_runs(run_cases[k]);
}
