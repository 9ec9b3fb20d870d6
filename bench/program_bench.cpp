// The whole program on 60 seconds of stereo audio: the aurivox program of
// this build runs as a child process, from file to file and from standard
// input to standard output, with the console defaults, and from file to file
// with the FFT compressors switched on through a settings file, and with the
// limiters and the loudness control switched on over the console defaults.
// Reports the realtime factor (seconds of audio per second of wall time), the
// processor time and the child's peak resident memory.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_audio.h"

namespace {

constexpr int audio_seconds = 60;

// A folder with 60 s of the benchmark programme as a WAVE file. Removed at exit.
struct Workspace {
    std::filesystem::path folder;
    std::string input;

    Workspace() {
        std::string pattern = (std::filesystem::temp_directory_path() / "aurivox-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        input = (folder / "in.wav").string();
        const std::vector<unsigned char> b = bench_audio::sweep_and_noise_wave(audio_seconds);
        std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                     static_cast<std::streamsize>(b.size()));
    }
    ~Workspace() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Workspace& workspace() {
    static Workspace w;
    return w;
}

struct ChildRun {
    double wall_seconds = 0;
    double cpu_seconds = 0;
    double peak_mib = 0;
    int status = -1;
};

// Runs the program with `args`; standard input and output from and to the
// given files. The profile folder is the workspace, so no user settings are read.
ChildRun run_program(const std::vector<std::string>& args, const std::string& stdin_path,
                     const std::string& stdout_path) {
    std::vector<std::string> text = {"aurivox"};
    text.insert(text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string folder = workspace().folder.string();

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        const int in = open(stdin_path.c_str(), O_RDONLY);
        const int out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        setenv("HOME", folder.c_str(), 1);
        setenv("USERPROFILE", folder.c_str(), 1);
        setenv("TMPDIR", folder.c_str(), 1);
        execv(AURIVOX_BINARY, argv.data());
        _exit(127);
    }
    ChildRun run;
    rusage usage{};
    int status = 0;
    if (wait4(pid, &status, 0, &usage) != pid) std::abort();
    run.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpu_seconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec +
                      usage.ru_stime.tv_usec * 1e-6;
    run.peak_mib = usage.ru_maxrss / 1024.0;
    run.status = status;
    return run;
}

// Runs the program once per iteration and reports the realtime factor, the
// processor time per run and the largest peak resident memory.
void run_and_report(benchmark::State& state, const std::vector<std::string>& args, const std::string& stdin_path,
                    const std::string& stdout_path) {
    double wall = 0, cpu = 0, peak = 0;
    for (auto _ : state) {
        const ChildRun r = run_program(args, stdin_path, stdout_path);
        if (r.status != 0) state.SkipWithError("the program failed");
        state.SetIterationTime(r.wall_seconds);
        wall += r.wall_seconds;
        cpu += r.cpu_seconds;
        peak = std::max(peak, r.peak_mib);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["realtime_factor"] = audio_seconds * runs / wall;
    state.counters["cpu_s"] = cpu / runs;
    state.counters["peak_MiB"] = peak;
}

void BM_ProgramFiles(benchmark::State& state) {
    Workspace& w = workspace();
    run_and_report(state, {"-q", "-s", "", w.input, (w.folder / "out.wav").string()}, "/dev/null", "/dev/null");
}
BENCHMARK(BM_ProgramFiles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ProgramStandardStreams(benchmark::State& state) {
    run_and_report(state, {"-q", "-s", "", "-", "-"}, workspace().input, "/dev/null");
}
BENCHMARK(BM_ProgramStandardStreams)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A settings file `name` of the console defaults (exported by the program)
// with `changes`, each a section, a key and its new value, made in them.
std::string console_defaults_with(const std::string& name, const std::vector<std::array<std::string, 3>>& changes) {
    Workspace& w = workspace();
    const std::string defaults = (w.folder / "defaults.vxs").string();
    if (run_program({"-q", "-s", "", "-x", defaults}, "/dev/null", "/dev/null").status != 0) std::abort();
    std::ifstream in(defaults);
    std::string line, section, text;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') section = line.substr(1, line.size() - 2);
        for (const auto& [s, key, value] : changes)
            if (section == s && line.starts_with(key + "=")) line = key + "=" + value;
        text += line + "\r\n";
    }
    const std::string path = (w.folder / name).string();
    std::ofstream(path) << text;
    return path;
}

// The FFT multiband compressor in place of the classic one.
void BM_ProgramFftMultiband(benchmark::State& state) {
    Workspace& w = workspace();
    static const std::string settings =
        console_defaults_with("fft_multiband.vxs", {{"Multiband Compressor 3", "Enabled", "1"}});
    run_and_report(state, {"-q", "-s", settings, w.input, (w.folder / "out.wav").string()}, "/dev/null", "/dev/null");
}
BENCHMARK(BM_ProgramFftMultiband)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Every FFT compressor: the multiband, the post-AGC and the second
// singleband compressor.
void BM_ProgramFftCompressors(benchmark::State& state) {
    Workspace& w = workspace();
    static const std::string settings = console_defaults_with("fft_compressors.vxs",
                                                              {{"Multiband Compressor 3", "Enabled", "1"},
                                                               {"Post Agc Compressor", "Enabled", "1"},
                                                               {"Singleband Compressor 2", "Enabled", "1"}});
    run_and_report(state, {"-q", "-s", settings, w.input, (w.folder / "out.wav").string()}, "/dev/null", "/dev/null");
}
BENCHMARK(BM_ProgramFftCompressors)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The console defaults with the output limiter, the final limiter with its
// pre-limiter, the bass boost and the BS.412 limiter on.
void BM_ProgramFilesLimiters(benchmark::State& state) {
    Workspace& w = workspace();
    static const std::string settings = console_defaults_with("limiters.vxs", {
        {"Common", "Hard limit output", "1"},
        {"Final Limiter", "Enabled", "1"},
        {"Final Limiter", "Pre-limiter enabled", "1"},
        {"Bass Boost", "Enabled", "1"},
        {"BS412", "Enabled", "1"},
    });
    run_and_report(state, {"-q", "-s", settings, w.input, (w.folder / "out.wav").string()}, "/dev/null", "/dev/null");
}
BENCHMARK(BM_ProgramFilesLimiters)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
