/*
 * Tests that parse_command_line turns an argument list into options, an optional exit code and a
 * messages string. Each test goes through parse, which puts the program name in front and passes
 * one shared preset catalogue. An error ends the run with exit code 1 and prints the banner, the
 * error and the short usage. Help ends it with exit code 0 and the full usage. A line that is
 * accepted leaves exit_code empty.
 */
#include "console/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/usage_text.h"
#include "support/scoped_env.h"

namespace {

using console::parse_command_line;

// Takes the vector by value, so the program name is inserted into a copy and callers list only the
// arguments. The static catalogue is built once and reused by every call.
console::CommandLine parse(std::vector<const char*> args) {
    static const presets::PresetCatalogue catalogue;
    args.insert(args.begin(), "aurivox");
    return parse_command_line(static_cast<int>(args.size()), args.data(), catalogue);
}

// The short usage that follows every error message. kMissingNames is the error for lines that
// leave fewer than two file names.
const std::string kShortUsage =
    "Usage:\n"
    "  aurivox [-h|--help] [-q|--quiet] [-v|--verbose] [-V|--VERBOSE]\n"
    "      <infile> <outfile> [-s|--vxs <vxsfile>]\n"
    "  - infile must be a 16 bit uncompressed stereo .WAV or PCM file\n"
    "  - outfile will get the same format as infile\n"
    "Use aurivox -h or aurivox --help for detailed information.\n";

const std::string kMissingNames =
    "Error: Missing file name(s)\n"
    "Aurivox needs an input and an output file name. Use - for stdin or stdout.\n\n";

TEST(CommandLine, UsageErrorsPrintBannerErrorAndShortUsage) {
    struct Case {
        std::vector<const char*> args;
        std::string error;
    };
    // "-x" takes "out.vxs" as its value, which leaves one file name. A following option or "-" is
    // not taken as a value for -s, --vxs, -x or --export. In the third-name case the scan fails
    // before it reaches -h, so no help is shown.
    const Case cases[] = {
        {{}, kMissingNames},
        {{"in.wav"}, kMissingNames},
        {{"-q", "-v"}, kMissingNames},
        {{"in.wav", "-x", "out.vxs"}, kMissingNames},
        {{"a", "b", "-q", "c", "-h"},
         "Error: Aurivox takes only 2 file names as arguments.\n"
         "Input file name:  a\nOutput file name: b\nDon't know what to do with 3rd file name: c\n\n"},
        {{"a", "b", "-s"}, "Error: -s: Missing VXS file name\n\n"},
        {{"a", "b", "-s", "-v"}, "Error: -s: Missing VXS file name\n\n"},
        {{"a", "b", "--vxs", "-"}, "Error: --vxs: Missing VXS file name\n\n"},
        {{"a", "b", "-x"}, "Error: -x: Missing VXS output file name\n\n"},
        {{"a", "b", "--export", "-q"}, "Error: --export: Missing VXS output file name\n\n"},
        {{"-X"}, "Error: -X: Missing VXS output file name\n\n"},
        {{"a", "b", "--EXPORT"}, "Error: --EXPORT: Missing VXS output file name\n\n"},
        {{"a", "b", "-z"}, "Error: Unknown option -z specified\n\n"},
        {{"-Q", "a", "b"}, "Error: Unknown option -Q specified\n\n"},
        {{"a", "b", "--help=1"}, "Error: Unknown option --help=1 specified\n\n"},
    };
    for (const Case& c : cases) {
        const auto line = parse(c.args);
        SCOPED_TRACE(c.error);
        ASSERT_TRUE(line.exit_code);
        EXPECT_EQ(*line.exit_code, 1);
        // The messages string is the banner line, a newline, the error (which ends in a blank
        // line) and then the short usage.
        EXPECT_EQ(line.messages, console::banner_line() + "\n" + c.error + kShortUsage);
    }
}

TEST(CommandLine, HelpEndsTheScanAtOnceWithExitZero) {
    // Help wins over an unknown option that comes after it, and over a line with only one file
    // name.
    for (std::vector<const char*> args : {std::vector<const char*>{"-h"}, {"--help", "-z"}, {"a", "-q", "--help"}}) {
        const auto line = parse(args);
        ASSERT_TRUE(line.exit_code);
        EXPECT_EQ(*line.exit_code, 0);
        EXPECT_EQ(line.messages, console::banner_line() + "\n" + console::full_usage("aurivox"));
    }
    // The full usage names the program as given and has 32 newline-terminated lines.
    const std::string usage = console::full_usage("prog");
    EXPECT_EQ(usage.rfind("Usage:\n  prog [-h|--help] [-q|--quiet] [-v|--verbose] [-V|--VERBOSE]\n", 0), 0u);
    int lines = 0;
    for (char c : usage) lines += c == '\n';
    EXPECT_EQ(lines, 32);
}

TEST(CommandLine, OptionsAndFileNames) {
    // When -s or --vxs is repeated, the last value wins. Among -x, --export and -X the last one
    // gives the path, and export_configuration is set only when that last one is -X. --silent sets
    // quiet.
    auto line = parse({"-", "out.wav", "-v", "-s", "one.vxs", "--vxs", "two.vxs", "--silent", "-x", "a.vxs", "-X", "b.vxs"});
    ASSERT_FALSE(line.exit_code);
    const auto& o = line.options;
    EXPECT_EQ(o.input_name, "-");
    EXPECT_EQ(o.output_name, "out.wav");
    EXPECT_EQ(o.file_name_count, 2);
    EXPECT_EQ(o.settings_path, "two.vxs");
    EXPECT_EQ(o.export_path, "b.vxs");
    EXPECT_TRUE(o.export_configuration);
    EXPECT_TRUE(o.verbose);
    EXPECT_FALSE(o.full_verbose);
    EXPECT_TRUE(o.quiet);
    EXPECT_FALSE(o.preset.chosen());

    // -V sets both verbose and full_verbose. Here --export comes after -X, so export_configuration
    // ends up false.
    line = parse({"-V", "-X", "b.vxs", "--export", "a.vxs", "--quiet", "in", "-"});
    EXPECT_TRUE(line.options.verbose && line.options.full_verbose && line.options.quiet);
    EXPECT_EQ(line.options.export_path, "a.vxs");
    EXPECT_FALSE(line.options.export_configuration);

    // An empty value asks for no settings file.
    line = parse({"in", "out", "-s", ""});
    ASSERT_FALSE(line.exit_code);
    EXPECT_EQ(line.options.settings_path, "");

    // Export only: no file names, an export path.
    line = parse({"-x", "only.vxs"});
    ASSERT_FALSE(line.exit_code);
    EXPECT_EQ(line.options.file_name_count, 0);
}

TEST(CommandLine, PresetOptionSelectsOrEndsTheRun) {
    // In the default catalogue, "75/Extreme" resolves to category 3, entry 5. Because -p consumes
    // it, "out" still becomes the output name.
    auto line = parse({"in", "-p", "75/Extreme", "out", "-s", "x.vxs"});
    ASSERT_FALSE(line.exit_code);
    EXPECT_EQ(line.options.preset.category, 3);
    EXPECT_EQ(line.options.preset.entry, 5);
    EXPECT_EQ(line.options.output_name, "out");  // the value was consumed, not taken as a file name

    // Followed by an option, -p has no value: the categories are listed.
    line = parse({"in", "out", "-p", "-v"});
    ASSERT_TRUE(line.exit_code);
    EXPECT_EQ(*line.exit_code, 1);
    EXPECT_NE(line.messages.find("-p: No preset name specified, listing all preset categories."), std::string::npos);
    EXPECT_NE(line.messages.find("For example -p 75/Extreme"), std::string::npos);

    // Matching nothing changes nothing, and the run goes on.
    line = parse({"in", "out", "--preset", "xyz/abc"});
    ASSERT_FALSE(line.exit_code);
    EXPECT_FALSE(line.options.preset.chosen());
    EXPECT_EQ(line.messages, "");

    // Two -p options in one line end the run with a message about an ambiguous category.
    line = parse({"in", "out", "-p", "generic/movie", "-p", "web/quasar"});
    ASSERT_TRUE(line.exit_code);
    EXPECT_NE(line.messages.find("Category name is ambiguous"), std::string::npos);
}

TEST(CommandLine, DefaultSettingsFileLivesInTheProfileFolder) {
    struct Case {
        const char* userprofile;
        const char* home;
        const char* path;
    };
    // The settings file is placed in USERPROFILE if it is set, else in HOME, else the bare file
    // name is used. A null entry leaves that variable unset for the case.
    const Case cases[] = {
        {"/profiles/ann", "/home/ann", "/profiles/ann/dsp_aurivox.ini"},
        {nullptr, "/home/ann", "/home/ann/dsp_aurivox.ini"},
        {nullptr, nullptr, "dsp_aurivox.ini"},
    };
    for (const Case& c : cases) {
        ScopedEnv a("USERPROFILE", c.userprofile), b("HOME", c.home);
        const auto line = parse({"in", "out"});
        EXPECT_EQ(line.options.settings_path, c.path);
    }
}

}  // namespace
