// The settings file that `-p NAME -x FILE` writes, byte for byte, for one
// factory preset of each category (fixtures in tests/e2e/golden, whose
// values were checked against what each preset states before they were
// committed). A change to any setting's default, name or text form shows
// here; after checking such a change, run the test with
// AURIVOX_UPDATE_GOLDEN=1 to write the new fixtures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "program_runner.h"
#include "support/build_paths.h"

namespace {

using namespace test_support;
using e2e::ProgramResult;
using e2e::run_aurivox;

struct Golden {
    const char* preset;   // as given to -p
    const char* fixture;  // in tests/e2e/golden
};

const Golden goldens[] = {
    {"generic/quasar", "generic_quasar.vxs"},                 // 0/5
    {"web/zephyr", "web_zephyr.vxs"},                         // 1/16
    {"europe/hunch ii fm (europe", "europe_hunch_ii.vxs"},    // 2/18
    {"75/oddball", "us_oddball.vxs"},                         // 3/17
    {"am/transmitter - europe - more", "am_europe_more_bass.vxs"},  // 4/1
};

TEST(ProgramPresetGolden, OnePresetOfEachCategoryExportsItsFixture) {
    const bool update = std::getenv("AURIVOX_UPDATE_GOLDEN") != nullptr;
    for (const Golden& g : goldens) {
        TempDir dir;
        const std::string out = dir.file("preset.vxs");
        const ProgramResult r = run_aurivox({{"-p", g.preset, "-x", out}, {}, dir.file(""), {}});
        ASSERT_EQ(r.exit_code, 0) << g.preset << "\n" << r.err;
        const std::string fixture = std::string(build_paths::source_dir) + "/tests/e2e/golden/" + g.fixture;
        const Bytes got = read_file(out);
        ASSERT_FALSE(got.empty()) << g.preset;
        if (update) write_file(fixture, got);
        const Bytes want = read_file(fixture);
        ASSERT_EQ(got.size(), want.size()) << g.preset << ": " << fixture;
        std::size_t first_difference = 0;
        while (first_difference < got.size() && got[first_difference] == want[first_difference]) ++first_difference;
        EXPECT_EQ(first_difference, got.size()) << g.preset << ": differs from " << fixture << " at byte "
                                                << first_difference;
    }
}

}  // namespace
