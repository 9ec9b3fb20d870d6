// The front end over the real engine, in process: the per-sample path
// allocates nothing, and the level readings come from the engine's meters.
#include "console/engine_backend.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "console/processing_loop.h"
#include "console_fixture.h"
#include "dynamics/classic_multiband.h"
#include "dynamics/final_limiter.h"
#include "engine/engine.h"
#include "support/allocation_counter.h"

namespace {

using namespace console_test;

using test_support::AllocationCounter;

// Waits until every other thread of the process sleeps (five polls in a
// row, at most two seconds): worker threads that the engine has just started
// allocate in their start-up, which is not the per-sample path.
void wait_for_sleeping_threads() {
    const std::string self = std::to_string(::gettid());
    int quiet_polls = 0;
    for (int poll = 0; poll < 2000 && quiet_polls < 5; ++poll) {
        bool all_sleep = true;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            if (task.path().filename() == self) continue;
            std::ifstream stat(task.path() / "stat");
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            const std::size_t close = text.rfind(')');
            if (close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'S') all_sleep = false;
        }
        quiet_polls = all_sleep ? quiet_polls + 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

struct SettingsCase {
    const char* what;
    std::function<void(Engine&)> set;
};

// The console defaults, and nearly every switch of the chain on, in large
// and in small blocks, so that every branch of the chain and of the
// per-sample entry runs.
const SettingsCase settings_cases[] = {
    {"console defaults", [](Engine&) {}},
    {"most stages on, large blocks",
     [](Engine& e) {
         e.DcEnable = e.NoisEnab = e.FmHiEnab = e.NdEnable = e.PhEqOn = e.PACEnab = e.EqOn = e.Mb3Enab = 1;
         e.B412On = e.Si2Enab = e.StImagEn = e.StBoosEn = e.FmEnab = e.FmPreOn = e.FmPreOut = e.FmEncSte = 1;
         e.FmEncRds = e.PrEnable = e.LdEnab = e.LdBsPrEn = e.BpEnable = e.BbEnable = e.HaEnab = e.OvEnab = 1;
         e.final_limiter->FiLiEnab = 1;
     }},
    {"low latency with the short filters",
     [](Engine& e) {
         e.GlobLate = 9;
         e.BpEnable = e.PrEnable = e.SiEnab = e.LdEnab = e.LoEnab = e.StAzFake = 1;
     }},
};

// Keeps the optimiser from dropping an allocation whose result is unused.
void keep_allocation(std::vector<float>* v) {
    asm volatile("" : : "g"(v) : "memory");
    delete v;
}

std::vector<float> test_signal(std::size_t samples) {
    std::vector<float> s(samples);
    for (std::size_t k = 0; k < samples; ++k) s[k] = static_cast<float>(std::lround(7000.0 * std::sin(0.01 * k)));
    return s;
}

}  // namespace

// After priming, samples in and out, with the refresh every 2048 samples,
// the dither and the level readings, allocate nothing, whatever is switched
// on.
TEST(EngineBackendAllocations, SlowPerSamplePathAllocatesNothing) {
    AllocationCounter counter;
    if (!counter.available()) GTEST_SKIP() << "allocation hooks need a sanitizer build";
    counter.start();
    keep_allocation(new std::vector<float>(1000));
    ASSERT_GE(counter.stop(), 1) << "the counter must see an allocation";
    const std::vector<float> signal = test_signal(4 * 88200);
    for (const SettingsCase& c : settings_cases) {
        SCOPED_TRACE(c.what);
        console::EngineBackend backend;
        backend.build();
        // Processors enough for the chain's second thread, which may then
        // give the output side, on any machine.
        backend.engine()->processors = 8;
        c.set(*backend.engine());
        float v = 0.0f;
        for (int k = 0; k < 16384; ++k) backend.process_sample(v, k == 0, k % 2);
        wait_for_sleeping_threads();
        counter.start();
        for (std::size_t i = 0; i < signal.size(); ++i) {
            float x = signal[i];
            backend.process_sample(x, i % 2048 == 0, static_cast<int>(i % 2));
            backend.draw_dither();
            if (i % 4096 == 0) backend.take_level_reading();
        }
        EXPECT_EQ(counter.stop(), 0);
        // The same in the runs the processing loop hands over.
        std::vector<float> run(2048);
        std::vector<int> dither(2048);
        counter.start();
        for (std::size_t i = 0; i + run.size() <= signal.size(); i += run.size()) {
            std::copy(signal.begin() + static_cast<long>(i), signal.begin() + static_cast<long>(i + run.size()),
                      run.begin());
            SampleRun r;
            r.samples = run.data();
            r.count = static_cast<int>(run.size());
            r.refresh = true;
            r.dither = dither.data();
            backend.process_samples(r);
            backend.take_level_reading();
        }
        EXPECT_EQ(counter.stop(), 0) << "in runs";
    }
}

// The whole loop (input blocks, output ring, level lines) allocates the
// same whatever the input's length: nothing per sample.
TEST(EngineBackendAllocations, ProcessingLoopAllocationsDoNotGrowWithTheInput) {
    AllocationCounter counter;
    if (!counter.available()) GTEST_SKIP() << "allocation hooks need a sanitizer build";
    TempDir dir;
    long counts[2] = {};
    const std::size_t lengths[2] = {88200, 4 * 88200};
    for (int run = 0; run < 2; ++run) {
        const Bytes input = ramp_bytes(lengths[run]);
        write_file(dir.file("in.raw"), input);
        console::EngineBackend backend;
        backend.build();
        console::AudioInput in;
        console::AudioOutput out;
        ASSERT_TRUE(in.open(dir.file("in.raw"), nullptr));
        ASSERT_TRUE(out.open(dir.file("out.raw"), nullptr));
        std::FILE* console = std::tmpfile();
        std::fputs("warm up the console stream's buffer\n", console);
        console::LoopOptions options;
        options.raw_input = false;
        options.console = console;
        wait_for_sleeping_threads();
        counter.start();
        const bool written = console::run_processing_loop(in, out, backend, options);
        counts[run] = counter.stop();
        std::fclose(console);
        EXPECT_TRUE(written);
        EXPECT_EQ(read_file(dir.file("out.raw")).size(), input.size());
    }
    EXPECT_EQ(counts[0], counts[1]) << "allocations grow with the input";
}

// The level line reads the engine's meters: the input peak of the dry
// signal, the output peak after the pre-amplifier, the multiband band gains;
// each reading starts the peaks again. The input stays under the AGC's
// target, so the AGC keeps unity gain, and the multiband's limits are set
// out of reach, so the output peak is the pre-amplified input's.
TEST(EngineBackend, LevelReadingsComeFromTheEngineAndRestart) {
    console::EngineBackend backend;
    backend.build();
    for (float& limit : backend.engine()->classic_multiband->band_soft_limit) limit = 1e9f;
    backend.engine()->classic_multiband->limit_compress = 0.0f;
    float v = 0.0f;
    for (int k = 0; k < 16384; ++k) backend.process_sample(v, k == 0, k % 2);
    const int delay = backend.delay();
    for (int i = 0; i < 2 * delay + 4096; ++i) {
        float x = i % 2 == 0 ? 2500.0f : -1250.0f;
        backend.process_sample(x, i % 2048 == 0, i % 2);
    }
    backend.take_level_reading();  // drops the peaks gathered while the input ramped in
    for (int i = 0; i < 4096; ++i) {
        float x = i % 2 == 0 ? 2500.0f : -1250.0f;
        backend.process_sample(x, false, i % 2);
    }
    const LevelReading r = backend.take_level_reading();
    EXPECT_NEAR(r.input_peak[0], 2500.0f, 1.0f);
    EXPECT_NEAR(r.input_peak[1], 1250.0f, 1.0f);
    EXPECT_NEAR(r.output_peak[0], 10000.0f, 2.0f);  // the console defaults' pre-amplifier x4
    EXPECT_NEAR(r.output_peak[1], 5000.0f, 2.0f);
    for (int b = 0; b < 10; ++b) EXPECT_EQ(r.band_gain[b][0], backend.engine()->classic_multiband->band_gain[b][0]);
    const LevelReading again = backend.take_level_reading();
    EXPECT_EQ(again.input_peak[0] + again.input_peak[1] + again.output_peak[0] + again.output_peak[1], 0.0f);
}
