/*
 * Builds engines and checks what construction leaves behind: every visited object set, a fixed
 * count of worker threads that destruction joins again, stages on their buses at their block
 * orders, FFT work areas large enough for every plan, multicore availability taken from
 * NUMBER_OF_PROCESSORS, the default RDS texts, and a composite worker that answers a wake-up. Each
 * test makes its own Engine through make_unique, so the end of its scope destroys the engine and
 * its threads. Thread counts are taken against a baseline read before construction.
 */
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "clipper/clip.h"
#include "clipper/declipper_lane.h"
#include "clipper/declipper_lane_container.h"
#include "clipper/declipper_wrapper.h"
#include "composite/rds_encoder.h"
#include "composite/rds_group_source.h"
#include "dynamics/classic_multiband.h"
#include "dynamics/dual_band_agc.h"
#include "dynamics/fft_multiband.h"
#include "dynamics/noise_gate.h"
#include "dynamics/singleband_rms_compressor.h"
#include "stage/fft_plans.h"
#include "stage/history_ring16.h"
#include "stage/processing_stage.h"
#include "stage/sample_blocks.h"
#include "filters/fft_block_filter.h"
#include "filters/fft_emphasis_filter.h"
#include "filters/stereo_image.h"
#include "fft/fft.h"
#include "platform/environment.h"
#include "support/temp_log_folder.h"
#include "engine_harness.h"

namespace {

// Threads one engine starts: the composite worker, the declipper's lane 1
// (stereo: lane 0 runs on the chain's thread; the second chain's declipper
// never runs a block and has none), 7 clipper lanes and the coordinator's
// helper, 7 multiband lanes on the main chain and 1 on the second chain
// (whose lane array has two buses), and the classic multiband's lane for
// its second channel.
constexpr int engine_threads = 1 + 1 + 8 + 7 + 1 + 1;

// visit_objects hands each object pointer to the generic lambda by reference, whatever its type.
// The lambda counts set and null pointers; the set count is returned, and the null count is
// written only when a place for it is given.
int count_objects(Engine& e, int* null_count = nullptr) {
    int set = 0, null = 0;
    e.visit_objects([&](const char*, auto*& p) { (p ? set : null) += 1; });
    if (null_count) *null_count = null;
    return set;
}

}  // namespace

// The baseline is read before the inner block, so the differences count only this engine's
// threads. Leaving the block destroys the engine, and the last check needs every thread it started
// to be gone.
TEST(EngineConstruction, BuildsEveryObjectAndJoinsEveryThreadItStarts) {
    const long live = platform::live_thread_count();
    {
        auto e = std::make_unique<Engine>(1);
        // null starts at -1, so the check also fails if count_objects never wrote it.
        int null = -1;
        EXPECT_EQ(count_objects(*e, &null), 96);
        EXPECT_EQ(null, 0);
        // engine_threads is 1 + 1 + 8 + 7 + 1 + 1 = 19, and both the engine's own tally and the
        // process's live count must agree on it.
        EXPECT_EQ(e->worker_thread_count(), engine_threads);
        EXPECT_EQ(platform::live_thread_count() - live, engine_threads);
        EXPECT_EQ(e->settings_changed, 1);
        EXPECT_EQ(e->composite_worker_allowed, 1);
        EXPECT_EQ(e->delay_ring[0], 0.0f);
        EXPECT_EQ(e->delay_ring[1], 0.0f);
    }
    EXPECT_EQ(platform::live_thread_count(), live);
}

// Three engines alive at once must add 3 × 19 = 57 threads and keep their state apart. Engine 0's
// pre-amplifier at 2, engine 1's console default of 4 and engine 2's untouched 1 must not show
// through one another.
TEST(EngineConstruction, SeveralEnginesLiveSideBySide) {
    const long live = platform::live_thread_count();
    std::vector<std::unique_ptr<Engine>> engines;
    for (int i = 0; i < 3; ++i) engines.push_back(std::make_unique<Engine>(i + 1));
    EXPECT_EQ(platform::live_thread_count() - live, 3 * engine_threads);
    engines[0]->MainPreA = 2.0f;
    engines[1]->apply_console_defaults();
    EXPECT_EQ(engines[2]->MainPreA, 1.0f);
    EXPECT_EQ(engines[1]->MainPreA, 4.0f);
    EXPECT_NE(engines[0]->scratch_pool, engines[1]->scratch_pool);
    EXPECT_NE(engines[0]->buses[0].buffer, engines[1]->buses[0].buffer);
    // Clearing the vector destroys all three engines, and the count must fall back to the
    // baseline.
    engines.clear();
    EXPECT_EQ(platform::live_thread_count(), live);
}

TEST(EngineConstruction, StagesSitOnTheirBusesWithTheirOrders) {
    auto e = std::make_unique<Engine>(1);
    const float* bus0 = e->buses[0].buffer;
    const float* bus1 = e->buses[1].buffer;
    const float* bus2 = e->buses[2].buffer;
    const float* bus5 = e->buses[5].buffer;
    // The chain's back half and its middle stages have buses of their own:
    // they may run beside the front half.
    const float* back_bus = e->buses[3].buffer;
    const float* middle_bus = e->buses[6].buffer;
    // Each case pairs a stage with the bus buffer its bus_frame must point at. When the order is
    // checked, frame_size must be 1 << order, for example 2048 at order 11 and 256 at order 8.
    struct Case {
        const char* name;
        ProcessingStage* stage;
        const float* bus;
        int order;  // -1: not checked
    };
    const Case cases[] = {
        {"noise_gate", e->noise_gate, bus0, 11},
        {"stereo_image", e->stereo_image, bus0, 11},
        {"gather_filter", e->gather_filter, back_bus, 11},
        {"pre_lowpass_filter", e->pre_lowpass_filter, bus0, 11},
        {"lowpass_filter", e->lowpass_filter, back_bus, 11},
        {"classic_multiband", e->classic_multiband, middle_bus, -1},
        {"output_filter", e->output_filter, middle_bus, 11},
        {"post_highpass_filter", e->post_highpass_filter, back_bus, 11},
        {"early_post_highpass_filter", e->early_post_highpass_filter, middle_bus, 11},
        {"composite_filter_1", e->composite_filter_1, bus1, 11},
        {"composite_filter_5", e->composite_filter_5, bus1, -1},
        {"mpx_trace", e->mpx_trace, bus5, -1},
        {"declipper_trace", e->declipper_trace, bus5, -1},
        {"second_noise_gate", e->second_noise_gate, bus2, 8},
        {"second_agc", e->second_agc, bus2, 8},
        {"second_stereo_image", e->second_stereo_image, bus2, 8},
        {"second_block_filter_b", e->second_block_filter_b, bus2, 8},
        {"second_classic_multiband", e->second_classic_multiband, bus2, 8},
        {"second_preemphasis_filter", e->second_preemphasis_filter, bus2, 8},
        {"second_emphasis_split_filter", e->second_emphasis_split_filter, bus2,
         8},
        {"second_declipper", e->second_declipper, bus2, 8},
        {"second_declipper_lanes", e->second_declipper_lanes, bus2, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.stage->bus_frame, c.bus) << c.name;
        if (c.order >= 0) {
            EXPECT_EQ(c.stage->order, c.order) << c.name;
            EXPECT_EQ(c.stage->frame_size, 1 << c.order) << c.name;
        }
    }
    EXPECT_EQ(e->noise_gate->hop, 1024);
    // Of the second declipper's lanes, lane 1 works on bus 4 rather than bus 2, while every lane
    // keeps order 8.
    EXPECT_EQ(e->second_declipper_lanes->lanes[1]->bus_frame, e->buses[4].buffer);
    for (DeclipperLane* lane : e->second_declipper_lanes->lanes) EXPECT_EQ(lane->order, 8);
    // STFT orders are separate from the block orders above: the output filter has block order 11
    // but STFT order 0.
    EXPECT_EQ(e->gather_filter->stft_order, 14);
    EXPECT_EQ(e->composite_filter_3->stft_order, 13);
    EXPECT_EQ(e->second_block_filter_a->stft_order, 12);
    EXPECT_EQ(e->output_filter->stft_order, 0);
    EXPECT_EQ(e->mpx_trace->upsample_factor, 4);
    EXPECT_EQ(e->mpx_trace->ring_slots, 3840000);
    EXPECT_EQ(e->output_trace_a[0]->upsample_factor, 4);
    EXPECT_EQ(e->output_trace_a[1]->upsample_factor, 1);
    EXPECT_EQ(e->input_trace_raw[1]->ring_slots, 960000);
    EXPECT_EQ(e->filter_pair_trace[0]->ring_slots, 96000);
    EXPECT_EQ(e->declipper_trace->ring_slots, 240000);
    // FLOAT_EQ allows a few units in the last place for these two speeds instead of exact
    // equality.
    EXPECT_FLOAT_EQ(e->singleband_rms_compressor->rms_up_speed, 7.0e-6f);
    EXPECT_FLOAT_EQ(e->singleband_rms_compressor->rms_down_speed, 0.000241506f);
    // Each block context points at its own window mask or scratch pool, and the back half's pool
    // must differ from the main one.
    EXPECT_EQ(e->block_context->windows, e->window_masks[0]);
    EXPECT_EQ(e->block_context_composite->windows, e->window_masks[1]);
    EXPECT_EQ(e->second_block_context->scratch, e->second_scratch_pool);
    EXPECT_EQ(e->back_block_context->scratch, e->back_scratch_pool);
    EXPECT_NE(e->back_scratch_pool, e->scratch_pool);
    // The second chain's multiband compressor has a lane (and a work area)
    // for each of the two buses that exist, and no more.
    EXPECT_EQ(e->fft_multiband->lane_count(), 8);
    EXPECT_EQ(e->second_fft_multiband->lane_count(), 2);
    // With two lanes, entry 1 of the work-area array is the second lane bus's FFT work area and
    // entry 2 is null.
    EXPECT_EQ(e->second_fft_multiband->lane_work_areas[1], e->second_lane_buses.bus[1].fft_work);
    EXPECT_EQ(e->second_fft_multiband->lane_work_areas[2], nullptr);
}

// fft_work_max must be positive and equal to the free function's value. The ASSERTs on buses 0 to
// 6 stop the test at the first missing buffer or work area, before the transforms below use bus
// 0's work area.
TEST(EngineConstruction, BusesCarryTheLargestFftWorkArea) {
    auto e = std::make_unique<Engine>(1);
    EXPECT_GT(e->fft_work_max, 0);
    EXPECT_EQ(e->fft_work_max, fft_work_max());
    for (int i : {0, 1, 2, 3, 4, 5, 6}) {
        ASSERT_NE(e->buses[i].buffer, nullptr);
        ASSERT_NE(e->buses[i].fft_work, nullptr);
    }
    EXPECT_EQ(e->lane_buses.count, 8);
    EXPECT_EQ(e->back_lane_buses.count, 8);
    EXPECT_EQ(e->middle_lane_buses.count, 8);
    EXPECT_EQ(e->second_lane_buses.count, 2);
    // Every plan of orders 1 to 16 transforms with a bus's work area.
    for (int order = 1; order <= 16; ++order) {
        const FftPlan* plan = fft_plan(order);
        ASSERT_NE(plan, nullptr) << order;
        const int n = 1 << order;
        // x holds n + 2 floats for the in-place real transform, while original keeps n. Each value
        // is (i * 37) % 101 - 50, within -50..50; for example, i = 3 gives 111 % 101 - 50 = -40.
        std::vector<float> x(n + 2), original(n);
        for (int i = 0; i < n; ++i) original[i] = x[i] = float((i * 37) % 101) - 50.0f;
        ASSERT_EQ(fft_forward_real_inplace(x.data(), plan, e->buses[0].fft_work), FftOk);
        ASSERT_EQ(fft_inverse_real_inplace(x.data(), plan, e->buses[0].fft_work), FftOk);
        // x is compared with original directly, so the inverse must undo the forward pass, scaling
        // included. The stride 1 + n / 64 checks every sample at small orders and 64 samples at
        // order 16 (stride 1025 over 65536).
        for (int i = 0; i < n; i += 1 + n / 64) ASSERT_NEAR(x[i], original[i], 1e-3f) << order << " " << i;
    }
    EXPECT_EQ(fft_plan(0), nullptr);
    EXPECT_EQ(fft_plan(17), nullptr);
}

// value is the text put in NUMBER_OF_PROCESSORS, or null for unset; expected -1 defers to the OS
// processor count.
struct ProcessorCase {
    const char* value;  // null: unset
    int expected;       // -1: the system's processor count decides
};
void PrintTo(const ProcessorCase& c, std::ostream* os) { *os << (c.value ? c.value : "unset"); }

class EngineMulticore : public ::testing::TestWithParam<ProcessorCase> {};

TEST_P(EngineMulticore, AvailabilityFollowsNumberOfProcessors) {
    ScopedEnv env("NUMBER_OF_PROCESSORS", GetParam().value);
    auto e = std::make_unique<Engine>(1);
    // With expected -1, multicore is expected only when the OS reports more than one processor.
    const int expected = GetParam().expected >= 0 ? GetParam().expected : (platform::os_processor_count() > 1);
    EXPECT_EQ(e->multicore_available, expected);
}

// In this table only "1" disables multicore; "01", an empty value and larger counts all enable it.
// The name generator yields Value1, Value2, Value8, Value01, Empty and Unset, since a gtest name
// cannot be empty.
INSTANTIATE_TEST_SUITE_P(Cases, EngineMulticore,
                         ::testing::Values(ProcessorCase{"1", 0}, ProcessorCase{"2", 1}, ProcessorCase{"8", 1},
                                           ProcessorCase{"01", 1}, ProcessorCase{"", 1},
                                           ProcessorCase{nullptr, -1}),
                         [](const auto& info) {
                             const char* v = info.param.value;
                             return v ? (*v ? "Value" + std::string(v) : std::string("Empty")) : std::string("Unset");
                         });

TEST(EngineConstruction, StartsWithTheDefaultRdsTexts) {
    auto e = std::make_unique<Engine>(1);
    EXPECT_EQ(e->rds_encoder->group_source->text(0),
              "2s:AURI/2s:VOX/<1=1.5s,2..-2=2t,-1=1.5s:AURIVOX PROCESSING/1s:\\T2h\\:\\T02m\\:\\T02s/"
              "1s:\\T2h\\.\\T02m\\:\\T02s/1s:\\T2h\\:\\T02m\\:\\T02s");
    EXPECT_EQ(e->rds_encoder->group_source->text(1), "60s:Aurivox: Professional Audio Processing/30s:Aurivox");
}

// One wake-up with nothing queued must complete exactly one batch. The loop polls up to 500 times
// at 10 ms, giving the worker about 5 s. Queue and done counts stay 0 because nothing was
// submitted, and stopping the worker leaves 18 threads.
TEST(EngineConstruction, CompositeWorkerCompletesAnEmptyBatchPerWakeUp) {
    auto e = std::make_unique<Engine>(1);
    e->wake_composite_worker();
    for (int i = 0; i < 500 && e->composite_batches_completed.load() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(e->composite_batches_completed.load(), 1);
    EXPECT_EQ(e->composite_queue_count.load(), 0);
    EXPECT_EQ(e->composite_done_count.load(), 0);
    e->stop_composite_worker();
    EXPECT_EQ(e->worker_thread_count(), engine_threads - 1);
    EXPECT_EQ(e->stream_format.entry_rate[4], 44100);
}

TEST(EngineConstruction, RandomGeneratorGivesFifteenBitValues) {
    // Seeded with 1, the first three values are pinned. 100000 further draws must reach both 0 and
    // 32767, so the values span exactly 15 bits.
    Random15 r(1);
    EXPECT_EQ(r.next(), 41);
    EXPECT_EQ(r.next(), 18467);
    EXPECT_EQ(r.next(), 6334);
    int low = 32767, high = 0;
    for (int i = 0; i < 100000; ++i) {
        const int v = r.next();
        low = std::min(low, v);
        high = std::max(high, v);
    }
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 32767);
}

// Without queue storage for the composite worker (this program never makes
// any) the composite stage runs inline even where the worker may be used.
TEST(EngineMulticore, CompositeStageRunsInlineWithoutQueueStorage) {
    EngineHarness h;
    h->composite_worker_allowed = 1;
    h->multicore_available = 1;
    const int delay = h.prime();
    // composite_on_worker reads 1 after priming, yet the empty queue count and an output equal to
    // the delayed input show the stage ran inline.
    EXPECT_EQ(h->composite_on_worker, 1);
    const std::vector<float> in = stereo_test_signal(6000);
    const std::vector<float> out = h.run(in);
    int mismatches = 0;
    // Both sides are rounded to the nearest integer, so only a difference that changes the rounded
    // value counts. Samples before the delay are skipped.
    for (size_t i = delay; i < out.size(); ++i) mismatches += std::lround(out[i]) != std::lround(in[i - delay]);
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(h->composite_queue_count.load(), 0);
}
