// Runs the real aurivox program (or a shell pipeline around it) as a child
// process: standard input fed through a pipe, standard output and standard
// error captured apart, and a private folder as the user's profile, temporary
// folder and working folder, so no test ever reads or writes the real user's
// settings.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/audio_files.h"
#include "support/build_paths.h"

extern char** environ;

namespace e2e {

using test_support::Bytes;

struct ProgramResult {
    int exit_code = -1;  // 128 + the signal when the process was killed
    std::string err;     // everything written to standard error
    Bytes out;           // everything written to standard output
};

struct ProgramCall {
    std::vector<std::string> args;  // after the program name
    Bytes input;                    // fed to standard input through a pipe
    std::string folder;             // profile, temporary and working folder
    // Environment changes on top of HOME = USERPROFILE = TMPDIR = folder;
    // none removes the variable.
    std::map<std::string, std::optional<std::string>> env;
};

inline const char* program_path() { return build_paths::program; }

// Starts `executable` with argv[0] = `name`, the call's arguments and
// environment, in its folder; its standard input, output and error on
// `streams`, which are closed here, and the descriptors of `others` closed in
// the child (the test's ends of the same pipes). With `file_size_limit`, no
// file the child writes may grow beyond that many bytes (`ulimit -f`). For a
// test that drives the program as it runs; run_executable drives it to its
// end.
inline pid_t start_executable(const std::string& executable, const std::string& name, const ProgramCall& call,
                              std::array<int, 3> streams, std::initializer_list<int> others,
                              std::optional<rlim_t> file_size_limit = std::nullopt) {
    std::map<std::string, std::optional<std::string>> vars = {
        {"HOME", call.folder}, {"USERPROFILE", call.folder}, {"TMPDIR", call.folder}};
    for (const auto& [k, v] : call.env) vars[k] = v;
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!vars.count(entry.substr(0, entry.find('=')))) env_text.push_back(entry);
    }
    for (const auto& [k, v] : vars)
        if (v) env_text.push_back(k + "=" + *v);
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> arg_text = {name};
    arg_text.insert(arg_text.end(), call.args.begin(), call.args.end());
    std::vector<char*> argv;
    for (std::string& a : arg_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        for (int k = 0; k < 3; ++k) ::dup2(streams[k], k);
        for (int fd : streams)
            if (fd > 2) ::close(fd);
        for (int fd : others)
            if (fd >= 0) ::close(fd);
        if (!call.folder.empty() && ::chdir(call.folder.c_str()) != 0) ::_exit(126);
        if (file_size_limit) {
            const rlimit limit = {*file_size_limit, *file_size_limit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
        }
        ::execve(executable.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    for (int fd : streams) ::close(fd);
    return pid;
}

// Runs `executable` with argv[0] = `name` and the call's arguments.
inline ProgramResult run_executable(const std::string& executable, const std::string& name, const ProgramCall& call) {
    // A child that stops reading its input must not kill the test.
    std::signal(SIGPIPE, SIG_IGN);

    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) std::abort();
    const pid_t pid = start_executable(executable, name, call, {in[0], out[1], err[1]}, {in[1], out[0], err[0]});

    ProgramResult result;
    int to_child = in[1];
    std::size_t written = 0;
    if (call.input.empty()) {
        ::close(to_child);
        to_child = -1;
    } else {
        ::fcntl(to_child, F_SETFL, O_NONBLOCK);
    }
    int from_out = out[0], from_err = err[0];
    while (from_out >= 0 || from_err >= 0) {
        pollfd fds[3];
        int n = 0;
        if (to_child >= 0) fds[n++] = {to_child, POLLOUT, 0};
        if (from_out >= 0) fds[n++] = {from_out, POLLIN, 0};
        if (from_err >= 0) fds[n++] = {from_err, POLLIN, 0};
        if (::poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            std::abort();
        }
        for (int k = 0; k < n; ++k) {
            if (!fds[k].revents) continue;
            const int fd = fds[k].fd;
            if (fd == to_child) {
                const ssize_t w = ::write(fd, call.input.data() + written, call.input.size() - written);
                if (w > 0) written += static_cast<std::size_t>(w);
                if (w < 0 && errno != EAGAIN) written = call.input.size();  // the child stopped reading
                if (written == call.input.size()) {
                    ::close(to_child);
                    to_child = -1;
                }
                continue;
            }
            unsigned char chunk[65536];
            const ssize_t r = ::read(fd, chunk, sizeof chunk);
            if (r <= 0) {
                ::close(fd);
                (fd == from_out ? from_out : from_err) = -1;
            } else if (fd == from_out) {
                result.out.insert(result.out.end(), chunk, chunk + r);
            } else {
                result.err.append(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(r));
            }
        }
    }
    if (to_child >= 0) ::close(to_child);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// The program itself, named "aurivox" in its own messages.
inline ProgramResult run_aurivox(const ProgramCall& call) { return run_executable(program_path(), "aurivox", call); }
inline pid_t start_aurivox(const ProgramCall& call, std::array<int, 3> streams, std::initializer_list<int> others,
                           std::optional<rlim_t> file_size_limit = std::nullopt) {
    return start_executable(program_path(), "aurivox", call, streams, others, file_size_limit);
}

// A shell command line; "$AURIVOX" in it names the program.
inline ProgramResult run_shell(const std::string& command, ProgramCall call) {
    call.args = {"-c", command};
    call.env["AURIVOX"] = std::string(program_path());
    return run_executable("/bin/sh", "sh", call);
}

// Interleaved 16-bit stereo samples through the program as raw files in
// `dir`, with the settings file `settings`: the run and the output samples.
struct ProcessedSamples {
    ProgramResult run;
    std::vector<std::int16_t> samples;
};
inline ProcessedSamples process_samples(const test_support::TempDir& dir, const std::string& settings,
                                        const std::vector<std::int16_t>& samples) {
    Bytes input;
    test_support::put_samples(input, samples);
    test_support::write_file(dir.file("in.raw"), input);
    ProcessedSamples p;
    p.run = run_aurivox({{"-q", "-s", settings, dir.file("in.raw"), dir.file("out.raw")}, {}, dir.file(""), {}});
    p.samples = test_support::samples_of(test_support::read_file(dir.file("out.raw")));
    return p;
}

}  // namespace e2e
