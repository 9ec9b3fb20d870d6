#include "platform/stop_requests.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Written by the handler, read by the run between blocks.
volatile std::sig_atomic_t received_signal = 0;

// The size fields the request that ends the process writes. The fields are
// set while no descriptor is published; whoever takes the descriptor from
// kept_descriptor (the handler, or the thread that drops them) owns it, so
// the handler never writes through one that has been closed, or reused for
// another file.
StopRequests::SizeField kept_fields[StopRequests::max_size_fields];
std::size_t kept_count = 0;
std::atomic<int> kept_descriptor{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only use lock-free atomics");

// Writes the kept fields from the file's size as it stands, with the calls
// a signal handler may make. The bytes of a write that the request
// interrupted are in the file or not, wholly: the sizes count what is there.
void write_kept_fields() {
    const int fd = kept_descriptor.exchange(-1);
    if (fd < 0) return;
    struct stat file;
    if (::fstat(fd, &file) != 0) return;
    for (std::size_t k = 0; k < kept_count; ++k) {
        const StopRequests::SizeField& field = kept_fields[k];
        if (file.st_size < field.less || file.st_size < field.offset + 4) continue;
        const auto value = static_cast<std::uint32_t>(
            std::min<std::int64_t>(file.st_size - field.less, static_cast<std::int64_t>(field.at_most)));
        const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
        if (::pwrite(fd, bytes, 4, static_cast<off_t>(field.offset)) != 4) return;
    }
}

// Ends the process by `signal` as if no handler had been there, once the
// kept size fields are written.
void end_by(int signal) {
    const int saved_errno = errno;
    write_kept_fields();
    struct sigaction usual = {};
    usual.sa_handler = SIG_DFL;
    sigemptyset(&usual.sa_mask);
    ::sigaction(signal, &usual, nullptr);
    // Blocked while this handler runs: it ends the process as the handler
    // returns.
    ::raise(signal);
    errno = saved_errno;
}

// The first request is recorded for the run to stop at its next safe point;
// a second one (the run's stop took too long for someone) ends the process
// by its signal, once the kept size fields are written.
extern "C" void answer_request(int signal) {
    if (received_signal == 0) {
        received_signal = signal;
        return;
    }
    end_by(signal);
}

// The signals that end the process without asking it to stop (a terminal
// that hung up, a quit from the keyboard) end it at once, as they always
// did, but with the kept size fields written.
extern "C" void answer_ending(int signal) { end_by(signal); }

constexpr int requests[] = {SIGINT, SIGTERM};
constexpr int endings[] = {SIGHUP, SIGQUIT};
struct sigaction previous[2];
struct sigaction previous_endings[2];
// Set and cleared by the thread that makes and ends the one that lives.
std::atomic<bool> living{false};

// Every signal handled here: none interrupts the handler of another, so a
// second one waits until the first is recorded, and the fields are written
// once.
sigset_t handled_signals() {
    sigset_t set = StopRequests::signals();
    for (int signal : endings) sigaddset(&set, signal);
    return set;
}

// Handles `signal` with `handler`, unless the process was started to ignore
// it (nohup, a shell's background job): then it stays ignored.
void handle(int signal, void (*handler)(int), struct sigaction& before) {
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_mask = handled_signals();
    // No SA_RESTART: a waiting read returns.
    action.sa_flags = 0;
    sigaction(signal, &action, &before);
    if (before.sa_handler == SIG_IGN) sigaction(signal, &before, nullptr);
}

}  // namespace

StopRequests::StopRequests() {
    received_signal = 0;
    for (int k = 0; k < 2; ++k) handle(requests[k], answer_request, previous[k]);
    for (int k = 0; k < 2; ++k) handle(endings[k], answer_ending, previous_endings[k]);
    living = true;
}

StopRequests::~StopRequests() {
    living = false;
    for (int k = 0; k < 2; ++k) sigaction(requests[k], &previous[k], nullptr);
    for (int k = 0; k < 2; ++k) sigaction(endings[k], &previous_endings[k], nullptr);
    drop_size_fields();
}

bool StopRequests::keep_size_fields(std::FILE* stream, std::span<const SizeField> fields) {
    drop_size_fields();
    const int fd = stream ? ::fileno(stream) : -1;
    struct stat file;
    if (fields.size() > max_size_fields || fd < 0 || ::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return false;
    const int flags = ::fcntl(fd, F_GETFL);
    // Written in place by its offset, which a file opened to append ignores.
    if (flags < 0 || (flags & O_APPEND) != 0) return false;
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return false;
    std::copy(fields.begin(), fields.end(), kept_fields);
    kept_count = fields.size();
    kept_descriptor = own;
    return true;
}

void StopRequests::drop_size_fields() {
    const int fd = kept_descriptor.exchange(-1);
    if (fd >= 0) ::close(fd);
}

int StopRequests::received() { return received_signal; }

bool StopRequests::pending() { return living && received_signal != 0; }

sigset_t StopRequests::signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : requests) sigaddset(&set, signal);
    return set;
}

bool StopRequests::wait_for_input(int fd) {
    // The requests stay blocked from the check until the wait, which lets
    // them in as it starts: one that comes in between interrupts the wait.
    const sigset_t stops = signals();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    bool ready = false;
    while (!pending()) {
        pollfd p = {fd, POLLIN, 0};
        const int n = ::ppoll(&p, 1, nullptr, &before);
        // An error of the wait is left for the read to report.
        if (n > 0 || (n < 0 && errno != EINTR)) {
            ready = true;
            break;
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return ready;
}

}  // namespace platform
