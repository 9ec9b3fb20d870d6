// Stages set back to their defaults after they have run: their band signals
// and detector histories are clear again, and where the reset restores the
// whole state the same input gives, bit for bit, what a new stage gives.
// (A reset clears those buffers only once something has written them; these
// tests hold the reset of a used stage to the state a new one starts from.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "dynamics/band_stage_fixture.h"
#include "dynamics/classic_multiband.h"
#include "dynamics/fft_band_compressor.h"
#include "dynamics/fft_multiband.h"
#include "dynamics/natural_dynamics.h"
#include "dynamics/noise_gate.h"
#include "dynamics/planar_runner.h"
#include "support/programme_signal.h"

namespace {

constexpr int order = 11;
constexpr int frames_per_block = 1 << order;

// Interleaved blocks of the music programme, from `first_block` on.
std::vector<float> programme_block(int index) {
    static const std::vector<float> music =
        music_programme(12L * frames_per_block, [](long s) { return 3000.0 + 20.0 * static_cast<double>(s % 700); });
    const auto from = music.begin() + 2L * index * frames_per_block;
    return std::vector<float>(from, from + 2L * frames_per_block);
}

// Blocks `first` .. `first + count - 1` through `stage`, outputs joined.
std::vector<float> run_band_blocks(SpectralBandStage& stage, BlockRig& rig, int first, int count) {
    std::vector<float> out;
    for (int b = first; b < first + count; ++b) {
        std::vector<float> block = programme_block(b);
        rig.run(stage, block, SpectralBandStage::copy_result);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

// The largest magnitude in every band signal (both blocks) and output.
float largest_band_value(SpectralBandStage& stage) {
    float largest = 0.0f;
    for (int k = 1; k <= stage.band_count; ++k) {
        const float* parts[3] = {stage.band_signal(0, k), stage.band_signal(1, k), stage.band_output(k)};
        for (const float* part : parts)
            for (int i = 0; i < SpectralBandStage::band_floats; ++i) largest = std::max(largest, std::fabs(part[i]));
    }
    return largest;
}

template <class Stage, class Make>
void expect_band_signals_cleared(Make make) {
    TestBus bus;
    BlockRig rig(order);
    std::unique_ptr<Stage> stage = make(bus);
    run_band_blocks(*stage, rig, 0, 6);
    ASSERT_GT(largest_band_value(*stage), 100.0f);
    stage->load_defaults();
    EXPECT_EQ(largest_band_value(*stage), 0.0f);
}

template <class Stage, class Make>
void expect_reset_matches_new(Make make) {
    TestBus used_bus, new_bus;
    BlockRig used_rig(order), new_rig(order);
    std::unique_ptr<Stage> used = make(used_bus);
    run_band_blocks(*used, used_rig, 0, 6);
    used->load_defaults();
    std::unique_ptr<Stage> fresh = make(new_bus);
    const std::vector<float> after_reset = run_band_blocks(*used, used_rig, 6, 4);
    const std::vector<float> from_new = run_band_blocks(*fresh, new_rig, 6, 4);
    ASSERT_EQ(after_reset.size(), from_new.size());
    EXPECT_TRUE(after_reset == from_new);
}

}  // namespace

TEST(DefaultsAfterUse, BandStagesClearTheirBandSignals) {
    {
        SCOPED_TRACE("noise gate");
        expect_band_signals_cleared<NoiseGate>([](TestBus& bus) {
            return std::make_unique<NoiseGate>(bus.bus, bus.shared.data(), bus.shared.data() + 4096);
        });
    }
    {
        SCOPED_TRACE("classic multiband");
        expect_band_signals_cleared<ClassicMultiband>(
            [](TestBus& bus) { return std::make_unique<ClassicMultiband>(bus.bus, bus.shared.data()); });
    }
}

// Natural dynamics resets its whole state, the smoothing passes' histories
// included.
TEST(DefaultsAfterUse, NaturalDynamicsStartsAgainFromNothing) {
    auto make = [](TestBus& bus) { return std::make_unique<NaturalDynamics>(bus.bus, bus.shared.data()); };
    expect_band_signals_cleared<NaturalDynamics>(make);
    expect_reset_matches_new<NaturalDynamics>(make);
}

// The FFT compressors' detector histories: a singleband compressor and the
// bands of the multiband compressor, run, reset and run again.
TEST(DefaultsAfterUse, FftCompressorsStartAgainFromNothing) {
    const std::vector<float> first = music_programme(44100, [](long) { return 9000.0; });
    const std::vector<float> second = music_programme(44100, [](long s) { return 2000.0 + 0.2 * s; });
    {
        SCOPED_TRACE("singleband");
        TestBus used_bus, new_bus;
        FftBandCompressor used(used_bus.bus, FftBandCompressor::singleband_kind);
        FftBandCompressor fresh(new_bus.bus, FftBandCompressor::singleband_kind);
        auto stage = [](FftBandCompressor& c) {
            return [&c](BlockContext* context, float* rows) { c.process_single(context, rows, 2); };
        };
        PlanarRunner().run(first, stage(used));
        used.load_defaults();
        EXPECT_TRUE(PlanarRunner().run(second, stage(used)) == PlanarRunner().run(second, stage(fresh)));
    }
    {
        SCOPED_TRACE("multiband bands");
        PlanLaneBuses used_lanes(2), new_lanes(2);
        auto used = std::make_unique<FftMultiband>(used_lanes.lanes);
        auto fresh = std::make_unique<FftMultiband>(new_lanes.lanes);
        auto stage = [](FftMultiband& m) {
            return [&m](BlockContext* context, float* rows) { m.process(context, rows, 2); };
        };
        PlanarRunner().run(first, stage(*used));
        for (int b = 0; b < used->mb_band_count; ++b) used->mb_bands[b]->load_defaults();
        EXPECT_TRUE(PlanarRunner().run(second, stage(*used)) == PlanarRunner().run(second, stage(*fresh)));
    }
}
