// Settings files through the real program: -x and -X write one, -s reads it
// (or its ".bak" copy), a failed export is an error, without -s the per-user
// file in the profile folder is the one read, values the items cannot take
// are named, and exports go only where a regular file may be replaced.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "console/usage_text.h"
#include "program_runner.h"
#include "support/console_text.h"

namespace {

using namespace test_support;
using e2e::ProgramResult;
using e2e::run_aurivox;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(ProgramSettings, ExportWritesAFileThatTheProgramReadsBack) {
    TempDir dir;
    const std::string folder = dir.file("");
    const std::string a = dir.file("a.vxs"), b = dir.file("b.vxs"), c = dir.file("c.vxs");

    // Export only: the settings line, the export message, exit 0, no audio.
    const ProgramResult first = run_aurivox({{"-s", "", "-x", a}, {}, folder, {}});
    EXPECT_EQ(first.exit_code, 0);
    EXPECT_TRUE(first.out.empty());
    EXPECT_EQ(first.err, console::banner_line() + "Creating processing objects..." + erase(30, 31) +
                             "\nSkipping processing;\n\nno preset or VXS file specified, using default settings\n\n"
                             "Saving current settings to " + a + "\n");
    ASSERT_TRUE(std::filesystem::exists(a));

    // -X writes the same file; only its message differs.
    const ProgramResult second = run_aurivox({{"-s", "", "--EXPORT", b}, {}, folder, {}});
    EXPECT_EQ(second.exit_code, 0);
    EXPECT_TRUE(contains(second.err, "Saving current settings+configuration to " + b + "\n"));
    EXPECT_EQ(read_file(b), read_file(a));

    // Read back and written again: the same file, byte for byte ("Preset
    // active" keeps its -1 below the item's minimum: it is the item's own
    // default). The loader says nothing when the file opens.
    const ProgramResult third = run_aurivox({{"-q", "-s", a, "-x", c}, {}, folder, {}});
    EXPECT_EQ(third.exit_code, 0);
    EXPECT_EQ(third.err, "");
    EXPECT_EQ(read_file(c), read_file(a));
    EXPECT_TRUE(contains(text_of(read_file(c)), "\r\nPreset active=-1\r\n"));

    // -V: between the two rules of "=" the loader echoes what it reads, the
    // summary follows; -q silences neither.
    const ProgramResult echo = run_aurivox({{"-q", "-V", "-s", c, "-x", b}, {}, folder, {}});
    EXPECT_EQ(echo.exit_code, 0);
    const std::string rule(76, '=');
    ASSERT_EQ(echo.err.rfind("VERBOSE INFO:\n" + rule + "\n", 0), 0u) << echo.err;
    const std::size_t closing = echo.err.find(rule + "\n\n" + std::string(76, '-') + "\n");
    ASSERT_NE(closing, std::string::npos) << echo.err;
    const std::string echoed = echo.err.substr(14 + 77, closing - 14 - 77);
    EXPECT_TRUE(contains(echoed, "Common:Pre amplifier = 4\n")) << echoed;

    // Exporting over an existing file replaces it and leaves no helper files.
    const ProgramResult again = run_aurivox({{"-q", "-s", c, "-x", a}, {}, folder, {}});
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_EQ(read_file(a), read_file(c));
    EXPECT_FALSE(std::filesystem::exists(a + ".bak"));
    EXPECT_FALSE(std::filesystem::exists(a + ".NEW"));

    // With audio names the run goes on after the export and reads the file.
    write_file(dir.file("in.raw"), ramp_bytes(5000));
    const ProgramResult audio = run_aurivox({{"-s", a, dir.file("in.raw"), "-", "-x", c}, {}, folder, {}});
    EXPECT_EQ(audio.exit_code, 0);
    EXPECT_EQ(audio.out.size(), 10000u);
    EXPECT_TRUE(contains(audio.err, "\nusing settings from " + a + "\n\n"));
    EXPECT_FALSE(contains(audio.err, "Could not open"));
    EXPECT_TRUE(contains(audio.err, "Saving current settings to " + c + "\n"));
}

// A settings file that does not open is reported and the run goes on; its
// ".bak" copy stands in for it; an export that fails ends the run with exit
// code 2 before any audio is written.
TEST(ProgramSettings, MissingFilesBackupAndFailedExport) {
    TempDir dir;
    const std::string folder = dir.file("");
    write_file(dir.file("in.raw"), ramp_bytes(3000));
    const std::string in = dir.file("in.raw"), out = dir.file("out.raw");

    const ProgramResult missing = run_aurivox({{"-q", in, out, "-s", dir.file("none.vxs")}, {}, folder, {}});
    EXPECT_EQ(missing.exit_code, 0);
    EXPECT_EQ(missing.err, "Error: Could not open VXS file '" + dir.file("none.vxs") + "'\n\n");
    EXPECT_EQ(read_file(out).size(), 6000u);

    ASSERT_EQ(run_aurivox({{"-q", "-s", "", "-x", dir.file("saved.vxs")}, {}, folder, {}}).exit_code, 0);
    std::filesystem::rename(dir.file("saved.vxs"), dir.file("only.vxs.bak"));
    const ProgramResult backup = run_aurivox({{"-q", in, out, "-s", dir.file("only.vxs")}, {}, folder, {}});
    EXPECT_EQ(backup.exit_code, 0);
    EXPECT_EQ(backup.err, "");

    std::filesystem::remove(out);
    const std::string unwritable = dir.file("no/such/folder/f.vxs");
    const ProgramResult failed = run_aurivox({{"-q", "-s", "", in, out, "-x", unwritable}, {}, folder, {}});
    EXPECT_EQ(failed.exit_code, 2);
    EXPECT_EQ(failed.err, "Error writing file " + unwritable + "\n");
    EXPECT_FALSE(std::filesystem::exists(out));
    const ProgramResult failed_only = run_aurivox({{"-q", "-s", "", "-X", dir.file("folder-missing/f.vxs")}, {}, folder, {}});
    EXPECT_EQ(failed_only.exit_code, 2);
}

// A settings file is read only when it is a regular file: a named pipe
// (without a writer, which would hold the open for ever) or a device gets
// the "Could not open" message and the console defaults. A UTF-8
// byte-order mark is passed over; UTF-16 text and carriage returns alone as
// line ends are named in one warning. -q keeps every message.
TEST(ProgramSettings, SettingsFilesOfEveryKind) {
    TempDir dir;
    const std::string folder = dir.file("");
    ASSERT_EQ(::mkfifo(dir.file("pipe.vxs").c_str(), 0600), 0);
    const std::string lines[] = {"[Common]", "Pre amplifier=7"};
    std::string utf16 = "\xFF\xFE";
    for (const std::string& line : lines)
        for (char ch : line + "\r\n") utf16 += std::string{ch, '\0'};
    const auto file = [&](const char* name, const std::string& text) {
        write_file(dir.file(name), Bytes(text.begin(), text.end()));
        return dir.file(name);
    };
    struct Case {
        std::string path;
        std::string err;
        // As exported: the file's 7; the console defaults' 4 when no file is
        // read; the item's own 1 when a file is read without the key.
        const char* pre_amp;
    };
    const std::string pipe = dir.file("pipe.vxs");
    const Case cases[] = {
        {pipe, "Error: Could not open VXS file '" + pipe + "'\n\n", "4"},
        {"/dev/zero", "Error: Could not open VXS file '/dev/zero'\n\n", "4"},
        {file("bom.vxs", "\xEF\xBB\xBF" + lines[0] + "\r\n" + lines[1] + "\r\n"), "", "7"},
        {file("utf16.vxs", utf16),
         "Warning: VXS file '" + dir.file("utf16.vxs") + "' is UTF-16 text; its settings are not read (save it as UTF-8)\n",
         "1"},
        {file("cr.vxs", lines[0] + "\r" + lines[1] + "\r"),
         "Warning: VXS file '" + dir.file("cr.vxs") +
             "' ends its lines with carriage returns alone; its lines run together and most of its settings are not "
             "read\n",
         "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const ProgramResult r = run_aurivox({{"-q", "-s", c.path, "-x", dir.file("e.vxs")}, {}, folder, {}});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(contains(text_of(read_file(dir.file("e.vxs"))), std::string("\r\nPre amplifier=") + c.pre_amp + "\r\n"));
    }
}

// Without -s the per-user file "dsp_aurivox.ini" is read: in USERPROFILE when
// set, else in HOME, else in the working folder.
TEST(ProgramSettings, PerUserSettingsFile) {
    TempDir dir;
    const std::string folder = dir.file("");
    std::filesystem::create_directory(dir.file("profile"));
    std::filesystem::create_directory(dir.file("home"));
    ASSERT_EQ(run_aurivox({{"-q", "-s", "", "-x", dir.file("defaults.vxs")}, {}, folder, {}}).exit_code, 0);
    write_file(dir.file("in.raw"), ramp_bytes(1000));
    struct Case {
        const char* what;
        std::map<std::string, std::optional<std::string>> env;
        std::string path;  // where the program looks
    };
    const Case cases[] = {
        {"USERPROFILE first", {{"USERPROFILE", dir.file("profile")}, {"HOME", dir.file("home")}},
         dir.file("profile/dsp_aurivox.ini")},
        {"else HOME", {{"USERPROFILE", std::nullopt}, {"HOME", dir.file("home")}}, dir.file("home/dsp_aurivox.ini")},
        {"else the working folder", {{"USERPROFILE", std::nullopt}, {"HOME", std::nullopt}}, "dsp_aurivox.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string where = c.path[0] == '/' ? c.path : folder + c.path;
        std::filesystem::remove(where);
        const ProgramResult absent = run_aurivox({{dir.file("in.raw"), "-"}, {}, folder, c.env});
        EXPECT_EQ(absent.exit_code, 0);
        EXPECT_EQ(absent.out.size(), 2000u);
        EXPECT_TRUE(contains(absent.err, "\nusing settings from " + c.path + "\n\n")) << absent.err;
        EXPECT_TRUE(contains(absent.err, "Error: Could not open VXS file '" + c.path + "'\n\n")) << absent.err;

        std::filesystem::copy_file(dir.file("defaults.vxs"), where);
        const ProgramResult present = run_aurivox({{"-q", dir.file("in.raw"), "-"}, {}, folder, c.env});
        EXPECT_EQ(present.exit_code, 0);
        EXPECT_EQ(present.err, "");
        std::filesystem::remove(where);
    }
}

// A value that a number setting cannot read (no number, or more than blanks
// after it) or that is not finite is not applied; a real outside the limits
// is used as it is. Each gives one warning line naming section, key and
// value, kept under -q; unknown keys and sections stay silent. -v shows the
// amplifiers in force (an item that keeps its value keeps 1, its built-in
// value, as for any key that a file that was read leaves out).
TEST(ProgramSettings, ValuesTheSettingsCannotTakeAreNamed) {
    TempDir dir;
    const std::string folder = dir.file("");
    struct Case {
        std::string pre, post;                  // the values in the file
        std::string pre_warning, post_warning;  // what follows "<key>=<value>: "
        std::string pre_amp, post_amp;          // as the summary shows them
        std::string post_exported;              // the post-amplifier's text in the export
    };
    const Case cases[] = {
        {"abc", "2,5", "not a number; the setting keeps 1", "not a number; the setting keeps 1", "x1.00", "x1.00", "1"},
        // The post-amplifier's maximum is 1 while its limit switch is on (the
        // default; a value above 1 switches it off). The engine takes up to
        // ten spans of the item's full range (0 .. 10) beyond it, 110, and
        // the export writes what was read.
        {"-5", "5", "below the minimum 0; used as it is", "above the maximum 1; used as it is", "x-5.00", "x5.00", "5"},
        {"-5", "1000", "below the minimum 0; used as it is",
         "above the maximum 1; used as 110, as far as a setting reaches", "x-5.00", "x110.00", "1000"},
        {"nan", "inf", "not a finite number; the setting keeps 1", "not a finite number; the setting keeps 1", "x1.00",
         "x1.00", "1"},
        {"1e999", "0.5 ", "not a finite number; the setting keeps 1", "", "x1.00", "x0.50", "0.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pre + " " + c.post);
        const std::string text = "[Common]\r\nPre amplifier=" + c.pre + "\r\nPost amplifier=" + c.post +
                                 "\r\nUnknown key=abc\r\n[Another edition]\r\nPre amplifier=abc\r\n";
        write_file(dir.file("s.vxs"), Bytes(text.begin(), text.end()));
        const ProgramResult r = run_aurivox({{"-q", "-v", "-s", dir.file("s.vxs"), "-x", dir.file("e.vxs")}, {}, folder, {}});
        EXPECT_EQ(r.exit_code, 0);
        std::string warnings = "Warning: [Common] Pre amplifier=" + c.pre + ": " + c.pre_warning + "\n";
        if (!c.post_warning.empty()) warnings += "Warning: [Common] Post amplifier=" + c.post + ": " + c.post_warning + "\n";
        ASSERT_EQ(r.err.substr(0, warnings.size()), warnings) << r.err;
        EXPECT_EQ(r.err.find("Warning", warnings.size()), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("PRE AMP:       " + c.pre_amp + "\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("POST AMP:      " + c.post_amp + "\n"), std::string::npos) << r.err;
        EXPECT_NE(text_of(read_file(dir.file("e.vxs"))).find("\r\nPost amplifier=" + c.post_exported + "\r\n"),
                  std::string::npos);
    }
}

// A curve point beyond its limits is kept as read and exported so; beyond
// the curve's reach (120 dB from 0, 1000 units for the phase equaliser's
// delays) the warning says what the processing makes of it. So it does for
// a real that its stage takes as another value: a band's limit far below 0
// cuts as deep as the arithmetic goes.
TEST(ProgramSettings, CurvePointsBeyondTheirReachAreNamed) {
    TempDir dir;
    const std::string text = "[Equalizer]\r\nPEQ 12 Hz=-121\r\nPEQ 13 Hz=110\r\n"
                             "[Phase Equalizer]\r\nPEQ 12 Hz=-121\r\nPEQ 13 Hz=1001\r\n"
                             "[Multiband Compressor 3]\r\nLimit level band 2=-20880000\r\n";
    write_file(dir.file("s.vxs"), Bytes(text.begin(), text.end()));
    const ProgramResult r = run_aurivox({{"-q", "-s", dir.file("s.vxs"), "-x", dir.file("e.vxs")}, {}, dir.file(""), {}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err,
              "Warning: [Equalizer] PEQ 12 Hz=-121: below the minimum -100; used as -120, as far as a setting reaches\n"
              "Warning: [Equalizer] PEQ 13 Hz=110: above the maximum 100; used as it is\n"
              "Warning: [Multiband Compressor 3] Limit level band 2=-20880000: below the minimum 8192; used as the "
              "least positive limit, the deepest cut\n"
              "Warning: [Phase Equalizer] PEQ 12 Hz=-121: below the minimum -100; used as it is\n"
              "Warning: [Phase Equalizer] PEQ 13 Hz=1001: above the maximum 100; used as 1000, as far as a setting "
              "reaches\n");
    const std::string exported = text_of(read_file(dir.file("e.vxs")));
    for (const char* line : {"\r\nPEQ 12 Hz=-121\r\nPEQ 13 Hz=110\r\n", "\r\nPEQ 12 Hz=-121\r\nPEQ 13 Hz=1001\r\n",
                             "\r\nLimit level band 2=-20880000\r\n"})
        EXPECT_NE(exported.find(line), std::string::npos) << line;
}

// The settings summary keeps a blank between its number columns: a band
// limit of 10000 after one of 7290 stays apart from it.
TEST(ProgramSettings, SummaryColumnsStayApart) {
    TempDir dir;
    const std::string folder = dir.file("");
    ASSERT_EQ(run_aurivox({{"-q", "-s", "", "-x", dir.file("d.vxs")}, {}, folder, {}}).exit_code, 0);
    std::string text = text_of(read_file(dir.file("d.vxs")));
    const std::string key = "\r\nMaximum volume - Band 1=7290\r\n";
    const std::size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, key.size(), "\r\nMaximum volume - Band 1=10000\r\n");
    write_file(dir.file("wide.vxs"), Bytes(text.begin(), text.end()));
    const ProgramResult r = run_aurivox({{"-q", "-v", "-s", dir.file("wide.vxs"), "-x", dir.file("e.vxs")}, {}, folder, {}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("MULTIBAND:      ON  limit: 6270 7290 10000 7120 7120 6780 5420 3560 2200 1190\n"),
              std::string::npos)
        << r.err;
}

// Export targets: a link is followed and the file it names is saved safely
// in its own folder (the link stays); a named pipe, a device node or a
// folder is refused without being opened: "Error writing file", exit 2, no
// ".NEW" file, the node as it was.
TEST(ProgramSettings, ExportTargets) {
    TempDir dir;
    const std::string folder = dir.file("");
    ASSERT_EQ(run_aurivox({{"-q", "-s", "", "-x", dir.file("d.vxs")}, {}, folder, {}}).exit_code, 0);
    const Bytes defaults = read_file(dir.file("d.vxs"));
    const std::string old_settings = "[Common]\r\nPre amplifier=2\r\n";

    // A link, relative, into another folder: the target takes the settings.
    std::filesystem::create_directory(dir.file("real"));
    write_file(dir.file("real/station.vxs"), Bytes(old_settings.begin(), old_settings.end()));
    std::filesystem::create_symlink("real/station.vxs", dir.file("link.vxs"));
    const ProgramResult linked = run_aurivox({{"-q", "-s", "", "-x", dir.file("link.vxs")}, {}, folder, {}});
    EXPECT_EQ(linked.exit_code, 0);
    EXPECT_EQ(linked.err, "");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.vxs")));
    EXPECT_EQ(read_file(dir.file("real/station.vxs")), defaults);
    for (const char* left : {"link.vxs.NEW", "link.vxs.bak", "real/station.vxs.NEW", "real/station.vxs.bak"})
        EXPECT_FALSE(std::filesystem::exists(dir.file(left))) << left;

    // Nodes that are not regular files.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
    std::filesystem::create_directory(dir.file("folder.vxs"));
    std::vector<std::string> refused = {dir.file("fifo"), dir.file("folder.vxs"), "/dev/null"};
    if (::geteuid() == 0) {
        // A device node of its own (the null device's numbers), where only
        // the superuser can make one.
        ASSERT_EQ(::mknod(dir.file("device").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        refused.push_back(dir.file("device"));
    }
    std::filesystem::create_symlink("fifo", dir.file("link-to-fifo"));
    refused.push_back(dir.file("link-to-fifo"));
    for (const std::string& target : refused) {
        SCOPED_TRACE(target);
        struct stat before, after;
        ASSERT_EQ(::lstat(target.c_str(), &before), 0);
        const ProgramResult r = run_aurivox({{"-q", "-s", "", "-x", target}, {}, folder, {}});
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, "Error writing file " + target + "\n");
        ASSERT_EQ(::lstat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        EXPECT_FALSE(std::filesystem::exists(target + ".NEW"));
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("fifo.NEW")));
    // With audio names the refusal ends the run before any audio.
    write_file(dir.file("in.raw"), ramp_bytes(1000));
    const ProgramResult audio =
        run_aurivox({{"-q", "-s", "", dir.file("in.raw"), dir.file("out.raw"), "-x", dir.file("fifo")}, {}, folder, {}});
    EXPECT_EQ(audio.exit_code, 2);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.raw")));
}

// Values not taken as written, through the real program: a number with a
// zero byte inside is refused (it applied the digits before it), a text is
// cut at a zero byte or a carriage return, and a schedule text at the 8191
// characters the encoder keeps; each is named, and the export holds what
// was used.
TEST(ProgramSettings, ValuesCutAtControlBytesOrLengthAreNamed) {
    TempDir dir;
    const std::string long_text(8192, 'r');
    const std::string text = std::string("[Common]\r\nPre amplifier=2") + '\0' + "9\r\n" +
                             "[FM Transmitter]\r\nRDS PS text=abc\rdef\r\nRDS RadioText text=" + long_text + "\r\n";
    write_file(dir.file("s.vxs"), Bytes(text.begin(), text.end()));
    const ProgramResult r =
        run_aurivox({{"-q", "-v", "-s", dir.file("s.vxs"), "-x", dir.file("e.vxs")}, {}, dir.file(""), {}});
    EXPECT_EQ(r.exit_code, 0);
    for (const std::string& warning :
         {std::string("Warning: [Common] Pre amplifier=2\\x009: not a number; the setting keeps 1\n"),
          std::string("Warning: [FM Transmitter] RDS PS text=abc\\x0ddef: a carriage return ends the text; what "
                      "stands before it is used (3 characters)\n"),
          "Warning: [FM Transmitter] RDS RadioText text=" + std::string(64, 'r') +
              "...: longer than 8191 characters; the first 8191 are used\n"})
        EXPECT_NE(r.err.find(warning), std::string::npos) << warning << r.err;
    EXPECT_NE(r.err.find("PRE AMP:       x1.00\n"), std::string::npos) << r.err;
    const std::string exported = text_of(read_file(dir.file("e.vxs")));
    for (const std::string& line : {std::string("\r\nPre amplifier=1\r\n"), std::string("\r\nRDS PS text=abc\r\n"),
                                    "\r\nRDS RadioText text=" + std::string(8191, 'r') + "\r\n"})
        EXPECT_NE(exported.find(line), std::string::npos) << line.substr(0, 40);
}
