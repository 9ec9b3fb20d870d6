// The real program with the console defaults (`-s ""`) on thirty seconds of
// music-like programme: the whole default chain (pre-amplifier, AGC, classic
// multiband compressor) as the engine runs it in this process, within the
// dither. Beyond the pre-amplifier the chain only takes gain away; the AGC
// brings the loud stretch down below its target (the multiband compressor
// takes some more) and lets the quiet stretch rise again. The AGC's own
// ride is measured without the multiband in ProgrammeInEngine.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dynamics/programme_ride.h"
#include "program_runner.h"
#include "reference_audio.h"

using namespace test_support;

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
    const Bytes written = read_file(dir.file("out.raw"));
    EXPECT_EQ(e2e::samples_off_reference(e2e::reference_audio(input, dir.file("")), written, 0), 0);
    const std::vector<std::int16_t> y = samples_of(written);
    ASSERT_EQ(y.size(), in.size());
    const std::vector<float> out(y.begin(), y.end());
    const programme_ride::Figures f = programme_ride::measure(in, out);
    SCOPED_TRACE(f.table());
    for (int s = 0; s < programme_ride::seconds; ++s) EXPECT_LE(f.agc_db[s], 0.05) << "second " << s;
    for (int s = 17; s < 20; ++s) EXPECT_LT(f.out_dbfs[s], programme_ride::target_dbfs) << "second " << s;
    EXPECT_GT(f.agc_db[29] - f.agc_db[20], 3.0);
    RecordProperty("ride", f.table());
    std::printf("%s", f.table().c_str());
}
