// Runs the test host (tests/tools/web_host.cpp) as a child process: its port,
// and its commands on standard input with one answer line each.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include "support/build_paths.h"

// Runs the host as a child with its standard input and output on two pipes. The constructor reads
// the first line as the port, ask writes one command and reads one answer line, and quit ends the
// child and keeps its exit code. The destructor calls quit, and a second quit returns the kept
// code.
class WebHostProcess {
public:
    WebHostProcess() {
        // Ignored so a write to a host that has exited fails instead of ending the test process.
        signal(SIGPIPE, SIG_IGN);
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) std::abort();
        pid_ = fork();
        if (pid_ < 0) std::abort();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            // All four pipe ends are closed after dup2, so the host sees end of input once the
            // parent closes its write end.
            for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
            execl(build_paths::web_host, "web_host", static_cast<char*>(nullptr));
            // If exec fails, the parent reads an empty first line and port stays 0.
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = fdopen(in[1], "w");
        from_ = fdopen(out[0], "r");
        const std::string first = line();
        // "port 8080" gives 8080; any other first line leaves port at 0.
        if (first.rfind("port ", 0) == 0) port_ = static_cast<uint16_t>(std::atoi(first.c_str() + 5));
    }
    ~WebHostProcess() { quit(); }

    uint16_t port() const { return port_; }

    // One command; its answer line.
    std::string ask(const std::string& command) {
        if (!to_) return "";
        std::fprintf(to_, "%s\n", command.c_str());
        std::fflush(to_);
        return line();
    }

    // Ends the host; its exit code.
    int quit() {
        if (pid_ < 0) return exit_code_;
        if (to_) {
            std::fputs("quit\n", to_);
            // Closing after "quit" also gives the host end of input.
            std::fclose(to_);
            to_ = nullptr;
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        if (from_) std::fclose(from_);
        from_ = nullptr;
        // A host killed by signal 9 reports 137.
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exit_code_;
    }

private:
    std::string line() {
        std::string text;
        int c;
        while (from_ && (c = std::fgetc(from_)) != EOF && c != '\n') text.push_back(static_cast<char>(c));
        return text;
    }

    pid_t pid_ = -1;
    std::FILE* to_ = nullptr;
    std::FILE* from_ = nullptr;
    uint16_t port_ = 0;
    int exit_code_ = -1;
};
