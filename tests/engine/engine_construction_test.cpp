/*
 * Checks that a newly built engine starts with settings_changed at 1.
 */
#include "engine/engine.h"

#include <gtest/gtest.h>

TEST(EngineConstruction, Smoke) {
    auto e = std::make_unique<Engine>(1);
    EXPECT_EQ(e->settings_changed, 1);
}
