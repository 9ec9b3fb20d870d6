// The chain's second thread: its meetings with the owner, and a pipelined
// engine under the thread checker against one call at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "clipper/clip.h"
#include "engine/chain_pipeline.h"
#include "engine/engine.h"
#include "engine_harness.h"
#include "filters/fft_block_filter.h"
#include "platform/threads.h"

namespace {

// What the owner sets before a meeting is passed to the job at the meeting,
// as the engine passes its block: the job in flight may still run while the
// owner gets the next one ready.
struct Counter {
    int next = 0;                    // the owner's, for the next job
    int next_microseconds = 0;
    int value = 0;                   // the job's, passed at the meeting
    int microseconds = 0;
    std::vector<int> seen;           // written by the jobs
    std::vector<size_t> seen_at_meeting;
    std::vector<std::thread::id> met_on;
    std::thread::id job_thread;
};

void count_job(void* owner) {
    Counter& c = *static_cast<Counter*>(owner);
    std::this_thread::sleep_for(std::chrono::microseconds(c.microseconds));
    c.seen.push_back(c.value);
    c.job_thread = std::this_thread::get_id();
}

void count_meeting(void* owner) {
    Counter& c = *static_cast<Counter*>(owner);
    c.seen_at_meeting.push_back(c.seen.size());
    c.met_on.push_back(std::this_thread::get_id());
    c.value = c.next;
    c.microseconds = c.next_microseconds;
}

}  // namespace

// Each job runs on the second thread after the meeting that handed it over,
// and has ended by the next meeting; the meeting's work runs once, on
// whichever thread came last: the second one when the owner waits for a
// long job, the owner when it comes late.
TEST(ChainPipeline, MeetingsRunOnTheLastToArriveAndJobsOnTheSecondThread) {
    const long threads_before = platform::live_thread_count();
    const std::thread::id owner_thread = std::this_thread::get_id();
    Counter counter;
    constexpr int jobs = 40;
    std::vector<bool> owner_late(jobs);
    {
        ChainPipeline pipeline;
        pipeline.settle();  // nothing in flight: returns at once
        ASSERT_TRUE(pipeline.start(&counter, count_meeting, count_job));
        EXPECT_EQ(platform::live_thread_count(), threads_before + 1);
        for (int i = 0; i < jobs; ++i) {
            // The owner comes late to every other meeting, after a short
            // job; else it comes at once, while a long job runs.
            owner_late[i] = i % 2 == 1;
            counter.next = i;
            counter.next_microseconds = owner_late[i] ? 5000 : 0;
            if (owner_late[i]) std::this_thread::sleep_for(std::chrono::microseconds(5000));
            pipeline.meet(true);
            EXPECT_TRUE(pipeline.in_flight());
        }
        pipeline.settle();
        EXPECT_FALSE(pipeline.in_flight());
        EXPECT_EQ(pipeline.launches(), jobs);
        // A job still in flight finishes before the thread ends.
        counter.next = jobs;
        pipeline.meet(true);
        pipeline.stop();
        pipeline.stop();
    }
    EXPECT_EQ(platform::live_thread_count(), threads_before);
    ASSERT_EQ(counter.seen.size(), static_cast<size_t>(jobs + 1));
    for (int i = 0; i <= jobs; ++i) EXPECT_EQ(counter.seen[i], i);
    // Meeting i found jobs 0 .. i - 1 ended (settling is a meeting without
    // work). It ran on the owner when the owner came late, else on the
    // second thread: as a rule, since a thread may be kept from running.
    ASSERT_EQ(counter.met_on.size(), static_cast<size_t>(jobs + 1));
    int as_expected = 0;
    for (int i = 0; i < jobs; ++i) {
        EXPECT_EQ(counter.seen_at_meeting[i], static_cast<size_t>(i));
        if ((counter.met_on[i] == owner_thread) == owner_late[i]) ++as_expected;
    }
    EXPECT_GE(as_expected, jobs * 3 / 4);
    EXPECT_NE(counter.job_thread, owner_thread);
}

// Long runs with the refreshes and the level readings inside, as the console
// makes them, each leaving its calls after its last block for the next: the
// same output, draws and readings as one call at a time, on the direct path
// and on the general one (FM on).
TEST(EnginePipeline, SlowPipelinedRunsMatchSingleCallsUnderTheThreadChecker) {
    constexpr int refresh_interval = 2048;
    enum Setting { defaults, fm, clipper_fed, early_post_highpass };
    struct Case {
        Setting setting;
        int8_t split;        // the engine's chain_split: -1 the thread plan's
        int8_t rejoin = -1;  // the engine's chain_rejoin: the first group back on this thread
    };
    constexpr int8_t feed = static_cast<int8_t>(ChainGroup::feed);
    constexpr int8_t back = static_cast<int8_t>(ChainGroup::back);
    // On eight processors: the plan's lanes run beside the second thread.
    const Case cases[] = {{defaults, 0},    {defaults, 1},    {defaults, -1},   {defaults, 0, feed},
                          {fm, 0},          {fm, 1},          {fm, -1},         {fm, 0, back},
                          {clipper_fed, 1}, {clipper_fed, 2}, {clipper_fed, -1}, {clipper_fed, 0, back},
                          {early_post_highpass, 1}, {early_post_highpass, 2}, {early_post_highpass, -1},
                          {early_post_highpass, 0, feed}};
    for (const Case& c : cases) {
        const Setting setting = c.setting;
        SCOPED_TRACE(setting == fm            ? "FM on"
                     : setting == clipper_fed ? "clipper fed"
                     : setting == early_post_highpass ? "post high-pass among the middle stages"
                                                      : "console defaults");
        SCOPED_TRACE(c.split);
        SCOPED_TRACE(c.rejoin);
        auto set = [setting](Engine& e) {
            e.apply_console_defaults();
            if (setting == fm) e.FmEnab = e.FmEncSte = 1;
            // The singleband compressor and the bass protection join the
            // middle stages.
            if (setting == clipper_fed) e.LdEnab = e.LdBsPrEn = e.SiEnab = 1;
            // The post high-pass runs among the middle stages, on its twin.
            if (setting == early_post_highpass) {
                e.BpEnable = e.SiEnab = e.LdEnab = 1;
                e.output_filter->highpass_frequency = 50.0f;
            }
        };
        const std::vector<float> in = stereo_test_signal(30000, 20000.0f);
        // The level-line ticks, and a call that ends a hop now and then.
        const auto reading_due = [](int i) { return i % 4096 == 0 || i % 20480 == 4095; };
        EngineHarness single(3);
        set(*single);
        const int delay = single.prime();
        std::vector<float> expected;
        std::vector<int> expected_draws;
        std::vector<LevelReading> expected_readings;
        for (float x : in) {
            expected.push_back(single.call(x));
            if (static_cast<int>(expected.size()) > delay) expected_draws.push_back(single->random.next());
            if (reading_due(static_cast<int>(expected.size()) - 1)) expected_readings.push_back(single->take_level_reading());
        }

        EngineHarness piped(3);
        piped->pipelining_allowed = 1;
        piped->chain_split = c.split;
        piped->chain_rejoin = c.rejoin;
        piped->processors = 8;
        set(*piped);
        ASSERT_EQ(piped.prime(), delay);
        std::vector<float> samples(in);
        std::vector<int> draws(in.size(), -1);
        std::vector<int> reading_calls;
        std::vector<LevelReading> readings(expected_readings.size() + 1);
        size_t read = 0;
        for (int i = 0; i < static_cast<int>(in.size());) {
            const int n = std::min(5 * refresh_interval + 1000, static_cast<int>(in.size()) - i);
            reading_calls.clear();
            for (int k = 0; k < n; ++k)
                if (reading_due(i + k)) reading_calls.push_back(k);
            SampleRun run;
            run.samples = samples.data() + i;
            run.count = n;
            run.first_channel = static_cast<int>(piped.calls % 2);
            run.refresh = piped.calls % refresh_interval == 0;
            run.refresh_period = refresh_interval;
            run.refresh_offset = static_cast<int>(piped.calls % refresh_interval);
            run.dither = draws.data() + i;
            run.dither_from = std::clamp(delay - i, 0, n);
            run.reading_calls = reading_calls.data();
            run.readings = readings.data() + read;
            run.reading_count = static_cast<int>(reading_calls.size());
            run.whole = i + n == static_cast<int>(in.size());
            const int made = piped->process_samples(run);
            ASSERT_GT(made, 0);
            for (int r = 0; r < run.reading_count && reading_calls[r] < made; ++r) ++read;
            piped.calls += made;
            i += made;
        }
        piped->settle_pipeline();
        EXPECT_GT(piped->pipeline_launches(), 0);
        ASSERT_EQ(samples.size(), expected.size());
        for (size_t i = 0; i < samples.size(); ++i)
            ASSERT_EQ(std::memcmp(&samples[i], &expected[i], sizeof(float)), 0) << "call " << i;
        std::vector<int> got_draws(draws.begin() + delay, draws.end());
        EXPECT_EQ(got_draws, expected_draws);
        ASSERT_EQ(read, expected_readings.size());
        for (size_t r = 0; r < read; ++r)
            EXPECT_EQ(std::memcmp(&readings[r], &expected_readings[r], sizeof(LevelReading)), 0) << "reading " << r;
    }
}
