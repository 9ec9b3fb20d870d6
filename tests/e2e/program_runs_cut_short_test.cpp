// Runs of the real program that end before their output holds what the
// input's header gives: a write that fails (a file-size limit, a full file
// system) or a read of the input that fails. The program says so and ends
// with its exit code, and a WAVE file's RIFF and "data" sizes give what the
// file holds; a raw file keeps every byte as written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"
#include "reference_audio.h"

namespace {

using namespace test_support;

constexpr std::size_t cut_short_header = 44;

// `seconds` of a stereo tone, as 16-bit samples.
Bytes cut_short_tone(int seconds) { return tone_bytes(seconds, 5000.0, 440.0); }

// A plain 44-byte WAVE header giving `data_size` bytes of audio, then `audio`
// and `after` (chunks stored after it, which the RIFF size counts).
Bytes cut_short_wave(std::uint32_t data_size, const Bytes& audio, const Bytes& after = {}) {
    const auto riff_size = static_cast<std::uint32_t>(4 + 24 + 8 + data_size + after.size());
    return riff(riff_size, {chunk("fmt ", fmt_body(16)), data_header(data_size), audio, after});
}

std::uint32_t cut_short_u32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Where the output goes: a named file, or standard output into a file.
enum class CutShortInto { named_file, standard_output_file };

struct CutShortRun {
    int exit_code = -1;  // 128 + the signal when a signal ended it
    std::string err;
    Bytes out;
};

// The program's call: quiet, console defaults, the input by name (or
// standard input), the output by name or as standard output.
e2e::ProgramCall cut_short_call(const TempDir& dir, const std::string& input, const std::string& out_path,
                                CutShortInto into) {
    return {{"-q", "-s", "", input, into == CutShortInto::named_file ? out_path : "-"}, {}, dir.file(""), {}};
}

// Standard output: the output file when it goes there, else nowhere.
int cut_short_standard_output(const std::string& out_path, CutShortInto into) {
    return into == CutShortInto::standard_output_file ? ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                                                       : ::open("/dev/null", O_WRONLY);
}

int cut_short_wait(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs the program on `input` (a file in `dir`) under a file-size limit of
// `limit` bytes.
CutShortRun run_under_file_size_limit(const TempDir& dir, const Bytes& input, CutShortInto into, rlim_t limit) {
    const std::string in_path = dir.file("in.wav"), out_path = dir.file("out.wav"), err_path = dir.file("err.txt");
    write_file(in_path, input);
    std::filesystem::remove(out_path);
    const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = e2e::start_aurivox(cut_short_call(dir, in_path, out_path, into),
                                         {::open("/dev/null", O_RDONLY), cut_short_standard_output(out_path, into), err_fd},
                                         {}, limit);
    CutShortRun r;
    r.exit_code = cut_short_wait(pid);
    r.err = text_of(read_file(err_path));
    r.out = read_file(out_path);
    return r;
}

// What a child that cannot make a file system of its own exits with.
constexpr int no_private_file_system = 125;

// Writes `text` to the file at `path` (one of the process's own settings).
bool cut_short_write_text(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

// Runs the program on `input` with its output on a file system of its own
// that holds `capacity` bytes: a memory file system mounted in a user and
// mount namespace of a helper child, which then copies the output out. None
// when the system lets no unprivileged process make one.
std::optional<CutShortRun> run_on_full_file_system(const TempDir& dir, const Bytes& input, CutShortInto into,
                                                   std::size_t capacity) {
    const std::string in_path = dir.file("in.wav"), out_path = dir.file("out.wav"), err_path = dir.file("err.txt");
    const std::string mount_dir = dir.file("small"), full_path = dir.file("small/out.wav");
    write_file(in_path, input);
    std::filesystem::remove(out_path);
    std::filesystem::create_directory(mount_dir);
    const std::string uid_map = "0 " + std::to_string(::getuid()) + " 1", gid_map = "0 " + std::to_string(::getgid()) + " 1";
    const std::string options = "size=" + std::to_string(capacity);
    const e2e::ProgramCall call = cut_short_call(dir, in_path, full_path, into);
    std::fflush(nullptr);
    const pid_t helper = ::fork();
    if (helper < 0) std::abort();
    if (helper == 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !cut_short_write_text("/proc/self/setgroups", "deny") ||
            !cut_short_write_text("/proc/self/uid_map", uid_map) || !cut_short_write_text("/proc/self/gid_map", gid_map))
            ::_exit(no_private_file_system);
        // Nothing mounted here reaches the test's own namespace.
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
        if (::mount("aurivox-small", mount_dir.c_str(), "tmpfs", 0, options.c_str()) != 0)
            ::_exit(no_private_file_system);
        const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const pid_t pid = e2e::start_aurivox(
            call, {::open("/dev/null", O_RDONLY), cut_short_standard_output(full_path, into), err_fd}, {});
        const int code = cut_short_wait(pid);
        // The output leaves with the helper's file system: copied out first.
        const int from = ::open(full_path.c_str(), O_RDONLY), to = ::open(out_path.c_str(), O_WRONLY | O_CREAT, 0600);
        static unsigned char chunk[65536];
        for (ssize_t n; from >= 0 && to >= 0 && (n = ::read(from, chunk, sizeof chunk)) > 0;)
            if (::write(to, chunk, static_cast<std::size_t>(n)) != n) ::_exit(no_private_file_system);
        ::_exit(code);
    }
    const int code = cut_short_wait(helper);
    if (code == no_private_file_system) return std::nullopt;
    CutShortRun r;
    r.exit_code = code;
    r.err = text_of(read_file(err_path));
    r.out = read_file(out_path);
    return r;
}

// Runs the program on `input` fed through a terminal that hangs up once it
// has delivered all of it: the next read of the input fails (EIO), as a
// failing device does.
CutShortRun run_with_failing_input(const TempDir& dir, const Bytes& input, CutShortInto into) {
    const std::string out_path = dir.file("out.wav"), err_path = dir.file("err.txt");
    std::filesystem::remove(out_path);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) std::abort();
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    if (terminal < 0) std::abort();
    termios raw_mode;
    ::tcgetattr(terminal, &raw_mode);
    ::cfmakeraw(&raw_mode);
    ::tcsetattr(terminal, TCSANOW, &raw_mode);
    const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = e2e::start_aurivox(cut_short_call(dir, "-", out_path, into),
                                         {master, cut_short_standard_output(out_path, into), err_fd}, {terminal});
    std::thread writer([&] {
        for (std::size_t at = 0; at < input.size();) {
            const ssize_t n = ::write(terminal, input.data() + at, input.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        // Once its last byte is read, the terminal reports an error.
        ::tcdrain(terminal);
        ::close(terminal);
    });
    CutShortRun r;
    r.exit_code = cut_short_wait(pid);
    writer.join();
    r.err = text_of(read_file(err_path));
    r.out = read_file(out_path);
    return r;
}

std::string cut_short_name(const TempDir& dir, CutShortInto into) {
    return into == CutShortInto::named_file ? dir.file("out.wav") : "-";
}

// A WAVE output cut short: its header as the input's but for the two sizes,
// which give what the file holds (the "data" size at most `audio_bytes`),
// and the processed audio from its start.
void expect_whole_wave(const CutShortRun& r, const Bytes& input, std::size_t audio_bytes, const Bytes& expected) {
    ASSERT_GE(r.out.size(), cut_short_header);
    EXPECT_EQ(cut_short_u32(r.out, 4), r.out.size() - 8) << "RIFF size, file " << r.out.size() << " bytes";
    const std::size_t held = std::min(r.out.size() - cut_short_header, audio_bytes);
    EXPECT_EQ(cut_short_u32(r.out, 40), held) << "data size, file " << r.out.size() << " bytes";
    for (std::size_t k = 8; k < 40; ++k) ASSERT_EQ(r.out[k], input[k]) << "header byte " << k;
    const Bytes audio_out(r.out.begin(), r.out.begin() + static_cast<std::ptrdiff_t>(cut_short_header + held));
    EXPECT_EQ(e2e::samples_off_reference(Bytes(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(held / 2 * 2)),
                                         audio_out, cut_short_header),
              0);
    // What follows the audio is copied as it came.
    EXPECT_TRUE(std::equal(r.out.begin() + static_cast<std::ptrdiff_t>(cut_short_header + held), r.out.end(),
                           input.begin() + static_cast<std::ptrdiff_t>(cut_short_header + held)));
}

}  // namespace

// `ulimit -f`: the write that reaches the limit fails (the signal the limit
// sends is taken as a write error), by name and through standard output into
// a file: "Error writing file", exit 2, and a file of exactly the limit whose
// sizes give what it holds, also when the limit falls inside a sample or in
// a chunk stored after the audio (the "data" size stays the audio's). A raw
// file holds the processed audio up to the limit, not a byte rewritten.
TEST(ProgramRunsCutShort, SlowAFileSizeLimitEndsTheRunWithSizesThatGiveWhatTheFileHolds) {
    TempDir dir;
    const Bytes audio = cut_short_tone(2);
    const Bytes expected = e2e::reference_audio(audio, dir.file(""));
    const auto n = static_cast<std::uint32_t>(audio.size());
    const Bytes after = chunk("LIST", Bytes(150000, 'c'));
    struct Case {
        const char* name;
        Bytes input;
        std::size_t header_bytes;  // 0: raw
        CutShortInto into;
        rlim_t limit;
    };
    // Mid-block, mid-frame: the last sample in the file is a left one.
    constexpr rlim_t in_the_audio = 300002;
    const Case cases[] = {
        {"WAVE by name", cut_short_wave(n, audio), cut_short_header, CutShortInto::named_file, in_the_audio},
        {"WAVE through standard output", cut_short_wave(n, audio), cut_short_header, CutShortInto::standard_output_file,
         in_the_audio},
        {"raw by name", audio, 0, CutShortInto::named_file, in_the_audio},
        {"raw through standard output", audio, 0, CutShortInto::standard_output_file, in_the_audio},
        {"WAVE, in a chunk after the audio", cut_short_wave(n, audio, after), cut_short_header,
         CutShortInto::named_file, cut_short_header + n + 70000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CutShortRun r = run_under_file_size_limit(dir, c.input, c.into, c.limit);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, "Error writing file " + cut_short_name(dir, c.into) + "\n");
        ASSERT_EQ(r.out.size(), c.limit);
        if (c.header_bytes) {
            expect_whole_wave(r, c.input, n, expected);
        } else {
            EXPECT_EQ(e2e::samples_off_reference(Bytes(expected.begin(), expected.begin() + c.limit / 2 * 2), r.out, 0), 0);
        }
    }
}

// A full file system, as the limit: the write that finds no room fails
// (wherever in a block the room ends), "Error writing file", exit 2, and the
// sizes give what the file holds. Needs a small file system of the test's
// own, which an unprivileged process can mount only where user namespaces
// are allowed.
TEST(ProgramRunsCutShort, SlowAFullFileSystemEndsTheRunWithSizesThatGiveWhatTheFileHolds) {
    TempDir dir;
    const Bytes audio = cut_short_tone(2);
    const Bytes expected = e2e::reference_audio(audio, dir.file(""));
    const Bytes input = cut_short_wave(static_cast<std::uint32_t>(audio.size()), audio);
    // 50 pages: three blocks of 64 KB and part of the fourth.
    constexpr std::size_t capacity = 204800;
    for (CutShortInto into : {CutShortInto::named_file, CutShortInto::standard_output_file}) {
        SCOPED_TRACE(into == CutShortInto::named_file ? "by name" : "through standard output");
        const std::optional<CutShortRun> r = run_on_full_file_system(dir, input, into, capacity);
        if (!r) GTEST_SKIP() << "no file system of the test's own can be mounted here (user namespaces)";
        EXPECT_EQ(r->exit_code, 2);
        EXPECT_EQ(r->err, "Error writing file " +
                              (into == CutShortInto::named_file ? dir.file("small/out.wav") : std::string("-")) + "\n");
        EXPECT_GT(r->out.size(), 3u * 65536);
        EXPECT_LE(r->out.size(), capacity);
        expect_whole_wave(*r, input, audio.size(), expected);
    }
}

// The input fails to read after a second of audio whose header gives three:
// "Error reading file -", exit 1, and the output holds what was read,
// processed to its end, with sizes that give it; a raw output holds it as it
// was written.
TEST(ProgramRunsCutShort, SlowAReadErrorOfTheInputLeavesSizesThatGiveWhatTheFileHolds) {
    TempDir dir;
    const Bytes audio = cut_short_tone(1);
    const Bytes expected = e2e::reference_audio(audio, dir.file(""));
    const auto stated = static_cast<std::uint32_t>(3 * audio.size());
    struct Case {
        const char* name;
        Bytes input;
        std::size_t header_bytes;
        CutShortInto into;
    };
    const Case cases[] = {
        {"WAVE by name", cut_short_wave(stated, audio), cut_short_header, CutShortInto::named_file},
        {"WAVE through standard output", cut_short_wave(stated, audio), cut_short_header,
         CutShortInto::standard_output_file},
        {"raw", audio, 0, CutShortInto::named_file},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CutShortRun r = run_with_failing_input(dir, c.input, c.into);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "Error reading file -\n");
        ASSERT_EQ(r.out.size(), c.input.size());
        if (c.header_bytes) {
            expect_whole_wave(r, c.input, stated, expected);
        } else {
            EXPECT_EQ(e2e::samples_off_reference(expected, r.out, 0), 0);
        }
    }
}
