// The real program's texts and exit codes: usage errors, help, preset
// selection, files that cannot be opened or written, the transient texts, the
// level line, the settings summary and what -q silences. Standard output
// carries audio only.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console/usage_text.h"
#include "platform/terminal_text.h"
#include "program_runner.h"
#include "support/console_text.h"

namespace {

using namespace test_support;
using e2e::ProgramCall;
using e2e::ProgramResult;
using e2e::run_aurivox;

const std::string banner = console::banner_line();
const std::string short_usage = console::short_usage("aurivox");

}  // namespace

// Runs that end during the argument scan: banner first (even with -q), the
// message, the exit code, and nothing on standard output.
TEST(ProgramMessages, UsageErrorsHelpAndPresetSelection) {
    TempDir dir;
    const std::string missing = "Error: Missing file name(s)\n"
                                "Aurivox needs an input and an output file name. Use - for stdin or stdout.\n\n";
    const std::string categories = "  GENERIC PRESETS/\n  WEB RADIO STATIONS/\n  FM RADIO STATIONS - EUROPE (50 us)/\n"
                                   "  FM RADIO STATIONS - US (75 us)/\n  AM RADIO STATIONS/\n";
    const std::string help_lines =
        "To select a preset, specify the category name and the preset name, separated\n"
        "by a / . Preset names may be abbreviated, but must be unambiguous.\n"
        "For example -p 75/Extreme resolves to preset\n"
        "FM Radio Stations (US, 75 us)/FM Transmitter Extreme (US, Stereo)\n";
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string text;  // all of standard error
    };
    const Case cases[] = {
        {{}, 1, banner + "\n" + missing + short_usage},
        {{"in.wav"}, 1, banner + "\n" + missing + short_usage},
        {{"-q", "-x"}, 1, banner + "\nError: -x: Missing VXS output file name\n\n" + short_usage},
        {{"-q", "a", "b", "-q", "c", "-s", "x"},
         1,
         banner + "\nError: Aurivox takes only 2 file names as arguments.\nInput file name:  a\n"
                  "Output file name: b\nDon't know what to do with 3rd file name: c\n\n" + short_usage},
        {{"a", "b", "-s"}, 1, banner + "\nError: -s: Missing VXS file name\n\n" + short_usage},
        {{"a", "b", "--vxs", "-q"}, 1, banner + "\nError: --vxs: Missing VXS file name\n\n" + short_usage},
        {{"a", "b", "-x", "-v"}, 1, banner + "\nError: -x: Missing VXS output file name\n\n" + short_usage},
        {{"a", "b", "--EXPORT"}, 1, banner + "\nError: --EXPORT: Missing VXS output file name\n\n" + short_usage},
        {{"a", "b", "-q", "--bogus"}, 1, banner + "\nError: Unknown option --bogus specified\n\n" + short_usage},
        {{"-q", "--help", "a", "b"}, 0, banner + "\n" + console::full_usage("aurivox")},
        {{"a", "b", "-p"}, 1,
         banner + "\n-p: No preset name specified, listing all preset categories.\n\n" + categories + "\n" + help_lines},
        {{"--preset", "/", "a", "b"}, 1,
         banner + "\n--preset: No preset name specified, listing all preset categories.\n\n" + categories},
        {{"a", "b", "-p", "fm/Transmitter Hot (Europe"}, 1,
         banner + "\nCategory name is ambiguous. Use -p without arguments to get a list of\navailable presets.\n"
                  "Match: FM RADIO STATIONS - EUROPE (50 us)\nMatch: FM RADIO STATIONS - US (75 us) - Aborting\n"},
        {{"a", "b", "-q", "-p", "generic/varlo"}, 1,
         banner + "\nCategory GENERIC PRESETS:\nPreset name is ambiguous. Use -p without arguments to get a list of "
                  "allowed\npresets.\nMatch: Varlo - Quasar (soft)\nMatch: Varlo - Lumina (soft) - Aborting\n"},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& a : c.args) what += " " + a;
        SCOPED_TRACE("aurivox" + what);
        const ProgramResult r = run_aurivox({c.args, {}, dir.file(""), {}});
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.err, c.text);
        EXPECT_TRUE(r.out.empty());
    }
}

// A category alone lists its presets, one line each, skipping separators and
// sub-headings.
TEST(ProgramMessages, PresetListingOfOneCategory) {
    TempDir dir;
    const ProgramResult r = run_aurivox({{"-p", "75", "a", "b"}, {}, dir.file(""), {}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.out.empty());
    const std::string head = banner + "\nPreset name not specified; listing all presets in category.\n";
    ASSERT_EQ(r.err.rfind(head, 0), 0u) << r.err;
    const std::string list = r.err.substr(head.size());
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 34);
    EXPECT_NE(list.find("  FM RADIO STATIONS - US (75 us)/FM Transmitter Extreme (US, Stereo)\n"), std::string::npos);
    for (std::size_t at = 0; at < list.size(); at = list.find('\n', at) + 1)
        EXPECT_EQ(list.compare(at, 33, "  FM RADIO STATIONS - US (75 us)/"), 0) << list.substr(at, 60);
}

// Files that cannot be opened or written: the message alone (no banner with
// -q), the exit code, no audio on standard output, and no output file when
// the input fails.
TEST(ProgramMessages, InputAndOutputFailures) {
    TempDir dir;
    const std::string in = dir.file("in.raw");
    write_file(in, ramp_bytes(3000));
    std::filesystem::create_directory(dir.file("folder"));
    struct Case {
        std::string input, output;
        int exit_code;
        std::string text;
    };
    const Case cases[] = {
        {dir.file("missing.raw"), dir.file("out1.raw"), 1, "Error reading file " + dir.file("missing.raw") + "\n"},
        {dir.file("folder"), dir.file("out2.raw"), 1, "Error reading file " + dir.file("folder") + "\n"},
        {in, dir.file("no/such/out.raw"), 2, "Error writing file " + dir.file("no/such/out.raw") + "\n"},
        {in, dir.file("folder"), 2, "Error writing file " + dir.file("folder") + "\n"},
        {in, "/dev/full", 2, "Error writing file /dev/full\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input + " -> " + c.output);
        const ProgramResult r = run_aurivox({{"-q", c.input, c.output, "-s", ""}, {}, dir.file(""), {}});
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.err, c.text);
        EXPECT_TRUE(r.out.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("out1.raw")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("out2.raw")));
}

// An output that is the input file itself, under any name or read through
// standard input, is refused before it is opened: the input stays whole.
TEST(ProgramMessages, OutputThatIsTheInputIsRefused) {
    TempDir dir;
    const Bytes original = ramp_bytes(3000);
    write_file(dir.file("in.raw"), original);
    std::filesystem::create_hard_link(dir.file("in.raw"), dir.file("link.raw"));
    ProgramCall call{{}, {}, dir.file(""), {}};
    struct Case {
        std::string command, output;
    };
    const Case cases[] = {
        {"\"$AURIVOX\" -q in.raw in.raw -s ''", "in.raw"},
        {"\"$AURIVOX\" -q in.raw ./in.raw -s ''", "./in.raw"},
        {"\"$AURIVOX\" -q in.raw link.raw -s ''", "link.raw"},
        {"\"$AURIVOX\" -q - in.raw -s '' <in.raw", "in.raw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const ProgramResult r = e2e::run_shell(c.command, call);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, "Error writing file " + c.output + ": it is the input file\n");
        EXPECT_EQ(read_file(dir.file("in.raw")), original);
    }
}

// Standard output that cannot take the audio: full, or a reader that goes
// away. Either is a write error with exit code 2, never a crash.
TEST(ProgramMessages, StandardOutputFailures) {
    TempDir dir;
    write_file(dir.file("in.raw"), ramp_bytes(200000));
    ProgramCall call{{}, {}, dir.file(""), {}};
    const e2e::ProgramResult full = e2e::run_shell("\"$AURIVOX\" -q in.raw - -s '' >/dev/full", call);
    EXPECT_EQ(full.exit_code, 2);
    EXPECT_EQ(full.err, "Error writing file -\n");
    const e2e::ProgramResult gone = e2e::run_shell(
        "{ \"$AURIVOX\" -q in.raw - -s ''; echo \"exit $?\" >&2; } | head -c 10 >/dev/null", call);
    EXPECT_EQ(gone.exit_code, 0);
    EXPECT_EQ(gone.err, "Error writing file -\nexit 2\n");
}

// A complete run between pipes: every text in order on standard error, the
// transient texts erased in place, the level line rewritten in place with a
// carriage return; standard output holds the audio and nothing else. With -q
// only the audio remains.
TEST(ProgramMessages, TransientTextsLevelLineAndQuiet) {
    TempDir dir;
    const std::size_t samples = 88200;  // one second of stereo audio
    const Bytes input = ramp_bytes(samples);
    const ProgramResult r = run_aurivox({{"-", "-", "-s", ""}, input, dir.file(""), {}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.size(), input.size());

    const std::string head = banner + "Creating processing objects..." + erase(30, 31) +
                             "\nConverting <stdin> to <stdout>\nno preset or VXS file specified, using default "
                             "settings\n\nNo RIFF/WAVE header found, assuming raw PCM data.\nDetermining delay..." +
                             erase(20, 20) + "DELAY: 8192 samples (4096 stereo samples)\n" +
                             "         0K bnd1 bnd2 bnd3 bnd4 bnd5 bnd6 bnd7 bnd8 bnd9 bnd0 input   output\n";
    ASSERT_EQ(r.err.substr(0, head.size()), head);
    const std::string tail = std::string(77, ' ') + std::string(77, '\b') + "Done.\n";
    ASSERT_TRUE(r.err.size() >= head.size() + tail.size() && r.err.ends_with(tail)) << r.err.substr(head.size());

    // Level lines at samples 4096, 8192, ... 86016 and once after the tail:
    // 22 lines, each of 77 columns and a carriage return, no line end.
    const std::string lines = r.err.substr(head.size(), r.err.size() - head.size() - tail.size());
    EXPECT_EQ(lines.find('\n'), std::string::npos);
    std::vector<std::string> level_lines;
    for (std::size_t at = 0; at < lines.size();) {
        const std::size_t end = lines.find('\r', at);
        ASSERT_NE(end, std::string::npos) << lines.substr(at);
        level_lines.push_back(lines.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(level_lines.size(), 22u);
    for (std::size_t k = 0; k < level_lines.size(); ++k) {
        const std::string& line = level_lines[k];
        const std::uint64_t bytes = k + 1 < level_lines.size() ? 2 * 4096 * (k + 1) : 2 * samples;
        char count[32];
        std::snprintf(count, sizeof count, "%10lluK", static_cast<unsigned long long>(bytes >> 10));
        EXPECT_EQ(line.substr(0, 11), count);
        // Each cell is one three-byte block character; 10 bands of 4, two meters of 7.
        EXPECT_EQ(line.size(), 11u + 12 + 3 * (10 * 4 + 2 * 7)) << line;
    }

    const ProgramResult quiet = run_aurivox({{"-q", "-", "-", "-s", ""}, input, dir.file(""), {}});
    EXPECT_EQ(quiet.exit_code, 0);
    EXPECT_EQ(quiet.err, "");
    ASSERT_EQ(quiet.out.size(), r.out.size());
    const auto a = samples_of(r.out), b = samples_of(quiet.out);
    int differ = 0;
    for (std::size_t k = 0; k < a.size(); ++k) differ += std::abs(a[k] - b[k]) > 1;
    EXPECT_EQ(differ, 0) << "-q changes the audio beyond the dither";
}

// -v prints the summary of the settings in force whether or not -q is given;
// with -s "" those are the console defaults: pre-amplifier x4, AGC and
// multiband on with their stages' defaults, azimuth correction on but
// without a limit, so not shown.
TEST(ProgramMessages, VerboseSummaryOfTheConsoleDefaults) {
    TempDir dir;
    const std::string rule(76, '-');
    const std::string summary = rule + "\n" +
                                "DECLIPPER:      OFF\n"
                                "PRE AMP:       x4.00\n"
                                "NOISE GATE:     OFF\n"
                                "STEREO:         No_AZIMUTH, No_BOOST, No_STIMAGE\n"
                                "AGC:            ON  target: 35000 (-7.89 dB RMS), clip: 130% (2 bands)\n"
                                "PRE-EMPHASIS:   OFF\n"
                                "MULTIBAND:      ON  limit: 6270 7290 7290 7120 7120 6780 5420 3560 2200 1190\n"
                                "BANDPASS:       OFF\n"
                                "BASS BOOST:     OFF\n"
                                "SINGLE BAND:    OFF\n"
                                "PHASE ROTATION: OFF\n"
                                "FINAL LIMITER:  OFF\n"
                                "LOUDNESS:       OFF\n"
                                "HARD LIMIT:     OFF\n"
                                "DE-EMPHASIS:    OFF\n"
                                "POST AMP:      x1.00\n" +
                                rule + "\n\n";
    const ProgramResult quiet = run_aurivox({{"-q", "-v", "-s", "", "-x", dir.file("f.vxs")}, {}, dir.file(""), {}});
    EXPECT_EQ(quiet.exit_code, 0);
    EXPECT_EQ(quiet.err, summary);

    const ProgramResult loud = run_aurivox({{"-s", "", "-x", dir.file("f.vxs"), "--verbose"}, {}, dir.file(""), {}});
    EXPECT_EQ(loud.exit_code, 0);
    EXPECT_NE(loud.err.find("\nSkipping processing;\n\nno preset or VXS file specified, using default settings\n\n" +
                            summary + "Saving current settings to " + dir.file("f.vxs") + "\n"),
              std::string::npos)
        << loud.err;
}

// A preset that matches is named in the settings line and applied; a preset
// whose settings are all part of the program gives no warning.
TEST(ProgramMessages, UniquePresetMatch) {
    TempDir dir;
    const ProgramResult r = run_aurivox({{"-p", "75/Extreme", "-", "-"}, ramp_bytes(1000), dir.file(""), {}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.size(), 2000u);
    EXPECT_NE(r.err.find("\nusing preset FM RADIO STATIONS - US (75 us)/FM Transmitter Extreme (US, Stereo)\n\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
    // The preset wins over the settings file: nothing tries to read one.
    EXPECT_EQ(r.err.find("VXS file"), std::string::npos);
}

// A preset value that matches nothing changes nothing, and says so in one
// line (-q keeps it); the run goes on with what stands.
TEST(ProgramMessages, PresetThatMatchesNothing) {
    TempDir dir;
    for (const char* value : {"generic/qqq"}) {
        SCOPED_TRACE(value);
        const ProgramResult r = run_aurivox({{"-q", "-v", "-p", value, "-s", "", "-", "-"}, ramp_bytes(1000), dir.file(""), {}});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out.size(), 2000u);
        const std::string warning =
            std::string("Warning: no preset matches ") + value + "; the console defaults stay in force\n";
        ASSERT_EQ(r.err.substr(0, warning.size()), warning) << r.err;
        EXPECT_NE(r.err.find("PRE AMP:       x4.00\n"), std::string::npos);
    }
    // With a settings file read, its settings are the ones in force.
    ASSERT_EQ(run_aurivox({{"-q", "-s", "", "-x", dir.file("d.vxs")}, {}, dir.file(""), {}}).exit_code, 0);
    const ProgramResult r = run_aurivox({{"-p", "zz/zz", "-s", dir.file("d.vxs"), "-x", dir.file("e.vxs")}, {}, dir.file(""), {}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("\nusing settings from " + dir.file("d.vxs") + "\n\n"
                         "Warning: no preset matches zz/zz; the settings from " + dir.file("d.vxs") + " are used\n"),
              std::string::npos)
        << r.err;
}

// Bytes a terminal acts on (a title change, a cleared screen, backspaces
// that overwrite a line) in a settings file's values, in the names of files,
// in a WAVE chunk identifier, in a preset value, in the listening address
// or in the program's own name reach standard error escaped ("\x1b"),
// whichever message quotes them.
// With -q nothing there is a byte below a blank but the line feed; without
// it only the transient texts' backspaces and the level line's carriage
// returns are.
TEST(ProgramMessages, OutsideTextReachesTheTerminalEscaped) {
    TempDir dir;
    const std::string folder = dir.file("");
    const std::string title = "\x1b]0;title\a", clear = "\x1b[2J";
    const std::string settings = "s" + clear + ".vxs", input = "in" + clear + ".wav", output = "out\b\b.wav";
    const std::string text = "[Common]\r\nPre amplifier=" + title + clear + "\b\b\b9\r\n"
                             "[FM Transmitter]\r\nRDS PS text=" + title + "\r\n"
                             "[Mystery" + clear + "]\r\nKey" + title + "=1\r\n"
                             "[Aurivox Configuration]\r\nEnable web interface=1\r\nPort=0\r\n";
    write_file(dir.file(settings), Bytes(text.begin(), text.end()));
    // A chunk named by an escape sequence before the format.
    write_file(dir.file(input), riff(4 + 10 + 24 + 8 + 400, {chunk(clear.c_str(), Bytes{1, 2}), chunk("fmt ", fmt_body(16)),
                                                          concat(data_header(400), ramp_bytes(200))}));
    // A settings file beyond the size read (sparse: no room taken), and an
    // output that takes no byte.
    const std::string large = "big" + clear + ".vxs", full = "full" + clear + ".wav";
    write_file(dir.file(large), Bytes{});
    std::filesystem::resize_file(dir.file(large), (std::uintmax_t{64} << 20) + 1);
    std::filesystem::create_symlink("/dev/full", dir.file(full));
    const std::string shown_title = "\\x1b]0;title\\x07", shown_clear = "\\x1b[2J";
    const std::string shown_settings = "s" + shown_clear + ".vxs", shown_input = "in" + shown_clear + ".wav";
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::optional<std::string>> env;
        std::vector<std::string> shown;  // lines (or their start) on standard error
        std::string program = "aurivox";  // the name it is started by
    };
    const Case cases[] = {
        {{"-V", "-p", title + "/x", "-s", settings, input, output},
         {{"AURIVOX_WEB_ADDRESS", title}},
         {"Converting in" + shown_clear + ".wav to out\\x08\\x08.wav\n",
          "using settings from " + shown_settings + "\n",
          "Warning: [Common] Pre amplifier=" + shown_title + shown_clear + "\\x08\\x08\\x089: not a number; the "
          "setting keeps 1\n",
          "FM Transmitter:RDS PS text = " + shown_title + "\n",
          "Warning: no preset matches " + shown_title + "/x; the settings from " + shown_settings + " are used\n",
          "Error: the web interface cannot listen on port 0 (not an IPv4 or IPv6 address: " + shown_title +
              "); processing goes on without it\n",
          "Encountered RIFF/WAVE header \"" + shown_clear + "\", copying 2 bytes\n"}},
        {{"-s", "gone" + clear + ".vxs", "-x", "e" + title + ".vxs"},
         {},
         {"Error: Could not open VXS file 'gone" + shown_clear + ".vxs'\n",
          "Saving current settings to e" + shown_title + ".vxs\n"}},
        {{"-s", "", "missing" + clear + ".wav", output}, {}, {"Error reading file missing" + shown_clear + ".wav\n"}},
        {{"-s", "", input, "no" + clear + "/out.wav"}, {}, {"Error writing file no" + shown_clear + "/out.wav\n"}},
        {{"a" + title, "b" + clear, "c" + clear},
         {},
         {"Input file name:  a" + shown_title + "\n", "Output file name: b" + shown_clear + "\n",
          "Don't know what to do with 3rd file name: c" + shown_clear + "\n", "  aurivox" + shown_title + " [-h|--help]"},
         "aurivox" + title},
        {{"a", "b", "-" + clear}, {}, {"Error: Unknown option -" + shown_clear + " specified\n"}},
        {{"-s", large, "-x", "l.vxs"}, {}, {"Error: VXS file 'big" + shown_clear + ".vxs' is too large\n"}},
        {{"-p", "generic/speech", "-p", title + "/x", input, "p.wav"},
         {},
         {"Warning: no preset matches " + shown_title + "/x; it is ignored\n"}},
        {{"-p", title + "/x", "-s", "", input, "d.wav"},
         {},
         {"Warning: no preset matches " + shown_title + "/x; the console defaults stay in force\n"}},
        {{"-s", "", "-x", "no" + clear + "/e.vxs"}, {}, {"Error writing file no" + shown_clear + "/e.vxs\n"}},
        {{"-s", "", input, input}, {}, {"Error writing file " + shown_input + ": it is the input file\n"}},
        {{"-s", "", input, full}, {}, {"Error writing file full" + shown_clear + ".wav\n"}},
    };
    for (const Case& c : cases) {
        for (const bool quiet : {false, true}) {
            std::vector<std::string> args = c.args;
            if (quiet) args.insert(args.begin(), "-q");
            std::string what;
            for (const std::string& a : args) what += " " + a;
            SCOPED_TRACE(testing::Message() << "aurivox" << platform::terminal_text(what));
            const ProgramResult r = e2e::run_executable(e2e::program_path(), c.program, {args, {}, folder, c.env});
            for (const std::string& line : c.shown) {
                // -q leaves out the transient texts and the file names they quote.
                const bool transient = line.starts_with("Converting") || line.starts_with("using settings") ||
                                       line.starts_with("Encountered") || line.starts_with("Saving");
                if (quiet && transient) continue;
                EXPECT_NE(r.err.find(line), std::string::npos) << platform::terminal_text(line);
            }
            for (const char ch : r.err) {
                const auto byte = static_cast<unsigned char>(ch);
                const bool allowed = byte >= 0x20 ? byte != 0x7f
                                                  : byte == '\n' || byte == '\t' || (!quiet && (byte == '\b' || byte == '\r'));
                ASSERT_TRUE(allowed) << "byte " << int(byte) << " on standard error";
            }
        }
    }
}
