// The real program with the console defaults (`-s ""`) on thirty seconds of
// music-like programme: the AGC rides its loudness as its settings predict.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dynamics/programme_ride.h"
#include "program_runner.h"

using namespace console_test;

TEST(ProgramAgc, SlowConsoleDefaultsRideThirtySeconds) {
    TempDir dir;
    const std::vector<float> in = programme_ride::input();
    std::vector<std::int16_t> samples(in.begin(), in.end());
    Bytes input;
    put_samples(input, samples);
    write_file(dir.file("in.raw"), input);
    const e2e::ProgramResult r =
        e2e::run_aurivox({{"-q", dir.file("in.raw"), dir.file("out.raw"), "-s", ""}, {}, dir.file(""), {}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::int16_t> y = samples_of(read_file(dir.file("out.raw")));
    ASSERT_EQ(y.size(), in.size());
    const std::vector<float> out(y.begin(), y.end());
    const programme_ride::Figures f = programme_ride::measure(in, out);
    programme_ride::expect_ridden_as_predicted(f);
    RecordProperty("ride", f.table());
    std::printf("%s", f.table().c_str());
}
