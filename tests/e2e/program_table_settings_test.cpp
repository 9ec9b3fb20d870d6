// The whole parameter table through the real program: a settings file with
// values on every processing page reads back and exports unchanged, and -V
// echoes every saved item of it with its value.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/engine.h"
#include "params/table_values.h"
#include "program_runner.h"

namespace {

using namespace test_support;
using e2e::ProgramResult;
using e2e::run_aurivox;

}  // namespace

TEST(ProgramTableSettings, EveryPageTravelsThroughTheProgram) {
    TempDir dir;
    const std::string folder = dir.file("");
    const std::string a = dir.file("a.vxs"), b = dir.file("b.vxs");

    // A file with random values on the processing pages from natural dynamics
    // on, written by the program's own start-up state.
    {
        Engine engine(1);
        ParameterRegistry registry(engine);
        engine.apply_console_defaults();
        registry.pull_engine_into_registry(&engine);
        std::mt19937 random(5);
        table_values::randomize(registry, registry.index_of(10210), random);
        ASSERT_TRUE(registry.save_vxs_file(a.c_str(), vxs_format_version, true));
    }
    // What the reader echoes: every saved item of the range as the file sets
    // it (curve points that share a name take the one value the file has),
    // the points of a curve on one line.
    std::string expected_echo;
    {
        Engine engine(1);
        ParameterRegistry registry(engine);
        engine.apply_console_defaults();
        registry.pull_engine_into_registry(&engine);
        VxsLoadRequest request;
        request.load(&engine, registry, a.c_str());
        for (int32_t i : table_values::saved_positions(registry)) {
            ParamItem* item = registry.item_at_index(i);
            if (!item->value_text(0)) continue;
            expected_echo += item->section + ":" + item->name(0) + " = ";
            for (int e = 0; e < item->rows(); ++e)
                expected_echo += std::string(item->value_text(e)) + (e + 1 < item->rows() ? "  " : "\n");
        }
    }

    const ProgramResult run = run_aurivox({{"-q", "-V", "-s", a, "-x", b}, {}, folder, {}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(text_of(read_file(b)), text_of(read_file(a)));

    const std::string rule(76, '=');
    ASSERT_EQ(run.err.rfind("VERBOSE INFO:\n" + rule + "\n", 0), 0u);
    const std::size_t begin = 14 + 77;
    const std::size_t closing = run.err.find(rule + "\n\n", begin);
    ASSERT_NE(closing, std::string::npos);
    const std::string echoed = run.err.substr(begin, closing - begin);
    EXPECT_EQ(echoed, expected_echo);
    EXPECT_NE(echoed.find("\nMultiband Compressor:Center frequency - Band -1 = "), std::string::npos);
    EXPECT_NE(echoed.find("\nEqualizer:PEQ 10 Hz = "), std::string::npos);
}
