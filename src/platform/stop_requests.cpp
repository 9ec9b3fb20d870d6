#include "platform/stop_requests.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>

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

// Writes `count` fields into the file open on `fd` from its size as it
// stands, with the calls a signal handler may make. The bytes of a write
// that a signal interrupted, or that a full disk cut short, are in the file
// or not: the sizes count what is there. False when a write failed.
bool write_fields(int fd, const StopRequests::SizeField* fields, std::size_t count) {
    struct stat file;
    if (::fstat(fd, &file) != 0) return false;
    for (std::size_t k = 0; k < count; ++k) {
        const StopRequests::SizeField& field = fields[k];
        if (file.st_size < field.less || file.st_size < field.offset + 4) continue;
        const auto value = static_cast<std::uint32_t>(
            std::min<std::int64_t>(file.st_size - field.less, static_cast<std::int64_t>(field.at_most)));
        const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
        // Over bytes the file holds: no new space is needed, also on a full disk.
        if (::pwrite(fd, bytes, 4, static_cast<off_t>(field.offset)) != 4) return false;
    }
    return true;
}

// The kept fields, written by whoever takes the descriptor first.
void write_kept_fields() {
    const int fd = kept_descriptor.exchange(-1);
    if (fd >= 0) write_fields(fd, kept_fields, kept_count);
}

// Whether the descriptor writes a regular file by the offsets it is given
// (a file opened to append puts every write at its end).
bool writable_in_place(int fd) {
    struct stat file;
    if (fd < 0 || ::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return false;
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_APPEND) == 0;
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
// Whatever else a user, a supervisor or a limit sends that ends a process by
// default. Left alone: the profilers' timers (SIGPROF, SIGVTALRM), the
// signals of faults in the program itself, SIGPOLL (no descriptor here asks
// for it) and the real-time signals (the threads library has some of them).
constexpr int endings[] = {SIGHUP, SIGQUIT, SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM};
struct sigaction previous[std::size(requests)];
struct sigaction previous_endings[std::size(endings)];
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
    for (std::size_t k = 0; k < std::size(requests); ++k) handle(requests[k], answer_request, previous[k]);
    for (std::size_t k = 0; k < std::size(endings); ++k) handle(endings[k], answer_ending, previous_endings[k]);
    living = true;
}

StopRequests::~StopRequests() {
    living = false;
    for (std::size_t k = 0; k < std::size(requests); ++k) sigaction(requests[k], &previous[k], nullptr);
    for (std::size_t k = 0; k < std::size(endings); ++k) sigaction(endings[k], &previous_endings[k], nullptr);
    drop_size_fields();
}

bool StopRequests::keep_size_fields(std::FILE* stream, std::span<const SizeField> fields) {
    drop_size_fields();
    const int fd = stream ? ::fileno(stream) : -1;
    if (fields.size() > max_size_fields || !writable_in_place(fd)) return false;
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

bool StopRequests::write_kept_size_fields() {
    const int fd = kept_descriptor.exchange(-1);
    if (fd < 0) return false;
    const bool written = write_fields(fd, kept_fields, kept_count);
    ::close(fd);
    return written;
}

bool StopRequests::write_size_fields(std::FILE* stream, std::span<const SizeField> fields) {
    const int fd = stream ? ::fileno(stream) : -1;
    return writable_in_place(fd) && write_fields(fd, fields.data(), fields.size());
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
