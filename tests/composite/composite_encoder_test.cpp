#include "composite/composite_encoder.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/composite_record.h"
#include "engine/engine.h"

TEST(CompositeEncoder, PassesThePostAmplifiedOutputAndTracksItsPeaks) {
    auto e = std::make_unique<Engine>(1);
    CompositeEncoder& enc = e->composite_encoder;
    e->MainPosA = 0.5f;
    CompositeRecord left{100.0f, 2000.0f, -3000.0f, 0, 1, nullptr, 0.0f};
    CompositeRecord right{100.0f, -800.0f, 400.0f, 0, 1, nullptr, 0.0f};
    EXPECT_EQ(enc.encode_sample(*e, left), 1000.0f);
    EXPECT_EQ(enc.encode_sample(*e, right), -400.0f);
    EXPECT_EQ(e->output_peak[0], 1000.0f);
    EXPECT_EQ(e->output_peak[1], 400.0f);
    e->deemphasized_output = 1;
    EXPECT_EQ(enc.encode_sample(*e, left), -1500.0f);
    EXPECT_EQ(e->output_peak[0], 1500.0f);
    CompositeRecord later = left;
    later.first = 0;  // a further call for the same input sample
    EXPECT_EQ(enc.encode_sample(*e, later), 0.0f);
}
