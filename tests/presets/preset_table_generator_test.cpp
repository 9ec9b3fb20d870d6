// The generator of the preset tables on data files of its own: plain and
// family bodies, the drive's shown form, curve points that share a name,
// and the mistakes a data file can hold, each stopping the build with the
// file and line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/audio_files.h"
#include "support/build_paths.h"

namespace {

using test_support::TempDir;

// The generator binary is expected in the same folder as the program named by
// build_paths::program.
std::string generator_path() {
    return (std::filesystem::path(build_paths::program).parent_path() / "preset_table_generator").string();
}

// exit_code stays -1 when the generator did not exit normally, for example when a signal ended it.
struct Generated {
    int exit_code = -1;
    std::string messages;  // standard error
    std::string source;    // the table source of the data file
    std::string index;
};

// A file that cannot be opened reads as empty text, so a failed run leaves source and index empty
// instead of throwing.
std::string read_all(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The data is always written as sample.preset, so error messages read "sample.preset:N:" and the
// table source is named preset_data_sample.cpp next to preset_data_index.cpp in the out folder.
// Standard error goes to messages.txt through the shell, and the status is decoded with
// WIFEXITED/WEXITSTATUS.
Generated generate(const std::string& data) {
    TempDir dir;
    const std::string file = dir.file("sample.preset");
    std::ofstream(file) << data;
    const std::string command =
        generator_path() + " " + dir.file("out") + " " + file + " 2> " + dir.file("messages.txt");
    const int status = std::system(command.c_str());
    Generated g;
    g.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    g.messages = read_all(dir.file("messages.txt"));
    g.source = read_all(dir.file("out/preset_data_sample.cpp"));
    g.index = read_all(dir.file("out/preset_data_index.cpp"));
    return g;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(PresetTableGenerator, PlainAndFamilyBodies) {
    // "#" lines and blank lines carry no step; base_one has eight steps. family_one copies those
    // eight, and "change" rewrites 6/0 in place (16 to 8). "drop" removes 10/0, leaving 7, "first"
    // puts the key at the front (8), and "add" appends the scale at the end (9). Those are the
    // lengths in the index.
    const Generated g = generate(
        "# a comment\n"
        "body base_one\n"
        "direct-real 6 0 16\n"
        "direct-drive 8 0 2.24\n"
        "direct-bool 10 0 1\n"
        "text 243 0 Steep Optimal\n"
        "point 565 255 -0.489796\n"
        "field clip-lane-value 0 1\n"
        "step noise-threshold 6\n"
        "call other_body\n"
        "\n"
        "body family_one\n"
        "base base_one\n"
        "change direct-real 6 0 8\n"
        "drop 10 0\n"
        "first direct-key 263 0 9\n"
        "add direct-scale 107 0 1.2\n");
    // Asserted, so the finds and substr below never run on the empty source of a failed run.
    ASSERT_EQ(g.exit_code, 0) << g.messages;
    // The drive as shown is stored as drive - 1; texts run to the line's end.
    EXPECT_TRUE(contains(g.source,
                         "const PresetOp body_base_one[] = {\n"
                         "    {PresetOpKind::direct_real, 6, 0, 16.0f, 0, nullptr},\n"
                         "    {PresetOpKind::direct_real, 8, 0, 1.24f, 0, nullptr},\n"
                         "    {PresetOpKind::direct_bool, 10, 0, 1.0f, 1, nullptr},\n"
                         "    {PresetOpKind::text, 243, 0, 0.0f, 0, \"Steep Optimal\"},\n"
                         "    {PresetOpKind::point, 565, 255, -0.489796f, 0, nullptr},\n"
                         "    {PresetOpKind::field, 0, 0, 1.0f, 0, nullptr},\n"
                         "    {PresetOpKind::step, 1, 6, 0.0f, 0, nullptr},\n"
                         "    {PresetOpKind::call, 0, 0, 0.0f, 0, \"other_body\"},\n"
                         "};\n"))
        << g.source;
    EXPECT_TRUE(contains(g.source,
                         "const PresetOp body_family_one[] = {\n"
                         "    {PresetOpKind::direct_key, 263, 0, 9.0f, 9, nullptr},\n"
                         "    {PresetOpKind::direct_real, 6, 0, 8.0f, 0, nullptr},\n"
                         "    {PresetOpKind::direct_real, 8, 0, 1.24f, 0, nullptr},\n"))
        << g.source;
    EXPECT_TRUE(contains(g.source, "    {PresetOpKind::direct_scale, 107, 0, 1.2f, 0, nullptr},\n};\n"));
    // The dropped boolean must be absent from the family body, not just moved.
    EXPECT_FALSE(contains(g.source.substr(g.source.find("body_family_one[] = ")), "direct_bool, 10"));
    // The index, sorted by name, with each body's length.
    EXPECT_TRUE(
        contains(g.index, "{\"base_one\", data::body_base_one, 8},\n    {\"family_one\", data::body_family_one, 9},"))
        << g.index;
}

// The drive as shown becomes drive - 1 taken before the narrowing to single
// precision: for these drives float(drive) - 1 is one step away from the
// constant nearest to drive - 1.
TEST(PresetTableGenerator, DriveIsStoredAsTheNearestConstantToDriveMinusOne) {
    const Generated g = generate(
        "body drives\n"
        "direct-drive 8 0 2.1\n"
        "direct-drive 8 0 1.2\n"
        "direct-drive 8 0 1.71\n"
        "direct-drive 8 0 1.21\n"
        "direct-drive 8 0 1.19\n"
        "direct-drive 8 0 1.06\n");
    ASSERT_EQ(g.exit_code, 0) << g.messages;
    // Each stored value is the shown drive minus one, written as the nearest float literal: 2.1
    // becomes 1.1f, and 1.06 becomes 0.06f.
    EXPECT_TRUE(contains(g.source,
                         "const PresetOp body_drives[] = {\n"
                         "    {PresetOpKind::direct_real, 8, 0, 1.1f, 0, nullptr},\n"
                         "    {PresetOpKind::direct_real, 8, 0, 0.2f, 0, nullptr},\n"
                         "    {PresetOpKind::direct_real, 8, 0, 0.71f, 0, nullptr},\n"
                         "    {PresetOpKind::direct_real, 8, 0, 0.21f, 0, nullptr},\n"
                         "    {PresetOpKind::direct_real, 8, 0, 0.19f, 0, nullptr},\n"
                         "    {PresetOpKind::direct_real, 8, 0, 0.06f, 0, nullptr},\n"
                         "};\n"))
        << g.source;
}

// A setting named without a value keeps its place in the list, with the
// kind it names; a family body may give it a value.
TEST(PresetTableGenerator, KeptSettingsStayInTheList) {
    // A kept setting becomes kind kept with its named type as the text, and still counts toward
    // the length: list_one has four steps. "change" on a kept setting turns it into a real with a
    // value in the same first place.
    const Generated g = generate(
        "body list_one\n"
        "real 425 0 keep\n"
        "bool 422 0 keep\n"
        "point 565 7 keep\n"
        "real 424 0 0.5\n"
        "\n"
        "body list_two\n"
        "base list_one\n"
        "change real 425 0 2\n");
    ASSERT_EQ(g.exit_code, 0) << g.messages;
    EXPECT_TRUE(contains(g.source,
                         "const PresetOp body_list_one[] = {\n"
                         "    {PresetOpKind::kept, 425, 0, 0.0f, 0, \"real\"},\n"
                         "    {PresetOpKind::kept, 422, 0, 0.0f, 0, \"bool\"},\n"
                         "    {PresetOpKind::kept, 565, 7, 0.0f, 0, \"point\"},\n"
                         "    {PresetOpKind::real, 424, 0, 0.5f, 0, nullptr},\n"
                         "};\n"))
        << g.source;
    EXPECT_TRUE(contains(g.source,
                         "const PresetOp body_list_two[] = {\n"
                         "    {PresetOpKind::real, 425, 0, 2.0f, 0, nullptr},\n"
                         "    {PresetOpKind::kept, 422, 0, 0.0f, 0, \"bool\"},\n"))
        << g.source;
    EXPECT_TRUE(contains(g.index, "{\"list_one\", data::body_list_one, 4},")) << g.index;

    // keep is refused for text and the direct kinds, and the element range is checked on kept
    // points too.
    const struct {
        const char* data;
        const char* message;
    } cases[] = {
        {"body a\ntext 371 0 keep\n", "sample.preset:2: only real, bool and point settings can be kept"},
        {"body a\ndirect-real 6 0 keep\n", "sample.preset:2: only real, bool and point settings can be kept"},
        {"body a\npoint 565 256 keep\n", "sample.preset:2: element 256 outside 0..255"},
    };
    for (const auto& c : cases) {
        const Generated bad = generate(c.data);
        EXPECT_NE(bad.exit_code, 0) << c.data;
        EXPECT_TRUE(contains(bad.messages, c.message)) << c.data << "\n" << bad.messages;
    }
}

// The lowest points of a curve share their settings-file names (points 0
// and 1 are both "10 Hz", 5 to 7 "12 Hz"): a body gives each such group one
// value, or leaves all of it as it is.
TEST(PresetTableGenerator, PointsSharingANameHoldOneValue) {
    // Points 0 and 1 get one value, 2 to 4 another, and 5 to 7 are all kept. Kept points are
    // accepted on curve 1004 too.
    const Generated g = generate(
        "body whole\n"
        "point 565 0 -3\npoint 565 1 -3\npoint 565 2 -2.5\npoint 565 3 -2.5\npoint 565 4 -2.5\n"
        "point 565 5 keep\npoint 565 6 keep\npoint 565 7 keep\npoint 565 21 2\n"
        "point 1004 7 keep\n");
    EXPECT_EQ(g.exit_code, 0) << g.messages;

    const struct {
        const char* data;
        const char* message;
    } cases[] = {
        {"body a\npoint 565 5 1\npoint 565 6 1\npoint 565 7 2\n",
         "sample.preset:4: point 7 of curve 565 shares the name \"12 Hz\" with point 6 but not its value"},
        {"body a\npoint 565 0 1\n",
         "sample.preset:2: point 1 of curve 565 shares the name \"10 Hz\" with point 0 but not its value"},
        {"body a\npoint 565 31 1\npoint 565 32 keep\n",
         "sample.preset:3: point 32 of curve 565 shares the name \"26 Hz\" with point 31 but not its value"},
        {"body a\npoint 565 0 1\npoint 565 1 1\nbody b\nbase a\nchange point 565 1 2\n",
         "sample.preset:6: point 1 of curve 565 shares the name \"10 Hz\" with point 0 but not its value"},
    };
    for (const auto& c : cases) {
        const Generated bad = generate(c.data);
        EXPECT_NE(bad.exit_code, 0) << c.data;
        EXPECT_TRUE(contains(bad.messages, c.message)) << c.data << "\n" << bad.messages;
    }
}

TEST(PresetTableGenerator, MistakesStopWithTheirPlace) {
    const struct {
        const char* data;
        const char* message;
    } cases[] = {
        {"body a\nmagic 6 0 1\n", "sample.preset:2: unknown kind \"magic\""},
        {"body a\nreal 6 0 abc\n", "sample.preset:2: bad number \"abc\""},
        {"body a\nbool 10 0 2\n", "sample.preset:2: a yes/no value is 0 or 1"},
        {"body a\npoint 565 256 0\n", "sample.preset:2: element 256 outside 0..255"},
        {"body a\nreal 6 1 2\n", "sample.preset:2: element 1 outside 0..0"},
        {"body a\ndirect-drive 7 0 2\n", "sample.preset:2: the drive form is only for the drive parameter"},
        {"body a\nstep thresholds\n", "sample.preset:2: unknown step \"thresholds\""},
        {"body a\nfield nowhere 0 1\n", "sample.preset:2: unknown field \"nowhere\""},
        {"real 6 0 1\n", "sample.preset:1: a step before the first \"body\" line"},
        {"body a\nreal 6 0 1\nbody a\n", "sample.preset:3: body \"a\" defined twice"},
        {"body a\nreal 6 0 1\nbody b\nbase a\nchange real 7 0 1\n", "sample.preset:5: nothing in the base to change"},
        {"body a\nreal 6 0 1\nbody b\nbase a\ndrop 7 0\n", "sample.preset:5: nothing in the base to drop"},
        {"body b\nbase nowhere\nadd real 6 0 1\n", "sample.preset:1: unknown base \"nowhere\""},
        {"body a\nbase a\nadd real 6 0 1\n", "sample.preset:1: body \"a\" is its own base"},
        {"body a\nreal 6 0 1\nbody b\nbase a\nreal 6 0 2\n", "begin with change, drop, add or first"},
        {"body a\nreal 6 0 1e39\n", "out of single-precision range"},
    };
    // Only a part of the message is matched, so the generator may add more text around it.
    for (const auto& c : cases) {
        const Generated g = generate(c.data);
        EXPECT_NE(g.exit_code, 0) << c.data;
        EXPECT_TRUE(contains(g.messages, c.message)) << c.data << "\n" << g.messages;
    }
}

}  // namespace
