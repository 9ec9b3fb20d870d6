// The band tables of the three band stages, in bins: rise start, rise end,
// fall start, fall end of a band, after one block at a given frame size.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dynamics/classic_multiband.h"
#include "dynamics/natural_dynamics.h"
#include "dynamics/band_stage_fixture.h"
#include "dynamics/noise_gate.h"

namespace {

using Edges = std::array<int, 4>;

Edges edges_of(const SpectralBandStage& s, int k) {
    return {s.band_edges[k][0], s.band_edges[k][1], s.band_edges[k][2], s.band_edges[k][3]};
}

}  // namespace

TEST(BandTables, EdgesInBins) {
    TestBus bus;
    struct Case {
        const char* what;
        int order;
        std::function<SpectralBandStage*(TestBus&)> make;
        int band;
        Edges edges;
    };
    auto gate = [](TestBus& b) { return new NoiseGate(b.bus, b.shared.data(), b.shared.data() + 4096); };
    auto multiband = [](TestBus& b) { return new ClassicMultiband(b.bus, b.shared.data()); };
    auto multiband_band6_at_1400 = [](TestBus& b) {
        auto* m = new ClassicMultiband(b.bus, b.shared.data());
        m->band_frequency[5] = 1400.0f;
        return m;
    };
    auto natural = [](TestBus& b) { return new NaturalDynamics(b.bus, b.shared.data()); };
    const Case cases[] = {
        // The gate: below about 500 Hz, octaves, above about 16 kHz.
        {"gate band 1", 11, gate, 1, {0, 0, 17, 28}},
        {"gate band 4", 11, gate, 4, {70, 115, 140, 230}},
        {"gate band 7", 11, gate, 7, {563, 921, 1025, 1025}},
        // The multiband: transitions from a tenth above a band's frequency
        // to a fifth below the next one's.
        {"multiband band 1", 11, multiband, 1, {0, 0, 2, 3}},
        {"multiband band 10", 11, multiband, 10, {487, 650, 1025, 1025}},
        {"multiband band 5 at 1024 frames", 10, multiband, 5, {8, 14, 17, 28}},
        // At 512 frames the default middle transitions are laid out around
        // 250 and 600 Hz; with band 6 moved that layout is off.
        {"multiband band 5 at 512 frames", 9, multiband, 5, {3, 6, 7, 14}},
        {"multiband band 4 at 512 frames", 9, multiband, 4, {2, 2, 3, 6}},
        {"multiband band 5, band 6 moved", 9, multiband_band6_at_1400, 5, {4, 7, 8, 14}},
        // Natural dynamics: 18 fixed bands up to the Nyquist frequency.
        {"natural band 1", 11, natural, 1, {0, 0, 2, 3}},
        {"natural band 2", 11, natural, 2, {2, 3, 4, 5}},
        {"natural band 18", 11, natural, 18, {771, 967, 1025, 1025}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<SpectralBandStage> stage(c.make(bus));
        BlockRig rig(c.order);
        std::vector<float> block(2 * rig.n, 0.0f);
        rig.run(*stage, block, 2);
        EXPECT_EQ(edges_of(*stage, c.band), c.edges);
    }
}

// Without a sample rate every band is empty: the block entry outputs
// silence in mode 2 and the input unchanged in mode 3.
TEST(BandTables, NoRateMeansNoBands) {
    TestBus bus;
    NoiseGate gate(bus.bus, bus.shared.data(), bus.shared.data() + 4096);
    ClassicMultiband multiband(bus.bus, bus.shared.data());
    NaturalDynamics natural(bus.bus, bus.shared.data());
    for (SpectralBandStage* stage : {static_cast<SpectralBandStage*>(&gate), static_cast<SpectralBandStage*>(&multiband),
                                     static_cast<SpectralBandStage*>(&natural)}) {
        for (int mode : {2, 3}) {
            BlockRig rig(10, 0.0f);
            const std::vector<float> in = noise(2 * rig.n, 5000.0f);
            std::vector<float> block = in;
            rig.run(*stage, block, mode);
            for (int k = 0; k <= stage->band_count; ++k) EXPECT_EQ(edges_of(*stage, k), (Edges{0, 0, 0, 0}));
            for (size_t i = 0; i < block.size(); ++i) ASSERT_EQ(block[i], mode == 2 ? 0.0f : in[i]) << i;
        }
    }
}

// The table follows its settings and rate from block to block: a band
// frequency moved between blocks, and then a new rate, rebuild it at the
// next block; a rate of 0 empties it and a usable rate builds it again.
TEST(BandTables, RebuiltWhenASettingOrTheRateChanges) {
    TestBus bus;
    ClassicMultiband multiband(bus.bus, bus.shared.data());
    BlockRig rig(9);
    std::vector<float> block(2 * rig.n, 0.0f);
    rig.run(multiband, block, 2);
    EXPECT_EQ(edges_of(multiband, 5), (Edges{3, 6, 7, 14}));
    multiband.band_frequency[5] = 1400.0f;
    rig.run(multiband, block, 2);
    EXPECT_EQ(edges_of(multiband, 5), (Edges{4, 7, 8, 14}));
    rig.context.rate = 0.0f;
    rig.run(multiband, block, 2);
    EXPECT_EQ(edges_of(multiband, 5), (Edges{0, 0, 0, 0}));
    // Half the rate: every bin is half as wide, so band 5 (689 Hz, between
    // 345 Hz and the moved 1400 Hz) spans twice the bins: its fall ends at
    // 1400 - 0.2 (1400 - 689) = 1258 Hz, bin 29.
    rig.context.rate = 22050.0f;
    rig.run(multiband, block, 2);
    EXPECT_EQ(edges_of(multiband, 5), (Edges{8, 14, 17, 29}));
}

// The edge shapes of the split and the join are kept from block to block and
// formed again only when the table, the frame size or the split's shape
// change: a stage that went through other tables, another frame size and the
// other split comes back to the same output, bit for bit, as a fresh one.
TEST(BandTables, KeptEdgeShapesFollowEveryChange) {
    TestBus bus;
    ClassicMultiband fresh(bus.bus, bus.shared.data());
    ClassicMultiband moved(bus.bus, bus.shared.data());
    BlockRig small(9), rig(10);
    std::vector<float> silence(2 * small.n, 0.0f);
    auto silent_block = [&](ClassicMultiband& m, uint8_t flat) {
        m.flat_response = flat;
        std::vector<float> block(2 * rig.n, 0.0f);
        rig.run(m, block, 2);
    };
    silent_block(fresh, 1);
    moved.flat_response = 0;
    small.run(moved, silence, 2);
    moved.band_frequency[5] = 1500.0f;
    silent_block(moved, 0);
    silent_block(moved, 1);
    moved.band_frequency[5] = fresh.band_frequency[5];
    moved.band_frequency[2] = 200.0f;
    silent_block(moved, 1);
    moved.band_frequency[2] = fresh.band_frequency[2];
    silent_block(moved, 0);
    silent_block(moved, 1);

    std::vector<float> a(2 * rig.n), b;
    uint32_t seed = 7;
    for (float& x : a) {
        seed = seed * 1664525u + 1013904223u;
        x = 30000.0f * (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f);
    }
    b = a;
    rig.run(fresh, a, 2);
    rig.run(moved, b, 2);
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(std::bit_cast<uint32_t>(a[i]), std::bit_cast<uint32_t>(b[i])) << i;
}
