/*
 * Checks that the single-sideband mask gives the same block whether its two halves run one after
 * the other or on two threads at once. A sequential fixture computes the expected block, and a
 * second fixture, with the half mask prepared first on the calling thread, runs the second half on
 * a helper thread while the calling thread runs the first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "block_generator_fixture.h"

// The two halves of the single-sideband mask on two threads, the half mask
// prepared first on the calling thread: the result equals the two halves
// run one after the other.
TEST(CompositeBlockGeneratorThreads, MaskHalvesOnTwoThreads) {
    constexpr int order = 14;
    constexpr int n = 1 << order;
    std::vector<float> signal(n);
    for (int i = 0; i < n; ++i)
        signal[i] = static_cast<float>(3000.0 * std::sin(0.37 * i) + 2000.0 * std::cos(1.91 * i));

    BlockGeneratorFixture sequential(order, 176400.0f);
    sequential.generator->generate_carriers(sequential.context, 1, 0, &sequential.rds);
    std::vector<float> expected = signal;
    sequential.generator->ssb_mask(CompositeBlockGenerator::first_half, expected.data(), n);
    sequential.generator->ssb_mask(CompositeBlockGenerator::second_half, expected.data(), n);

    BlockGeneratorFixture f(order, 176400.0f);
    CompositeBlockGenerator& g = *f.generator;
    g.generate_carriers(f.context, 1, 0, &f.rds);
    // Type 3 keeps the expected block computed before the loop; each other type first rebuilds it
    // on the sequential generator.
    for (int type : {3, 1, 2}) {
        g.ssb_type = type;
        if (type != 3) {
            sequential.generator->ssb_type = type;
            expected = signal;
            sequential.generator->ssb_mask(CompositeBlockGenerator::first_half, expected.data(), n);
            sequential.generator->ssb_mask(CompositeBlockGenerator::second_half, expected.data(), n);
        }
        std::vector<float> data = signal;
        // Called before the helper starts, so both halves share what it prepared.
        g.prepare_half_mask(n);
        std::thread helper([&] { g.ssb_mask(CompositeBlockGenerator::second_half, data.data(), n); });
        g.ssb_mask(CompositeBlockGenerator::first_half, data.data(), n);
        // Joining before the check makes the helper's writes visible to this thread.
        helper.join();
        // Exact equality: the threaded split must match bit for bit.
        for (int i = 0; i < n; ++i) ASSERT_EQ(data[i], expected[i]) << "type " << type << " at " << i;
    }
}
